// Hostile input: counts and repeat factors near the integer limit, symmetries and family names
// that index nothing, numbers that are not finite, the one integer without a magnitude, and a
// restart without its dump. Each deck must stop with its message and a non-zero status: never
// a signal, never a normal end with nothing done.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>

#include "control/restart_dump.h"
#include "deck_harness.h"

namespace zk::test {
namespace {

// A thin FODO ring of one cell: QF DRB QD DRB, with the BLOC first line and the structure given.
std::string ring(const std::string& bloc_line = "1  1", const std::string& stru = "QF DRB QD DRB\n",
                 const std::string& extra_elements = "") {
  return "FREE        bad input\n"
         "SING\n"
         "QF         2  -0.10    0.0   0.0\n"
         "QD         2   0.10    0.0   0.0\n"
         "SF         3   0.02    0.0   0.0\n"
         "SD         3  -0.02    0.0   0.0\n" +
         extra_elements +
         "DR         0   0.0     0.0   5.0\n"
         "NEXT\n"
         "BLOC\n" +
         bloc_line +
         "\n"
         "DRB  DR\n"
         "NEXT\n"
         "STRU\n" +
         stru + "NEXT\n";
}

// TRAC with the given first and third lines.
std::string trac(const std::string& line1, const std::string& line3 = "100 300 1 1 1 10000 1 0") {
  return "TRAC\n" + line1 + "\n1 1 0 0 0\n" + line3 + "\nNEXT\n";
}

// INIT with both twins at the coordinate value c and the reference energy e.
std::string init(const std::string& c = "0.0", const std::string& e = "26000.0") {
  std::string s = "INIT\n2 0.0 0.0 1.0 0\n" + c + "\n";
  for (int i = 0; i < 11; ++i) s += "0.0\n";
  return s + e + "\n26000.0\n26000.0\nNEXT\n";
}

const std::string one_pair = trac("1 0 1 1.0 1.0 0 1 1 1");

struct BadInput {
  const char* what;
  std::map<std::string, std::string> files;
  const char* expected;
};

void PrintTo(const BadInput& c, std::ostream* os) {
  *os << c.what;
}

class BadInputStops : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputStops, WithTheirMessageAndANonZeroStatus) {
  const BadInput& c = GetParam();
  const DeckRun r = run_files(c.files);
  EXPECT_GT(r.status, 0) << c.what << " (a signal gives -1)\n" << r.out;
  EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out;
  EXPECT_EQ(r.out.find("Total Time used"), std::string::npos) << c.what;
}

const char* const message21 = "MAXIMUM NUMBER OF STRUCTURE ELEMENTS SURPASSED";
const char* const message54 = "MAXIMUM NUMBER OF PARTICLES FOR VECTORIZATION IS   64";

INSTANTIATE_TEST_SUITE_P(
    Decks, BadInputStops,
    ::testing::Values(
        // Repetition counts whose product with the group size wraps in 32 bits.
        BadInput{"repeat count at the integer limit",
                 {{"fort.3", ring("1  1", "2147483647(\nQF DRB QD DRB\n)\n") + "ENDE\n"}},
                 message21},
        BadInput{"repeat count wrapping to a small product",
                 {{"fort.3", ring("1  1", "1073741825(\nQF DRB QD DRB\n)\n") + "ENDE\n"}},
                 message21},
        // Particle slots: 2 x seeds x deviations x pairs beyond 32 bits.
        BadInput{"pairs times deviations wrapping to zero",
                 {{"fort.3", ring() + trac("10 0 536870912 1.0 0.5 0 2 1 1") + init() + "ENDE\n"}},
                 message54},
        BadInput{"pairs at the integer limit",
                 {{"fort.3", ring() + trac("10 0 2147483647 1.0 0.5 0 1 1 1") + init() + "ENDE\n"}},
                 message54},
        BadInput{"deviations wrapping to a negative product",
                 {{"fort.3", ring() + trac("10 0 1 1.0 0.5 0 1073741824 1 1") + init() + "ENDE\n"}},
                 message54},
        // Super-period symmetries other than +-1, or missing.
        BadInput{"symmetry far beyond 1",
                 {{"fort.3", ring("2 1 1000000") + one_pair + init() + "ENDE\n"}},
                 "BLOC: THE SYMMETRY OF SUPERPERIOD 2 MUST BE 1 (NORMAL) OR -1 (MIRRORED), NOT 1000000"},
        BadInput{"symmetry 20",
                 {{"fort.3", ring("2 1 20") + one_pair + init() + "ENDE\n"}},
                 "BLOC: THE SYMMETRY OF SUPERPERIOD 2 MUST BE 1 (NORMAL) OR -1 (MIRRORED), NOT 20"},
        BadInput{"symmetry missing",
                 {{"fort.3", ring("2  1") + one_pair + init() + "ENDE\n"}},
                 "BLOC: THE SYMMETRY OF SUPERPERIOD 2 IS MISSING"},
        // Names that would leave row 0 as the index of a family or a trombone map.
        BadInput{"CHRO family that names no element",
                 {{"fort.3", ring() + "CHRO\nSX 1.0 2\nSD 1.0\n" + one_pair + init() + "ENDE\n"}},
                 "CHRO: THE SEXTUPOLE FAMILY SX IS NOT A SINGLE ELEMENT"},
        BadInput{"RESO chromaticity switch 2 without families",
                 {{"fort.3",
                   ring() + "RESO\n0\n0\n20.0 0.3 0.2 1.0 1.0\nX\n2\n0\n" + one_pair + init() + "ENDE\n"}},
                 "ELEMENT FOR RESONANCE-COMPENSATION IS NOT IN THE ELEMENTLIST"},
        BadInput{"RESO tune switch 2 without families",
                 {{"fort.3",
                   ring() + "RESO\n0\n0\n20.0 0.3 0.2 1.0 1.0\nX\n0\n2\n" + one_pair + init() + "ENDE\n"}},
                 "ELEMENT FOR RESONANCE-COMPENSATION IS NOT IN THE ELEMENTLIST"},
        BadInput{"trombone without a TROM map",
                 {{"fort.3", ring("1  1", "QF DRB TR QD DRB\n", "TR        22   0.0     0.0   0.0\n") +
                                 one_pair + init() + "ENDE\n"}},
                 "TROM: THE PHASE TROMBONE TR HAS NO MAP IN A TROM BLOCK"},
        BadInput{"TUNE families that name no element, adjusted in the map",
                 {{"fort.3", ring() + "TUNE\nQX 1.31 2\nQY 1.29\nNEXT\n" + one_pair + init() + "ENDE\n"}},
                 "TUNE: THE QUADRUPOLE FAMILY QX IS NOT A SINGLE ELEMENT"},
        BadInput{"AC dipole turn schedule beyond the integer range",
                 {{"fort.3", ring("1  1", "QF DRB AC QD DRB\n", "AC        16   1.0     0.3   0.0\n") +
                                 "DISP\nAC 1e30 10 10 10\nNEXT\n" + one_pair + init() + "ENDE\n"}},
                 "DISP: THE TURN SCHEDULE OF THE AC DIPOLE AC IS OUT OF RANGE"},
        // Numbers that are not finite.
        BadInput{"TRAC amplitude nan",
                 {{"fort.3", ring() + trac("1 0 1 nan 1.0 0 1 1 1") + init() + "ENDE\n"}},
                 "TRAC: ITEM 4 IS NOT A FINITE NUMBER IN THE LINE: 1 0 1 nan 1.0 0 1 1 1"},
        BadInput{"INIT energy beyond the double range",
                 {{"fort.3", ring() + one_pair + init("0.0", "1e400") + "ENDE\n"}},
                 "INIT: ITEM 1 IS NOT A FINITE NUMBER IN THE LINE: 1e400"},
        BadInput{"INIT coordinate inf",
                 {{"fort.3", ring() + one_pair + init("inf") + "ENDE\n"}},
                 "INIT: ITEM 1 IS NOT A FINITE NUMBER IN THE LINE: inf"},
        BadInput{"nan strength in the machine file",
                 {{"fort.3", "GEOM        bad input\n" + one_pair + init() + "ENDE\n"},
                  {"fort.2",
                   "SING\nQF 2 nan 0.0 0.0\nDR 0 0.0 0.0 5.0\nNEXT\nBLOC\n1  1\nDRB DR\nNEXT\n"
                   "STRU\nQF DRB\nNEXT\n"}},
                 "SING (FILE fort.2): ITEM 3 IS NOT A FINITE NUMBER IN THE LINE: QF 2 nan 0.0 0.0"},
        // The most negative integer, which has no magnitude.
        BadInput{"SING type at the integer minimum",
                 {{"fort.3", ring("1  1", "QF DRB QD DRB\n", "XX -2147483648 0.0 0.0 0.0\n") + "ENDE\n"}},
                 "SING: ITEM 2 IS OUT OF RANGE IN THE LINE: XX -2147483648 0.0 0.0 0.0"},
        BadInput{"TRAC map end at the integer minimum",
                 {{"fort.3", ring() + trac("1 0 1 1.0 1.0 0 1 1 -2147483648") + init() + "ENDE\n"}},
                 "TRAC: ITEM 9 IS OUT OF RANGE"},
        // A restart without a dump states why on standard output.
        BadInput{"restart without a dump file",
                 {{"fort.3",
                   ring() + trac("1 0 1 1.0 1.0 0 1 1 1", "100 300 1 1 1 10000 1 2") + init() + "ENDE\n"}},
                 "RESTART FAILED: FILE 32 HOLDS NO COMPLETE DUMP RECORD (I/O END OF FILE"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A dump record of the right length whose counts are foreign (every byte 0xFF, so the element
// count reads -1) stops the restart before any table is walked.
TEST(BadDump, ForeignCountsStopTheRestart) {
  const std::uint32_t n = static_cast<std::uint32_t>(dump_record_bytes());
  std::string frame(4, '\0');
  std::memcpy(frame.data(), &n, 4);
  const std::string dump = frame + std::string(n, '\xff') + frame;
  const DeckRun r = run_files(
      {{"fort.3", ring() + trac("1 0 1 1.0 1.0 0 1 1 1", "100 300 1 1 1 10000 1 2") + init() + "ENDE\n"},
       {"fort.32", dump}});
  EXPECT_GT(r.status, 0) << r.out;
  EXPECT_NE(
      r.out.find("RESTART FAILED: FILE 32 HOLDS A DUMP WITH THE NUMBER OF SINGLE ELEMENTS OUT OF RANGE: -1"),
      std::string::npos)
      << r.out;
}

// A negative pair count is the road with nothing to track; at the integer limit its doubling
// to particles must not overflow.
TEST(BadTrac, NegativePairCountAtTheLimitTracksNothing) {
  const DeckRun r =
      run_files({{"fort.3", ring() + trac("10 0 -2147483647 1.0 0.5 0 1 1 1") + init() + "ENDE\n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Total Time used"), std::string::npos) << r.out;
}

// A tracking file whose header gives the most negative first particle: post-processing reports
// the file and the run ends normally (under the sanitizers, without an overflow).
TEST(BadTrackingFile, FirstParticleAtTheIntegerMinimumIsPostProcessedWithoutOverflow) {
  const DeckRun made = run_files({{"fort.3", ring() + trac("20 0 1 1.0 1.0 0 1 1 1") + init() + "ENDE\n"}});
  ASSERT_EQ(made.status, 0) << made.out;
  std::string file = made.file("fort.90");
  // Header: length word, title and comment (80 each), date, time and program (8 each), then the
  // first particle number.
  constexpr std::size_t first_particle_at = 4 + 80 + 80 + 8 + 8 + 8;
  ASSERT_GT(file.size(), first_particle_at + 4);
  const std::int32_t most_negative = INT32_MIN;
  std::memcpy(file.data() + first_particle_at, &most_negative, 4);
  const std::string post = ring() + trac("20 0 0 1.0 1.0 0 1 1 1") +
                           "POST\nBAD HEADER\n1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n0.0 0.0 1 1 1 1.0 1 1.0\n"
                           "0 0 0 0 0 0 0 1 1\nNEXT\nENDE\n";
  const DeckRun r = run_files({{"fort.3", post}, {"fort.90", file}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("SUMMARY OF THE POSTPROCESSING"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zk::test

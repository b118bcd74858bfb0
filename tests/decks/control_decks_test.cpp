// The run frame end to end: start-up, the first line, the dispatcher, the fatal stops and the
// common end with its timing lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "deck_harness.h"

namespace zk::test {
namespace {

const std::string banner = "ZUNKELAR VECTOR VERSION 4.0.08 (with tilt)";
const std::string fatal = "+++++ERROR DETECTED+++++";

TEST(RunFrame, EmptyDeckStopsWithMessage42) {
  const DeckRun r = run_files({{"fort.3", ""}});
  EXPECT_NE(r.status, 0) << "a fatal stop must not look like success";
  EXPECT_NE(r.out.find(banner), std::string::npos);
  EXPECT_NE(r.out.find(" ZUNKELAR starts on: "), std::string::npos);
  EXPECT_NE(r.out.find(fatal), std::string::npos);
  EXPECT_NE(r.out.find("TRACKING PARAMETER FILE (UNIT 3) IS EMPTY OR  NONEXISTING"), std::string::npos);
  EXPECT_EQ(r.out.find("Total Time used"), std::string::npos);
}

TEST(RunFrame, MissingDeckStopsWithMessage42AndCreatesIt) {
  const DeckRun r = run_files({});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("(UNIT 3) IS EMPTY OR  NONEXISTING"), std::string::npos);
  EXPECT_TRUE(r.has_file("fort.3"));
}

TEST(RunFrame, TitleAndEndeGiveTheInputBoxAndTheTimingLines) {
  const DeckRun r = run_files({{"fort.3",
                                "/ a comment before the first line\n"
                                "FREE        thin test ring\n"
                                "NEXT\n"
                                "/ comments and NEXT lines are skipped\n"
                                "NEXT\n"
                                "ENDE\n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("         OO  ZUNKELAR-INPUT  OO\n"), std::string::npos);
  EXPECT_NE(r.out.find("\n         thin test ring"), std::string::npos);
  EXPECT_NE(r.out.find("\n         PROGRAM MODE : FREE FORMAT INPUT\n"), std::string::npos);
  EXPECT_NE(r.out.find("STRUCTURE INPUT FILE HAS ONLY -THIN- LINEAR ELEMENTS"), std::string::npos);
  const auto prep = r.out.find("          The Preparating Calculations took");
  const auto turns = r.out.find("          For            0 Turn(s)");
  const auto total = r.out.find("          Total Time used: ");
  ASSERT_NE(prep, std::string::npos);
  ASSERT_NE(turns, std::string::npos);
  ASSERT_NE(total, std::string::npos);
  EXPECT_LT(prep, turns);
  EXPECT_LT(turns, total);
  // Nothing but the closing rule follows the total time.
  EXPECT_EQ(r.out.find_first_not_of("-\n", r.out.find('\n', total)), std::string::npos);
  // Every unit of the start-up has its file.
  for (int u : {2, 3, 4, 7, 8, 9, 10, 11, 12, 31, 32, 33, 34, 59, 75, 90, 98})
    EXPECT_TRUE(r.has_file("fort." + std::to_string(u))) << u;
  EXPECT_FALSE(r.has_file("fort.99"));
}

// Decks that stop in the reader core: message text and a non-zero exit.
struct StopCase {
  const char* what;
  const char* fort3;
  const char* fort2;
  const char* expected;
};

// A case shows as its description (the default prints its bytes, heap addresses among them).
void PrintTo(const StopCase& c, std::ostream* os) {
  *os << c.what;
}

class ReaderStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ReaderStops, PrintTheMessageAndExitNonZero) {
  const StopCase& c = GetParam();
  std::map<std::string, std::string> files{{"fort.3", c.fort3}};
  if (c.fort2 != nullptr) files["fort.2"] = c.fort2;
  const DeckRun r = run_files(files);
  EXPECT_NE(r.status, 0) << c.what;
  EXPECT_NE(r.out.find(fatal), std::string::npos) << c.what << "\n" << r.out;
  EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out;
  EXPECT_EQ(r.out.find("Total Time used"), std::string::npos) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ReaderStops,
    ::testing::Values(
        StopCase{"unknown first keyword", "XXXX  title\nENDE\n", nullptr, "WRONG MODE DEFINITION"},
        StopCase{"keyword in the wrong columns", " FREE title\nENDE\n", nullptr, "WRONG MODE DEFINITION"},
        StopCase{"unknown block keyword", "FREE\nZZZZ\nENDE\n", nullptr, "UNKNOWN BLOCK SPECIFICATION"},
        StopCase{"lower-case keyword", "FREE\nende\n", nullptr, "UNKNOWN BLOCK SPECIFICATION"},
        StopCase{"deck without ENDE", "FREE\nNEXT\n", nullptr,
                 "TRACKING PARAMETER FILE (UNIT 3) IS EMPTY OR  NONEXISTING"},
        StopCase{"GEOM with an empty machine file", "GEOM\nENDE\n", "",
                 "GEOMETRY AND STRENGTH FILE (UNIT 2) IS EMPTY OR  DISTROYED"},
        StopCase{"GEOM machine file not starting with SING", "GEOM\nENDE\n", "STRU\nNEXT\n",
                 "UNKNOWN BLOCK SPECIFICATION"}),
    [](const auto& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A result file on a full device loses its records, so the run must not end as a success.
// fort.90 with many turns: the failure shows while tracking (no end report, the timing lines
// still printed); with one turn its records are still buffered at the end and fail when the file
// is closed. orbitchecking.dat (unit 99) is written and closed after the turn loop, long before
// the end.
TEST(RunFrame, UnwritableResultFileEndsWithAFailureStatus) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* file;
    const char* unit;
    const char* turns;
    bool end_report;
  };
  for (const Case c : {Case{"fort.90", "90", "5000", false}, Case{"fort.90", "90", "1", true},
                       Case{"orbitchecking.dat", "99", "1", true}}) {
    SCOPED_TRACE(std::string(c.file) + " " + c.turns);
    std::string tail = one_turn_at_rest;
    tail.replace(tail.find("1 0 1 1.0"), 1, c.turns);
    const DeckRun r =
        run_files({{"fort.3", thin_fodo_ring("thin ring, a result file on a full device") + tail}},
                  {{c.file, "/dev/full"}});
    EXPECT_NE(r.status, 0) << r.out;
    const std::string line = std::string("*** ERROR ***,PROBLEMS WRITING TO FILE # :           ") + c.unit;
    EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("STABLE - RANDOM SEED") != std::string::npos, c.end_report);
    EXPECT_NE(r.out.find("Total Time used"), std::string::npos);
  }
}

}  // namespace
}  // namespace zk::test

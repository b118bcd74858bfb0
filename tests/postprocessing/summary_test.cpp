// The fort.10 summary record (exact round trip) and the summary tables of sumpos.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using Summary = PostDir;

// Writes one summary record through post_write_summary, parses fort.10 back with summary_records
// and compares the stored bits, then runs sumpos over the same file to show that the table reader
// accepts those extremes too.
TEST_F(Summary, EveryValueReadsBackBitForBitNaNAndInfinityIncluded) {
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {1.0 / 3.0,
                             -0.1,
                             0.1 + 0.2,
                             1e-310,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::min(),
                             -0.0,
                             inf,
                             -inf,
                             std::numeric_limits<double>::quiet_NaN(),
                             123456789.123456789,
                             9.999999e26,
                             -2.5e-17};
  PostFile& f = post_file;
  f.clear();
  // The first 14 values are the specials unchanged; from 15 on the list repeats, multiplied by k,
  // so later cycles add new bit patterns. Value 19 is 19 times the smallest denormal, and value 20
  // is max() * 20, which overflows to infinity.
  for (int k = 1; k <= post_summary_count; ++k)
    f.v(k) = specials[(k - 1) % std::size(specials)] * (k < 15 ? 1 : k);
  post_write_summary(f, true);
  // Two identical writes show that each call adds one line to the file instead of replacing the
  // last.
  post_write_summary(f, true);
  const std::string text = slurp("fort.10");
  EXPECT_EQ(lines_of(text).size(), 2u);
  EXPECT_NE(text.back(), ' ');
  const auto recs = summary_records();
  ASSERT_EQ(recs.size(), 2u);
  for (int k = 1; k <= post_summary_count; ++k) {
    // v counts from 1 and the parsed record from 0, hence k - 1.
    const double want = f.v(k), got = recs[0][k - 1];
    // NaN needs its own branch: its text form need not carry sign or payload bits, so only its
    // being NaN is checked.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(got)) << "value " << k;
    } else {
      // Comparing bits instead of doubles tells -0.0 from 0.0, which == would treat as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
          << "value " << k << ": " << want << " read back as " << got;
    }
  }
  // sumpos reads the same record without complaint.
  ::testing::internal::CaptureStdout();
  sumpos();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("CORRUPTED INPUT FILE"), std::string::npos) << out;
  EXPECT_NE(out.find("RANDOM SETS USED"), std::string::npos);
}

// Returns what sumpos prints. GoogleTest allows one stdout capture at a time, so a caller must
// close its own before calling this.
std::string run_sumpos() {
  ::testing::internal::CaptureStdout();
  sumpos();
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(Summary, TableRowBlocksHaveTheFixedLayout) {
  PostFile& f = post_file;
  // post_file is shared by the tests, so values left by an earlier one must go first; the columns
  // not set below are expected as zeros.
  f.clear();
  f.v(22) = 1000;
  f.v(23) = 1000;
  f.v(3) = 0.31;
  f.v(4) = 0.17;
  f.v(5) = 12.0;
  f.v(6) = 7.0;
  f.v(7) = 2.77;
  f.v(8) = 1.25;
  f.v(9) = 0.001;
  f.v(12) = 0.01;
  f.v(13) = 2.5e-5;
  // A negative value gives up its leading zero to keep the column width: -.10000D-01 takes the
  // same 11 places as 0.10000D-01.
  f.v(14) = -0.01;
  f.v(16) = 1;
  f.v(17) = -1;
  f.v(18) = 2;
  f.v(25) = 0.0061;
  f.v(59) = 4;
  f.v(60) = 3;
  // The SEED column is value 60 times value 24: 3 * 12345 = 37035.
  f.v(24) = 12345;
  // The values are not cleared after this write, so the second record inherits what is not
  // reassigned; that is why case 2 also shows 4 possible sets.
  post_write_summary(f, true);
  f.v(2) = 1.0;  // second file: lost at turn 512
  f.v(22) = 512;
  f.v(23) = 800;
  f.v(60) = 65536;  // the seed product wraps: 65536 * 65537 = 2^32 + 65536
  f.v(24) = 65537;
  post_write_summary(f, true);
  const auto lines = lines_of(run_sumpos());
  const std::string dash125(125, '-');
  const std::vector<std::string> expect = {
      "",
      std::string(131, '-'),
      "         SUMMARY OF THE POSTPROCESSING",
      "",
      dash125,
      "|        |           |           |            |          |NORMALIZED| SLOPE  |             |          "
      "|                     |",
      "|  TURN  |   LINEAR  |   BETA-   | AMPLITUDES | MOMENTUM |PHASESPACE| OF THE |  NONLINEAR  |  NEAREST "
      "|       SMEAR OF      |",
      "| NUMBER |   TUNES   | FUNCTIONS |            | DEVIATION| DISTANCE |DISTANCE|  DETUNING   | RESONANCE"
      "|    THE EMITTANCES   |",
      dash125,
      "|        |           |     [M]   |     [MM]   |          |          |        |             |     |ORD."
      "|    [%]  |      [%]  |",
      dash125,
      "|    1000|X   0.31000|X   12.0000|X   2.770000|0.1000D-02|0.0000D+00|  0.0000|X 0.10000D-01|X   1|  2"
      " |X   0.000|X+Y   0.000|",
      "|        |Y   0.17000|Y    7.0000|Y   1.250000|          |          |        |+/- 0.250D-04|Y  -1|    "
      "|Y   0.000|           |",
      "|        |QS 0.006100|           |            |          |          |        |Y -.10000D-01|     |    "
      "|         |           |",
      "|        |           |           |            |          |          |        |+/- 0.000D+00|     |    "
      "|         |           |",
      dash125,
  };
  ASSERT_GE(lines.size(), expect.size() + 10);
  for (std::size_t k = 0; k < expect.size(); ++k) EXPECT_EQ(lines[k], expect[k]) << "line " << k;
  // Second block: the shorter survival and the lost mark.
  EXPECT_EQ(lines[16].substr(0, 10), "|     512|");
  EXPECT_EQ(lines[17].substr(0, 10), "|  LOST  |");
  for (std::size_t k = 11; k <= 20; ++k) EXPECT_EQ(lines[k].size(), 125u) << "line " << k;
  // The set number has a two-character field, so 65536 prints as asterisks while its wrapped seed
  // still prints in full.
  const std::vector<std::string> sets = {
      "",
      std::string(131, '-'),
      "         RANDOM SETS USED",
      "",
      "  CASE  |  # OF RANDOM SET  |  MAX. POSSIBLE SETS   |     SEED",
      std::string(65, '-'),
      "    1              3                    4                37035",
      "    2             **                    4                65536",
      std::string(65, '-'),
      "",
      std::string(131, '-'),
  };
  ASSERT_EQ(lines.size(), 21 + sets.size());
  for (std::size_t k = 0; k < sets.size(); ++k) EXPECT_EQ(lines[21 + k], sets[k]) << "line " << 21 + k;
}

TEST_F(Summary, EmptyFileGivesOnlyTheRandomSetFrame) {
  const std::string out = run_sumpos();
  EXPECT_EQ(out.find("SUMMARY OF THE POSTPROCESSING"), std::string::npos);
  EXPECT_NE(out.find("RANDOM SETS USED"), std::string::npos);
  // The frame of the random-set table is 11 lines with two cases; without a case row 9 remain.
  EXPECT_EQ(lines_of(out).size(), 9u);
}

TEST_F(Summary, UnreadableRecordStopsTheTablesWithTheErrorLines) {
  // Written straight to unit 10, past post_write_summary, because ABC cannot be read as a number.
  io::write_line(10, " 1.0 2.0 ABC 4.0");
  const std::string out = run_sumpos();
  EXPECT_NE(out.find("**ERROR**"), std::string::npos);
  EXPECT_NE(out.find("CORRUPTED INPUT FILE FOR SUMMARY OF THE POSTPROCESSING ERROR # :"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("RANDOM SETS USED"), std::string::npos);
}

TEST_F(Summary, FileThatFailsAtItsFirstRecordShowsTurnZeroAndNoLoss) {
  TrackSpec s;
  s.turns = 1000;
  // Zero records leave a header that promises 1000 turns and no motion data behind it.
  write_linear_file(s, 0);
  ::testing::internal::CaptureStdout();
  postpr(90);
  ::testing::internal::GetCapturedStdout();
  const auto lines = lines_of(run_sumpos());
  ASSERT_GE(lines.size(), 16u);
  EXPECT_EQ(lines[11].substr(0, 21), "|       0|X   0.00000");
  EXPECT_EQ(lines[12].substr(0, 10), "|        |");
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

TEST_F(Summary, PostProcessingOnlyRunOverFourFilesListsFourRows) {
  // The driver's post-processing-only road: NDAFI files from unit 90 down, the count taken
  // before the first call (the first file lowers NDAFI to its particle count), then sumpos.
  posti2.ndafi = 4;
  TrackSpec good;
  good.x = Plane{16.0, -0.8, 1.0, 0.28, 0.3};
  good.y = Plane{5.0, 0.4, 0.7, 0.19, 0.9};
  good.turns = 49;
  // Records of turns 0 to 49 reach the last turn of the run.
  write_linear_file(good, 50);
  ASSERT_EQ(io::open(89, io::Form::unformatted), 0);  // empty
  TrackSpec header_only = good;
  header_only.unit = 88;
  write_linear_file(header_only, 0);
  TrackSpec singular = good;
  singular.unit = 87;
  // The horizontal block becomes (1, 2; 2, 4), with determinant 1 * 4 - 2 * 2 = 0, so it has no
  // inverse.
  singular.t_override = {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 2, 4.0}};
  write_linear_file(singular, 10);
  const int files = posti2.ndafi;
  ::testing::internal::CaptureStdout();
  // Units 90, 89, 88 and 87 in this order fix the order of the summary records checked below.
  for (int k = 1; k <= files; ++k) postpr(91 - k);
  sumpos();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(posti2.ndafi, 2);
  EXPECT_NE(out.find("OO  POSTPROCESSING  OO"), std::string::npos);
  EXPECT_NE(out.find("HEADER CORRUPTED"), std::string::npos);
  EXPECT_NE(out.find("NO DATA"), std::string::npos);
  EXPECT_NE(out.find("TRANSFORMATION MATRIX SINGULAR (FILE : 87)"), std::string::npos);
  const auto recs = summary_records();
  // A file whose analysis fails still leaves a record, so row numbers keep matching files.
  ASSERT_EQ(recs.size(), 4u);
  // Value 1 is the turn count of the header: 49 even for the header-only and singular files, 0
  // where no header could be read.
  EXPECT_EQ(recs[0][0], 49.0);
  EXPECT_EQ(recs[1][0], 0.0);
  EXPECT_EQ(recs[2][0], 49.0);
  EXPECT_EQ(recs[3][0], 49.0);
  // Value 5 is the horizontal beta, from the header element sqrt(16) = 4 squared.
  EXPECT_NEAR(recs[0][5 - 1], 16.0, 1e-12);
  // Four row blocks of five lines, then four random-set rows.
  const auto lines = lines_of(out.substr(out.find("         SUMMARY OF THE POSTPROCESSING")));
  EXPECT_EQ(lines[9].substr(0, 10), "|      49|");
  EXPECT_EQ(lines[14].substr(0, 10), "|       0|");
  const auto sets = lines_of(out.substr(out.find("  CASE  |")));
  // Heading, rule, four cases and closing rule make 7 lines, with case 4 at index 5.
  ASSERT_GE(sets.size(), 7u);
  EXPECT_EQ(sets[5].substr(0, 5), "    4");
  EXPECT_EQ(sets[6], std::string(65, '-'));
}

}  // namespace
}  // namespace zk::test

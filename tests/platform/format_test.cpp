// Formatted output: the rules that the golden tables do not show on their own (record
// structure, positioning, reversion, item mismatches) and formatted output to a unit.
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using io::fformat;

TEST(FormatWrite, RecordsPositionsAndReversion) {
  struct Case {
    std::string got, want;
  };
  const Case cases[] = {
      {fformat("(A,5X)", "ab"), "ab"},  // a move at the end writes nothing
      {fformat("(A,5X,'|')", "ab"), "ab     |"},
      {fformat("(T8,A,T3,A)", "xyz", "ab"), "  ab   xyz"},
      {fformat("(A6,TL3,A)", "abcdef", "XY"), "abcXYf"},  // T may move left and overwrite
      {fformat("(I5)", 1, 2, 3), "    1\n    2\n    3"},
      {fformat("(2I4,(' x',I2))", 1, 2, 3, 4, 5), "   1   2 x 3\n x 4\n x 5"},
      {fformat("(I3,' end')", 7), "  7 end"},  // texts after the last item are written
      {fformat("(I3,:,' end')", 7), "  7"},    // but not after a colon
      {fformat("(/,'a',2/,'b')"), "\na\n\nb"},
      {fformat("()"), ""},
      {fformat("(1X,2(A,'=',I2,1X))", "i", 1, "j", 2), " i= 1 j= 2"},
      {fformat("(1P,E10.3,F6.2,0P,F6.2)", 1.5, 1.5, 1.5), " 1.500E+00 15.00  1.50"},
      {fformat("(SP,I3,F5.1,SS,I3)", 5, 1.0, 5), " +5 +1.0  5"},
      {fformat("(I)", 42), "          42"},
      {fformat("(3(1X,I1))", 1, 2), " 1 2"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatWrite, MismatchedItemsPrintAsterisksAndBadFormatsWriteNothing) {
  EXPECT_EQ(fformat("(I4,F6.2)", 1.5, 2), "**********");
  EXPECT_EQ(fformat("(I4", 1), "");
  EXPECT_EQ(fformat("(Q4)", 1), "");
  EXPECT_GT(io::fwrite(6, "(I4)", "text"), 0);
}

TEST(FormatWrite, ParsedFormatsAreReusedAcrossCalls) {
  for (int k = 0; k < 3; ++k) {
    std::string expected(" ");
    expected.append(std::to_string(k)).append("  0.500D+00");
    EXPECT_EQ(fformat("(I2,1X,D10.3)", k, 0.5), expected);
  }
}

using FormatUnit = test::ScratchDir;

TEST_F(FormatUnit, WriteGoesToTheUnitAsRecords) {
  io::open(12, io::Form::formatted);
  ASSERT_EQ(io::fwrite(12, "(10X,F47.33)", 0.1), 0);
  ASSERT_EQ(io::lwrite(12, "n", 3), 0);
  ASSERT_EQ(io::lwrite(12), 0);
  io::close(12);
  EXPECT_EQ(slurp("fort.12"), "          " + std::string(12, ' ') + "0.100000000000000005551115123125783\n" +
                                  " n           3\n\n");
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(StandardOutput, UnitSixWritesRecordsToStdout) {
  ::testing::internal::CaptureStdout();
  io::fwrite(6, "(1X,A,I3)", "n =", 5);
  io::write_line(6, "plain");
  io::lwrite(6, 0.5);
  io::flush_all();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " n =  5\nplain\n  0.50000000000000000     \n");
  EXPECT_TRUE(io::is_open(6));
  EXPECT_EQ(io::close(6), 0);  // standard output stays usable
}

}  // namespace
}  // namespace zk

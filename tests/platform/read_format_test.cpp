// Formatted input of fixed columns.
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

TEST(FormatRead, FixedColumns) {
  FixedText<4> key;
  FixedText<60> title;
  // A4 takes columns 1 to 4, 8X passes over columns 5 to 12, and A60 starts at column 13. The text
  // ends well before column 72, so the missing columns read as blanks.
  ASSERT_EQ(io::fread_text("FREE        the title", "(A4,8X,A60)", key, title), 0);
  EXPECT_TRUE(key == "FREE");
  EXPECT_TRUE(title == "the title");

  std::int32_t i = -1, j = -1;
  double x = -1, y = -1;
  // The fields are cut by width, not at blanks: " 12", then "  3.5", then three blanks.
  ASSERT_EQ(io::fread_text(" 12  3.5   ", "(I3,F5.1,I3)", i, x, j), 0);
  EXPECT_EQ(i, 12);
  EXPECT_EQ(x, 3.5);
  EXPECT_EQ(j, 0);  // a blank field reads as zero
  ASSERT_EQ(io::fread_text("  125 1.5D2", "(F5.2,F6.0)", x, y), 0);
  EXPECT_EQ(x, 1.25);  // no point: the last d digits are decimals
  EXPECT_EQ(y, 150.0);
  // BZ turns the blank inside the field into a zero, giving 102. Without it the blank is ignored
  // and the digits close up to 12.
  ASSERT_EQ(io::fread_text("1 2", "(BZ,I3)", i), 0);
  EXPECT_EQ(i, 102);
  ASSERT_EQ(io::fread_text("1 2", "(I3)", i), 0);
  EXPECT_EQ(i, 12);
  EXPECT_GT(io::fread_text("1.5", "(I3)", i), 0);
}

TEST(FormatRead, AFieldsTakeTheRightmostCharactersOrPad) {
  FixedText<3> a;
  FixedText<6> b;
  // A5 takes "abcde" but the target holds three characters, so "cde" stays.
  ASSERT_EQ(io::fread_text("abcdefgh", "(A5,A2)", a, b), 0);
  EXPECT_TRUE(a == "cde");
  EXPECT_TRUE(b == "fg    ");
  std::string line;
  ASSERT_EQ(io::fread_text("x\tline with tab", "(A)", line), 0);
  EXPECT_EQ(line, "x\tline with tab");
}

using FormatReadUnit = test::ScratchDir;

TEST_F(FormatReadUnit, SlashAndReversionTakeNewRecordsAndEndOfFileIsNegative) {
  spit("fort.2", "   1\n   2   3\n");
  std::int32_t a = 0, b = 0, c = 0;
  // The slash leaves record 1 after a, so b and c come from record 2.
  ASSERT_EQ(io::fread(2, "(I4,/,2I4)", a, b, c), 0);
  EXPECT_EQ(c, 3);
  io::rewind(2);
  // One I4 serves two items: the format starts over on the next record, so b is 2.
  ASSERT_EQ(io::fread(2, "(I4)", a, b), 0);
  EXPECT_EQ(b, 2);
  FixedText<80> rec;
  EXPECT_LT(io::fread(2, "(A80)", rec), 0);
}

}  // namespace
}  // namespace zk

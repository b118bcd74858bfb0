// List-directed output layout and list-directed input rules.
#include <cmath>

#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using io::lformat;

TEST(ListWrite, CompilerLayout) {
  EXPECT_EQ(lformat(1), "           1");
  EXPECT_EQ(lformat(-5, 7), "          -5           7");
  EXPECT_EQ(lformat(1.0), "   1.0000000000000000     ");
  // 1.0e-5 takes the exponent form while 0.1 stays in the fixed form, whose trailing blanks stand
  // in the exponent's place.
  EXPECT_EQ(lformat(1.0e-5, 0.1, -2.5),
            "   1.0000000000000001E-005  0.10000000000000001       -2.5000000000000000     ");
  EXPECT_EQ(lformat(1.0f, 0.1f), "   1.00000000      0.100000001    ");
  // Neighbouring texts join without a blank, while a text after a number is set apart by one.
  EXPECT_EQ(lformat("ab", "cd", 1, "x", 2.0, "y", true, false, "z"),
            " abcd           1 x   2.0000000000000000      y T F z");
  EXPECT_EQ(lformat(), "");
  EXPECT_EQ(lformat(std::int64_t(9223372036854775807)), "  9223372036854775807");
}

TEST(ListWrite, DoublesReadBackToTheSameBits) {
  const double values[] = {0.1, 1.0 / 3.0, -2.0e-300, 6.02214076e23, 4.9e-324, 1.7976931348623157e308};
  for (double v : values) {
    double back = 0;
    // Seventeen significant digits are enough to tell any two doubles apart, so the printed text
    // must give back the same value.
    ASSERT_EQ(io::lread_text(lformat(v), back), 0);
    EXPECT_EQ(back, v);
  }
}

TEST(ListRead, NullsRepeatsSlashAndSurplus) {
  std::int32_t a = -1, b = -1, c = -1;
  double x = -1;
  EXPECT_EQ(io::lread_text("1,,3", a, b, c), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(c, 3);
  a = b = c = -1;
  // The repeat fills a and b with 4; the slash ends the read with success and c keeps its -1.
  EXPECT_EQ(io::lread_text("2*4 /", a, b, c), 0);
  EXPECT_EQ(b, 4);
  EXPECT_EQ(c, -1);
  a = b = c = -1;
  // "2*" with no value is two nulls: a and b are left alone, c takes 9, and the surplus 10 and 11
  // are ignored.
  EXPECT_EQ(io::lread_text("2* 9 10 11", a, b, c), 0);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(c, 9);
  // An exponent may come without its letter: 1.0+3 is 1.0E+3.
  EXPECT_EQ(io::lread_text("1.0+3", x), 0);
  EXPECT_EQ(x, 1000.0);
  EXPECT_LT(io::lread_text("5", a, b), 0);  // an internal record runs out: end of file
  EXPECT_GT(io::lread_text("2.5", a), 0);   // a real into an integer
}

TEST(ListRead, TextsAndLogicals) {
  FixedText<4> t;
  std::string s;
  bool l = false;
  // The doubled quote stands for one, and the four-character text keeps just the start of "it's
  // long".
  EXPECT_EQ(io::lread_text("'it''s long' bare,.TRUE.", t, s, l), 0);
  EXPECT_TRUE(t == "it's");
  EXPECT_EQ(s, "bare");
  EXPECT_TRUE(l);
  EXPECT_GT(io::lread_text("maybe", l), 0);
}

using ListUnit = test::ScratchDir;

TEST_F(ListUnit, AReadGoesOnOverRecordsAndTheNextStartsOnANewRecord) {
  spit("fort.13", "1 2\n3\n4 5 6\n7\n");
  double v[3] = {};
  std::int32_t k = 0;
  // Three values need two records here: 1 and 2 from the first, 3 from the second.
  ASSERT_EQ(io::lread(13, io::items(v, 3)), 0);
  EXPECT_EQ(v[2], 3.0);
  ASSERT_EQ(io::lread(13, k), 0);  // the rest of "4 5 6" is skipped after this read
  EXPECT_EQ(k, 4);
  ASSERT_EQ(io::lread(13, k), 0);
  EXPECT_EQ(k, 7);
  EXPECT_LT(io::lread(13, k), 0);
}

}  // namespace
}  // namespace zk

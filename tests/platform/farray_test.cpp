/*
 * Pins down the column-major storage of the fixed arrays, the blank padding of fixed-length texts
 * and the abort on a failed precondition, each through small values whose place or text can be
 * worked out by hand.
 */
#include "platform/farray.h"

#include <gtest/gtest.h>

#include "platform/fixed_text.h"

namespace zk {

TEST(FArray, FirstIndexFastest) {
  Mat<int, 3, 2> m{};
  m(2, 1) = 7;
  m(1, 2) = 9;
  EXPECT_EQ(m.data()[1], 7);
  // Column 2 follows the three rows of column 1: (2 - 1) * 3 + (1 - 1) = 3.
  EXPECT_EQ(m.data()[3], 9);
  VecB<double, -1, 1> v{};
  v(-1) = 1.5;
  EXPECT_EQ(v.data()[0], 1.5);
  EXPECT_EQ(sizeof(Arr3<double, 2, 3, 4>), 24 * sizeof(double));
}

TEST(FixedText, PadsTruncatesAndComparesOverAllCharacters) {
  FixedText<4> a("AB");
  EXPECT_EQ(a.view(), "AB  ");
  a = "ABCDEF";
  EXPECT_EQ(a.view(), "ABCD");
  EXPECT_TRUE(FixedText<4>("X") == "X   ");
  EXPECT_TRUE(FixedText<4>("X") == "X");
  EXPECT_FALSE(FixedText<4>("X") == "XY");
  EXPECT_EQ(FixedText<6>("QOD").trimmed(), "QOD");
}

// A precondition that does not hold stops the program where the index checks are on.
TEST(Expect, ViolatedPreconditionAbortsInCheckedBuilds) {
  ZK_EXPECT(1 + 1 == 2);
  if (!check_bounds) GTEST_SKIP() << "preconditions are not checked in this build";
  EXPECT_DEATH(ZK_EXPECT(1 + 1 == 3), "precondition 1 \\+ 1 == 3 does not hold");
}

}  // namespace zk

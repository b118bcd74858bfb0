// Matrix kernel: inverses and solutions against an independent long-double elimination, the
// interchange record, the determinant range flags and the singular cases.
#include "optics/matrix/matrix_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace zk {
namespace {

using Matrix = std::vector<double>;  // column-major, leading dimension ld

double& at(Matrix& a, int ld, int i, int j) {
  return a[(i - 1) + ld * (j - 1)];
}
double at(const Matrix& a, int ld, int i, int j) {
  return a[(i - 1) + ld * (j - 1)];
}

// Independent reference: Gauss-Jordan with partial pivoting in long double; returns A^-1 (ld n).
std::vector<long double> reference_inverse(const Matrix& a, int ld, int n) {
  std::vector<long double> m(n * 2 * n, 0.0L);
  auto e = [&](int i, int j) -> long double& { return m[i * 2 * n + j]; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) e(i, j) = at(a, ld, i + 1, j + 1);
    e(i, n + i) = 1.0L;
  }
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(e(r, c)) > std::fabs(e(p, c))) p = r;
    for (int j = 0; j < 2 * n; ++j) std::swap(e(c, j), e(p, j));
    const long double d = e(c, c);
    for (int j = 0; j < 2 * n; ++j) e(c, j) /= d;
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const long double f = e(r, c);
      for (int j = 0; j < 2 * n; ++j) e(r, j) -= f * e(c, j);
    }
  }
  std::vector<long double> inv(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) inv[i + n * j] = e(i, n + j);
  return inv;
}

// Independent determinant by long-double elimination.
long double reference_det(const Matrix& a, int ld, int n) {
  std::vector<long double> m(n * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) m[i * n + j] = at(a, ld, i + 1, j + 1);
  long double det = 1.0L;
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(m[r * n + c]) > std::fabs(m[p * n + c])) p = r;
    if (p != c) {
      for (int j = 0; j < n; ++j) std::swap(m[c * n + j], m[p * n + j]);
      det = -det;
    }
    det *= m[c * n + c];
    for (int r = c + 1; r < n; ++r) {
      const long double f = m[r * n + c] / m[c * n + c];
      for (int j = c; j < n; ++j) m[r * n + j] -= f * m[c * n + j];
    }
  }
  return det;
}

// A random, well-conditioned matrix (diagonally weighted) in an ld x n array, padding = pad.
Matrix random_matrix(int n, int ld, unsigned seed, double pad = 777.0) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix a(ld * n, pad);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) at(a, ld, i, j) = u(gen) + (i == j ? 2.0 * (i % 2 ? 1 : -1) : 0.0);
  return a;
}

double max_deviation(const Matrix& a, int ld, int n, const std::vector<long double>& ref) {
  double dev = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      dev = std::max(dev, double(std::fabs(at(a, ld, i, j) - ref[(i - 1) + n * (j - 1)])));
  return dev;
}

TEST(MatrixKernel, InverseMatchesIndependentSolveForEveryOrderAndLeadingDimension) {
  // Entries of order 1 and conditioning near 1: the double result agrees with the long-double
  // reference to a few ulps of the entries, far inside 1e-12.
  struct Case {
    int n, ld;
  };
  const Case cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                        {8, 8}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {6, 9}, {8, 10}};
  for (const Case& c : cases) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << "n=" << c.n << " idim=" << c.ld << " seed=" << seed);
      Matrix a = random_matrix(c.n, c.ld, seed * 31 + c.n);
      const auto ref = reference_inverse(a, c.ld, c.n);
      std::vector<std::int32_t> ir(c.n, -5);
      int ifail = 99;
      dinv(c.n, a.data(), c.ld, ir.data(), ifail);
      ASSERT_EQ(ifail, 0);
      EXPECT_LT(max_deviation(a, c.ld, c.n, ref), 1e-12);
      // Only the leading n x n block is read and written.
      for (int j = 1; j <= c.n; ++j)
        for (int i = c.n + 1; i <= c.ld; ++i) EXPECT_EQ(at(a, c.ld, i, j), 777.0);
    }
  }
}

TEST(MatrixKernel, ClosedFormsPickTheLargestPivotOfColumnOne) {
  // n = 3 with the largest first-column entry in each row in turn, and a zero a11 that would
  // break an unpivoted closed form.
  const double rows[3][9] = {
      {0.0, 4.0, 1.0, 1.0, 2.0, 3.0, 2.0, 1.0, 5.0},
      {5.0, 1.0, 2.0, 1.0, 3.0, 1.0, 2.0, 2.0, 4.0},
      {1.0, 2.0, 6.0, 3.0, 1.0, 1.0, 1.0, 4.0, 2.0},
  };
  for (const auto& r : rows) {
    Matrix a(r, r + 9);
    const auto ref = reference_inverse(a, 3, 3);
    std::int32_t ir[3];
    int ifail = 99;
    dinv(3, a.data(), 3, ir, ifail);
    ASSERT_EQ(ifail, 0);
    EXPECT_LT(max_deviation(a, 3, 3, ref), 1e-14);
  }
}

TEST(MatrixKernel, RowExchangesAreRecordedAndUndone) {
  // Column 1 has its largest entry in row 3, then column 2 (after the exchange) in row 4:
  // each exchange flips the sign of the determinant.
  Matrix a = {1.0, 2.0, 9.0, 0.5,   // column 1
              3.0, 1.0, 0.0, 8.0,   // column 2
              2.0, 7.0, 1.0, 1.0,   // column 3
              4.0, 1.0, 2.0, 3.0};  // column 4
  const Matrix a0 = a;
  const long double det_ref = reference_det(a0, 4, 4);
  std::int32_t ir[4] = {0, 0, 0, 0};
  int ifail = 99, jfail = 99;
  double det = 0.0;
  dfact(4, a.data(), 4, ir, ifail, det, jfail);
  ASSERT_EQ(ifail, 0);
  EXPECT_EQ(jfail, 0);
  EXPECT_NEAR(det, double(det_ref), 1e-12 * std::fabs(double(det_ref)));
  const int nx = ir[3];
  ASSERT_GE(nx, 2);
  EXPECT_EQ(ir[0], 4096 * 1 + 3);  // step 1: row 3 holds 9
  EXPECT_EQ(ir[1], 4096 * 2 + 4);  // step 2: row 4 holds 8 (U12 = 0 leaves column 2 as is)
  for (int m = 1; m < nx; ++m) EXPECT_GT(ir[m] / 4096, ir[m - 1] / 4096);
  for (int m = 0; m < nx; ++m) EXPECT_GT(ir[m] % 4096, ir[m] / 4096);
  dfinv(4, a.data(), 4, ir);
  EXPECT_LT(max_deviation(a, 4, 4, reference_inverse(a0, 4, 4)), 1e-14);
}

TEST(MatrixKernel, DeterminantSignFollowsAPermutation) {
  // A permutation matrix times 2: |det| = 2^n, sign of the permutation, exchanges recorded.
  struct Case {
    std::vector<int> perm;  // row of the 1 in each column
    int sign;
  };
  const Case cases[] = {{{2, 1, 3, 4}, -1}, {{2, 3, 4, 1}, -1}, {{2, 1, 4, 3}, +1}, {{4, 3, 2, 1, 5}, +1}};
  for (const Case& c : cases) {
    const int n = int(c.perm.size());
    Matrix a(n * n, 0.0);
    for (int j = 1; j <= n; ++j) at(a, n, c.perm[j - 1], j) = 2.0;
    const Matrix a0 = a;
    std::vector<std::int32_t> ir(n);
    int ifail, jfail;
    double det;
    dfact(n, a.data(), n, ir.data(), ifail, det, jfail);
    ASSERT_EQ(ifail, 0);
    EXPECT_EQ(det, c.sign * std::pow(2.0, n));
    dfinv(n, a.data(), n, ir.data());
    EXPECT_LT(max_deviation(a, n, n, reference_inverse(a0, n, n)), 1e-15);
  }
}

TEST(MatrixKernel, SingularMatrices) {
  // n <= 3: ifail = -1 and the matrix untouched; n >= 4: ifail = -1 (partly factored).
  const std::vector<Matrix> small = {{0.0}, {1.0, 2.0, 2.0, 4.0}, {1, 2, 3, 2, 4, 6, 0, 1, 5}};
  for (const Matrix& m : small) {
    Matrix a = m;
    const int n = m.size() == 1 ? 1 : (m.size() == 4 ? 2 : 3);
    std::int32_t ir[3];
    int ifail = 99;
    dinv(n, a.data(), n, ir, ifail);
    EXPECT_EQ(ifail, -1) << "n=" << n;
    EXPECT_EQ(a, m);
  }
  // 4x4 with an empty third column: the third pivot is exactly zero.
  const Matrix sing = {4, 1, 2, 3, 1, 5, 1, 2, 0, 0, 0, 0, 2, 1, 1, 6};
  Matrix a = sing;
  std::int32_t ir[4];
  int ifail = 99, jfail = 99;
  double det = 5.0;
  dfact(4, a.data(), 4, ir, ifail, det, jfail);
  EXPECT_EQ(ifail, -1);
  EXPECT_EQ(det, 0.0);
  EXPECT_EQ(jfail, 0);
  Matrix b = sing;
  ifail = 99;
  dinv(4, b.data(), 4, ir, ifail);
  EXPECT_EQ(ifail, -1);
}

TEST(MatrixKernel, DeterminantOutOfRangeFlagsButKeepsTheFactors) {
  // diag(1e10): det passes 1e37 at step 4 -> jfail = +1, det = 0; diag(1e-10): passes 1e-37
  // at step 4 -> jfail = -1. The inverse is still exact (powers of ten are inverted exactly
  // to within one rounding).
  for (const double v : {1e10, 1e-10}) {
    Matrix a(36, 0.0);
    for (int i = 1; i <= 6; ++i) at(a, 6, i, i) = v;
    Matrix f = a;
    std::int32_t ir[6];
    int ifail = 99, jfail = 0;
    double det = 7.0;
    dfact(6, f.data(), 6, ir, ifail, det, jfail);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(jfail, v > 1.0 ? +1 : -1);
    EXPECT_EQ(det, 0.0);
    dinv(6, a.data(), 6, ir, ifail);
    EXPECT_EQ(ifail, 0);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) EXPECT_NEAR(at(a, 6, i, j), i == j ? 1.0 / v : 0.0, 1e-15 / v);
  }
}

TEST(MatrixKernel, EquationSolverMatchesTheInverse) {
  for (const int n : {1, 3, 5, 8}) {
    const int ld = n + 1, k = 3;
    Matrix a = random_matrix(n, ld, 100 + n);
    const auto ref = reference_inverse(a, ld, n);
    Matrix b(ld * k, -3.0);
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int l = 1; l <= k; ++l)
      for (int i = 1; i <= n; ++i) at(b, ld, i, l) = u(gen);
    const Matrix b0 = b;
    std::vector<std::int32_t> ir(n);
    int ifail, jfail;
    double det;
    dfact(n, a.data(), ld, ir.data(), ifail, det, jfail);
    ASSERT_EQ(ifail, 0);
    dfeqn(n, a.data(), ld, ir.data(), k, b.data());
    for (int l = 1; l <= k; ++l) {
      for (int i = 1; i <= n; ++i) {
        long double x = 0.0L;
        for (int j = 1; j <= n; ++j) x += ref[(i - 1) + n * (j - 1)] * at(b0, ld, j, l);
        EXPECT_NEAR(at(b, ld, i, l), double(x), 1e-12);
      }
      EXPECT_EQ(at(b, ld, n + 1, l), -3.0);  // padding row untouched
    }
  }
}

TEST(MatrixKernel, SinglePrecisionTwinsInvert) {
  // Single precision: the inverse agrees with the double reference to ~1e-5.
  for (const int n : {2, 3, 4, 6}) {
    Matrix ad = random_matrix(n, n, 7 + n);
    std::vector<float> a(ad.begin(), ad.end());
    Matrix back(a.begin(), a.end());
    const auto ref = reference_inverse(back, n, n);
    std::vector<std::int32_t> ir(n);
    int ifail = 99;
    rinv(n, a.data(), n, ir.data(), ifail);
    ASSERT_EQ(ifail, 0);
    Matrix got(a.begin(), a.end());
    EXPECT_LT(max_deviation(got, n, n, ref), 2e-5);
  }
}

}  // namespace
}  // namespace zk

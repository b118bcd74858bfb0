// The complex error function against the Faddeeva function computed here independently in
// extended precision: its Taylor series near the origin, Laplace's continued fraction away from
// it, and the reflection W(z) = 2 exp(-z^2) - W(-z) for the lower half plane.
#include "tracking/complex_error_function.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "tracking/blocks.h"

namespace zk {
namespace {

using CL = std::complex<long double>;
constexpr long double sqrt_pi = 1.772453850905516027298167483341145L;

// W(z) = sum (iz)^n / Gamma(n/2 + 1); the sum of the term magnitudes is about 2 exp(|z|^2),
// so for |z| <= 2.5 the cancellation costs at most 3 of the 19 digits of long double.
CL series(CL z) {
  const CL iz = CL(0, 1) * z;
  CL sum = 0, power = 1;
  long double inv_gamma_even = 1.0L, inv_gamma_odd = 2.0L / sqrt_pi;  // 1/Gamma(1), 1/Gamma(3/2)
  for (int n = 0; n < 400; ++n) {
    if (n % 2 == 0) {
      sum += power * inv_gamma_even;
      inv_gamma_even /= (n / 2 + 1);
    } else {
      sum += power * inv_gamma_odd;
      inv_gamma_odd /= (n / 2 + 1.5L);
    }
    power *= iz;
  }
  return sum;
}

// W(z) = (i/sqrt(pi)) / (z - (1/2)/(z - (2/2)/(z - ...))) for Im z > 0, N terms bottom up.
CL fraction(CL z, int terms) {
  CL t = z;
  for (int k = terms; k >= 1; --k) t = z - (k * 0.5L) / t;
  return CL(0, 1) / (sqrt_pi * t);
}

// The Faddeeva function anywhere; the continued fraction is checked against twice its length.
CL faddeeva(long double x, long double y) {
  if (y < 0) return 2.0L * std::exp(-CL(x, y) * CL(x, y)) - faddeeva(-x, -y);
  const CL z(x, y);
  if (std::abs(z) <= 2.5L) return series(z);
  const CL a = fraction(z, 200000), b = fraction(z, 400000);
  EXPECT_LT(std::abs(a - b), 1e-18L * std::abs(a)) << "reference not converged at " << x << " " << y;
  return b;
}

struct Point {
  double x, y;
};
// Both regions of the direct evaluation and their boundaries, all four quadrants, the real and
// imaginary axes, and flat-beam arguments far out along x.
const std::vector<Point> points = {
    {0.0, 0.0},  {0.3, 0.0},  {1.7, 0.0},  {-2.2, 0.0},  {0.0, 0.4},  {0.0, 3.0},  {0.0, 6.0},
    {0.5, 0.5},  {1.2, 2.1},  {2.5, 0.3},  {3.9, 0.2},   {5.2, 0.1},  {5.4, 0.1},  {4.0, 4.2},
    {4.0, 4.4},  {6.5, 1.0},  {7.7, 0.3},  {7.9, 0.4},   {9.0, 7.0},  {12.0, 0.5}, {0.2, 8.0},
    {-1.3, 0.7}, {-4.6, 3.1}, {0.8, -0.6}, {-0.8, -0.6}, {2.7, -1.1}, {-3.3, -2.4}};

// Largest relative error of f over the points.
template <class F>
double worst_error(F f, const std::vector<Point>& pts) {
  double worst = 0.0;
  for (const Point& p : pts) {
    double wr = 0.0, wi = 0.0;
    f(p.x, p.y, wr, wi);
    const CL ref = faddeeva(p.x, p.y);
    const double err = static_cast<double>(std::abs(CL(wr, wi) - ref) / std::abs(ref));
    worst = std::max(worst, err);
    EXPECT_TRUE(std::isfinite(wr) && std::isfinite(wi)) << p.x << " " << p.y;
  }
  return worst;
}

TEST(ComplexErrorFunction, DirectEvaluationsMatchTheFaddeevaFunction) {
  double wr = 0.0, wi = 0.0;
  errf(0.0, 0.0, wr, wi);
  EXPECT_NEAR(wr, 1.0, 1e-10);
  EXPECT_EQ(wi, 0.0);
  mywwerf(0.0, 0.0, wr, wi);
  EXPECT_EQ(wr, 1.0);
  EXPECT_EQ(wi, 0.0);
  // The truncation of Gautschi's series and fraction: with its parameters the direct form is
  // good to about 1e-10 near the origin (worst on the real axis) and 3e-10 just beyond its
  // inner region (5.4 + 0.1i, 9-term fraction); the longer fixed series of mywwerf to about
  // 1e-12; far from the origin both do better. A wrong region, reflection or constant
  // shows up at 1e-4 and above.
  EXPECT_LT(worst_error(errf, points), 5e-10);
  EXPECT_LT(worst_error(mywwerf, points), 5e-12);
}

TEST(ComplexErrorFunction, QuadrantSymmetries) {
  // W(-x + iy) is the conjugate of W(x + iy), bit for bit.
  for (const Point& p : points) {
    if (p.y < 0.0) continue;
    double ar, ai, br, bi;
    errf(p.x, p.y, ar, ai);
    errf(-p.x, p.y, br, bi);
    EXPECT_EQ(ar, br);
    EXPECT_EQ(ai, -bi);
  }
}

class ComplexErrorTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { wzset(); }
};

TEST_F(ComplexErrorTable, TableHoldsTheFunctionOnItsGrid) {
  EXPECT_EQ(wzcom1.inverse_step, 63.0);
  EXPECT_EQ(wzcom1.row_length, 492);
  // A few grid points, corners included, against the reference (to the accuracy of mywwerf).
  const int cells[][2] = {{1, 1}, {492, 1}, {1, 472}, {492, 472}, {64, 127}, {300, 5}};
  for (const auto& c : cells) {
    const double x = (c[0] - 1) / 63.0, y = (c[1] - 1) / 63.0;
    const CL ref = faddeeva(x, y);
    EXPECT_NEAR(wzcom2.w_real(c[0], c[1]), static_cast<double>(ref.real()), 5e-12 * std::abs(ref))
        << c[0] << " " << c[1];
    EXPECT_NEAR(wzcom2.w_imag(c[0], c[1]), static_cast<double>(ref.imag()), 5e-12 * std::abs(ref))
        << c[0] << " " << c[1];
  }
}

TEST_F(ComplexErrorTable, FastEvaluationInsideAndBeyondTheTable) {
  // Inside: a cubic through the four corners of a cell of h = 1/63 errs by O(h^4 |W''''|),
  // below 1e-6 relative (|W''''| stays below a few tens on the grid).
  std::vector<Point> inside, outside;
  for (const Point& p : points)
    if (p.x >= 0 && p.y >= 0) (p.x < 7.77 && p.y < 7.46 ? inside : outside).push_back(p);
  inside.push_back({7.7699, 7.4599});
  EXPECT_LT(worst_error(wzsub, inside), 1e-6);
  // Beyond: the two-pole rational approximation holds to about 1e-6 relative for |z| > 7.4.
  outside.push_back({7.77, 0.0});
  outside.push_back({0.0, 7.46});
  outside.push_back({20.0, 20.0});
  EXPECT_LT(worst_error(wzsub, outside), 1e-5);

  // At a grid point the cubic gives the stored value to rounding.
  for (const Point p : {Point{1.0, 2.0}, Point{3.0, 0.0}, Point{7.0, 7.0}}) {
    double wr, wi;
    wzsub(p.x, p.y, wr, wi);
    const int k = static_cast<int>(p.x * 63) + 1, l = static_cast<int>(p.y * 63) + 1;
    EXPECT_NEAR(wr, wzcom2.w_real(k, l), 4e-16);
    EXPECT_NEAR(wi, wzcom2.w_imag(k, l), 4e-16);
  }
}

TEST_F(ComplexErrorTable, BoundaryOfTheTableSwitchesToTheRationalForm) {
  // Just below the edge the table is used, at the edge the rational form: they differ in the
  // last digits the rational form lacks, while each agrees with the function.
  const double below = std::nextafter(7.77, 0.0);
  double ar, ai, br, bi;
  wzsub(below, 0.5, ar, ai);
  wzsub(7.77, 0.5, br, bi);
  EXPECT_NE(ar, br);
  EXPECT_NEAR(ar, br, 1e-5);
  EXPECT_NEAR(ai, bi, 1e-5);
}

TEST_F(ComplexErrorTable, BatchEqualsPointByPoint) {
  struct Batch {
    const char* what;
    std::vector<Point> pts;
  };
  const double nan = std::nan("");
  const Batch batches[] = {
      {"all inside", {{0.1, 0.2}, {3.3, 1.0}, {7.0, 7.4}}},
      {"all outside", {{8.0, 0.1}, {0.1, 9.0}, {30.0, 2.0}}},
      {"mixed", {{0.1, 0.2}, {8.0, 0.1}, {5.5, 7.45}, {5.5, 7.46}, {7.77, 0.0}}},
      // A particle that left within the turn: no table index for it, the others unchanged.
      {"not a number", {{nan, 0.3}, {1.0, nan}, {2.0, 0.5}}},
  };
  for (const Batch& b : batches) {
    const std::int32_t n = static_cast<std::int32_t>(b.pts.size());
    std::vector<double> x, y, wr(n), wi(n);
    for (const Point& p : b.pts) {
      x.push_back(p.x);
      y.push_back(p.y);
    }
    wzsubv(n, x.data(), y.data(), wr.data(), wi.data());
    for (int k = 0; k < n; ++k) {
      double r, i;
      wzsub(x[k], y[k], r, i);
      if (std::isnan(x[k]) || std::isnan(y[k])) continue;
      EXPECT_EQ(wr[k], r) << b.what << " " << k;
      EXPECT_EQ(wi[k], i) << b.what << " " << k;
    }
  }
}

}  // namespace
}  // namespace zk

// The complex error function on power series: its constant part is the numeric errf, and its
// first and second coefficients are the derivatives of w, w' = -2 z w + 2i/sqrt(pi) and
// w'' = -2 w - 2 z w' (w is analytic: d/dx = d/dz, d/dy = i d/dz), in both regions of the
// algorithm, on their boundaries and, with the reflection, in the other quadrants.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "damap/map.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "state/blocks_requests.h"
#include "tests/damap/map_fixture.h"
#include "tpsa/tpsa.h"
#include "tracking/complex_error_function.h"

namespace zk {
namespace {

using C = std::complex<double>;

double coefficient(int h, int e1, int e2) {
  DaExp j;
  j.fill(0);
  j(1) = e1;
  j(2) = e2;
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

class Errff : public ::testing::Test {
 protected:
  void SetUp() override {
    dial.nord = 2;
    dial.variable_count = 2;
    lieinit(2, 2, 1, 0, 0, 0);
    daall(dascr.handles.data(), nda_scratch, "$$IS", 2, 2);
    daall(x_, "X", 2, 2);
    daall(y_, "Y", 2, 2);
    daall(wr_, "WR", 2, 2);
    daall(wi_, "WI", 2, 2);
  }
  void TearDown() override { dascr.handles.fill(0); }
  std::int32_t x_ = 0, y_ = 0, wr_ = 0, wi_ = 0;
};

TEST_F(Errff, ConstantPartIsErrfAndTheCoefficientsItsDerivatives) {
  struct Point {
    double x, y;
    const char* messages;  // the lines printed for negative constant parts
  };
  const Point points[] = {
      {0.0, 0.0, ""}, {1.0, 1.0, ""},   {0.3, 2.5, ""},   {5.33, 0.5, ""},    {0.5, 4.29, ""}, {6.0, 1.0, ""},
      {2.0, 5.5, ""}, {-1.2, 0.7, "x"}, {0.8, -0.6, "y"}, {-0.8, -0.6, "xy"}, {4.0, 3.0, ""},
  };
  const C two_i_over_sqrt_pi(0.0, 2.0 / std::sqrt(std::acos(-1.0)));
  for (const Point& p : points) {
    SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y));
    davar(x_, p.x, 1);
    davar(y_, p.y, 2);
    int status = 0;
    const std::string out = test::captured([&] { errff(x_, y_, wr_, wi_); }, status);
    const std::string m = p.messages;
    EXPECT_EQ(out.find("dare(x) < 0") != std::string::npos, m.find('x') != std::string::npos) << out;
    EXPECT_EQ(out.find("dare(y) < 0") != std::string::npos, m.find('y') != std::string::npos) << out;
    double r, i;
    errf(p.x, p.y, r, i);
    EXPECT_NEAR(coefficient(wr_, 0, 0), r, 1e-13);
    EXPECT_NEAR(coefficient(wi_, 0, 0), i, 1e-13);
    // Derivatives from the accurate value of w (errf holds about 10 digits).
    const C z(p.x, p.y), w(r, i);
    const C w1 = -2.0 * z * w + two_i_over_sqrt_pi;
    const C w2 = -2.0 * w - 2.0 * z * w1;
    const double tol = 1e-8 * (1.0 + std::abs(w1)), tol2 = 1e-7 * (1.0 + std::abs(w2));
    EXPECT_NEAR(coefficient(wr_, 1, 0), w1.real(), tol);
    EXPECT_NEAR(coefficient(wi_, 1, 0), w1.imag(), tol);
    EXPECT_NEAR(coefficient(wr_, 0, 1), -w1.imag(), tol);  // d/dy = i d/dz
    EXPECT_NEAR(coefficient(wi_, 0, 1), w1.real(), tol);
    EXPECT_NEAR(coefficient(wr_, 2, 0), w2.real() / 2.0, tol2);
    EXPECT_NEAR(coefficient(wi_, 2, 0), w2.imag() / 2.0, tol2);
    EXPECT_NEAR(coefficient(wr_, 1, 1), -w2.imag(), tol2);  // i w''
    EXPECT_NEAR(coefficient(wi_, 1, 1), w2.real(), tol2);
  }
}

}  // namespace
}  // namespace zk

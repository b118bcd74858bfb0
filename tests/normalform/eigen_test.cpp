// Eigen-analysis of 6 x 6 matrices: eigenvalues against an independent high-precision solver,
// eigenvector residuals, the plane layout of the vector arrays, the unit-circle warning and the
// complex division.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "normalform/normalform.h"
#include "platform/stop.h"
#include "tests/support/text.h"

namespace zk {
namespace {

using cplx = std::complex<double>;

struct EigenCase {
  const char* kind;
  double m[6][6];   // rows
  double ev[6][2];  // (re, im), sorted by re then im
};

const EigenCase eigen_table[] = {
#include "tests/normalform/eigen_table.inc"
};

Mat6 to_mat(const double (&rows)[6][6]) {
  Mat6 m{};
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) m(i, j) = rows[i - 1][j - 1];
  return m;
}

double max_norm(const Mat6& m) {
  double s = 0.0;
  for (double x : m) s = std::max(s, std::abs(x));
  return s;
}

// |M v - lambda v| / (|M| |v|) for a complex vector of 6 components.
double residual(const Mat6& m, const std::vector<cplx>& v, cplx lambda) {
  double r = 0.0, vn = 0.0;
  for (int i = 1; i <= 6; ++i) {
    cplx s = 0.0;
    for (int j = 1; j <= 6; ++j) s += m(i, j) * v[j - 1];
    r = std::max(r, std::abs(s - lambda * v[i - 1]));
    vn = std::max(vn, std::abs(v[i - 1]));
  }
  return r / (max_norm(m) * vn);
}

class Eigen : public ::testing::Test {
 protected:
  void SetUp() override {
    ii = Ii{2, 6, 3, 6};
    coast = Coast{};
  }
};

// The eigenvalues agree with the 50-digit reference to 1e-12 (a backward-stable QR on a matrix of
// norm <= 10 loses a few units of 1e-16 per eigenvalue; the pairs are well separated), and every
// vector of the QR layout satisfies M v = lambda v to 1e-12 relative.
TEST_F(Eigen, ValuesAgreeWithReferenceAndVectorsSolveTheEigenproblem) {
  for (const auto& c : eigen_table) {
    SCOPED_TRACE(c.kind);
    const Mat6 m = to_mat(c.m);
    Mat6 h = m, z{};
    Vec<double, 6> ort{}, wr{}, wi{};
    int ierr = -1;
    ety(6, 6, 1, 6, h, ort);
    etyt(6, 6, 1, 6, h, ort, z);
    ety2(6, 6, 1, 6, h, wr, wi, z, ierr);
    ASSERT_EQ(ierr, 0);

    std::vector<std::pair<double, double>> got;
    for (int k = 1; k <= 6; ++k) got.emplace_back(wr(k), wi(k));
    std::sort(got.begin(), got.end());
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(got[k].first, c.ev[k][0], 1e-12) << k;
      EXPECT_NEAR(got[k].second, c.ev[k][1], 1e-12) << k;
    }

    for (int k = 1; k <= 6; ++k) {
      std::vector<cplx> v(6);
      if (wi(k) == 0.0) {
        for (int i = 1; i <= 6; ++i) v[i - 1] = z(i, k);
        EXPECT_LT(residual(m, v, wr(k)), 1e-12) << k;
      } else if (wi(k) > 0.0) {
        ASSERT_LT(k, 6);
        EXPECT_EQ(wi(k + 1), -wi(k));
        for (int i = 1; i <= 6; ++i) v[i - 1] = cplx(z(i, k), z(i, k + 1));
        EXPECT_LT(residual(m, v, cplx(wr(k), wi(k))), 1e-12) << k;
      }
    }
  }
}

// For three stable planes the arrays hold per plane the eigenvector of the eigenvalue with
// positive imaginary part (column 2i-1) and its conjugate (column 2i), with no warning.
TEST_F(Eigen, PlaneLayoutOfStableSymplecticMatrices) {
  for (const auto& c : eigen_table) {
    if (std::string(c.kind) != "stable") continue;
    const Mat6 m = to_mat(c.m);
    Vec<double, 6> re{}, im{};
    Mat6 vr{}, vi{};
    testing::internal::CaptureStdout();
    eig6(m, re, im, vr, vi);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (int col = 1; col <= 6; ++col) {
      SCOPED_TRACE(col);
      EXPECT_NEAR(re(col) * re(col) + im(col) * im(col), 1.0, 1e-12);
      EXPECT_EQ(im(col) > 0.0, col % 2 == 1);
      std::vector<cplx> v(6);
      for (int i = 1; i <= 6; ++i) v[i - 1] = cplx(vr(i, col), vi(i, col));
      EXPECT_LT(residual(m, v, cplx(re(col), im(col))), 1e-12);
    }
    // The input is left alone.
    EXPECT_EQ(m(1, 1), c.m[0][0]);
  }
}

Mat6 rotations(double mu1, double mu2, double mu3, double f3 = 1.0) {
  Mat6 m{};
  const double mu[3] = {mu1, mu2, mu3};
  for (int k = 0; k < 3; ++k) {
    const double f = k == 2 ? f3 : 1.0;
    const int i = 2 * k + 1;
    m(i, i) = f * std::cos(mu[k]);
    m(i, i + 1) = f * std::sin(mu[k]);
    m(i + 1, i) = -f * std::sin(mu[k]);
    m(i + 1, i + 1) = f * std::cos(mu[k]);
  }
  return m;
}

TEST_F(Eigen, BlockRotationsGiveTheirPhaseFactors) {
  const double mu[3] = {0.4, 2.1, 5.3};
  Vec<double, 6> re{}, im{};
  Mat6 vr{}, vi{};
  testing::internal::CaptureStdout();
  eig6(rotations(mu[0], mu[1], mu[2]), re, im, vr, vi);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Each plane's pair cos mu +- i sin mu, in some order of the planes.
  std::vector<double> want, got;
  for (double m : mu) {
    want.push_back(std::cos(m));
    want.push_back(std::abs(std::sin(m)));
  }
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(re(2 * i - 1), re(2 * i));
    EXPECT_EQ(im(2 * i - 1), -im(2 * i));
  }
  for (int p = 0; p < 3; ++p) {
    bool found = false;
    for (int i = 1; i <= 3; ++i)
      if (std::abs(re(2 * i - 1) - std::cos(mu[p])) < 1e-14 &&
          std::abs(im(2 * i - 1) - std::abs(std::sin(mu[p]))) < 1e-14)
        found = true;
    EXPECT_TRUE(found) << "plane " << p + 1;
  }
}

TEST_F(Eigen, DampedPairWarnsOncePerEigenvalue) {
  Vec<double, 6> re{}, im{};
  Mat6 vr{}, vi{};
  testing::internal::CaptureStdout();
  eig6(rotations(0.4, 2.1, 0.3, 0.99), re, im, vr, vi);
  const std::string out = testing::internal::GetCapturedStdout();
  // List-directed: one leading blank before the text; then the plane of the pair, named by
  // where its eigenvectors lie.
  const std::string line = "  EIG6: Eigenvalues off the unit circle!\n";
  EXPECT_EQ(out, line + line +
                     " EIG6: longitudinal plane not symplectic or damped, moduli  9.9000000000E-01  "
                     "9.9000000000E-01\n");
}

// A hyperbolic block [cosh g, sinh g; sinh g, cosh g] (real eigenvalues e^g and e^-g, the motion
// near an unstable fixed point) is named unstable with its growth g per turn; the longitudinal
// plane adds the hint on ITION, a transverse plane does not.
TEST_F(Eigen, RealReciprocalPairIsAnUnstablePlaneWithItsGrowth) {
  const double g = 4.0158e-7 * 1000.0;
  for (const int plane : {3, 1}) {
    SCOPED_TRACE(plane);
    Mat6 m = rotations(0.4, 2.1, 0.3);
    const int i = 2 * plane - 1;
    m(i, i) = std::cosh(g);
    m(i, i + 1) = std::sinh(g);
    m(i + 1, i) = std::sinh(g);
    m(i + 1, i + 1) = std::cosh(g);
    Vec<double, 6> re{}, im{};
    Mat6 vr{}, vi{};
    testing::internal::CaptureStdout();
    eig6(m, re, im, vr, vi);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string name = plane == 3 ? "longitudinal" : "horizontal";
    const std::size_t at = out.find(" EIG6: " + name + " plane unstable, real eigenvalues");
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t grow = out.find("growth per turn ", at);
    ASSERT_NE(grow, std::string::npos) << out;
    EXPECT_NEAR(std::stod(out.substr(grow + 16, 17)), g, 1e-10 * g) << out;
    EXPECT_EQ(out.find("ITION") != std::string::npos, plane == 3) << out;
    EXPECT_EQ(test::count_of(out, "EIG6: Eigenvalues off the unit circle!"), 2) << "one per eigenvalue";
  }
}

TEST_F(Eigen, IdentityGivesUnitRealEigenvalues) {
  Mat6 one{};
  for (int i = 1; i <= 6; ++i) one(i, i) = 1.0;
  Vec<double, 6> re{}, im{};
  Mat6 vr{}, vi{};
  eig6(one, re, im, vr, vi);
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(re(k), 1.0);
    EXPECT_EQ(im(k), 0.0);
  }
  // Z stays the identity: plane i holds the unit vectors e_(2i-1) (real) and e_(2i) (imaginary).
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) {
      const int plane_col = 2 * ((j + 1) / 2) - 1;
      EXPECT_EQ(vr(i, j), i == plane_col ? 1.0 : 0.0);
      EXPECT_EQ(vi(i, j), i == plane_col + 1 ? (j % 2 == 1 ? 1.0 : -1.0) : 0.0);
    }
}

TEST_F(Eigen, ActiveBlockFollowsTheDimensions) {
  // Two planes: only the leading 4 x 4 block is analysed, whatever the rest holds.
  ii = Ii{2, 4, 2, 4};
  Mat6 m = rotations(0.7, 1.9, 0.0);
  m(5, 5) = 2.0;
  m(6, 6) = 0.5;
  Vec<double, 6> re{}, im{};
  Mat6 vr{}, vi{};
  testing::internal::CaptureStdout();
  eig6(m, re, im, vr, vi);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(re(k) * re(k) + im(k) * im(k), 1.0, 1e-14);
}

TEST(Etdiv, ComplexQuotients) {
  struct Case {
    double c, d, e, f;
  } cases[] = {{1, 0, 0, 1},
               {1, 1, 1, 1},
               {3, -2, 0.5, 4},
               {-7, 2, -3, 0.25},
               {1e300, 1e300, 1e300, 1e-300},
               {1e-300, 2e-300, 3e-300, 1e-310}};
  for (const auto& k : cases) {
    double a = 0, b = 0;
    etdiv(a, b, k.c, k.d, k.e, k.f);
    const cplx want = cplx(k.c, k.d) / cplx(k.e, k.f);
    EXPECT_NEAR(a, want.real(), 1e-15 * std::abs(want)) << k.c << " " << k.d << " " << k.e << " " << k.f;
    EXPECT_NEAR(b, want.imag(), 1e-15 * std::abs(want));
  }
  double a = 9, b = 9;
  etdiv(a, b, 1, 0, 0, 1);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, -1.0);
  etdiv(a, b, 1, 1, 1, 1);
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 0.0);
}

// After the orthonormalisation the rows form a symplectic basis.
TEST(Sympl3, RowsBecomeSymplecticPairs) {
  Mat6 m{};
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j) m(i, j) = (i == j ? 2.0 : 0.0) + 0.1 * std::sin(3.0 * i + j);
  sympl3(m);
  auto omega = [&m](int a, int b) {
    double s = 0.0;
    for (int k = 1; k <= 3; ++k) s += m(a, 2 * k) * m(b, 2 * k - 1) - m(a, 2 * k - 1) * m(b, 2 * k);
    return s;
  };
  for (int p = 1; p <= 3; ++p) {
    EXPECT_NEAR(omega(2 * p, 2 * p - 1), 1.0, 1e-13);
    for (int q = 1; q < p; ++q)
      for (int a : {2 * p - 1, 2 * p})
        for (int b : {2 * q - 1, 2 * q}) EXPECT_NEAR(omega(a, b), 0.0, 1e-13) << a << " " << b;
  }
}

// An iteration that cannot converge (here a matrix poisoned by a NaN) stops the run with the
// message instead of handing on the vectors of an earlier analysis.
TEST_F(Eigen, FailedIterationStops) {
  Mat6 m = rotations(0.4, 2.1, 5.3);
  m(3, 4) = std::nan("");
  Vec<double, 6> re{}, im{};
  Mat6 vr{}, vi{};
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    eig6(m, re, im, vr, vi);
  } catch (const Stop& s) {
    status = s.status;
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(status, 0);
  EXPECT_EQ(out.rfind("   ERROR IN EIG6\n", 0), 0u) << out;
}

}  // namespace
}  // namespace zk

// Linear normalisation of a map's linear part: the optics convention of the normalising matrix,
// tunes above one half, coupled maps, unstable planes, the plane reordering and the printed
// symplecticity check.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;

// Twiss block [[c + alpha s, beta s], [-gamma s, c - alpha s]] of tune nu on plane p.
void twiss_block(Mat6& m, int p, double nu, double beta, double alpha) {
  const double mu = two_pi * nu, c = std::cos(mu), s = std::sin(mu);
  const double gamma = (1.0 + alpha * alpha) / beta;
  const int i = 2 * p - 1;
  m(i, i) = c + alpha * s;
  m(i, i + 1) = beta * s;
  m(i + 1, i) = -gamma * s;
  m(i + 1, i + 1) = c - alpha * s;
}

Mat6 matmul(const Mat6& a, const Mat6& b, int n) {
  Mat6 c{};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j)
      for (int k = 1; k <= n; ++k) c(i, j) += a(i, k) * b(k, j);
  return c;
}

Mat6 symplectic_unit() {
  Mat6 j{};
  for (int i = 1; i <= 3; ++i) {
    j(2 * i - 1, 2 * i) = 1.0;
    j(2 * i, 2 * i - 1) = -1.0;
  }
  return j;
}

// Symplectic shear: p_i += sum_j b_ij x_j (lower) or x_i += sum_j b_ij p_j, b symmetric.
Mat6 shear(int nd, bool lower, double seed) {
  Mat6 m{};
  for (int i = 1; i <= 2 * nd; ++i) m(i, i) = 1.0;
  for (int i = 1; i <= nd; ++i)
    for (int j = 1; j <= nd; ++j) {
      const double b = 0.3 * std::sin(seed * (i + j) + i * j);
      if (lower)
        m(2 * i, 2 * j - 1) += b;
      else
        m(2 * i - 1, 2 * j) += b;
    }
  return m;
}

Mat6 inverse(const Mat6& a, int n) {
  Mat6 ai{};
  int ier = 0;
  matinv(a.data(), ai.data(), n, 6, ier);
  EXPECT_EQ(ier, 0);
  return ai;
}

class Normalise : public ::testing::Test {
 protected:
  std::int32_t map[6]{}, a2[6]{}, a2i[6]{};
  Vec<double, 3> angle{}, rad{}, st{};
  std::string out;

  void start(int nd) {
    printing.level = -102;
    lieinit(2, 2 * nd, nd, 0, 0, 0);
    etall(map, 2 * nd);
    etall(a2, 2 * nd);
    etall(a2i, 2 * nd);
  }
  void set_map(const Mat6& m) {
    const int nd2 = ii.phase_space_dim;
    DaExp e;
    e.fill(0);
    for (int i = 1; i <= nd2; ++i) {
      dacon(map[i - 1], 0.0);
      for (int j = 1; j <= nd2; ++j) {
        e(j) = 1;
        dapok(map[i - 1], e, m(i, j));
        e(j) = 0;
      }
    }
  }
  void normalise(const Mat6& m) {
    set_map(m);
    testing::internal::CaptureStdout();
    midbflo(map, a2, a2i, angle, rad, st);
    out = testing::internal::GetCapturedStdout();
  }
  // Linear coefficient matrix of a DA map.
  Mat6 matrix_of(const std::int32_t* h) {
    const int nd2 = ii.phase_space_dim;
    Mat6 m{};
    DaExp e;
    e.fill(0);
    for (int i = 1; i <= nd2; ++i)
      for (int j = 1; j <= nd2; ++j) {
        e(j) = 1;
        dapek(h[i - 1], e, m(i, j));
        e(j) = 0;
      }
    return m;
  }
};

// The (beta, alpha) block normalises to A = [[sqrt b, 0], [-a / sqrt b, 1 / sqrt b]]; the tune
// is the angle of the rotation q' = c q + s p, so 0.73 stays 0.73 (not 0.27). Tolerance 1e-13:
// a few roundings in the eigenvectors, entries of order 3.
TEST_F(Normalise, OpticsBlocksGiveTheTwissNormalisingMatrix) {
  start(2);
  const struct { double nu, beta, alpha; } plane[2] = {{0.31, 4.0, -1.3}, {0.73, 9.0, 0.5}};
  Mat6 m{};
  for (int p = 0; p < 2; ++p) twiss_block(m, p + 1, plane[p].nu, plane[p].beta, plane[p].alpha);
  normalise(m);
  const Mat6 a = matrix_of(a2), ai = matrix_of(a2i);
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE(p);
    const double sb = std::sqrt(plane[p - 1].beta), al = plane[p - 1].alpha;
    const int i = 2 * p - 1;
    EXPECT_NEAR(a(i, i), sb, 1e-13);
    EXPECT_NEAR(a(i, i + 1), 0.0, 1e-13);
    EXPECT_NEAR(a(i + 1, i), -al / sb, 1e-13);
    EXPECT_NEAR(a(i + 1, i + 1), 1.0 / sb, 1e-13);
    EXPECT_NEAR(angle(p) / two_pi, plane[p - 1].nu, 1e-14);
    EXPECT_NEAR(rad(p), 0.0, 1e-14);
    EXPECT_EQ(st(p), 1.0);
    // No coupling terms between the planes.
    for (int j = 1; j <= 4; ++j)
      if ((j + 1) / 2 != p) {
        EXPECT_EQ(ai(i, j), 0.0);
      }
  }
}

// A coupled map S R S^-1 with a symplectic S: the tunes are those of R, the normalising matrix is
// symplectic, and A^-1 M A is a rotation per plane. Tolerances 1e-12: entries of order 1-3.
TEST_F(Normalise, CoupledMapGivesTheTunesOfItsRotation) {
  for (int nd : {2, 3}) {
    SCOPED_TRACE(nd);
    start(nd);
    const int nd2 = 2 * nd;
    const double nu[3] = {0.28, 0.19, 0.02};
    Mat6 r{};
    for (int p = 1; p <= nd; ++p) twiss_block(r, p, nu[p - 1], 1.0, 0.0);
    const Mat6 s =
        matmul(matmul(shear(nd, true, 0.7), shear(nd, false, 1.3), nd2), shear(nd, true, 2.1), nd2);
    const Mat6 m = matmul(matmul(s, r, nd2), inverse(s, nd2), nd2);
    normalise(m);
    for (int p = 1; p <= nd; ++p) EXPECT_NEAR(angle(p) / two_pi, nu[p - 1], 1e-12) << p;
    const Mat6 a = matrix_of(a2), ai = matrix_of(a2i);
    const Mat6 j = symplectic_unit();
    Mat6 at{};
    for (int i = 1; i <= nd2; ++i)
      for (int k = 1; k <= nd2; ++k) at(i, k) = a(k, i);
    const Mat6 ajt = matmul(matmul(at, j, nd2), a, nd2);
    const Mat6 n = matmul(matmul(ai, m, nd2), a, nd2);
    for (int i = 1; i <= nd2; ++i)
      for (int k = 1; k <= nd2; ++k) {
        EXPECT_NEAR(ajt(i, k), j(i, k), 1e-12) << i << " " << k;
        if ((i + 1) / 2 != (k + 1) / 2) {
          EXPECT_NEAR(n(i, k), 0.0, 1e-12) << i << " " << k;
        }
      }
    for (int p = 1; p <= nd; ++p) {
      EXPECT_NEAR(n(2 * p - 1, 2 * p - 1), std::cos(two_pi * nu[p - 1]), 1e-12);
      EXPECT_NEAR(n(2 * p - 1, 2 * p), std::sin(two_pi * nu[p - 1]), 1e-12);
      EXPECT_NEAR(ai(2 * p - 1, 2 * p), 0.0, 1e-14);  // zero up to the rounding of the rotation
      EXPECT_GE(ai(2 * p - 1, 2 * p - 1), 0.0);
    }
  }
}

// The identity has only real eigenvalues: every plane unstable, angle and damping 0, and A^-1
// mixes the two variables of each plane by sqrt(1/2).
TEST_F(Normalise, IdentityIsUnstableInEveryPlane) {
  start(3);
  Mat6 one{};
  for (int i = 1; i <= 6; ++i) one(i, i) = 1.0;
  normalise(one);
  const Mat6 ai = matrix_of(a2i);
  const double h = 0.7071067811865475;
  for (int p = 1; p <= 3; ++p) {
    EXPECT_EQ(st(p), 0.0);
    EXPECT_EQ(angle(p), 0.0);
    EXPECT_EQ(rad(p), 0.0);
    const int i = 2 * p - 1;
    EXPECT_EQ(ai(i, i), h);
    EXPECT_EQ(ai(i, i + 1), h);
    EXPECT_EQ(ai(i + 1, i), -h);
    EXPECT_EQ(ai(i + 1, i + 1), h);
  }
}

// A hyperbolic plane (eigenvalues e^t, e^-t) is unstable: its "angle" is the hyperbolic one,
// +-t, and the damping ln sqrt(e^t e^-t) = 0; the stable plane keeps its tune.
TEST_F(Normalise, HyperbolicPlaneIsUnstable) {
  start(2);
  const double t = 0.4;
  Mat6 m{};
  m(1, 1) = std::cosh(t);
  m(1, 2) = std::sinh(t);
  m(2, 1) = std::sinh(t);
  m(2, 2) = std::cosh(t);
  twiss_block(m, 2, 0.2, 2.0, 0.3);
  normalise(m);
  EXPECT_EQ(st(1), 0.0);
  EXPECT_EQ(st(2), 1.0);
  EXPECT_NEAR(std::abs(angle(1)), t, 1e-13);
  EXPECT_NEAR(rad(1), 0.0, 1e-13);
  EXPECT_NEAR(angle(2) / two_pi, 0.2, 1e-13);
}

// At print level -100 the caller's eigenplane choice holds and nothing reorders the planes: with
// the pairs named the other way round the tunes come out exchanged.
TEST_F(Normalise, CallersEigenplaneChoice) {
  start(2);
  Mat6 m{};
  twiss_block(m, 1, 0.31, 4.0, 0.0);
  twiss_block(m, 2, 0.17, 1.0, 0.0);
  Vec<std::int32_t, 3> pick{};
  pick(1) = 3;
  pick(2) = 1;
  setidpr(-100, pick);
  normalise(m);
  EXPECT_NEAR(angle(1) / two_pi, 0.17, 1e-14);
  EXPECT_NEAR(angle(2) / two_pi, 0.31, 1e-14);
  EXPECT_EQ(out, "");
}

// With a coasting plane (time 5, momentum 6) only the transverse block is analysed and the last
// "angle" is the time slip per unit momentum, N(5, 6).
TEST_F(Normalise, CoastingPlaneGivesTheSlip) {
  printing.level = -102;
  lieinit(2, 6, 3, 6, 0, 0);
  etall(map, 6);
  etall(a2, 6);
  etall(a2i, 6);
  Mat6 m{};
  twiss_block(m, 1, 0.31, 4.0, -1.0);
  twiss_block(m, 2, 0.27, 9.0, 0.5);
  m(5, 5) = 1.0;
  m(5, 6) = 0.125;
  m(6, 6) = 1.0;
  normalise(m);
  EXPECT_NEAR(angle(1) / two_pi, 0.31, 1e-14);
  EXPECT_NEAR(angle(2) / two_pi, 0.27, 1e-14);
  EXPECT_EQ(angle(3), 0.125);
  const Mat6 ai = matrix_of(a2i);
  EXPECT_EQ(ai(5, 5), 1.0);
  EXPECT_EQ(ai(6, 6), 1.0);
  EXPECT_NEAR(matrix_of(a2)(1, 1), 2.0, 1e-13);
}

// A longitudinal rotation above 0.5 rad per turn gives a negative angle.
TEST_F(Normalise, ThirdPlaneAngleWrapsAboveHalfARadian) {
  start(3);
  for (double mu : {0.3, 6.0}) {
    Mat6 m{};
    twiss_block(m, 1, 0.31, 1.0, 0.0);
    twiss_block(m, 2, 0.22, 1.0, 0.0);
    twiss_block(m, 3, mu / two_pi, 1.0, 0.0);
    normalise(m);
    EXPECT_NEAR(angle(3), mu > 0.5 ? mu - two_pi : mu, 1e-14) << mu;
    EXPECT_NEAR(angle(1) / two_pi, 0.31, 1e-14);
  }
}

// At print level -102 the check of M^T J M is printed; for an exactly symplectic M it is J and
// the deviation is 0.
TEST_F(Normalise, SymplecticCheckIsPrinted) {
  start(2);
  Mat6 m{};
  m(1, 2) = 1.0;
  m(2, 1) = -1.0;
  m(3, 4) = 1.0;
  m(4, 3) = -1.0;
  normalise(m);
  const std::string zero = "  0.000000000000000    ", one = "  1.000000000000000    ",
                    mone = " -1.000000000000000    ";
  const std::string want = " Check of the symplectic condition on the linear part\n" +
                           ("  " + zero + "  " + one + "  " + zero + "  " + zero + "\n") +
                           ("  " + mone + "  " + zero + "  " + zero + "  " + zero + "\n") +
                           ("  " + zero + "  " + zero + "  " + zero + "  " + one + "\n") +
                           ("  " + zero + "  " + zero + "  " + mone + "  " + zero + "\n") +
                           io::lformat("deviation for symplecticity ", 0.0, " %") + "\n";
  EXPECT_EQ(out, want);
  EXPECT_NEAR(angle(1) / two_pi, 0.25, 1e-15);
  // Other negative levels print nothing.
  printing.level = -1;
  normalise(m);
  EXPECT_EQ(out, "");
}

// The plane reordering undoes any permutation of the row pairs of a block-dominated A^-1.
TEST(Movearou, RestoresThePlaneOrder) {
  ii = Ii{2, 6, 3, 6};
  Mat6 ai{};
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 6; ++j)
      ai(i, j) = ((i + 1) / 2 == (j + 1) / 2 ? 1.0 + 0.1 * i * j : 0.05 * std::sin(1.0 * i + 2.0 * j));
  const int perms[6][3] = {{1, 2, 3}, {2, 1, 3}, {3, 2, 1}, {1, 3, 2}, {2, 3, 1}, {3, 1, 2}};
  for (const auto& p : perms) {
    Mat6 x{};
    for (int i = 1; i <= 3; ++i)
      for (int k = 0; k < 2; ++k)
        for (int j = 1; j <= 6; ++j) x(2 * i - 1 + k, j) = ai(2 * p[i - 1] - 1 + k, j);
    movearou(x);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 6; ++j) EXPECT_EQ(x(i, j), ai(i, j)) << p[0] << p[1] << p[2];
  }
}

// A defective linear part (a drift-like shear, eigenvalue 1 twice with one eigenvector) has no
// normalising matrix: the run stops rather than continuing with an unchecked inverse.
TEST_F(Normalise, SingularNormalisingMatrixStops) {
  start(2);
  Mat6 m{};
  m(1, 1) = 1.0;
  m(1, 2) = 1.0;
  m(2, 2) = 1.0;
  twiss_block(m, 2, 0.2, 1.0, 0.0);
  set_map(m);
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    midbflo(map, a2, a2i, angle, rad, st);
  } catch (const Stop& s) {
    status = s.status;
  }
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_NE(status, -1);
  EXPECT_NE(text.find("SINGULAR"), std::string::npos) << text;
}

}  // namespace
}  // namespace zk

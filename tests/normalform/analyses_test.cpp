// Analyses on the normal form: phase averages of beam moments (<x^2> = beta J + (eta delta)^2,
// <x px> = -alpha J, <px^2> = gamma J), the coefficient selectors, parameters fixed in a map,
// the exponential of one function on another, and the coupling model of an uncoupled rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "normalform/normalform.h"
#include "tests/normalform/lie_helpers.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::coef;
using test::distance;
using test::set;
using test::vec;

constexpr double two_pi = 2.0 * std::numbers::pi;

struct Optics {
  double beta, alpha, nu;
};

// Components a, a+1 of m := the one-turn matrix of a plane with the given optics, applied after
// the momentum kick p += d x_dp (d = 0: none).
void optics_plane(const std::int32_t* m, int a, const Optics& o, double d, int dp) {
  const double mu = two_pi * o.nu, c = std::cos(mu), s = std::sin(mu);
  const double gamma = (1.0 + o.alpha * o.alpha) / o.beta;
  std::vector<int> ex(static_cast<std::size_t>(a), 0), ep(static_cast<std::size_t>(a + 1), 0),
      ed(static_cast<std::size_t>(dp), 0);
  ex.back() = 1;
  ep.back() = 1;
  ed.back() = 1;
  const double m11 = c + o.alpha * s, m12 = o.beta * s, m21 = -gamma * s, m22 = c - o.alpha * s;
  set(m[a - 1], {{m11, ex}, {m12, ep}, {m12 * d, ed}});
  set(m[a], {{m21, ex}, {m22, ep}, {m22 * d, ed}});
}

class Analyses : public ::testing::Test {
 protected:
  void start(int no, int nv, int nd) {
    printing.level = -101;
    lieinit(no, nv, nd, 0, 0, 0);
  }
};

// With the normalising transformation the identity, the average of x1^2 is half of
// X1 X2 = x1^2 + x2^2, i.e. <x^2> = J; x1 averages to 0 and the planes factorise.
TEST_F(Analyses, AverageInNormalisedCoordinates) {
  start(4, 4, 2);
  std::int32_t id[4];
  etall(id, 4);
  etini(id);
  struct Case {
    std::vector<test::Term> f;
    std::vector<test::Term> avg;
  };
  const std::vector<Case> cases = {
      {{{1.0, {2}}}, {{0.5, {1, 1}}}},
      {{{1.0, {1}}}, {}},
      {{{1.0, {0, 1}}, {1.0, {1, 1}}}, {}},
      {{{1.0, {2, 0, 2}}}, {{0.25, {1, 1, 1, 1}}}},
      {{{3.0, {}}, {1.0, {0, 0, 0, 2}}}, {{3.0, {}}, {0.5, {0, 0, 1, 1}}}},
  };
  for (const auto& c : cases) {
    const std::int32_t f = vec(), g = vec(), want = vec();
    dacon(f, 0.0);
    for (const auto& t : c.f) dapok(f, test::exps(t.e), t.c);
    dacon(want, 0.0);
    for (const auto& t : c.avg) dapok(want, test::exps(t.e), t.c);
    averaged(f, id, 0, g);
    EXPECT_LT(distance(g, want), 1e-15);
  }
}

// From the one-turn map of two planes with optics (beta, alpha) and a momentum kick in plane 1:
// <x^2> = beta J + (eta delta)^2, <x px> = -alpha J, <px^2> = gamma J, with J = X1 X2 / 2 and eta
// the linear fixed point per unit delta; x y averages to 0.
TEST_F(Analyses, BeamMomentsFromTheOneTurnMap) {
  start(3, 5, 2);
  const Optics ox{12.3, -1.7, 0.31}, oy{3.4, 0.6, 0.73};
  const double d = 0.05;
  std::int32_t m[4];
  etall(m, 4);
  optics_plane(m, 1, ox, d, 5);
  optics_plane(m, 3, oy, 0.0, 5);
  // Fixed point of x -> M (x + (0, d delta)): (I - M) x = M (0, d).
  const double mu = two_pi * ox.nu, c = std::cos(mu), s = std::sin(mu);
  const double gx = (1.0 + ox.alpha * ox.alpha) / ox.beta;
  const double m11 = c + ox.alpha * s, m12 = ox.beta * s, m21 = -gx * s, m22 = c - ox.alpha * s;
  const double r1 = m12 * d, r2 = m22 * d;
  const double a11 = 1.0 - m11, a12 = -m12, a21 = -m21, a22 = 1.0 - m22;
  const double det = a11 * a22 - a12 * a21;
  const double eta = (r1 * a22 - a12 * r2) / det, etap = (a11 * r2 - a21 * r1) / det;

  struct Case {
    std::vector<int> f;
    double j_x, j_y, dd;  // coefficients of X1 X2, X3 X4, delta^2
  };
  const std::vector<Case> cases = {
      {{2}, ox.beta / 2.0, 0.0, eta * eta},
      {{1, 1}, -ox.alpha / 2.0, 0.0, eta * etap},
      {{0, 2}, gx / 2.0, 0.0, etap * etap},
      {{0, 0, 2}, 0.0, oy.beta / 2.0, 0.0},
      {{0, 0, 0, 2}, 0.0, (1.0 + oy.alpha * oy.alpha) / oy.beta / 2.0, 0.0},
      {{1, 0, 1}, 0.0, 0.0, 0.0},
  };
  for (const auto& cs : cases) {
    const std::int32_t f = vec(), g = vec();
    set(f, {{1.0, cs.f}});
    averaged(f, m, 1, g);
    // Rounding of the eigenvectors and the composition: 1e-13 relative to beta.
    EXPECT_NEAR(coef(g, {1, 1}), cs.j_x, 1e-12);
    EXPECT_NEAR(coef(g, {0, 0, 1, 1}), cs.j_y, 1e-12);
    EXPECT_NEAR(coef(g, {0, 0, 0, 0, 2}), cs.dd, 1e-13);
    double n = 0.0;
    daabs(g, n);
    EXPECT_NEAR(n, std::abs(cs.j_x) + std::abs(cs.j_y) + std::abs(cs.dd), 1e-12);
  }
  // The average leaves the last normal form: the tunes of the map.
  EXPECT_NEAR(tunerad.tunes(1), ox.nu, 1e-13);
  EXPECT_NEAR(tunerad.tunes(2), oy.nu, 1e-13);
}

// The coefficient selectors of the analyses.
TEST_F(Analyses, CoefficientSelectors) {
  start(3, 5, 2);
  struct Case {
    std::vector<int> e;
    double ave, plan, kill;
  };
  const std::vector<Case> two_planes = {
      {{}, 1.0, 1.0, 1.0},               // constant
      {{1, 1, 2}, 0.0, 1.0, 0.0},        // x1 x2 x3^2: plane 2 unequal; plane 1 equal
      {{1, 0, 1}, 0.0, 0.0, 0.0},        // x1 x3
      {{0, 2, 0, 1}, 0.0, 1.0, 0.0},     // exponent 2 in plane 1
      {{0, 0, 1}, 0.0, 1.0, 1.0},        // linear: plane 1 equal (0, 0)
      {{1, 0, 0, 0, 1}, 0.0, 1.0, 0.0},  // contains the last variable
      {{0, 0, 0, 0, 1}, 1.0, 1.0, 0.0},
  };
  for (const auto& c : two_planes) {
    const DaExp j = test::exps(c.e);
    EXPECT_EQ(avepol(j), c.ave);
    EXPECT_EQ(planar(j), c.plan);
    EXPECT_EQ(killnonl(j), c.kill);
    int degree = 0;
    for (int k = 1; k <= 4; ++k) degree += j(k);
    EXPECT_EQ(transver(j), degree == 1 ? 1.0 : 0.0);
  }
  // With three planes x1 x3 is planar: plane 3 has the equal exponents 0 and 0.
  start(2, 6, 3);
  EXPECT_EQ(planar(test::exps({1, 0, 1})), 1.0);
}

// Parameters fixed at values; the exponential of a quadratic generator on a coordinate is the
// rotation it generates.
TEST_F(Analyses, FixedParametersAndFunctionExponential) {
  start(3, 4, 1);
  std::int32_t x[2], z[2];
  etall(x, 2);
  etall(z, 2);
  set(x[0], {{1.0, {1}}, {2.0, {0, 1, 1}}, {1.0, {0, 0, 2}}, {-4.0, {0, 0, 1, 1}}});
  set(x[1], {{1.0, {0, 1}}, {3.0, {1, 0, 0, 2}}});
  const double p[2] = {0.5, 0.25};
  etcctpar(x, 2, p, z);
  const std::int32_t w0 = vec(), w1 = vec();
  set(w0, {{1.0, {1}}, {1.0, {0, 1}}, {0.25 - 0.5, {}}});
  set(w1, {{1.0, {0, 1}}, {0.1875, {1}}});
  EXPECT_LT(distance(z[0], w0), 1e-15);
  EXPECT_LT(distance(z[1], w1), 1e-15);

  const double mu = 0.7;
  const std::int32_t h = vec(), q = vec(), w = vec(), want = vec();
  set(h, {{-mu / 2.0, {2}}, {-mu / 2.0, {0, 2}}});
  set(q, {{1.0, {1}}});
  fexpo1(h, q, w, 2, 2, 1.0, 1);
  set(want, {{std::cos(mu), {1}}, {std::sin(mu), {0, 1}}});
  // The Lie series of a linear field ends at the rounding level.
  EXPECT_LT(distance(w, want), 1e-15);
}

// The coupling model of an uncoupled rotation at its own tunes is that rotation, with the
// identity as normalising transformation; a skew coupling enters at first order in the last
// variable and the model stays symplectic.
TEST_F(Analyses, CouplingModel) {
  const double qx = 0.28, qy = 0.17;
  for (double skew : {0.0, 0.08}) {
    SCOPED_TRACE(skew);
    start(3, 5, 2);
    std::int32_t m[4], t[4], model[4];
    etall(m, 4);
    etall(t, 4);
    etall(model, 4);
    optics_plane(m, 1, {1.0, 0.0, qx}, 0.0, 5);
    optics_plane(m, 3, {1.0, 0.0, qy}, 0.0, 5);
    if (skew != 0.0) {
      // Thin skew quadrupole after the rotation: px += k y, py += k x.
      std::int32_t k[4];
      etall(k, 4);
      etini(k);
      set(k[1], {{1.0, {0, 1}}, {skew, {0, 0, 1}}});
      set(k[3], {{1.0, {0, 0, 0, 1}}, {skew, {1}}});
      etcct(k, m, m);
    }
    const Vec<double, 3> tunes{qx, qy, 0.0};
    couplean(m, tunes, t, model);
    if (skew == 0.0) {
      for (int i = 0; i < 4; ++i) {
        EXPECT_LT(distance(model[i], m[i]), 1e-14) << i;
        std::vector<int> e(static_cast<std::size_t>(i + 1), 0);
        e.back() = 1;
        const std::int32_t id = vec();
        set(id, {{1.0, e}});
        EXPECT_LT(distance(t[i], id), 1e-13) << i;
      }
    } else {
      const std::int32_t br = vec(), zero = vec();
      for (int a = 1; a <= 4; ++a)
        for (int b = a + 1; b <= 4; ++b) {
          dapoi(model[a - 1], model[b - 1], br, 2);
          dacsu(br, (a % 2 == 1 && b == a + 1) ? 1.0 : 0.0, br);
          EXPECT_LT(distance(br, zero, 2), 1e-12) << a << " " << b;
        }
      // The coupling term is first order in the last variable.
      EXPECT_GT(std::abs(coef(model[1], {0, 0, 1, 0, 1})) + std::abs(coef(model[1], {0, 0, 0, 1, 1})), 1e-3);
    }
  }
}

}  // namespace
}  // namespace zk

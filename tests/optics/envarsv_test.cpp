// Per-particle maps of the thick elements: the transfer part against matrices written out here
// at each slot's own momentum deviation, and the path-length part against a numerical integral
// of the path along the particle's trajectory through the element.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "lattice_fixture.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"

namespace zk::test {
namespace {

class Envarsv : public Machine {
 protected:
  void SetUp() override {
    reset_machine();
    zero_block(syos);
    zero_block(main1);
    zero_block(main2);
    zero_block(tra1);
  }
  // Slots 1..n with the given deviations and velocity ratios; every slot sees ell.strength.
  void run(std::initializer_list<double> dps, double rv = 1.0) {
    int j = 0;
    for (double d : dps) {
      ++j;
      main1.momentum_deviation(j) = d;
      main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + d);
      main1.velocity_ratio(j) = rv;
      for (int e = 1; e <= str.single_element_count; ++e)
        main1.particle_element_strength(j, e) = ell.strength(e);
    }
    tra1.live_particle_count = j;
    envarsv(main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
            main1.particle_element_strength);
  }
  static double t(int c, int l, int j, int e) { return syos.transfer_coeffs(c, l, j, e); }
  static double s(int c, int l, int j, int e) { return syos.path_length_coeffs(c, l, j, e); }
  // Sigma change of slot j through element e for entry coordinates (x, x', y, y').
  static double dsigma(int j, int e, double x, double xp, double y, double yp) {
    double sum = 0.0;
    const double u[2] = {x, y}, up[2] = {xp, yp};
    for (int l = 1; l <= 2; ++l) {
      const double a = u[l - 1], b = up[l - 1];
      sum += s(1, l, j, e) + s(2, l, j, e) * a + s(3, l, j, e) * b + s(4, l, j, e) * a * b +
             s(5, l, j, e) * a * a + s(6, l, j, e) * b * b;
    }
    return sum;
  }
};

// Elements that carry no thick map: every coefficient of the slot stays zero.
TEST_F(Envarsv, ThinAndUnknownElementsHaveNoCoefficients) {
  const int rows[] = {add_element(2, 0.0, 0.3, 0.0),   // thin quadrupole
                      add_element(-1, 0.0, 0.3, 1.0),  // type -1
                      add_element(9, 0.01, 0.3, 1.0),  // type outside -1..8
                      add_element(12, 0.0, 0.3, 1.0)};
  for (int e : rows)
    for (int c = 1; c <= 6; ++c) syos.transfer_coeffs(c, 1, 1, e) = 7.0;  // stale values
  run({0.001}, 0.99);
  for (int e : rows)
    for (int l = 1; l <= 2; ++l)
      for (int c = 1; c <= 6; ++c) {
        EXPECT_EQ(t(c, l, 1, e), 0.0) << "row " << e;
        EXPECT_EQ(s(c, l, 1, e), 0.0) << "row " << e;
      }
}

// The quadrupole of each slot has the gradient k/(1+dp) of that slot: matrices written out
// here (a positive strength defocuses horizontally), no momentum terms, det 1.
TEST_F(Envarsv, QuadrupoleScalesWithEachSlotsDeviation) {
  const double len = 0.8;
  const double ks[] = {0.25, -0.4, 0.0};
  for (double k : ks) add_element(2, 0.0, k, len);
  run({0.0, 0.004, -0.003});
  for (int e = 1; e <= 3; ++e)
    for (int j = 1; j <= 3; ++j) {
      const double dp = main1.momentum_deviation(j), g = ks[e - 1] / (1.0 + dp);
      const double w = std::sqrt(std::fabs(g)), p = w * len;
      for (int l = 1; l <= 2; ++l) {
        const bool hyp = (l == 1) == (g > 0.0);
        double m[4];
        if (w == 0.0) {
          m[0] = 1, m[1] = len, m[2] = 0, m[3] = 1;
        } else if (hyp) {
          m[0] = m[3] = std::cosh(p), m[1] = std::sinh(p) / w, m[2] = w * std::sinh(p);
        } else {
          m[0] = m[3] = std::cos(p), m[1] = std::sin(p) / w, m[2] = -w * std::sin(p);
        }
        for (int c = 1; c <= 4; ++c)  // 1/(1+dp) k against k/(1+dp): a few ulp
          EXPECT_NEAR(t(c, l, j, e), m[c - 1], 1e-14) << "k " << ks[e - 1] << " dp " << dp;
        EXPECT_EQ(t(5, l, j, e), 0.0);
        EXPECT_EQ(t(6, l, j, e), 0.0);
        EXPECT_NEAR(t(1, l, j, e) * t(4, l, j, e) - t(2, l, j, e) * t(3, l, j, e), 1.0, 1e-14);
      }
    }
  // Strength zero: a drift, also in its path coefficients.
  for (int l = 1; l <= 2; ++l) {
    EXPECT_EQ(s(4, l, 1, 3), 0.0);
    EXPECT_EQ(s(5, l, 1, 3), 0.0);
    EXPECT_DOUBLE_EQ(s(6, l, 1, 3), -0.0005 * len);
  }
}

// At dp = 0 no element has momentum terms, whatever its dispersion; at dp != 0 they are
// 1000 dp times the dispersion of the machine optics at that dp; every 2x2 part has det 1.
TEST_F(Envarsv, MomentumTermsAndDeterminant) {
  add_element(3, 0.02, 0.0, 2.0);    // sector bend, horizontal
  add_element(5, -0.03, 0.0, 1.5);   // sector bend, vertical
  add_element(1, 0.02, 0.0, 2.0);    // rectangular bend
  add_element(4, 0.025, 0.0, 1.0);   // rectangular bend, vertical
  add_element(6, 0.02, 0.15, 1.2);   // combined function, focusing in the bend plane
  add_element(6, 0.02, -0.15, 1.2);  // and defocusing
  add_element(7, 0.03, 0.2, 1.0);    // vertical combined function
  add_element(8, 0.02, 0.0, 2.0);    // edge
  const int n = str.single_element_count;
  const double dps[] = {0.0, 0.002, -0.0015};
  run({dps[0], dps[1], dps[2]});
  static ElementMatrices em;
  static BlockMatrices fwd, bwd;
  for (int j = 1; j <= 3; ++j) {
    envardis(dps[j - 1], em, fwd, bwd);
    for (int e = 1; e <= n; ++e)
      for (int l = 1; l <= 2; ++l) {
        for (int c = 1; c <= 4; ++c) EXPECT_NEAR(t(c, l, j, e), em(e, l, c), 1e-14);
        for (int c = 5; c <= 6; ++c) {
          if (j == 1) {
            EXPECT_EQ(t(c, l, j, e), 0.0) << "row " << e;
          }
          EXPECT_NEAR(t(c, l, j, e), 1000.0 * dps[j - 1] * em(e, l, c), 1e-12) << "row " << e;
        }
        EXPECT_NEAR(t(1, l, j, e) * t(4, l, j, e) - t(2, l, j, e) * t(3, l, j, e), 1.0, 1e-13)
            << "row " << e << " plane " << l;
      }
  }
  // The edge has no path coefficients and opposite focusing in the two planes.
  for (int l = 1; l <= 2; ++l)
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(s(c, l, 2, n), 0.0);
  EXPECT_GT(std::fabs(t(3, 1, 2, n)), 0.0);
  EXPECT_EQ(t(3, 1, 2, n), -t(3, 2, 2, n));
}

// A combined-function magnet without gradient is a sector bend of the same length and radius,
// in its maps and in its path coefficients; a bend without curvature is a drift.
TEST_F(Envarsv, DegenerateMagnetsFallBackToSimplerOnes) {
  const int sec = add_element(3, 0.02, 0.0, 2.0), cf = add_element(6, 0.02, 0.0, 2.0);
  const int vsec = add_element(5, 0.02, 0.0, 2.0), vcf = add_element(7, 0.02, 0.0, 2.0);
  const int flat = add_element(3, 0.0, 0.0, 2.0), flatr = add_element(1, 0.0, 0.0, 2.0);
  const int drift = add_element(0, 0.0, 0.0, 2.0);
  run({0.003, -0.002}, 0.998);
  const int pairs[][2] = {{sec, cf}, {vsec, vcf}, {drift, flat}, {drift, flatr}};
  for (auto [a, b] : pairs)
    for (int j = 1; j <= 2; ++j)
      for (int l = 1; l <= 2; ++l)
        for (int c = 1; c <= 6; ++c) {
          const double tol = 1e-12 * (1.0 + std::fabs(t(c, l, j, a)) + std::fabs(s(c, l, j, a)));
          EXPECT_NEAR(t(c, l, j, b), t(c, l, j, a), tol) << a << "/" << b << " t" << c;
          EXPECT_NEAR(s(c, l, j, b), s(c, l, j, a), tol) << a << "/" << b << " s" << c;
        }
}

// Path lengthening along the trajectory, integrated numerically: for an on-momentum particle
// with velocity ratio rv, sigma changes by 1000 (1 - rv) L + rv times the integral of
// (h u - 0.0005 u'^2) ds (u mm, u' mrad, s m), h the curvature in the bending plane (a
// displacement towards positive u shortens the path in this code's sign of the bends).
TEST_F(Envarsv, PathCoefficientsIntegrateThePathAlongTheTrajectory) {
  struct Case {
    const char* name;
    int typ;
    double h, k, len;
  };
  const Case cases[] = {{"drift", 0, 0.0, 0.0, 3.0},
                        {"focusing x quad", 2, 0.0, -0.3, 0.9},
                        {"defocusing x quad", 2, 0.0, 0.3, 0.9},
                        {"sector x", 3, 0.05, 0.0, 2.0},
                        {"sector y", 5, 0.04, 0.0, 2.5},
                        {"combined x", 6, 0.03, 0.2, 1.5},
                        {"combined x, focusing", 6, 0.03, -0.2, 1.5}};
  for (const Case& c : cases) add_element(c.typ, c.h, c.k, c.len);
  const double rvs[] = {1.0, 0.997};
  const double starts[][4] = {
      {1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 2.0, 0.5}, {1.5, -0.7, -1.2, 0.3}};
  for (double rv : rvs) {
    run({0.0}, rv);
    for (int e = 1; e <= str.single_element_count; ++e) {
      const Case& c = cases[e - 1];
      // Focusing of each plane: u'' = -K u, with K = h^2 - k in the bending plane of a
      // combined-function magnet and the gradient's sign convention of this code.
      double kf[2] = {0.0, 0.0}, hb[2] = {0.0, 0.0};
      if (c.typ == 2) kf[0] = -c.k, kf[1] = c.k;
      if (c.typ == 3) kf[0] = c.h * c.h, hb[0] = c.h;
      if (c.typ == 5) kf[1] = c.h * c.h, hb[1] = c.h;
      if (c.typ == 6) kf[0] = c.h * c.h - c.k, kf[1] = c.k, hb[0] = c.h;
      for (const auto& st : starts) {
        // Simpson's rule on the analytic trajectory of each plane.
        double integral = 0.0;
        for (int l = 0; l < 2; ++l) {
          const double u0 = st[2 * l], v0 = st[2 * l + 1], kk = kf[l];
          auto traj = [&](double z, double& u, double& v) {
            if (kk > 0) {
              const double w = std::sqrt(kk);
              u = u0 * std::cos(w * z) + v0 / w * std::sin(w * z);
              v = -u0 * w * std::sin(w * z) + v0 * std::cos(w * z);
            } else if (kk < 0) {
              const double w = std::sqrt(-kk);
              u = u0 * std::cosh(w * z) + v0 / w * std::sinh(w * z);
              v = u0 * w * std::sinh(w * z) + v0 * std::cosh(w * z);
            } else {
              u = u0 + v0 * z, v = v0;
            }
          };
          const int steps = 2000;
          const double dz = c.len / steps;
          double plane = 0.0;
          for (int i = 0; i <= steps; ++i) {
            double u, v;
            traj(i * dz, u, v);
            const double f = hb[l] * u - 0.0005 * v * v;
            plane += (i == 0 || i == steps ? 1.0 : (i % 2 ? 4.0 : 2.0)) * f;
          }
          integral += plane * dz / 3.0;
        }
        const double expect = 1000.0 * (1.0 - rv) * c.len + rv * integral;
        // Simpson's error at 2000 steps is far below 1e-11 mm for these smooth trajectories.
        EXPECT_NEAR(dsigma(1, e, st[0], st[1], st[2], st[3]), expect, 1e-11)
            << c.name << " rv " << rv << " start " << st[0] << " " << st[1] << " " << st[2] << " " << st[3];
      }
    }
  }
}

// Only the live slots are written; each gets the maps of its own deviation.
TEST_F(Envarsv, WritesOnlyTheLiveSlots) {
  const int e = add_element(3, 0.02, 0.0, 2.0);
  syos.transfer_coeffs(1, 1, 3, e) = 42.0;
  syos.path_length_coeffs(1, 1, 3, e) = 42.0;
  run({0.001, -0.001});
  EXPECT_EQ(syos.transfer_coeffs(1, 1, 3, e), 42.0);
  EXPECT_EQ(syos.path_length_coeffs(1, 1, 3, e), 42.0);
  EXPECT_GT(t(5, 1, 2, e), 0.0);  // d1 < 0: a negative deviation moves to positive x
  EXPECT_LT(t(5, 1, 1, e), 0.0);
  EXPECT_NE(t(1, 1, 1, e), t(1, 1, 2, e));
}

}  // namespace
}  // namespace zk::test

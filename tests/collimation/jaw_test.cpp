// Jaw transport: the vacuum and black-absorber shortcuts, invariants of every traversal in each
// material, the multiple-scattering moments against the Gaussian small-angle formula, the
// sub-step choice near the surface, and the random numbers a flight draws.
#include "collimation/jaw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/scattering.h"
#include "tests/collimation/draws.h"

namespace zk {
namespace {

using test::count_draws;
using test::TestGenerator;

void enter(int m, double length, double x, double xp, double y, double yp, double dp) {
  materia.material_index = m;
  cjaw1.jaw_length = length;
  phase = Phase{x, xp, y, yp, dp};
}

// Pairs of rndm4 numbers the polar Gaussian method of one scattering step takes, counted on a
// replay of the stream.
int scamcs_pairs(TestGenerator& rng) {
  for (int pairs = 1;; ++pairs) {
    const double q1 = 2.0 * double(rndm4(rng.g)) - 1.0, q2 = 2.0 * double(rndm4(rng.g)) - 1.0;
    if (q1 * q1 + q2 * q2 < 1.0) return pairs;
  }
}

// Black absorber: absorbed at the face, nothing moves, nothing drawn. Vacuum: a drift over the
// whole length with no loss.
TEST(Jaw, BlackAbsorberAndVacuum) {
  scatin(450.0);
  nommom.p0 = 450.0;
  TestGenerator rng(5);
  struct Case {
    int m;
    int nabs;
    double s;
    Phase out;
  };
  const Case cases[] = {{12, 1, 0.0, {1e-3, 2e-4, -3e-3, 5e-5, 1e-3}},
                        {11, 0, 0.5, {1e-3 + 0.5 * 2e-4, 2e-4, -3e-3 + 0.5 * 5e-5, 5e-5, 1e-3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("material " + std::to_string(c.m));
    enter(c.m, 0.5, 1e-3, 2e-4, -3e-3, 5e-5, 1e-3);
    double s = -1;
    std::int32_t nabs = -1;
    const auto d = count_draws(rng, [&] { jaw(rng.g, s, nabs); });
    EXPECT_EQ(d.rndm4, 0);
    EXPECT_EQ(nabs, c.nabs);
    EXPECT_EQ(s, c.s);
    EXPECT_DOUBLE_EQ(phase.x, c.out.x);
    EXPECT_EQ(phase.xp, c.out.xp);
    EXPECT_DOUBLE_EQ(phase.y, c.out.y);
    EXPECT_EQ(phase.yp, c.out.yp);
    EXPECT_EQ(phase.momentum_deviation, c.out.momentum_deviation);
  }
}

// Every traversal in every material: the path stays within the length, the momentum never
// rises, angles stay finite, a particle that stops short of the end without being absorbed has
// left through the surface, and without single diffraction the loss is that of its path.
TEST(Jaw, InvariantsOfEveryTraversal) {
  for (double p0 : {450.0, 7000.0}) {
    scatin(p0);
    nommom.p0 = p0;
    TestGenerator rng(271828);
    for (int m = 1; m <= 7; ++m) {
      SCOPED_TRACE("p0 " + std::to_string(p0) + " material " + std::to_string(m));
      int absorbed = 0, out = 0, through = 0, diffractive = 0;
      for (int i = 0; i < 2000; ++i) {
        const double z = 0.2 + 0.001 * (i % 500), dp0 = 1e-4 * (i % 7 - 3);
        enter(m, z, 1e-6 * (1 + i % 10), 1e-5 * (i % 3), 1e-4, -2e-5, dp0);
        double s;
        std::int32_t nabs;
        jaw(rng.g, s, nabs);
        ASSERT_TRUE(nabs == 0 || nabs == 1 || nabs == 4) << nabs;
        ASSERT_GE(s, 0.0);
        ASSERT_LE(s, z * (1 + 1e-12));
        ASSERT_TRUE(std::isfinite(phase.x) && std::isfinite(phase.xp) && std::isfinite(phase.y) &&
                    std::isfinite(phase.yp));
        ASSERT_LT(std::fabs(phase.xp) + std::fabs(phase.yp), 1.0);
        ASSERT_LE(phase.momentum_deviation, dp0);
        if (nabs == 0) {
          const double p = (1 + dp0) * p0;
          ASSERT_NEAR(phase.momentum_deviation, (p - s * cdpodx.energy_loss(m) - p0) / p0, 1e-13);
        }
        if (nabs == 1) {
          ++absorbed;
        } else if (s < z * (1 - 1e-12)) {
          ASSERT_LE(phase.x, 0.0);
          ++out;
        } else {
          ++through;
        }
        diffractive += nabs == 4;
      }
      // Most grazing particles scatter back out; some are absorbed in any material a metre long.
      EXPECT_GT(out, 0);
      EXPECT_GT(absorbed + through, 0);
    }
  }
}

// Multiple scattering over one flight deep inside the jaw (one sub-step): angle rms
// theta0 sqrt(L/X0) with theta0 = 13.6 MeV/p, position rms L theta0 sqrt(L/(3 X0)) and
// correlation sqrt(3)/2, the same in both planes. Sample rms to 5/sqrt(2N) relative, the
// correlation to 5 (1 - rho^2)/sqrt(N).
TEST(Mcs, GaussianMomentsAgainstSmallAngleFormula) {
  scatin(450.0);
  nommom.p0 = 450.0;
  materia.material_index = 3;
  const double x0 = scatu2.radiation_length(3), length = 0.05;
  const double dp = 2e-3, theta = 0.0136 * (1 - dp) / 450.0 * std::sqrt(length / x0);
  TestGenerator rng(8);
  const int n = 20000;
  double sa = 0, sx = 0, sxa = 0, sb = 0, sy = 0, syb = 0;
  for (int i = 0; i < n; ++i) {
    phase = Phase{1.0, 0.0, 0.0, 0.0, dp};
    cmcs1.step_length = length;
    double s;
    mcs(rng.g, s);
    ASSERT_DOUBLE_EQ(s, length);
    const double dx = phase.x - 1.0;
    sa += phase.xp * phase.xp;
    sx += dx * dx;
    sxa += dx * phase.xp;
    sb += phase.yp * phase.yp;
    sy += phase.y * phase.y;
    syb += phase.y * phase.yp;
  }
  const double tol = 5 / std::sqrt(2.0 * n), rho = std::sqrt(3.0) / 2;
  EXPECT_NEAR(std::sqrt(sa / n) / theta, 1.0, tol);
  EXPECT_NEAR(std::sqrt(sb / n) / theta, 1.0, tol);
  EXPECT_NEAR(std::sqrt(sx / n) / (length * theta / std::sqrt(3.0)), 1.0, tol);
  EXPECT_NEAR(std::sqrt(sy / n) / (length * theta / std::sqrt(3.0)), 1.0, tol);
  const double ctol = 5 * (1 - rho * rho) / std::sqrt(double(n));
  EXPECT_NEAR(sxa / std::sqrt(sx * sa), rho, ctol);
  EXPECT_NEAR(syb / std::sqrt(sy * sb), rho, ctol);
}

// The scattering angle scales with (1 - dp) at fixed p0: the same numbers give angles in the
// ratio of the two factors. A flight deep inside draws one step per plane.
TEST(Mcs, MomentumFactorAndDraws) {
  scatin(450.0);
  nommom.p0 = 450.0;
  materia.material_index = 2;
  TestGenerator rng(77);
  for (int i = 0; i < 200; ++i) {
    const TestGenerator snap = rng;
    const int pairs = scamcs_pairs(rng) + scamcs_pairs(rng);
    double xp[2];
    for (int k = 0; k < 2; ++k) {
      rng = snap;
      phase = Phase{1.0, 0.0, 0.0, 0.0, k == 0 ? 0.0 : 0.01};
      cmcs1.step_length = 0.02;
      double s;
      const auto d = count_draws(rng, [&] { mcs(rng.g, s); });
      ASSERT_EQ(d.rndm4, 2 * pairs);
      xp[k] = phase.xp;
    }
    ASSERT_NEAR(xp[1], 0.99 * xp[0], 1e-12 * std::fabs(xp[0]));
  }
}

// A particle moving out of the jaw from just inside the face leaves it during the flight: the
// path is shorter than the flight and it ends outside.
TEST(Mcs, LeavesThroughTheSurface) {
  scatin(450.0);
  nommom.p0 = 450.0;
  materia.material_index = 3;
  TestGenerator rng(3);
  for (int i = 0; i < 500; ++i) {
    phase = Phase{1e-7, -1e-4, 0.0, 0.0, 0.0};
    cmcs1.step_length = 0.5;
    double s;
    mcs(rng.g, s);
    ASSERT_LT(s, 0.5);
    ASSERT_LE(phase.x, 0.0);
  }
}

// Many sub-steps before the exit: a particle 50 um deep moving out at 0.3 mrad (the scattering
// over the path, about 20 urad at 450 GeV/c in 0.17 m of beryllium, is much smaller) leaves
// after about x/|x'| = 0.17 m; the length returned is the whole path, not the last sub-step.
TEST(Mcs, PathLengthAtTheExit) {
  scatin(450.0);
  nommom.p0 = 450.0;
  materia.material_index = 1;
  TestGenerator rng(19);
  const int n = 400;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    phase = Phase{5e-5, -3e-4, 0.0, 0.0, 0.0};
    cmcs1.step_length = 2.0;
    double s;
    mcs(rng.g, s);
    ASSERT_LE(phase.x, 0.0);
    sum += s;
  }
  EXPECT_NEAR(sum / n, 5e-5 / 3e-4, 0.1 * 5e-5 / 3e-4);
}

// Sub-step choice: the closed forms away from the surface, the cap at smax, and the bisection
// stopping within its step of the surface condition (a + b s)^2 = s^3.
TEST(Soln3, SubStepChoice) {
  struct Case {
    double a, b, smax, expect;
  };
  const Case closed[] = {
      {8.0, 0.0, 10.0, 4.0},   // b = 0: a^(2/3)
      {8.0, 0.0, 3.0, 3.0},    // capped
      {0.0, 2.0, 10.0, 4.0},   // a = 0 moving in: b^2
      {0.0, 2.0, 1.0, 1.0},    // capped
      {0.0, -2.0, 10.0, 0.0},  // a = 0 moving out: 0
      {1.0, 5.0, 2.0, 2.0},    // moving in, surface not reached within smax
  };
  for (const Case& c : closed) {
    double s;
    soln3(c.a, c.b, 0.0001, c.smax, s);
    EXPECT_NEAR(s, c.expect, 1e-12) << c.a << " " << c.b << " " << c.smax;
  }
  struct Root {
    double a, b, smax;
  };
  const Root roots[] = {{0.5, 0.1, 10.0}, {1.0, -0.2, 10.0}, {1.0, -0.01, 3.0}, {2.0, -1.0, 10.0}};
  for (const Root& r : roots) {
    double s;
    soln3(r.a, r.b, 0.0001, r.smax, s);
    auto g = [&r](double x) { return x * x * x - (r.a + r.b * x) * (r.a + r.b * x); };
    EXPECT_GT(s, 0.0);
    EXPECT_LE(s, r.smax);
    EXPECT_LE(g(s - 0.0002) * g(s + 0.0002), 0.0) << r.a << " " << r.b << " s " << s;
  }
}

// A flight longer than the jaw: one flight length drawn, one scattering step per plane, no
// interaction; the particle crosses the whole length with the loss of that length.
TEST(Jaw, LastFlightWithoutInteraction) {
  scatin(450.0);
  nommom.p0 = 450.0;
  scatu2.interaction_length(3) = 1e9;
  TestGenerator rng(12);
  for (int i = 0; i < 100; ++i) {
    const TestGenerator snap = rng;
    rndm4(rng.g);
    const int pairs = scamcs_pairs(rng) + scamcs_pairs(rng);
    rng = snap;
    enter(3, 0.1, 0.5, 0.0, 0.0, 0.0, 0.0);
    double s;
    std::int32_t nabs;
    const auto d = count_draws(rng, [&] { jaw(rng.g, s, nabs); });
    ASSERT_EQ(d.rndm4, 1 + 2 * pairs);
    ASSERT_EQ(nabs, 0);
    ASSERT_DOUBLE_EQ(s, 0.1);
    ASSERT_NEAR(phase.momentum_deviation, -0.1 * cdpodx.energy_loss(3) / 450.0, 1e-15);
  }
  scatin(450.0);
}

// Every interaction single diffractive: nabs 4, the momentum before the event kept, each event
// keeping at least 85 % of the momentum, and the momentum carried into the later flights.
TEST(Jaw, SingleDiffractiveEvents) {
  scatin(450.0);
  nommom.p0 = 450.0;
  const Scatu saved = scatu;
  for (int k = 1; k <= 3; ++k) scatu.cumulative_probability(k, 1) = 0.0;
  scatu.cumulative_probability(4, 1) = 1.0;
  TestGenerator rng(42);
  int events = 0;
  for (int i = 0; i < 300; ++i) {
    enter(1, 1.0, 0.3, 0.0, 0.0, 0.0, 0.0);
    double s;
    std::int32_t nabs;
    jaw(rng.g, s, nabs);
    if (nabs == 0) continue;  // no interaction within the metre
    ASSERT_EQ(nabs, 4);
    ++events;
    ASSERT_GT(sindif.momentum, 450.0 * 0.85 * 0.85 * 0.85 * 0.85 * 0.85 * 0.85 * 0.85 * 0.85);
    ASSERT_LE(sindif.momentum, 450.0);
    const double p_end = (1 + phase.momentum_deviation) * 450.0 + s * cdpodx.energy_loss(1);
    ASSERT_LT(p_end, sindif.momentum);
    ASSERT_GE(p_end, 0.85 * sindif.momentum * (1 - 1e-12));
  }
  EXPECT_GT(events, 100);
  scatu = saved;
}

// Regression values of one copper traversal from a fixed seed (values of this implementation).
TEST(Jaw, FixedSeedTraversal) {
  scatin(450.0);
  nommom.p0 = 450.0;
  TestGenerator rng(123456);
  enter(3, 1.0, 2e-6, 1e-5, 1e-4, 0.0, 0.0);
  double s;
  std::int32_t nabs;
  jaw(rng.g, s, nabs);
  EXPECT_EQ(nabs, 1);
  EXPECT_DOUBLE_EQ(s, 0.080730399125436614);
  EXPECT_DOUBLE_EQ(phase.x, 4.105266316723337e-06);
  EXPECT_DOUBLE_EQ(phase.xp, 5.6077818047553442e-05);
  EXPECT_DOUBLE_EQ(phase.y, 0.00010188236023709733);
  EXPECT_DOUBLE_EQ(phase.yp, -4.3888775696309852e-06);
  EXPECT_DOUBLE_EQ(phase.momentum_deviation, -0.00048258838588316797);
  // The loss is that of the path up to the absorption point.
  EXPECT_NEAR(phase.momentum_deviation, -s * cdpodx.energy_loss(3) / 450.0, 1e-16);
}

}  // namespace
}  // namespace zk

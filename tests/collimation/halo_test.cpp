// Halo generators checked against Courant-Snyder geometry the generators do not restate: the
// invariant gamma z^2 + 2 alpha z z' + beta z'^2 of every particle, the covariance of Gaussian
// planes, the moments of the disc-cut energy and offset, the radial amplitude; plus the number
// of uniforms each generator draws per particle, the draw order, the redraw window and limits.
#include "collimation/halo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "platform/stop.h"
#include "state/blocks_requests.h"
#include "tests/collimation/ranlux_reference.h"
#include "tests/collimation/seeding.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

// Optics at the first position (a FODO-like point with strong alpha in both planes), and
// different emittances per plane so that a swapped plane shows.
constexpr double ax = 1.2, ay = -0.7, bx = 34.64, by = 11.55;
constexpr double ex = 4.691e-10, ey = 2.5e-10, e0 = 7.0e6;
constexpr double sentinel = -999.0;

double invariant(double z, double zp, double alpha, double beta) {
  const double gamma = (1.0 + alpha * alpha) / beta;
  return gamma * z * z + 2.0 * alpha * z * zp + beta * zp * zp;
}
// Amplitude in beam sigma.
double amp_x(std::int32_t i) {
  return std::sqrt(invariant(coord.x(i), coord.xp(i), ax, bx) / ex);
}
double amp_y(std::int32_t i) {
  return std::sqrt(invariant(coord.y(i), coord.yp(i), ay, by) / ey);
}
// Normalised phase-space coordinates (Z, Z'), each of rms sqrt(eps) for a matched beam.
void normalised(double z, double zp, double alpha, double beta, double& n1, double& n2) {
  n1 = z / std::sqrt(beta);
  n2 = (alpha * z + beta * zp) / std::sqrt(beta);
}

// Kolmogorov-Smirnov distance of a sample from a distribution function.
double ks_distance(std::vector<double> v, const std::function<double(double)>& cdf) {
  std::sort(v.begin(), v.end());
  double d = 0.0;
  const double n = double(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) {
    const double f = cdf(v[k]);
    d = std::max({d, std::abs(f - k / n), std::abs((k + 1) / n - f)});
  }
  return d;
}
// KS critical distance at the 0.1% level.
double ks_limit(std::size_t n) {
  return 1.95 / std::sqrt(double(n));
}

class Halo : public ::testing::Test {
 protected:
  void SetUp() override {
    rlux = RanluxState{};
    rndm = RndmState{};
    radial_counter = RadialCounter{};
    cut.redraw_cut = false;
    for (auto* a : {&coord.x, &coord.xp, &coord.y, &coord.yp, &coord.energy, &coord.s}) a->fill(sentinel);
    start(20260);
  }
  static void start(std::int32_t seed) { test::start(3, seed); }
  static void flat(std::int32_t n, double nx, double dx, double ny, double dy) {
    makedis(n, HaloOptics{ax, ay, bx, by, ex, ey, e0}, HaloBand{nx, dx, ny, dy},
            HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  }
  static void st(std::int32_t n, double nx, double dx, double ny, double dy) {
    makedis_st(n, HaloOptics{ax, ay, bx, by, ex, ey, e0}, HaloBand{nx, dx, ny, dy},
               HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  }
  static void de(std::int32_t n, double nx, double dx, double ny, double dy, double enerror,
                 double bunchlength) {
    makedis_de(n, HaloOptics{ax, ay, bx, by, ex, ey, e0}, HaloBand{nx, dx, ny, dy},
               HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}, enerror,
               bunchlength);
  }
  static void radial(std::int32_t n, double nr, double ndr) {
    makedis_radial(n, HaloOptics{ax, ay, bx, by, ex, ey, e0}, nr, ndr,
                   HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  }
  test::ScratchCwd scratch_{"zk_coll_"};  // the generators write their log on unit 54
  // Uniforms served by rndm4 so far: whole batches taken from RANLUX (at level 3 a batch of
  // 30000 advances the count by 30000 * 223 / 24) less what is left in the current batch.
  static std::int32_t drawn() {
    const std::int32_t taken = static_cast<std::int32_t>(std::int64_t(rlux.kount) * 24 / 223);
    return rndm.i4 == 1 ? taken : taken - rndm_batch + (rndm.i4 - 1);
  }
};

// A zero-width band puts every particle on one ellipse in each plane: the invariant is A^2 eps
// (relative 1e-12, rounding of the root and the sums), energy E0, offset 0.
TEST_F(Halo, ZeroWidthBandPutsEveryParticleOnOneEllipse) {
  constexpr std::int32_t n = 4000;
  flat(n, 5.0, 0.0, 3.0, 0.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    ASSERT_NEAR(amp_x(i) * amp_x(i), 25.0, 25.0 * 1e-12) << i;
    ASSERT_NEAR(amp_y(i) * amp_y(i), 9.0, 9.0 * 1e-12) << i;
    ASSERT_EQ(coord.energy(i), e0);
    ASSERT_EQ(coord.s(i), 0.0);
  }
  EXPECT_EQ(coord.x(n + 1), sentinel);
}

// A band of half-width w: amplitudes uniform on [c - w, c + w] (KS), the phase in normalised
// phase space uniform on the circle (KS), the sign of the angle root 50/50 (5 standard errors).
TEST_F(Halo, BandAmplitudePhaseAndSignAreUniform) {
  constexpr std::int32_t n = 20000;
  flat(n, 5.0, 0.5, 8.0, 1.0);
  std::vector<double> ax_s, ay_s, phase;
  int positive = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    ax_s.push_back(amp_x(i));
    ay_s.push_back(amp_y(i));
    double z, zp;
    normalised(coord.x(i), coord.xp(i), ax, bx, z, zp);
    phase.push_back(std::atan2(zp, z));
    positive += zp > 0.0;
  }
  EXPECT_GE(*std::min_element(ax_s.begin(), ax_s.end()), 4.5 - 1e-9);
  EXPECT_LE(*std::max_element(ax_s.begin(), ax_s.end()), 5.5 + 1e-9);
  EXPECT_LT(ks_distance(ax_s, [](double a) { return std::clamp((a - 4.5) / 1.0, 0.0, 1.0); }), ks_limit(n));
  EXPECT_LT(ks_distance(ay_s, [](double a) { return std::clamp((a - 7.0) / 2.0, 0.0, 1.0); }), ks_limit(n));
  const double pi = std::acos(-1.0);
  EXPECT_LT(ks_distance(phase, [pi](double p) { return (p + pi) / (2 * pi); }), ks_limit(n));
  EXPECT_NEAR(positive / double(n), 0.5, 5 * 0.5 / std::sqrt(double(n)));
}

// Draw order of makedis against the reference stream: u1 the x amplitude, u2 its phase,
// u3 the sign of the angle, then the same three for y, six uniforms per particle.
TEST_F(Halo, FlatBandDrawOrderFollowsTheStream) {
  test::RanluxReference ref(20260, 223);
  flat(2, 5.0, 0.5, 3.0, 0.5);
  const double twopi = 2 * std::acos(-1.0);
  for (std::int32_t i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const double u[6] = {ref.next(), ref.next(), ref.next(), ref.next(), ref.next(), ref.next()};
    struct Plane {
      double z, zp, alpha, beta, eps, c;
      const double* u;
    };
    const Plane planes[] = {{coord.x(i), coord.xp(i), ax, bx, ex, 5.0, u},
                            {coord.y(i), coord.yp(i), ay, by, ey, 3.0, u + 3}};
    for (const Plane& p : planes) {
      const double a = p.c + (2 * p.u[0] - 1) * 0.5;
      EXPECT_NEAR(invariant(p.z, p.zp, p.alpha, p.beta) / p.eps, a * a, 1e-11);
      double zn, zpn;
      normalised(p.z, p.zp, p.alpha, p.beta, zn, zpn);
      EXPECT_NEAR(zn / (a * std::sqrt(p.eps)), std::sin(twopi * p.u[1]), 1e-10);
      EXPECT_EQ(zpn < 0.0, p.u[2] <= 0.5);
    }
  }
  EXPECT_EQ(drawn(), 12);
}

// Gold value of a Gaussian plane from the reference stream: phase 2 pi u1, invariant
// -2 eps ln u2 with the logarithm in single precision (a double logarithm moves the last 8 bits).
TEST_F(Halo, GaussianPlaneGoldValueUsesSinglePrecisionLog) {
  test::RanluxReference ref(20260, 223);
  st(1, 0.0, 0.0, 0.0, 0.0);
  const double twopi = 8.0 * std::atan(1.0);
  const double u1 = ref.next();
  const float u2 = ref.next();
  const double w = -2.0 * ex * double(logf(u2));
  EXPECT_EQ(coord.x(1), std::sqrt(w * bx) * std::cos(twopi * u1));
  EXPECT_EQ(coord.xp(1), -std::sqrt(w / bx) * (ax * std::cos(twopi * u1) + std::sin(twopi * u1)));
  const double wd = -2.0 * ex * std::log(double(u2));
  EXPECT_NE(coord.x(1), std::sqrt(wd * bx) * std::cos(twopi * u1));
}

// The root sign takes the negative branch at u3 = 0.5 exactly (a flipped boundary would change
// one particle in 2^24 and every draw after a redraw it causes). Hand-placed uniforms.
TEST_F(Halo, AngleSignBoundaryIsInclusive) {
  rndm.i4 = 2;
  const float u[6] = {0.5f, 0.125f, 0.5f, 0.5f, 0.125f, 0.5000001f};
  for (int k = 0; k < 6; ++k) rndm.buf4(2 + k) = u[k];
  flat(1, 5.0, 1.0, 3.0, 1.0);
  double z, zp;
  normalised(coord.x(1), coord.xp(1), ax, bx, z, zp);
  EXPECT_LT(zp, 0.0);
  EXPECT_NEAR(amp_x(1), 5.0, 1e-12);  // u1 = 0.5 is the band centre
  normalised(coord.y(1), coord.yp(1), ay, by, z, zp);
  EXPECT_GT(zp, 0.0);
}

// At sin(2 pi u2) = +-1 the particle sits at the edge of its ellipse, where the root argument
// of the angle is zero but rounds below it (by about 1e-26 here): the angle is -alpha z / beta,
// finite, and the particle keeps its invariant. Hand-placed uniforms.
TEST_F(Halo, BandEdgeOfTheEllipseGivesNoNaN) {
  rndm.i4 = 2;
  const float u[6] = {0.5f, 0.25f, 0.5f, 0.5f, 0.75f, 0.7f};
  for (int k = 0; k < 6; ++k) rndm.buf4(2 + k) = u[k];
  flat(1, 5.0, 1.0, 3.0, 1.0);
  ASSERT_TRUE(std::isfinite(coord.xp(1))) << coord.xp(1);
  ASSERT_TRUE(std::isfinite(coord.yp(1))) << coord.yp(1);
  EXPECT_EQ(coord.xp(1), -ax * coord.x(1) / bx);
  EXPECT_EQ(coord.yp(1), -ay * coord.y(1) / by);
  EXPECT_GT(coord.x(1), 0.0);
  EXPECT_LT(coord.y(1), 0.0);
  EXPECT_NEAR(amp_x(1), 5.0, 1e-12);
  EXPECT_NEAR(amp_y(1), 3.0, 1e-12);
}

// Uniforms drawn per particle by each generator and case; a change in the draws of a plane
// moves every later particle. The unmatched case draws nothing and leaves the particle as it
// was (one error line each).
TEST_F(Halo, UniformsDrawnPerParticle) {
  struct Case {
    const char* what;
    std::function<void(std::int32_t)> run;
    std::int32_t per_particle;
    bool transverse_set;
  };
  const Case cases[] = {
      {"makedis", [](std::int32_t n) { flat(n, 5, 1, 5, 1); }, 6, true},
      {"makedis_st band x", [](std::int32_t n) { st(n, 2, 0, 0, 0); }, 5, true},
      {"makedis_st band y", [](std::int32_t n) { st(n, 0, 0, 2, 0); }, 5, true},
      {"makedis_st gaussian", [](std::int32_t n) { st(n, 0, 0, 0, 0); }, 4, true},
      {"makedis_st unmatched", [](std::int32_t n) { st(n, -1, 0, 0, 0); }, 0, false},
      {"makedis_st both bands", [](std::int32_t n) { st(n, 2, 0, 2, 0); }, 0, false},
      {"makedis_radial", [](std::int32_t n) { radial(n, 10, 1); }, 6, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    constexpr std::int32_t n = 100;
    c.run(n);
    EXPECT_EQ(drawn(), c.per_particle * n);
    EXPECT_EQ(coord.x(1) != sentinel, c.transverse_set);
    EXPECT_EQ(coord.yp(n) != sentinel, c.transverse_set);
    EXPECT_EQ(coord.energy(n), e0);
    EXPECT_EQ(coord.s(n), 0.0);
  }
}

// Gaussian planes: the covariance is eps [[beta, -alpha], [-alpha, gamma]], each second moment
// within 5 standard errors (sd of <z^2> sqrt(2/N) eps beta, of <z z'> eps sqrt((beta gamma +
// alpha^2)/N)); the means within 5 sd. A band plane next to a Gaussian one keeps its exact
// invariant.
TEST_F(Halo, GaussianPlanesHaveTheMatchedCovariance) {
  struct Case {
    double nx, ny;
    bool gauss_x, gauss_y;
  };
  const Case cases[] = {{0, 0, true, true}, {2, 0, false, true}, {0, 3, true, false}};
  constexpr std::int32_t n = 20000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nx * 10 + c.ny);
    SetUp();
    st(n, c.nx, 0.0, c.ny, 0.0);
    struct Plane {
      bool gauss;
      double band, alpha, beta, eps;
      HaloArray &z, &zp;
    };
    const Plane planes[] = {{c.gauss_x, c.nx, ax, bx, ex, coord.x, coord.xp},
                            {c.gauss_y, c.ny, ay, by, ey, coord.y, coord.yp}};
    for (const Plane& p : planes) {
      if (!p.gauss) {
        for (std::int32_t i = 1; i <= n; ++i) {
          ASSERT_NEAR(invariant(p.z(i), p.zp(i), p.alpha, p.beta) / p.eps, p.band * p.band,
                      1e-11 * p.band * p.band);
        }
        continue;
      }
      double m1 = 0, m2 = 0, s11 = 0, s12 = 0, s22 = 0;
      for (std::int32_t i = 1; i <= n; ++i) {
        m1 += p.z(i);
        m2 += p.zp(i);
        s11 += p.z(i) * p.z(i);
        s12 += p.z(i) * p.zp(i);
        s22 += p.zp(i) * p.zp(i);
      }
      const double gamma = (1 + p.alpha * p.alpha) / p.beta, rn = std::sqrt(double(n));
      EXPECT_NEAR(m1 / n, 0.0, 5 * std::sqrt(p.eps * p.beta) / rn);
      EXPECT_NEAR(m2 / n, 0.0, 5 * std::sqrt(p.eps * gamma) / rn);
      EXPECT_NEAR(s11 / n, p.eps * p.beta, 5 * std::sqrt(2.0) * p.eps * p.beta / rn);
      EXPECT_NEAR(s22 / n, p.eps * gamma, 5 * std::sqrt(2.0) * p.eps * gamma / rn);
      EXPECT_NEAR(s12 / n, -p.eps * p.alpha, 5 * p.eps * std::sqrt(p.beta * gamma + p.alpha * p.alpha) / rn);
    }
  }
}

// makedis_de: each longitudinal pair lies in the disc of radius 2 rms, which makes the variance
// of each component (1 - 3 e^-2)/(1 - e^-2) = 0.686965 (a 2D normal cut at r = 2); for |g| <= 2
// the fourth moment is at most 4 var, so the sd of the sample variance is at most
// sqrt((4 var - var^2)/N). The two components are uncorrelated.
TEST_F(Halo, EnergySpreadAndBunchLengthAreDiscCutGaussians) {
  constexpr std::int32_t n = 20000;
  constexpr double enerror = 1e-4, bunchlength = 75.0;
  de(n, 0.0, 0.0, 0.0, 0.0, enerror, bunchlength);
  const double var = (1 - 3 * std::exp(-2.0)) / (1 - std::exp(-2.0));
  EXPECT_NEAR(var, 0.6869647, 1e-7);
  double se = 0, ss = 0, see = 0, sss = 0, ses = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    const double ge = (coord.energy(i) / e0 - 1.0) / enerror, gs = coord.s(i) / bunchlength;
    ASSERT_LE(ge * ge + gs * gs, 4.0 + 1e-8) << i;
    se += ge;
    ss += gs;
    see += ge * ge;
    sss += gs * gs;
    ses += ge * gs;
  }
  const double tol_var = 5 * std::sqrt((4 * var - var * var) / n), tol_mean = 5 * std::sqrt(var / n);
  EXPECT_NEAR(se / n, 0.0, tol_mean);
  EXPECT_NEAR(ss / n, 0.0, tol_mean);
  EXPECT_NEAR(see / n, var, tol_var);
  EXPECT_NEAR(sss / n, var, tol_var);
  EXPECT_NEAR(ses / n / var, 0.0, 5 / std::sqrt(double(n)));
}

// The longitudinal numbers follow all transverse draws: the first pair of ran_gauss values after
// the 4 n uniforms of two Gaussian planes gives particle 1, g1 the offset and g2 the energy.
// With zero spread and length the energies are E0 and the offsets 0, yet the same numbers are
// drawn.
TEST_F(Halo, LongitudinalDrawsComeAfterTheTransverseLoop) {
  constexpr std::int32_t n = 50;
  de(n, 0.0, 0.0, 0.0, 0.0, 1e-4, 75.0);
  const std::int32_t used = drawn();
  const double e1 = coord.energy(1), s1 = coord.s(1);
  SetUp();
  for (int k = 0; k < 4 * n; ++k) rndm4();
  double g1, g2;
  do {
    g1 = ran_gauss(5.0);
    g2 = ran_gauss(5.0);
  } while (g1 * g1 + g2 * g2 > 4.0);
  EXPECT_EQ(s1, 75.0 * g1);
  EXPECT_EQ(e1, (1e-4 * g2 + 1.0) * e0);
  SetUp();
  de(n, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(drawn(), used);
  for (std::int32_t i = 1; i <= n; ++i) {
    ASSERT_EQ(coord.energy(i), e0);
    ASSERT_EQ(coord.s(i), 0.0);
  }
}

// makedis_radial with no spread: each plane at nr/sqrt(2), so sqrt(Ax^2 + Ay^2) = nr for every
// particle. Later calls continue after the last particle generated and stop at n.
TEST_F(Halo, RadialBandAndItsCounter) {
  radial(500, 10.0, 0.0);
  for (std::int32_t i = 1; i <= 500; ++i) {
    ASSERT_NEAR(std::hypot(amp_x(i), amp_y(i)), 10.0, 1e-11) << i;
    ASSERT_NEAR(amp_x(i), 7.0710678118654755, 1e-11) << i;
  }
  const double x500 = coord.x(500);
  const std::int32_t after_first = drawn();
  radial(700, 12.0, 0.0);
  EXPECT_EQ(coord.x(500), x500);
  EXPECT_EQ(drawn() - after_first, 6 * 200);
  EXPECT_NEAR(std::hypot(amp_x(501), amp_y(501)), 12.0, 1e-11);
  EXPECT_NEAR(std::hypot(amp_x(700), amp_y(700)), 12.0, 1e-11);
  EXPECT_EQ(coord.x(701), sentinel);
  const std::int32_t after_second = drawn();
  radial(700, 12.0, 0.0);
  EXPECT_EQ(drawn(), after_second);
}

// The redraw keeps only particles in the vertical window, each redraw repeating all six draws;
// a band that cannot reach the window stops instead of looping for ever.
TEST_F(Halo, RedrawKeepsOnlyTheVerticalWindow) {
  cut.redraw_cut = true;
  constexpr std::int32_t n = 1000;
  flat(n, 5.0, 0.5, 3.0, 1.0);
  for (std::int32_t i = 1; i <= n; ++i) {
    const double y = coord.y(i), yp = coord.yp(i);
    ASSERT_TRUE((y < -8e-6 && 0 < yp && yp < 1e-4) || (y > 8e-6 && -1e-4 < yp && yp < 0)) << i;
  }
  const std::int32_t used = drawn();
  EXPECT_GT(used, 6 * n);
  EXPECT_EQ(used % 6, 0);
  SetUp();
  cut.redraw_cut = true;
  EXPECT_THROW(flat(10, 5.0, 0.0, 0.0, 0.0), Stop);  // y = 0 for every draw
}

// A particle total above the distribution arrays stops before anything is drawn or written.
TEST_F(Halo, TotalAboveTheArraysStops) {
  const std::function<void()> calls[] = {
      [] { flat(npart_coll + 1, 5, 0, 5, 0); },
      [] { st(npart_coll + 1, 0, 0, 0, 0); },
      [] { de(npart_coll + 1, 0, 0, 0, 0, 1e-4, 1); },
      [] { radial(npart_coll + 1, 10, 0); },
  };
  for (const auto& call : calls) {
    SetUp();
    EXPECT_THROW(call(), Stop);
    EXPECT_EQ(drawn(), 0);
    EXPECT_EQ(coord.x(1), sentinel);
  }
  SetUp();
  flat(npart_coll, 5, 0, 5, 0);  // the full arrays are fine
  EXPECT_NE(coord.x(npart_coll), sentinel);
}

}  // namespace
}  // namespace zk

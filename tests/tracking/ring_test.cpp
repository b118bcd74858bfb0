// Whole rings tracked turn by turn against the linear optics they must reproduce: the analytic
// thin FODO phase advance, the one-turn matrix of the optics (symplectic), the phase of a
// trombone, and the amplitude detuning of a thin octupole and sextupole.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "optics/optics.h"
#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

struct Coord {
  double x, xp, y, yp;
};

// Turn-by-turn coordinates of one particle at the ring start (turn 0 = start).
std::vector<Coord> track_one(Coord start, int turns) {
  tra1.live_particle_count = 0;
  put_particle(1, start.x, start.xp, start.y, start.yp);
  tracking_setup();
  std::vector<Coord> out{start};
  for (int n = 0; n < turns; ++n) {
    tra1.turn_count = 1;
    std::int32_t status = 0;
    thin4d(status);
    EXPECT_EQ(status, 0);
    out.push_back({main1.position(1, 1), main1.slope(1, 1), main1.position(2, 1), main1.slope(2, 1)});
  }
  return out;
}

// Fractional tune from the phase advance of the normalised coordinates at a point where
// alpha = 0 and beta is given (m): x = A cos(phi), x' = -(A / beta) sin(phi).
double measured_tune(const std::vector<Coord>& t, double beta, bool vertical) {
  const double two_pi = 8.0 * std::atan(1.0);
  double sum = 0.0, prev = 0.0;
  for (std::size_t n = 0; n < t.size(); ++n) {
    const double u = vertical ? t[n].y : t[n].x, up = vertical ? t[n].yp : t[n].xp;
    const double phi = std::atan2(-up * beta, u);
    if (n > 0) sum += std::remainder(phi - prev - two_pi / 2.0, two_pi) + two_pi / 2.0;
    prev = phi;
  }
  return sum / double(t.size() - 1) / two_pi;
}

double frac(double q) {
  return q - std::floor(q);
}

// 10 cells of 5 m drifts and thin quadrupoles of 0.15/m: the ring starts at a QF centre.
constexpr int cells = 10;
constexpr double ld = 5.0, kq = 0.15;

TEST_F(Tracking, ThinFodoTurnsFollowTheAnalyticPhaseAdvance) {
  thin_fodo(cells, ld, kq);
  copy_thin_strengths();
  const double mu = cells * fodo_cell(ld, kq).mu;
  const auto t = track_one({1.0, 0.02, 0.5, -0.01}, 1000);
  // Linear motion: u(n+1) + u(n-1) = 2 cos(mu) u(n) in both planes (mu_x = mu_y for this
  // symmetric cell). Rounding over 1000 turns stays far below 1e-12 mm.
  for (std::size_t n = 1; n + 1 < t.size(); ++n) {
    EXPECT_NEAR(t[n + 1].x + t[n - 1].x, 2.0 * std::cos(mu) * t[n].x, 1e-12) << "turn " << n;
    EXPECT_NEAR(t[n + 1].y + t[n - 1].y, 2.0 * std::cos(mu) * t[n].y, 1e-12) << "turn " << n;
  }
  const auto cell = fodo_cell(ld, kq);
  const double q = frac(mu / (8.0 * std::atan(1.0)));
  EXPECT_NEAR(measured_tune(t, cell.beta_max, false), q, 1e-12);
  EXPECT_NEAR(measured_tune(t, cell.beta_min, true), q, 1e-12);
}

// The linear one-turn map of tracking on a coupled ring (skew quadrupole, tilted quadrupole)
// is the one-turn matrix of the optics, and it is symplectic.
TEST_F(Tracking, OneTurnMapIsTheOpticsMatrixAndSymplectic) {
  const auto f = thin_fodo(6, ld, kq);
  const int skew = add_element(-2, 0.02, 0.0, 0.0);
  append(elem(skew));
  append(f.drift_block);
  rand1.tilt_cos(3) = std::cos(0.05);
  rand1.tilt_sin(3) = std::sin(0.05);
  copy_thin_strengths();
  double m[4][4];
  for (int k = 0; k < 4; ++k) {
    Coord c{0, 0, 0, 0};
    (k == 0 ? c.x : k == 1 ? c.xp : k == 2 ? c.y : c.yp) = 1.0;
    const Coord e = track_one(c, 1).back();
    m[0][k] = e.x, m[1][k] = e.xp, m[2][k] = e.y, m[3][k] = e.yp;
  }
  envar(0.0);
  Matrix4 optics{};
  matrix(0.0, optics);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(m[r][c], optics(r + 1, c + 1), 1e-12) << r << c;
  // M^T J M = J with J the symplectic form of (x, x', y, y').
  const double j[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, -1, 0}};
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b) {
      double s = 0.0;
      for (int p = 0; p < 4; ++p)
        for (int q = 0; q < 4; ++q) s += m[p][a] * j[p][q] * m[q][b];
      EXPECT_NEAR(s, j[a][b], 1e-12) << a << b;
    }
  EXPECT_GT(std::fabs(m[2][0]) + std::fabs(m[0][2]), 1e-3);  // the planes are coupled
}

// A trombone at the QF centre (alpha = 0) that rotates each plane by its own phase adds that
// phase to the one-turn phase advance.
TEST_F(Tracking, TromboneShiftsTheTuneByItsPhase) {
  const auto cell = fodo_cell(ld, kq);
  const int tb = add_element(22, 0.0, 0.0, 0.0);
  trom.element_trombone(tb) = 1;
  const double dmx = 0.3, dmy = 0.2;
  const double bx = cell.beta_max, by = cell.beta_min;
  trom.matrix(1, 1, 1) = std::cos(dmx), trom.matrix(1, 1, 2) = bx * std::sin(dmx);
  trom.matrix(1, 2, 1) = -std::sin(dmx) / bx, trom.matrix(1, 2, 2) = std::cos(dmx);
  trom.matrix(1, 3, 3) = std::cos(dmy), trom.matrix(1, 3, 4) = by * std::sin(dmy);
  trom.matrix(1, 4, 3) = -std::sin(dmy) / by, trom.matrix(1, 4, 4) = std::cos(dmy);
  append(elem(tb));
  thin_fodo(cells, ld, kq);
  copy_thin_strengths();
  const double mu = cells * cell.mu;
  const auto t = track_one({1.0, 0.0, 0.5, 0.0}, 500);
  for (std::size_t n = 1; n + 1 < t.size(); ++n) {
    EXPECT_NEAR(t[n + 1].x + t[n - 1].x, 2.0 * std::cos(mu + dmx) * t[n].x, 1e-12) << n;
    EXPECT_NEAR(t[n + 1].y + t[n - 1].y, 2.0 * std::cos(mu + dmy) * t[n].y, 1e-12) << n;
  }
}

// Amplitude detuning. A thin octupole of strength b (kick b x^3, mrad for mm) at a point of
// beta gives to first order dQ = -3 b beta^2 E / (16 pi) with E = x0^2 / beta the emittance
// (mm mrad) of a particle started at x0, x' = 0 where alpha = 0. First order in b: the
// tolerance of 1% covers the second-order terms and the phase wobble over 4000 turns.
TEST_F(Tracking, OctupoleDetuningMatchesFirstOrderTheory) {
  const auto cell = fodo_cell(ld, kq);
  const double beta = cell.beta_max;
  const int oct = add_element(4, 0.0, 0.0, 0.0);
  append(elem(oct));
  thin_fodo(cells, ld, kq);
  copy_thin_strengths();
  const double b = 2e-4;
  main1.position_strength(1) = b * 1e6;  // deck units of order 4: the kick scale is 1e-6
  const double q0 = frac(cells * cell.mu / (8.0 * std::atan(1.0)));
  for (double x0 : {1.0, 2.0}) {
    const double e = x0 * x0 / beta;
    const double want = -3.0 * b * beta * beta * e / (16.0 * 4.0 * std::atan(1.0));
    const double got = measured_tune(track_one({x0, 0.0, 0.0, 0.0}, 4000), beta, false) - q0;
    EXPECT_NEAR(got, want, 0.01 * std::fabs(want)) << "x0 " << x0;
  }
}

// A thin sextupole detunes in second order of its strength and first order of the action:
// doubling the amplitude multiplies the tune shift by four (10% for higher orders), while
// the linear tune is kept at vanishing amplitude.
TEST_F(Tracking, SextupoleMakesTheTuneDependOnAmplitude) {
  const auto cell = fodo_cell(ld, kq);
  const double beta = cell.beta_max;
  const int sx = add_element(3, 0.0, 0.0, 0.0);
  append(elem(sx));
  thin_fodo(cells, ld, kq);
  copy_thin_strengths();
  main1.position_strength(1) = 2.0;  // 2e-3 mrad/mm^2 after the order scale
  const double q0 = frac(cells * cell.mu / (8.0 * std::atan(1.0)));
  double shift[3];
  const double amp[3] = {1e-4, 2.0, 4.0};
  for (int k = 0; k < 3; ++k)
    shift[k] = measured_tune(track_one({amp[k], 0.0, 0.0, 0.0}, 4000), beta, false) - q0;
  EXPECT_NEAR(shift[0], 0.0, 1e-6);
  EXPECT_GT(std::fabs(shift[1]), 1e-5);
  EXPECT_NEAR(shift[2] / shift[1], 4.0, 0.4);
}

}  // namespace
}  // namespace zk::test

// The 4D beam-beam kick against the field of a Gaussian charge integrated here directly, its
// set-up (shapes, kinds, closed-orbit kick) and the stops of a slot without size or number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/stop.h"
#include "state/blocks_map.h"
#include "tests/support/gaussian_field.h"
#include "tests/tracking/tracking_fixture.h"
#include "tracking/complex_error_function.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

// Field (Ex, Ey) of a two-dimensional Gaussian of sizes sx, sy and strength s at (x, y), from
// its integral form (tests/support/gaussian_field.h).
void gaussian_field(double sx, double sy, double s, double x, double y, double& ex, double& ey) {
  const GaussianField g = zk::test::gaussian_field(sx * sx, sy * sy, x, y);
  ex = s * g.fx / 2.0;
  ey = s * g.fy / 2.0;
}

constexpr double strength = 0.05;  // mrad mm

// A structure of one 4D beam-beam element in slot 1 with the opposite beam's sizes and the
// element's separations, classified by the set-up; returns its element row.
int one_element(double sig_x, double sig_y, double sep_x = 0.0, double sep_y = 0.0) {
  const int e = add_element(20, sep_x, sep_y, 0.0);
  append(elem(e));
  beam.beam_beam_on = 1;
  beam.element_strength_value(e) = 1.0;
  syn.beam_beam_factor = strength;
  bb6d.slot_of_position(1) = 1;
  beam.sigma(1, 1) = sig_x;
  beam.sigma(2, 1) = sig_y;
  set_kons();
  return e;
}

// Slope changes of particles at the given points after one kick of position 1.
std::vector<std::pair<double, double>> kicks_at(const std::vector<std::pair<double, double>>& pts, int e,
                                                double dp = 0.0) {
  tra1.live_particle_count = 0;
  for (size_t j = 0; j < pts.size(); ++j) put_particle(int(j) + 1, pts[j].first, 0.0, pts[j].second, 0.0, dp);
  tracking_setup();
  load_slots();
  kick_beam_beam(1, e, track.kind(1));
  std::vector<std::pair<double, double>> k;
  for (size_t j = 0; j < pts.size(); ++j) k.push_back({slots.xp[j], slots.yp[j]});
  return k;
}

// Both axes and the four quadrants, near and beyond the beam sizes.
const std::vector<std::pair<double, double>> points = {{0.3, 0.2}, {-1.1, 0.7},  {-2.5, -1.9}, {3.2, -0.4},
                                                       {1.5, 0.0}, {-4.0, 0.0},  {0.0, 0.8},   {0.0, -3.1},
                                                       {6.5, 4.4}, {-0.05, 0.02}};

class BeamBeam : public Tracking {
 protected:
  static void SetUpTestSuite() { wzset(); }
};

TEST_F(BeamBeam, EllipticKickIsTheGaussianField) {
  struct Shape {
    const char* what;
    double sig_x, sig_y;
    int kind;
  };
  const Shape shapes[] = {{"wider in x", 2.0, 1.0, 42}, {"wider in y", 0.8, 2.5, 43}};
  for (const Shape& sh : shapes) {
    for (int fast = 0; fast <= 1; ++fast) {
      SCOPED_TRACE(std::string(sh.what) + (fast ? " from the table" : " with errf"));
      reset_tracking();
      const int e = one_element(sh.sig_x, sh.sig_y);
      beam.fast_kick = fast;
      const auto k = kicks_at(points, e);
      EXPECT_EQ(track.kind(1), sh.kind);
      for (size_t j = 0; j < points.size(); ++j) {
        double ex, ey;
        gaussian_field(sh.sig_x, sh.sig_y, strength, points[j].first, points[j].second, ex, ey);
        // errf holds about 10 digits; the table's cubic cells about 7.
        const double tol = (fast ? 1e-6 : 1e-8) * strength / sh.sig_y;
        EXPECT_NEAR(k[j].first, ex, tol) << j;
        EXPECT_NEAR(k[j].second, ey, tol) << j;
      }
    }
  }
}

// A round beam: the closed form against the integral, the far field 2 N r0 / (gamma r) (here
// the strength over r), no kick on the axis, and the kick divided by 1 + dp.
TEST_F(BeamBeam, RoundKick) {
  const int e = one_element(1.5, 1.5);
  const auto k = kicks_at(points, e);
  EXPECT_EQ(track.kind(1), 41);
  for (size_t j = 0; j < points.size(); ++j) {
    double ex, ey;
    gaussian_field(1.5, 1.5, strength, points[j].first, points[j].second, ex, ey);
    EXPECT_NEAR(k[j].first, ex, 1e-12 * strength) << j;
    EXPECT_NEAR(k[j].second, ey, 1e-12 * strength) << j;
  }
  const double r = 30.0, c = 0.6, s = 0.8;
  const auto far = kicks_at({{r * c, r * s}, {0.0, 0.0}}, e, 0.002);
  EXPECT_NEAR(far[0].first, strength / r * c / 1.002, 1e-9 * strength / r);
  EXPECT_NEAR(far[0].second, strength / r * s / 1.002, 1e-9 * strength / r);
  EXPECT_EQ(far[1].first, 0.0);
  EXPECT_EQ(far[1].second, 0.0);
}

// The planes exchanged give the kicks exchanged; a separation of zero counts as positive.
TEST_F(BeamBeam, MirroredGeometryMirroredKick) {
  const std::vector<std::pair<double, double>> pts = {{0.7, -1.2}, {0.0, 2.0}, {-1.0, 0.0}};
  std::vector<std::pair<double, double>> swapped;
  for (auto [x, y] : pts) swapped.push_back({y, x});
  const auto a = kicks_at(pts, one_element(2.0, 1.0));
  reset_tracking();
  const auto b = kicks_at(swapped, one_element(1.0, 2.0));
  for (size_t j = 0; j < pts.size(); ++j) {
    EXPECT_NEAR(a[j].first, b[j].second, 1e-15) << j;
    EXPECT_NEAR(a[j].second, b[j].first, 1e-15) << j;
  }
}

// The opposite beam is separated from the particle by the element's separations and its own
// orbit; with the closed-orbit kick subtracted a particle on the orbit is not kicked, without it
// it is kicked by the field at the separation.
TEST_F(BeamBeam, ClosedOrbitKick) {
  for (int mode = 0; mode <= 1; ++mode) {
    SCOPED_TRACE(mode);
    reset_tracking();
    const int e = one_element(2.0, 1.0, 0.9, -0.6);
    beam.orbit_kick_mode = mode;
    beam.slot_orbit(1, 1) = 0.25;
    beam.slot_orbit(2, 1) = -0.1;
    const auto k = kicks_at({{0.25, -0.1}, {1.25, 0.4}}, e);
    double ex, ey, fx, fy;
    gaussian_field(2.0, 1.0, strength, 0.9, -0.6, ex, ey);
    gaussian_field(2.0, 1.0, strength, 1.9, -0.1, fx, fy);
    const double okx = mode == 1 ? ex : 0.0, oky = mode == 1 ? ey : 0.0;
    EXPECT_NEAR(beam.slot_orbit_kick(4, 1), okx, 1e-9 * strength);
    EXPECT_NEAR(beam.slot_orbit_kick(5, 1), oky, 1e-9 * strength);
    EXPECT_NEAR(k[0].first, ex - okx, 1e-9 * strength);
    EXPECT_NEAR(k[0].second, ey - oky, 1e-9 * strength);
    EXPECT_NEAR(k[1].first, fx - okx, 1e-9 * strength);
    EXPECT_NEAR(k[1].second, fy - oky, 1e-9 * strength);
  }
}

// A coupled beam: with the rotation on, the kick is the field of the Gaussian whose principal
// axes are turned by the slot's angle, computed here in the unturned frame by turning the point
// and the field.
TEST_F(BeamBeam, CoupledBeamIsTheTurnedGaussian) {
  const double angle = 0.35, c = std::cos(angle), d = std::sin(angle);
  const int e = one_element(2.2, 0.9);
  beam.coupled_rotation = 1;
  bb6d.strong_beam_table(1, 11) = c;
  bb6d.strong_beam_table(1, 12) = d;
  const auto k = kicks_at(points, e);
  for (size_t j = 0; j < points.size(); ++j) {
    const double x = points[j].first, y = points[j].second;
    double eu, ev;
    gaussian_field(2.2, 0.9, strength, c * x + d * y, -d * x + c * y, eu, ev);
    EXPECT_NEAR(k[j].first, c * eu - d * ev, 1e-8 * strength) << j;
    EXPECT_NEAR(k[j].second, d * eu + c * ev, 1e-8 * strength) << j;
  }
}

// A round head-on beam at the QF centre of a thin FODO ring, equal and then opposite charges:
// small-amplitude motion is that of the bare ring with the thin lens of the beam-beam gradient
// S / (2 s^2) in both planes, and the tune shift is the linear beam-beam parameter
// xi = S beta / (8 pi s^2) (that is N r0 beta / (4 pi gamma s^2)), to terms of order xi^2.
TEST_F(BeamBeam, RoundHeadOnBeamShiftsTheTunesByXi) {
  const double sig = 1.3, ld = 5.0, kq = 0.15;
  const FodoCell cell = fodo_cell(ld, kq);
  const double mu0 = 10.0 * cell.mu, pi = std::acos(-1.0);
  for (const double s : {0.05, -0.05}) {
    SCOPED_TRACE(s);
    reset_tracking();
    one_element(sig, sig);
    syn.beam_beam_factor = s;
    thin_fodo(10, ld, kq);
    copy_thin_strengths();
    // Amplitudes of 1 um against a size of 1.3 mm: the field's curvature moves cos(mu) by about
    // 1e-8, and 1 - exp(-r^2/2s^2) keeps 9 digits.
    put_particle(1, 1e-3, 0.0, 1e-3, 0.0);
    tracking_setup();
    ASSERT_EQ(track.kind(1), 41);
    std::vector<double> x, y;
    std::int32_t status = 0;
    tra1.turn_count = 1;
    for (int n = 0; n < 300; ++n) {
      x.push_back(main1.position(1, 1));
      y.push_back(main1.position(2, 1));
      thin4d(status);
      ASSERT_EQ(status, 0);
    }
    const double k = s / (2.0 * sig * sig);
    for (const auto& [u, beta] : {std::pair{x, cell.beta_max}, std::pair{y, cell.beta_min}}) {
      double num = 0.0, den = 0.0;
      for (std::size_t n = 1; n + 1 < u.size(); ++n) {
        num += (u[n + 1] + u[n - 1]) * u[n];
        den += 2.0 * u[n] * u[n];
      }
      const double c = num / den;
      // A thin lens k at a point of beta adds k beta sin(mu0) / 2 to cos(mu).
      EXPECT_NEAR(c, std::cos(mu0) + k * beta * std::sin(mu0) / 2.0, 5e-8);
      const double xi = s * beta / (8.0 * pi * sig * sig);
      const double dq = (std::acos(c) - (mu0 - 2.0 * pi)) / (2.0 * pi);
      EXPECT_NEAR(dq, -xi, 0.05 * std::fabs(xi));
    }
  }
}

TEST_F(BeamBeam, SlotShapes) {
  // Two positions of one round slot and one of a slot wider in y.
  const int a = add_element(20, 0.0, 0.0, 0.0), b = add_element(20, 0.0, 0.0, 0.0);
  append(elem(a));
  append(elem(b));
  append(elem(a));
  beam.beam_beam_on = 1;
  beam.element_strength_value(a) = beam.element_strength_value(b) = 1.0;
  syn.beam_beam_factor = 1.0;
  bb6d.slot_of_position(1) = bb6d.slot_of_position(3) = 1;
  bb6d.slot_of_position(2) = 2;
  beam.sigma(1, 1) = beam.sigma(2, 1) = 0.5;
  beam.sigma(1, 2) = 0.5;
  beam.sigma(2, 2) = 2.0;
  tracking_setup();
  EXPECT_EQ(track.kind(1), 41);
  EXPECT_EQ(track.kind(2), 43);
  EXPECT_EQ(track.kind(3), 41);
  EXPECT_EQ(beam.sigma_squared(1, 1), 0.25);
  EXPECT_EQ(beam.sigma_squared(2, 2), 4.0);
  EXPECT_EQ(beam.sigma_ratio(1, 2), 0.25);
  EXPECT_EQ(beam.sigma_ratio(2, 2), 4.0);
}

// Stops: a beam of no size (88), a position the beam-beam optics pass never numbered.
TEST_F(BeamBeam, SetUpStops) {
  struct Case {
    const char* what;
    int slot2;
    double sig;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"zero size", 2, 0.0, 88, "RESULTING SIGMA VALUES EQUAL TO ZERO"},
      {"no slot", 0, 1.0, 1, "WITHOUT A BEAM-BEAM SLOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_tracking();
    const int a = add_element(20, 0.0, 0.0, 0.0);
    append(elem(a));
    append(elem(a));
    beam.beam_beam_on = 1;
    bb6d.slot_of_position(1) = 1;
    bb6d.slot_of_position(2) = c.slot2;
    beam.sigma(1, 1) = beam.sigma(2, 1) = 1.0;
    beam.sigma(1, 2) = 1.0;
    beam.sigma(2, 2) = c.sig;
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      tracking_setup();
    } catch (const Stop& s) {
      status = s.status;
    }
    io::flush_all();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
}

// An opposite beam whose sizes differ by a relative r, from exactly round through round to
// rounding to clearly elliptic, each plane wider in turn: the kick is the round one (the mean
// squared size) while the squared sizes differ by at most round_beam_tolerance of their sum, and
// it stays within 1e-8 of the Gaussian's field, or within r where the round form is taken (its
// own error, half the relative difference of the squared sizes at most).
TEST_F(BeamBeam, NearlyRoundBeamKickFollowsTheGaussianFromRoundToElliptic) {
  const double s = 1.3;
  for (const double r : {0.0, 1e-14, 1e-12, 1e-10, 1e-9, 1e-8, 3e-8, 1e-6, 1e-5, 1e-4, 1e-3})
    for (const bool wide_x : {true, false}) {
      SCOPED_TRACE(std::to_string(r) + (wide_x ? " wider in x" : " wider in y"));
      const double sx = wide_x ? s * (1.0 + r) : s, sy = wide_x ? s : s * (1.0 + r);
      const bool round = round_beam(sx * sx, sy * sy);
      EXPECT_EQ(round, r < 1e-7);
      reset_tracking();
      const int e = one_element(sx, sy);
      const auto k = kicks_at(points, e);
      EXPECT_EQ(track.kind(1), round ? 41 : (wide_x ? 42 : 43));
      const double bound = round ? std::max(r, 1e-12) : 1e-8;
      for (size_t j = 0; j < points.size(); ++j) {
        double ex, ey;
        gaussian_field(sx, sy, strength, points[j].first, points[j].second, ex, ey);
        EXPECT_NEAR(k[j].first, ex, bound * std::fabs(ex) + 1e-13 * strength / s) << j;
        EXPECT_NEAR(k[j].second, ey, bound * std::fabs(ey) + 1e-13 * strength / s) << j;
      }
    }
}

}  // namespace
}  // namespace zk::test

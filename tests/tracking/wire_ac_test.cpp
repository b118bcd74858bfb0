// The wire against the field of a long straight wire, and the AC-dipole envelope turn by turn.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tracking/tracking_fixture.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

void one_particle(double x, double xp, double y, double yp, double dp) {
  slots.n = 1;
  slots.x[0] = x;
  slots.xp[0] = xp;
  slots.y[0] = y;
  slots.yp[0] = yp;
  slots.dp[0] = dp;
  slots.g[0] = 1.0 / (1.0 + dp);
  slots.p[0] = 26000.0 * (1.0 + dp);
}

// Far from its ends a wire much longer than the particle's path acts as an infinite line
// current, B = mu0 I / (2 pi rho) = 2e-7 I / rho: over the path length L the kick is
// -2e-7 I L / (B rho) (u, v)/rho^2, with B rho = p0/c of the reference momentum formed with the
// proton mass. The finite-length correction is of order (rho/lw)^2 (1e-8 here).
TEST_F(Tracking, LongWireKicksAsALineCurrent) {
  const int e = add_element(15, 0.0, 0.0, 0.0);
  const double current = 250.0, l = 1.0, lw = 100.0;  // A, m, m
  ell.inverse_radius(e) = current;
  ell.strength(e) = l;
  wireco.wire_parameter(e) = lw;
  pla.x_offset(e) = 0.008;  // wire at (8 mm, -6 mm): rho = 10 mm from the axis
  pla.y_offset(e) = -0.006;
  syn.reference_energy = 7000.0;
  syn.particle_mass = 0.51099895;  // the electron mass must not enter
  const double p0 = std::sqrt(7000.0 * 7000.0 - 938.271998 * 938.271998);
  const double brho = p0 * 1e6 / 299792458.0;
  for (double current_sign : {1.0, -1.0}) {
    ell.inverse_radius(e) = current_sign * current;
    one_particle(0.0, 0.0, 0.0, 0.0, 0.0);
    kick_wire(e);
    const double u = 0.0 - 0.008, v = 0.0 + 0.006, rho2 = u * u + v * v;
    const double k = 2e-7 * current_sign * current * l / brho;
    EXPECT_NEAR(slots.xp[0], -k * u / rho2 * 1000.0, 1e-7 * std::fabs(k * u / rho2 * 1000.0));
    EXPECT_NEAR(slots.yp[0], -k * v / rho2 * 1000.0, 1e-7 * std::fabs(k * v / rho2 * 1000.0));
    // A straight path through a field-free region in and out: the position is unchanged.
    EXPECT_NEAR(slots.x[0], 0.0, 1e-12);
    EXPECT_NEAR(slots.y[0], 0.0, 1e-12);
  }
  // Without current the wire only drifts the particle -L/2 + d + r - L/2 = 0.
  ell.inverse_radius(e) = 0.0;
  one_particle(1.0, 0.5, -2.0, 0.25, 1e-3);
  kick_wire(e);
  EXPECT_NEAR(slots.x[0], 1.0, 1e-12);
  EXPECT_NEAR(slots.y[0], -2.0, 1e-12);
  EXPECT_NEAR(slots.xp[0], 0.5, 1e-12);
  EXPECT_NEAR(slots.yp[0], 0.25, 1e-12);
}

// Start after turn 10, ramp up over 2, flat 3, ramp down over 2 turns: no kick in turns 1..10,
// half in 11, full in 12..15, half in 16, nothing from 17 on; zero ramp lengths never kick.
TEST_F(Tracking, AcDipoleEnvelopeByTurn) {
  const int e = add_element(16, 0.0, 0.0, 0.0);
  ell.inverse_radius(e) = 2e-4;  // amplitude parameter
  ell.strength(e) = 0.31;        // tune
  acdipco.phase(e) = 0.2;
  acdipco.start_turn(e) = 10;
  acdipco.ramp_up_turns(e) = 2;
  acdipco.flat_turns(e) = 3;
  acdipco.ramp_down_turns(e) = 2;
  set_kons();
  const double theta = 0.4;
  rand1.tilt_cos(1) = std::cos(theta);
  rand1.tilt_sin(1) = std::sin(theta);
  const double envelope[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.5, 1, 1, 1, 1, 0.5, 0, 0};
  const double aac = 299792458.0 * 2e-4 * 0.001;
  for (int kind : {51, 52}) {
    for (int n = 1; n <= 18; ++n) {
      one_particle(0.0, 0.0, 0.0, 0.0, 2e-3);
      kick_ac_dipole(1, e, n, kind);
      const double amp =
          aac * envelope[n] * std::sin(2.0 * kons.pi * 0.31 * (n - 10) + 0.2) / (26000.0 * (1.0 + 2e-3));
      // The horizontal dipole kicks along the tilted x axis, the vertical along the tilted y.
      const double ax = kind == 51 ? std::cos(theta) : -std::sin(theta);
      const double ay = kind == 51 ? std::sin(theta) : std::cos(theta);
      SCOPED_TRACE(testing::Message() << "kind " << kind << " turn " << n);
      EXPECT_NEAR(slots.xp[0], amp * ax, 1e-15);
      EXPECT_NEAR(slots.yp[0], amp * ay, 1e-15);
    }
  }
  acdipco.ramp_up_turns(e) = acdipco.flat_turns(e) = acdipco.ramp_down_turns(e) = 0;
  for (int n = 1; n <= 20; ++n) {
    one_particle(0.0, 0.0, 0.0, 0.0, 0.0);
    kick_ac_dipole(1, e, n, 51);
    EXPECT_EQ(slots.xp[0], 0.0);
  }
}

// The trombone map acts plane by plane; its coupling entries are not used, its momentum column
// enters with 1000 dp times DCX or DCY, and a trombone that no TROM line names does nothing.
TEST_F(Tracking, TromboneUsesTheUncoupledBlocksAndTheMomentumColumn) {
  const int e = add_element(22, 0.0, 0.0, 0.0);
  trom.element_trombone(e) = 2;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) trom.matrix(2, r, c) = 0.5;  // coupling entries must not act
  trom.matrix(2, 1, 1) = 0.8, trom.matrix(2, 1, 2) = 3.0, trom.matrix(2, 2, 1) = -0.12;
  trom.matrix(2, 2, 2) = 0.8, trom.matrix(2, 3, 3) = 0.6, trom.matrix(2, 3, 4) = 2.0;
  trom.matrix(2, 4, 3) = -0.32, trom.matrix(2, 4, 4) = 0.6;
  trom.matrix(2, 1, 6) = 1.5, trom.matrix(2, 2, 6) = 0.25;
  trom.matrix(2, 3, 6) = -0.5, trom.matrix(2, 4, 6) = 0.125;
  for (int k = 1; k <= 6; ++k) trom.offset(2, k) = 0.01 * k;
  struct Case {
    int dcx, dcy;
  };
  for (const Case c : {Case{1, 1}, Case{0, 1}, Case{1, 0}}) {
    syos.dcx = c.dcx;
    syos.dcy = c.dcy;
    const double dp = 1e-3, x = 1.0, xp = 0.2, y = -0.5, yp = 0.1;
    one_particle(x, xp, y, yp, dp);
    slots.e[0] = 1000.0 * dp;
    kick_trombone(e);
    EXPECT_DOUBLE_EQ(slots.x[0], 0.8 * x + 3.0 * xp + 1.5 * c.dcx * 1.0 + 0.01);
    EXPECT_DOUBLE_EQ(slots.xp[0], -0.12 * x + 0.8 * xp + 0.25 * c.dcx * 1.0 + 0.02);
    EXPECT_DOUBLE_EQ(slots.y[0], 0.6 * y + 2.0 * yp - 0.5 * c.dcy * 1.0 + 0.03);
    EXPECT_DOUBLE_EQ(slots.yp[0], -0.32 * y + 0.6 * yp + 0.125 * c.dcy * 1.0 + 0.04);
  }
  trom.element_trombone(e) = 0;
  one_particle(1.0, 0.2, -0.5, 0.1, 0.0);
  kick_trombone(e);
  EXPECT_EQ(slots.x[0], 1.0);
  EXPECT_EQ(slots.yp[0], 0.1);
}

}  // namespace
}  // namespace zk::test

// The wire kick of the map: without current the frame changes undo each other, the kick of a
// current comes from a curl-free field pointing along the line to the conductor, and the map
// and the tracking kick both equal the Biot-Savart field of the finite wire integrated along the
// particle's path.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "state/blocks.h"
#include "tpsa/tpsa.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk {
namespace {

double coefficient(int h, int v) {
  DaExp j;
  j.fill(0);
  if (v > 0) j(v) = 1;
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

class Wire : public ::testing::Test {
 protected:
  void SetUp() override {
    lieinit(2, 4, 2, 0, 0, 0);
    daall(dascr.handles.data(), nda_scratch, "$$IS", 2, 4);
    daall(daele.xx.data(), 2, "XX", 2, 4);
    daall(daele.yy.data(), 2, "YY", 2, 4);
    daall(daele.dpda, "DPDA", 2, 4);
    syn.reference_energy = 7000.0;
    syn.cavity_element = 9;
    ell.typ(9) = 15;
  }
  void TearDown() override {
    daele = Daele{};
    dascr.handles.fill(0);
  }
  // Particle at (x, y) mm with slopes (x', y') mrad plus the four variables, dp = 0.
  void start(double x, double xp, double y, double yp) {
    davar(daele.xx(1), x, 1);
    davar(daele.yy(1), xp, 2);
    davar(daele.xx(2), y, 3);
    davar(daele.yy(2), yp, 4);
    dacon(daele.dpda, 0.0);
  }
  void wire(double current, double region, double half, double sx, double sy, double a, double b) {
    ell.inverse_radius(9) = current;
    ell.strength(9) = region;
    wireco.wire_parameter(9) = half;
    pla.x_offset(9) = sx;
    pla.y_offset(9) = sy;
    pla.x_rms(9) = a;
    pla.y_rms(9) = b;
  }
};

TEST_F(Wire, WithoutCurrentTheFrameChangesUndoEachOther) {
  // Tilted by 2 and -1 mrad over a 2 m region: positions and slopes come back (1e-9 mm, mrad).
  wire(0.0, 2.0, 0.5, 0.01, -0.005, 0.002, -0.001);
  start(1.0, 0.2, -0.5, 0.1);
  wireda();
  EXPECT_NEAR(coefficient(daele.xx(1), 0), 1.0, 1e-9);
  EXPECT_NEAR(coefficient(daele.yy(1), 0), 0.2, 1e-9);
  EXPECT_NEAR(coefficient(daele.xx(2), 0), -0.5, 1e-9);
  EXPECT_NEAR(coefficient(daele.yy(2), 0), 0.1, 1e-9);
  EXPECT_NEAR(coefficient(daele.xx(1), 1), 1.0, 1e-9);
  EXPECT_NEAR(coefficient(daele.yy(2), 4), 1.0, 1e-9);
}

TEST_F(Wire, KickOfACurrentIsCurlFreeAndPointsAtTheConductor) {
  // Untilted wire at (10, 5) mm: on a particle at rest on the axis the kick is parallel to
  // the line to the conductor and toward it (parallel currents attract), and the field derivatives
  // dx'/dy and dy'/dx agree (no curl), to 1e-12 relative.
  wire(100.0, 2.0, 1.0, 0.010, 0.005, 0.0, 0.0);
  start(0.0, 0.0, 0.0, 0.0);
  wireda();
  const double kx = coefficient(daele.yy(1), 0), ky = coefficient(daele.yy(2), 0);
  ASSERT_NE(kx, 0.0);
  EXPECT_NEAR(kx / ky, 10.0 / 5.0, 1e-9);
  EXPECT_GT(kx, 0.0);
  const double dxdy = coefficient(daele.yy(1), 3), dydx = coefficient(daele.yy(2), 1);
  EXPECT_NEAR(dxdy, dydx, 1e-12 * std::fabs(dxdy) + 1e-18);
  // The pull grows toward the wire: a particle at x > 0 is closer and pulled harder.
  EXPECT_GT(coefficient(daele.yy(1), 1), 0.0);
}

// Kick (x', y') in rad of a wire from z' = -lw to lw at (sx, sy) on a particle moving along
// the axis from z = -d to d, from Biot-Savart without the closed form: dB = mu0 I / (4 pi)
// dl x R / R^3 summed over the wire and along the path by composite 8-point Gauss-Legendre
// panels of a fifth of the distance; the Lorentz force of the field on the path, divided by the
// rigidity brho (T m), gives the kick.
std::pair<double, double> biot_savart_kick(double current, double lw, double d, double sx, double sy,
                                           double brho) {
  static const double node[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                 0.9602898564975363};
  static const double weight[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                   0.1012285362903763};
  const double rho2 = sx * sx + sy * sy;
  auto integral = [&](double a, double b, auto&& f) {
    const int panels = int(std::ceil((b - a) / (0.2 * std::sqrt(rho2))));
    const double h = (b - a) / panels;
    double s = 0.0;
    for (int k = 0; k < panels; ++k) {
      const double c = a + (k + 0.5) * h;
      for (int i = 0; i < 4; ++i) s += weight[i] * (f(c - 0.5 * h * node[i]) + f(c + 0.5 * h * node[i]));
    }
    return 0.5 * h * s;
  };
  // With R = (-sx, -sy, z - z'), (z-hat x R) = (sy, -sx, 0): Bx ~ sy / R^3, By ~ -sx / R^3.
  const double g = integral(-d, d, [&](double z) {
    return integral(-lw, lw, [&](double zw) { return 1.0 / std::pow(rho2 + (z - zw) * (z - zw), 1.5); });
  });
  const double mu0_4pi = 1e-7;
  // F = q v z-hat x B: dx'/dz = -By / brho, dy'/dz = Bx / brho.
  return {mu0_4pi * current * sx * g / brho, mu0_4pi * current * sy * g / brho};
}

// An untilted wire of half-length 0.3 m in a 1 m region, 20 mm and 15 mm off the axis, on a
// particle at rest on the axis: the map kick, the tracking kick and the integral agree to
// 1e-10 relative (quadrature of the integral), for a positive and a negative current.
TEST_F(Wire, MapAndTrackingKicksAreTheBiotSavartIntegral) {
  const double region = 1.0, half = 0.3, sx = 0.020, sy = -0.015;
  const double brho = std::sqrt(7000.0 * 7000.0 - 938.271998 * 938.271998) * 1e6 / 299792458.0;
  for (double current : {350.0, -120.0}) {
    SCOPED_TRACE(current);
    const auto [kx, ky] = biot_savart_kick(current, half, region / 2, sx, sy, brho);
    wire(current, region, half, sx, sy, 0.0, 0.0);
    start(0.0, 0.0, 0.0, 0.0);
    wireda();
    EXPECT_NEAR(coefficient(daele.yy(1), 0), 1000.0 * kx, 1e-10 * std::fabs(1000.0 * kx));
    EXPECT_NEAR(coefficient(daele.yy(2), 0), 1000.0 * ky, 1e-10 * std::fabs(1000.0 * ky));
    slots.n = 1;
    slots.x[0] = slots.xp[0] = slots.y[0] = slots.yp[0] = slots.dp[0] = 0.0;
    kick_wire(9);
    EXPECT_NEAR(slots.xp[0], 1000.0 * kx, 1e-10 * std::fabs(1000.0 * kx));
    EXPECT_NEAR(slots.yp[0], 1000.0 * ky, 1e-10 * std::fabs(1000.0 * ky));
    EXPECT_NEAR(slots.xp[0], coefficient(daele.yy(1), 0), 1e-12 * std::fabs(slots.xp[0]));
    EXPECT_NEAR(slots.yp[0], coefficient(daele.yy(2), 0), 1e-12 * std::fabs(slots.yp[0]));
  }
}

}  // namespace
}  // namespace zk

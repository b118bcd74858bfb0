// The wire kick of the map: without current the frame changes undo each other, and the kick
// of a current comes from a curl-free field pointing along the line to the conductor.
#include <gtest/gtest.h>

#include <cmath>

#include "control/blocks.h"
#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/normalform.h"
#include "tpsa/tpsa.h"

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

}  // namespace
}  // namespace zk

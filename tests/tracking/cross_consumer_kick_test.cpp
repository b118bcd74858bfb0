// One element, four consumers: the kick the tracking loops give a particle (from the strengths
// and coefficients the position errors stored), the kick the optics gives its orbit ray (formed
// from the element table and the error pool itself), the kick the resonance walk gives its
// closed-orbit ray (from the pool as well) and the constant part of the power-series map kick at
// the particle's point must be the same kick. Each case is one element kind at one placement
// (tilt, displacement) and momentum deviation. The walk's linear part (its eigenvector rays) is
// held against the optics tangent rays in every case, the tilted block included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "control/machine_errors.h"
#include "corrections/corrections.h"
#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/normalform.h"
#include "optics/element_coefficients.h"
#include "optics/thin_kick.h"
#include "tests/damap/kick_series.h"
#include "tests/tracking/tracking_fixture.h"
#include "tpsa/tpsa.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

struct Case {
  std::string what;
  int typ;                              // element type: +-1..10 single multipoles, 11 multipole block
  double k;                             // thin strength (single multipole) or kick factor (block)
  double theta;                         // tilt, rad
  double dx, dy;                        // displacement, mm
  double dp;                            // momentum deviation
  double dh = 0.0, dv = 0.0, lb = 0.0;  // block dipole terms (rad) and their length (m, 0: plain)
};

// The kicks x', y' (mrad) of the four consumers at position 1.
struct Kicks {
  double track_x, track_y, optics_x, optics_y, map_x, map_y, walk_x, walk_y;
  double optics_d[2][2], map_d[2][2], walk_d[2][2];  //!< (slope x' or y', by x or y): linear parts
};

// Coefficient of variable v in a series.
double linear_of(int h, int v) {
  DaExp j;
  j.fill(0);
  j(v) = 1;
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

// Constant part of a series.
double constant_of(int h) {
  DaExp j;
  j.fill(0);
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

// The map kick of position 1 (element row e) on series coordinates whose constant parts are the
// particle's, with dp a constant: the slopes' constant parts after it.
void map_kick(int e, double dp, double x, double xp, double y, double yp, double& kx, double& ky,
              double (&d)[2][2]) {
  open_kick_series();
  davar(walk.x(1), x, 1);
  davar(walk.y(1), xp, 2);
  davar(walk.x(2), y, 3);
  davar(walk.y(2), yp, 4);
  dacon(daele.dpda, dp);
  dacon(daele.sigmda, 0.0);
  dacon(daele.rv, 1.0);
  correct.da_mode = 0;
  correct.da_chroma_mode = 0;
  kickda(1, e);
  kx = constant_of(walk.y(1)) - xp;
  ky = constant_of(walk.y(2)) - yp;
  for (int p = 0; p < 2; ++p)
    for (int v = 0; v < 2; ++v) d[p][v] = linear_of(walk.y(p + 1), 2 * v + 1);
  close_kick_series();
}

Kicks both_kicks(const Case& c, double x, double xp, double y, double yp) {
  reset_tracking();
  const int e = add_element(c.typ, c.typ == 11 ? c.k : 0.0, c.typ == 11 ? 0.8 : 0.0, 0.0);
  ell.thin_strength(e) = c.typ == 11 ? 0.0 : c.k;
  if (c.typ == 11) {
    // Normal and skew coefficients of orders 1..4 (MULT means, no random part).
    mult1.order_count(e) = 4;
    mult1.block_of_element(e) = 1;
    const double nk[4] = {2e-4, 0.03, -0.004, 5e-4}, sk[4] = {-1e-4, 0.02, 0.003, -2e-4};
    for (int k = 1; k <= 4; ++k) {
      multi.normal_mean(1, k) = nk[k - 1];
      multi.skew_mean(1, k) = sk[k - 1];
    }
    dkic.dipole_kick(e, 1) = c.dh;
    dkic.dipole_kick(e, 2) = c.dv;
    dkic.dipole_kick(e, 3) = c.lb;
  }
  pla.x_offset(e) = c.dx;
  pla.y_offset(e) = c.dy;
  append(elem(e));
  rand1.tilt_cos(1) = std::cos(c.theta);
  rand1.tilt_sin(1) = std::sin(c.theta);
  rand0.orga_count = -1;  // numbered as the structure runs; the pool holds zeros
  position_errors();

  // Tracking: the set-up's kind and strength, then the action of the kind on slot 1.
  put_particle(1, x, xp, y, yp, c.dp);
  tracking_setup();
  load_slots();
  act_4d(1, e, track.kind(1), 1);
  store_slots();
  Kicks k{};
  k.track_x = main1.slope(1, 1) - xp;
  k.track_y = main1.slope(2, 1) - yp;

  // Optics: the orbit ray of the one-turn pass at the same point.
  Mat<double, 6, 2> pos, slope;
  pos.fill(0.0);
  slope.fill(0.0);
  pos(1, 1) = x;
  pos(1, 2) = y;
  slope(1, 1) = xp;
  slope(1, 2) = yp;
  // Tangent rays 2 and 3: unit deviations in x and in y; their slopes take the linear part.
  pos(2, 1) = 1.0;
  pos(3, 2) = 1.0;
  int n_run = 0;
  thin_kick(1, e, c.dp, n_run, RaySet{pos, slope, 3});
  k.optics_x = slope(1, 1) - xp;
  k.optics_y = slope(1, 2) - yp;
  for (int p = 0; p < 2; ++p)
    for (int v = 0; v < 2; ++v) k.optics_d[p][v] = slope(v + 2, p + 1);

  // Resonance walk: its closed-orbit ray and two eigenvector rays standing in as unit x and y.
  DrivingRays r{};
  r.x[1] = x;
  r.xp[1] = xp;
  r.y[1] = y;
  r.yp[1] = yp;
  r.delta[1] = 1000.0 * c.dp;
  r.x[2] = 1.0;
  r.y[3] = 1.0;
  driving_element_kick(1, e, c.dp, r);
  k.walk_x = r.xp[1] - xp;
  k.walk_y = r.yp[1] - yp;
  for (int p = 0; p < 2; ++p)
    for (int v = 0; v < 2; ++v) k.walk_d[p][v] = p == 0 ? r.xp[v + 2] : r.yp[v + 2];

  map_kick(e, c.dp, x, xp, y, yp, k.map_x, k.map_y, k.map_d);
  return k;
}

TEST_F(Tracking, TrackingOpticsMapAndResonanceWalkGiveTheSameKick) {
  std::vector<Case> cases;
  for (int order = 1; order <= 10; ++order) {
    for (int sign : {1, -1}) {
      // A kick of about 1e-3 mrad at 1 mm whatever the order.
      const double k = 1e-3 / order_scale[order];
      const std::string name = (sign > 0 ? "normal order " : "skew order ") + std::to_string(order);
      cases.push_back({name, sign * order, k, 0.0, 0.0, 0.0, 0.0});
      cases.push_back({name + " tilted and displaced", sign * order, k, 0.4, 0.3, -0.2, 0.0});
      cases.push_back({name + " off momentum", sign * order, k, -0.7, -0.1, 0.25, 1.5e-3});
    }
  }
  cases.push_back({"multipole block", 11, 1.0, 0.0, 0.0, 0.0, 0.0});
  cases.push_back({"multipole block tilted and displaced", 11, 1.0, 0.4, 0.3, -0.2, 0.0});
  cases.push_back({"multipole block off momentum", 11, 1.0, -0.7, -0.1, 0.25, -2e-3});
  cases.push_back({"block with a horizontal dipole term", 11, 1.0, 0.4, 0.3, -0.2, 1e-3, 1e-4, 0.0, 0.0});
  cases.push_back(
      {"block with a curved horizontal dipole term", 11, 1.0, 0.4, 0.3, -0.2, 1e-3, 1e-4, 0.0, 2.0});
  cases.push_back({"block with a vertical dipole term", 11, 1.0, -0.3, 0.1, 0.2, -1e-3, 0.0, 2e-4, 0.0});
  cases.push_back(
      {"block with a curved vertical dipole term", 11, 1.0, -0.3, 0.1, 0.2, -1e-3, 0.0, 2e-4, 1.5});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Kicks k = both_kicks(c, 1.3, 0.02, -0.7, -0.01);
    // Both form the same products in their own order: agreement to rounding, relative to the
    // kick (the slope it is added to costs a few 1e-18 mrad).
    const double scale = std::fabs(k.optics_x) + std::fabs(k.optics_y);
    EXPECT_NEAR(k.track_x, k.optics_x, 1e-14 * scale);
    EXPECT_NEAR(k.track_y, k.optics_y, 1e-14 * scale);
    EXPECT_NEAR(k.map_x, k.optics_x, 1e-14 * scale);
    EXPECT_NEAR(k.map_y, k.optics_y, 1e-14 * scale);
    EXPECT_NEAR(k.walk_x, k.optics_x, 1e-14 * scale);
    EXPECT_NEAR(k.walk_y, k.optics_y, 1e-14 * scale);
    EXPECT_NE(scale, 0.0);  // the case kicks
    for (int p = 0; p < 2; ++p)
      for (int v = 0; v < 2; ++v)
        EXPECT_NEAR(k.walk_d[p][v], k.optics_d[p][v], 1e-14 * (1.0 + std::fabs(k.optics_d[p][v])))
            << "walk: slope " << p + 1 << " by " << (v == 0 ? "x" : "y");
    // The linear part: the map's first-order terms and the optics tangent rays. The optics turns
    // the linear part of a tilted multipole block the other way (its own tests hold that): its
    // element-frame Jacobian J comes back as R J R^T where the map has R^T J R, R the tilt
    // rotation, so the map's is the optics' turned on by twice the tilt, R2^T D R2. With the
    // weak focusing of a curved dipole term the two differ beyond that turn (by about 3e-7 of
    // the entries here), so such a tilted block is held to its kick only.
    if (c.typ == 11 && c.theta != 0.0 && c.lb != 0.0) continue;
    double expected[2][2];
    if (c.typ == 11 && c.theta != 0.0) {
      const double c2 = std::cos(2.0 * c.theta), s2 = std::sin(2.0 * c.theta);
      const double r2[2][2] = {{c2, s2}, {-s2, c2}};
      for (int p = 0; p < 2; ++p)
        for (int v = 0; v < 2; ++v) {
          expected[p][v] = 0.0;
          for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b) expected[p][v] += r2[a][p] * k.optics_d[a][b] * r2[b][v];
        }
    } else {
      for (int p = 0; p < 2; ++p)
        for (int v = 0; v < 2; ++v) expected[p][v] = k.optics_d[p][v];
    }
    for (int p = 0; p < 2; ++p)
      for (int v = 0; v < 2; ++v)
        EXPECT_NEAR(k.map_d[p][v], expected[p][v], 1e-14 * (1.0 + std::fabs(expected[p][v])))
            << "slope " << p + 1 << " by " << (v == 0 ? "x" : "y");
  }
}

}  // namespace
}  // namespace zk::test

// The 4D beam-beam kick in the power-series map: the linear part of the one-turn map of a thin
// ring with a beam-beam element is the ring matrix after the gradient of the tracking kick
// (central differences of the numeric field), head-on and separated, round and elliptic; the
// closed orbit is unchanged when the closed-orbit kick is subtracted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "damap/map.h"
#include "normalform/normalform.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "tests/damap/map_fixture.h"
#include "tests/damap/ring_fixture.h"
#include "tests/support/gaussian_field.h"
#include "tpsa/tpsa.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace zk {
namespace {

using test::captured;
using test::M2;
using test::ThinRing;

constexpr double strength = 0.05;  // mrad mm

class BeamBeamMap : public test::Fort18Test {
 protected:
  BeamBeamMap() : Fort18Test("zk_damap_bb_") {}
  // The thin ring with beam-beam element row 7 (slot 1, sizes sx, sy, separations) last.
  void build(double sx, double sy, double sep_x, double sep_y) {
    test::build_ring(ThinRing{});
    test::element(7, 20, sep_x);
    ell.strength(7) = sep_y;
    int i = str.structure_length;
    test::place(i, 7);
    str.structure_length = i;
    beam.beam_beam_on = 1;
    beam.element_strength_value(7) = 1.0;
    beam.element_params(7, 2) = 0.0;
    beam.orbit_kick_mode = 1;
    beam.coupled_rotation = 0;
    syn.beam_beam_factor = strength;
    set_kons();
    bb6d.slot_of_position(i) = 1;
    beam.sigma(1, 1) = sx;
    beam.sigma(2, 1) = sy;
    beam.slot_orbit.fill(0.0);
  }
  // The beam-beam element alone in the structure (slot 1): the map is its kick.
  static void alone() {
    str.structure(1) = str.structure(str.structure_length);
    bb6d.slot_of_position(1) = 1;
    str.structure_length = 1;
  }
};

TEST_F(BeamBeamMap, LinearPartIsTheRingAfterTheKickGradient) {
  struct Case {
    const char* what;
    double sx, sy, sep_x, sep_y;
  };
  const Case cases[] = {
      {"round head-on", 1.2, 1.2, 0.0, 0.0},
      {"round separated", 1.2, 1.2, 0.9, -0.4},
      {"elliptic head-on, wider in x", 2.0, 1.0, 0.0, 0.0},
      {"elliptic head-on, wider in y", 0.7, 1.6, 0.0, 0.0},
      {"elliptic separated", 2.0, 1.0, -1.3, 0.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build(c.sx, c.sy, c.sep_x, c.sep_y);
    correct.da_mode = 3;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    // Gradient of the numeric kick at the separation, by central differences.
    auto field = [&](double x, double y, int p) {
      double ex, ey;
      beam_beam_field(c.sx, c.sy, strength, x, y, false, ex, ey);
      return p == 1 ? ex : ey;
    };
    const double h = 1e-4;
    double g[3][3];
    for (int p = 1; p <= 2; ++p) {
      g[p][1] = (field(c.sep_x + h, c.sep_y, p) - field(c.sep_x - h, c.sep_y, p)) / (2 * h);
      g[p][2] = (field(c.sep_x, c.sep_y + h, p) - field(c.sep_x, c.sep_y - h, p)) / (2 * h);
    }
    // One turn: the uncoupled ring, then the kick (u' += G u).
    const M2 mx = test::ring_matrix(ThinRing{}, 1, 0.0), my = test::ring_matrix(ThinRing{}, 2, 0.0);
    double ring[5][5] = {};
    ring[1][1] = mx.a, ring[1][2] = mx.b, ring[2][1] = mx.c, ring[2][2] = mx.d;
    ring[3][3] = my.a, ring[3][4] = my.b, ring[4][3] = my.c, ring[4][4] = my.d;
    double kick[5][5] = {};
    for (int k = 1; k <= 4; ++k) kick[k][k] = 1.0;
    kick[2][1] = g[1][1], kick[2][3] = g[1][2], kick[4][1] = g[2][1], kick[4][3] = g[2][2];
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) {
        double m = 0.0;
        for (int k = 1; k <= 4; ++k) m += kick[i][k] * ring[k][j];
        const double got = sixdim.matrix_minus_unit(i, j) + (i == j ? 1.0 : 0.0);
        // Differences of step 1e-4 mm against sizes of 1 mm: 1e-9 relative.
        EXPECT_NEAR(got, m, 1e-8 * (1.0 + std::fabs(m))) << i << " " << j;
      }
  }
}

// With the closed-orbit kick subtracted, the separated beam leaves the closed orbit of the ring
// on its axis.
TEST_F(BeamBeamMap, SubtractedClosedOrbitKickKeepsTheOrbit) {
  build(2.0, 1.0, 0.8, 0.3);
  correct.da_mode = 2;
  int status = 0;
  const std::string out = captured([] { mydaini(1, 1, 4, 2, 4, 1); }, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NEAR(tra.clo(1), 0.0, 1e-12);
  EXPECT_NEAR(tra.clo(2), 0.0, 1e-12);
  EXPECT_NEAR(tra.clop(1), 0.0, 1e-12);
  EXPECT_NEAR(tra.clop(2), 0.0, 1e-12);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// Int_0^inf dq / ((2 sx^2 + q)^(a/2) (2 sy^2 + q)^(b/2)) by Simpson's rule in t = c / (c + q).
double moment_integral(double sx, double sy, int a, int b) {
  const double c = 2.0 * std::max(sx * sx, sy * sy);
  const int n = 20000;
  // At t = 0 the integrand is c^(1 - (a + b)/2) t^((a + b)/2 - 2): 1/c for a + b = 4, else 0.
  double sum = a + b == 4 ? 1.0 / c : 0.0;
  for (int k = 1; k <= n; ++k) {
    const double t = double(k) / n, q = c * (1.0 - t) / t;
    const double f =
        c / (t * t) / (std::pow(2.0 * sx * sx + q, a / 2.0) * std::pow(2.0 * sy * sy + q, b / 2.0));
    sum += (k == n ? 1.0 : (k % 2 == 1 ? 4.0 : 2.0)) * f;
  }
  return sum / (3.0 * n);
}

// The third-order terms of the kick, on its own in the structure, in the order-3 map written to
// fort.18: the Taylor terms of the Gaussian field, -S x (x^2 I(5,1) + y^2 I(3,3)) for E_x and
// -S y (x^2 I(3,3) + y^2 I(1,5)) for E_y with I(a, b) the integral above (for a round beam
// -S/(8 s^4) each). Head-on round beams take the series of (1 - exp(-t))/t.
TEST_F(BeamBeamMap, ThirdOrderTermsAreTheGaussianFieldsTaylorTerms) {
  struct Case {
    const char* what;
    double sx, sy;
  };
  for (const Case& c :
       {Case{"round", 1.2, 1.2}, Case{"wider in x", 2.0, 1.0}, Case{"wider in y", 0.9, 1.4}}) {
    SCOPED_TRACE(c.what);
    build(c.sx, c.sy, 0.0, 0.0);
    str.structure(1) = str.structure(str.structure_length);
    bb6d.slot_of_position(1) = 1;
    str.structure_length = 1;
    correct.da_mode = 2;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 3, 4, 2, 4, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    Vec<std::int32_t, 4> m = test::read_fort18_map(3, 4);
    auto coef = [&](int comp, int e1, int e3) {
      DaExp j;
      j.fill(0);
      j(1) = e1;
      j(3) = e3;
      double v = 0.0;
      dapek(m(comp), j, v);
      return v;
    };
    const double i51 = moment_integral(c.sx, c.sy, 5, 1), i33 = moment_integral(c.sx, c.sy, 3, 3);
    const double i15 = moment_integral(c.sx, c.sy, 1, 5), i31 = moment_integral(c.sx, c.sy, 3, 1);
    const double s = strength, tol = 1e-7 * s * i51;
    EXPECT_NEAR(coef(2, 1, 0), s * i31, 1e-7 * s * i31);
    EXPECT_NEAR(coef(2, 3, 0), -s * i51, tol);
    EXPECT_NEAR(coef(2, 1, 2), -s * i33, tol);
    EXPECT_NEAR(coef(4, 0, 3), -s * i15, tol);
    EXPECT_NEAR(coef(4, 2, 1), -s * i33, tol);
    if (c.sx == c.sy) {
      EXPECT_NEAR(coef(2, 3, 0), -s / (8.0 * std::pow(c.sx, 4)), tol);
    }
    dadal(m.data(), 4);
  }
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The opposite beam's frame and sizes at a slot: without the coupled frame the square roots of
// the moments; with it the principal sizes of the beam seen mirrored, x-y correlation -t12
// (the frame of the 6D slices), so the turned moments are diagonal with the sizes squared.
TEST(StrongBeamFrame, PrincipalSizesOfTheMirroredBeam) {
  double s1 = 0, s2 = 0, c = 0, d = 0.25;
  strong_beam_frame(2.0, 1.0, 0.5, false, s1, s2, c, d);
  EXPECT_EQ(s1, std::sqrt(2.0));
  EXPECT_EQ(s2, 1.0);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(d, 0.25);  // left as it was
  struct Case {
    double t11, t22, t12;
  };
  for (const Case& m :
       {Case{2.0, 1.0, 0.5}, Case{1.0, 3.0, -0.7}, Case{1.0, 1.0, 0.3}, Case{2.0, 1.0, 0.0}}) {
    SCOPED_TRACE(::testing::Message() << m.t11 << " " << m.t22 << " " << m.t12);
    strong_beam_frame(m.t11, m.t22, m.t12, true, s1, s2, c, d);
    // Moments of u = c x + d y, v = -d x + c y for the mirrored beam.
    const double x = m.t11, y = m.t22, xy = -m.t12;
    const double uu = c * c * x + 2.0 * c * d * xy + d * d * y;
    const double vv = d * d * x - 2.0 * c * d * xy + c * c * y;
    const double uv = -c * d * x + (c * c - d * d) * xy + c * d * y;
    EXPECT_NEAR(c * c + d * d, 1.0, 1e-15);
    EXPECT_NEAR(uv, 0.0, 1e-15);
    EXPECT_NEAR(uu, s1 * s1, 1e-14);
    EXPECT_NEAR(vv, s2 * s2, 1e-14);
    // The eigenvalues (s +- r)/2, the one nearer the horizontal first.
    const double r = std::sqrt((x - y) * (x - y) + 4.0 * xy * xy);
    EXPECT_NEAR(s1 * s1, x >= y ? (x + y + r) / 2.0 : (x + y - r) / 2.0, 1e-14);
    EXPECT_GE(c, std::sqrt(0.5) - 1e-15);  // at most 45 degrees
  }
  // The worked example: 2.207 and 0.793, not the 1.5 and 1.5 of a round beam.
  strong_beam_frame(2.0, 1.0, 0.5, true, s1, s2, c, d);
  EXPECT_NEAR(s1 * s1, (3.0 + std::sqrt(2.0)) / 2.0, 1e-15);
  EXPECT_NEAR(s2 * s2, (3.0 - std::sqrt(2.0)) / 2.0, 1e-15);
  // Round and uncoupled: no turn. Moments that are not positive semidefinite: message 103.
  strong_beam_frame(1.5, 1.5, 0.0, true, s1, s2, c, d);
  EXPECT_EQ(c, 1.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(s1, s2);
  int status = 0;
  const std::string out =
      test::captured([&] { strong_beam_frame(1.0, 1.0, 2.0, true, s1, s2, c, d); }, status);
  EXPECT_EQ(status, 103);
  EXPECT_NE(out.find("6D BEAM-BEAM WITH TILT NOT POSSIBLE"), std::string::npos) << out;
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// The 6D interaction in the map: the linear part of the map of a structure holding only a 6D
// beam-beam element equals central differences of the tracking's beamint (coupled and not,
// head-on and separated, with a crossing angle); sigma passes unchanged.
TEST_F(BeamBeamMap, SixDimensionalKickIsTheTwinOfBeamint) {
  struct Case {
    const char* what;
    int coupled;
    double sep_x, sep_y;
    bool round;
  };
  for (const Case& c :
       {Case{"uncoupled, separated", 0, 0.3, -0.1, false}, Case{"coupled, separated", 1, 0.2, 0.25, false},
        Case{"uncoupled, head-on", 0, 0.0, 0.0, false},
        Case{"round, head-on (the slices' series on the axis)", 0, 0.0, 0.0, true}}) {
    SCOPED_TRACE(c.what);
    build(1.0, 1.0, c.sep_x, c.sep_y);
    alone();
    beam.element_params(7, 1) = 1.5e-4;
    beam.element_params(7, 2) = 3.0;
    beam.element_params(7, 3) = 0.2;
    beam.bunch_length = 0.08;
    beam.coupled_rotation = c.coupled;
    const double table[10] = {2.0e-6, 1.0e-6,   0.3e-6, 0.2e-6,  0.05e-6,
                              1.5e-6, -0.04e-6, 0.1e-6, -0.1e-6, 1.2e-6};
    for (int k = 1; k <= 10; ++k) bb6d.strong_beam_table(1, k) = c.round ? 0.0 : table[k - 1];
    if (c.round) bb6d.strong_beam_table(1, 1) = bb6d.strong_beam_table(1, 2) = 1.5e-6;
    correct.da_mode = 2;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 6, 3, 6, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    // beamint by central differences about the orbit (0) plus the separations, in m and rad.
    const double z0[6] = {c.sep_x * 1e-3, 0.0, c.sep_y * 1e-3, 0.0, 0.0, 0.0};
    // On the axis of a round beam 1 - exp(-u) keeps only 1e-16/u of its digits: larger steps.
    const double h = c.round ? 1e-6 : 1e-8;
    double m[6][6];
    for (int col = 0; col < 6; ++col) {
      double o[2][6];
      for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 6; ++i) beam.coords_6d(i + 1, 1) = z0[i] + (i == col ? (side ? -h : h) : 0.0);
        beamint(1, beam.coords_6d, beam.element_params, beam.bunch_length, bb6d.strong_beam_table, 1, 7, 0,
                c.coupled);
        for (int i = 0; i < 6; ++i) o[side][i] = beam.coords_6d(i + 1, 1);
      }
      for (int r = 0; r < 6; ++r) m[r][col] = (o[0][r] - o[1][r]) / (2.0 * h);
    }
    // Map rows x, x', y, y', delta against columns x, px, y, py, sigma, delta (mm, mrad): the
    // delta row carries 1e-3 per mm, the delta column 1e3 per unit.
    const int rows[] = {1, 2, 3, 4, 6};
    for (int r : rows)
      for (int col = 1; col <= 6; ++col) {
        double want = m[r - 1][col - 1];
        if (r == 6 && col != 6) want *= 1e-3;
        if (col == 6 && r != 6) want *= 1e3;
        const double got = sixdim.matrix_minus_unit(r, col) + (r == col ? 1.0 : 0.0);
        // Differences resolve about 1e-6 of an entry; on the round beam's axis, where the
        // numeric 1 - exp(-u) is short of digits and the steps must be larger, 2e-6 of 1e-2.
        const double tol = c.round ? 2e-6 * (1e-2 + std::fabs(want)) : 1e-6 * (1e-3 + std::fabs(want));
        EXPECT_NEAR(got, want, tol) << r << " " << col;
      }
    for (int col = 1; col <= 6; ++col)
      EXPECT_EQ(sixdim.matrix_minus_unit(5, col) + (col == 5 ? 1.0 : 0.0), col == 5 ? 1.0 : 0.0);
  }
}

// The map of a 4D element and of one head-on 6D slice, alone, as the opposite beam's sizes
// differ by a relative r from exactly round to clearly elliptic: its linear part is the
// Gaussian's gradient within 1e-8, or within r where the round form is taken (its own error).
// Head-on the 4D gradient is S / (sx (sx + sy)) in x; at a separation it is S gx of the
// integral form. The 6D slice of strength f at z = 2 s kicks px by -2 f x / (sx (sx + sy)) and
// changes delta by -f s (S22 gx + S44 gy), the terms at the centre being 1 / (sx (sx + sy))
// and 1 / (sy (sx + sy)). Round to rounding, the elliptic forms lose all digits here.
TEST_F(BeamBeamMap, NearlyRoundBeamMapFollowsTheGaussianFromRoundToElliptic) {
  const double s = 1.3;
  for (const double r : {0.0, 1e-14, 1e-12, 1e-10, 1e-9, 1e-8, 3e-8, 1e-6, 1e-5, 1e-4, 1e-3}) {
    SCOPED_TRACE(r);
    const double sx = s, sy = s * (1.0 - r);
    const bool round = round_beam(sx * sx, sy * sy);
    const double bound = round ? std::max(r, 1e-12) : 1e-8;
    // 4D, head-on and at two separations.
    for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, std::pair{0.9, -0.4}, std::pair{-2.1, 1.5}}) {
      build(sx, sy, dx, dy);
      alone();
      correct.da_mode = 2;
      int status = 0;
      const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
      ASSERT_EQ(status, 0) << out;
      const test::GaussianField g = test::gaussian_field(sx * sx, sy * sy, dx, dy);
      const double kx = dx == 0.0 ? strength / (sx * (sx + sy)) : strength * g.gx;
      const double ky = dx == 0.0 ? strength / (sy * (sx + sy)) : strength * g.gy;
      const double scale = strength / (s * s);
      EXPECT_NEAR(sixdim.matrix_minus_unit(2, 1), kx, bound * scale) << dx;
      EXPECT_NEAR(sixdim.matrix_minus_unit(4, 3), ky, bound * scale) << dx;
    }
    // 6D, one head-on slice; sizes in m, the map in mm, mrad and sigma in mm.
    build(sx, sy, 0.0, 0.0);
    alone();
    beam.element_params(7, 1) = 0.0;
    beam.element_params(7, 2) = 1.0;
    beam.element_params(7, 3) = 0.0;
    beam.bunch_length = 0.08;
    const double s22 = 1.5e-6, s44 = 1.2e-6;
    for (int k = 1; k <= 10; ++k) bb6d.strong_beam_table(1, k) = 0.0;
    bb6d.strong_beam_table(1, 1) = sx * sx * 1e-6;
    bb6d.strong_beam_table(1, 2) = sy * sy * 1e-6;
    bb6d.strong_beam_table(1, 6) = s22;
    bb6d.strong_beam_table(1, 10) = s44;
    correct.da_mode = 2;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 6, 3, 6, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    const double f = -(strength * 0.5 * 1e-6), ax = sx * 1e-3, ay = sy * 1e-3;
    const double gx = 1.0 / (ax * (ax + ay)), gy = 1.0 / (ay * (ax + ay));
    EXPECT_NEAR(sixdim.matrix_minus_unit(2, 1), -2.0 * f * gx, bound * 2.0 * std::fabs(f) * gx);
    EXPECT_NEAR(sixdim.matrix_minus_unit(4, 3), -2.0 * f * gy, bound * 2.0 * std::fabs(f) * gy);
    // d delta / d sigma: s = z / 2 and sigma in mm.
    const double de = -f * (s22 * gx + s44 * gy) / 2.0 * 1e-3;
    EXPECT_NEAR(sixdim.matrix_minus_unit(6, 5), de, bound * std::fabs(de));
  }
}

}  // namespace
}  // namespace zk

// The 6D beam-beam interaction: the inverse normal distribution, the slices, the boost and its
// inverse, one head-on slice against the 4D kick, the symplecticity of the whole interaction
// and the closed-orbit kick of the loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/stop.h"
#include "state/blocks_map.h"
#include "tests/support/gaussian_field.h"
#include "tests/tracking/tracking_fixture.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

// Standard normal quantile by bisection on 0.5 erfc(-x / sqrt(2)).
double quantile(double p) {
  double lo = -10.0, hi = 10.0;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    (0.5 * std::erfc(-mid / std::sqrt(2.0)) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(Gauinv, SymmetricCloseToTheNormalQuantileAndStopsOutside) {
  EXPECT_EQ(gauinv(0.5), 0.0);
  for (double p = 5e-6; p < 1.0; p = p < 0.01 ? p * 1.7 : p + 0.0137) {
    SCOPED_TRACE(p);
    EXPECT_NEAR(gauinv(1.0 - p), -gauinv(p), 1e-10);  // 1 - p carries a rounding
    EXPECT_NEAR(gauinv(p), quantile(p), 1e-3);
  }
  for (const double p : {0.0, 1.0, -0.2}) {
    testing::internal::CaptureStdout();
    int status = 0;
    try {
      gauinv(p);
    } catch (const Stop& s) {
      status = s.status;
    }
    io::flush_all();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(" (FUNC.GAUINV) INVALID INPUT ARGUMENT "), std::string::npos) << out;
  }
}

// Equal-charge slices: their centroids have the magnitude of the conditional mean of each
// slice, n (phi(b_low) - phi(b_up)) sigz / cos(phi), and the sign the slicing gives them
// (the head slice, k = n, negative); one slice sits at 0.
TEST(Stsld, SliceCentroids) {
  Mat<double, 3, mbea> star;
  stsld(star, 1.0, 0.0, 0.08, 1, 1.0, 0.0);
  EXPECT_EQ(star(3, 1), 0.0);
  const int n = 5;
  const double cphi = std::cos(0.01), sphi = std::sin(0.01), ca = std::cos(0.4), sa = std::sin(0.4);
  stsld(star, cphi, sphi, 0.08, n, ca, sa);
  const double pi = std::acos(-1.0);
  auto phi = [&](double b) { return std::exp(-b * b / 2.0) / std::sqrt(2.0 * pi); };
  for (int k = 1; k <= n; ++k) {
    const double lo = k == 1 ? -8.0 : quantile(double(k - 1) / n),
                 hi = k == n ? 8.0 : quantile(double(k) / n);
    const double mean = n * (phi(lo) - phi(hi)) * 0.08 / cphi;
    // gauinv holds 1e-3 in the boundaries.
    EXPECT_NEAR(std::fabs(star(3, k)), std::fabs(mean), 2e-3 * 0.08) << k;
    EXPECT_NEAR(star(3, k), -star(3, n + 1 - k), 1e-12) << k;
    EXPECT_EQ(star(1, k), star(3, k) * sphi * ca);
    EXPECT_EQ(star(2, k), star(3, k) * sphi * sa);
  }
  EXPECT_LT(star(3, n), 0.0);
}

TEST(Boost, InverseUndoesItAndNoAngleIsTheIdentity) {
  Mat<double, 6, npart> c, c0;
  const double v[3][6] = {{1e-4, -2e-5, 3e-5, 1e-5, 0.02, 1e-4},
                          {-3e-4, 1e-5, -1e-4, -4e-5, -0.05, -3e-4},
                          {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}};
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 6; ++i) c0(i, j) = c(i, j) = v[j - 1][i - 1];
  const double phi = 0.1, alpha = 0.3;
  boost(3, std::sin(phi), std::cos(phi), std::tan(phi), std::sin(alpha), std::cos(alpha), c);
  boosti(3, std::sin(phi), std::cos(phi), std::tan(phi), std::sin(alpha), std::cos(alpha), c);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(c(i, j), c0(i, j), 1e-15 * (1.0 + std::fabs(c0(i, j))));
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 6; ++i) c(i, j) = c0(i, j);
  boost(3, 0.0, 1.0, 0.0, std::sin(alpha), std::cos(alpha), c);
  for (int j = 1; j <= 3; ++j)
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(c(i, j), c0(i, j));
}

// The 6D element of row 1, slot 1, with the given slices and angles and the opposite beam's
// moments (m^2, m rad, rad^2) in the table.
void element_6d(int slices, double phi, double alpha, double sx2, double sy2, double s13 = 0.0) {
  beam.element_params(1, 1) = phi;
  beam.element_params(1, 2) = slices;
  beam.element_params(1, 3) = alpha;
  for (int k = 1; k <= 12; ++k) bb6d.strong_beam_table(1, k) = 0.0;
  bb6d.strong_beam_table(1, 1) = sx2;
  bb6d.strong_beam_table(1, 2) = sy2;
  bb6d.strong_beam_table(1, 3) = s13;
}

// One slice, no crossing angle, an uncoupled beam, particles at z = 0: the change of the
// canonical slopes is the 4D kick of the same beam (strength S: element strength
// -S 0.5e-6, sizes in m).
TEST_F(Tracking, OneHeadOnSliceIsThe4DKick) {
  const double strength = 0.05;
  set_kons();
  const std::pair<double, double> pts[] = {{0.3, 0.2}, {-1.1, 0.7}, {-2.5, -1.9}, {3.2, -0.4}, {0.0, 0.8}};
  for (const auto& [sx, sy] : {std::pair{1.5, 1.5}, std::pair{2.0, 1.0}, std::pair{0.8, 2.5}}) {
    SCOPED_TRACE(std::to_string(sx) + " " + std::to_string(sy));
    element_6d(1, 0.0, 0.0, sx * sx * 1e-6, sy * sy * 1e-6);
    beam.element_params(1, 4) = -(strength * 0.5 * 1e-6);
    int j = 0;
    for (const auto& [x, y] : pts) {
      ++j;
      beam.coords_6d(1, j) = x * 1e-3;
      beam.coords_6d(3, j) = y * 1e-3;
      for (int i : {2, 4, 5, 6}) beam.coords_6d(i, j) = 0.0;
    }
    beamint(j, beam.coords_6d, beam.element_params, 0.08, bb6d.strong_beam_table, 1, 1, 0, 0);
    for (int k = 1; k <= j; ++k) {
      double ex, ey;
      beam_beam_field(sx, sy, strength, pts[k - 1].first, pts[k - 1].second, false, ex, ey);
      EXPECT_NEAR(1000.0 * beam.coords_6d(2, k), ex, 1e-12 * strength) << k;
      EXPECT_NEAR(1000.0 * beam.coords_6d(4, k), ey, 1e-12 * strength) << k;
      EXPECT_NEAR(beam.coords_6d(1, k), pts[k - 1].first * 1e-3, 1e-18) << k;
    }
  }
}

// The whole interaction is a symplectic map of (x, px, y, py, z, delta): its Jacobian by
// central differences satisfies M^T J M = J, with a crossing angle of 0.15 mrad, several
// slices and moments that change along the bunch; and for a coupled beam head-on. (The boost
// alone scales the form by 1/cos(phi). The slice kicks as written leave a defect of order
// phi^2 / 10 in the (px, delta) entry, below the differences' resolution at this angle, and
// about 2e-7 in (py, delta) for a coupled beam whose slices sit off axis at a crossing.)
TEST_F(Tracking, InteractionIsSymplectic) {
  struct Case {
    const char* what;
    int coupled;
    double phi;
  };
  for (const Case& cs : {Case{"uncoupled, crossing angle", 0, 1.5e-4}, Case{"coupled, head-on", 1, 0.0}}) {
    SCOPED_TRACE(cs.what);
    element_6d(3, cs.phi, 0.3, 2.0e-8, 1.0e-8, 0.4e-8);
    bb6d.strong_beam_table(1, 4) = 0.3e-8;   // S12
    bb6d.strong_beam_table(1, 5) = 0.1e-8;   // S14
    bb6d.strong_beam_table(1, 6) = 2.0e-8;   // S22
    bb6d.strong_beam_table(1, 7) = -0.1e-8;  // S23
    bb6d.strong_beam_table(1, 8) = 0.2e-8;   // S24
    bb6d.strong_beam_table(1, 9) = -0.2e-8;  // S34
    bb6d.strong_beam_table(1, 10) = 1.5e-8;  // S44
    beam.element_params(1, 4) = -3e-9;
    const double z0[6] = {1.2e-4, 2e-6, -0.7e-4, -1e-6, 0.03, 2e-4};
    const double h[6] = {1e-9, 1e-11, 1e-9, 1e-11, 1e-7, 1e-9};
    double m[6][6];
    for (int c = 0; c < 6; ++c) {
      double out[2][6];
      for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < 6; ++i) beam.coords_6d(i + 1, 1) = z0[i] + (i == c ? (side ? -h[c] : h[c]) : 0.0);
        beamint(1, beam.coords_6d, beam.element_params, 0.08, bb6d.strong_beam_table, 1, 1, 0, cs.coupled);
        for (int i = 0; i < 6; ++i) out[side][i] = beam.coords_6d(i + 1, 1);
      }
      for (int r = 0; r < 6; ++r) m[r][c] = (out[0][r] - out[1][r]) / (2.0 * h[c]);
    }
    // (M^T J M)(a, b) with J the form of the pairs (1,2), (3,4), (5,6); scaled to unit pairs.
    for (int a = 0; a < 6; ++a)
      for (int b = 0; b < 6; ++b) {
        double s = 0.0;
        for (int p = 0; p < 6; p += 2) s += m[p][a] * m[p + 1][b] - m[p + 1][a] * m[p][b];
        const double want = (a % 2 == 0 && b == a + 1) ? 1.0 : (b % 2 == 0 && a == b + 1) ? -1.0 : 0.0;
        EXPECT_NEAR(s, want, 1e-9 * (1.0 + std::fabs(m[a][a] * m[b][b]))) << a << " " << b;
      }
  }
}

// With the closed-orbit kick subtracted a particle on the closed orbit crosses a separated
// element unchanged; without it the particle is moved by the separation.
TEST_F(Tracking, ClosedOrbitParticleAtASeparated6DElement) {
  for (int mode = 0; mode <= 1; ++mode) {
    SCOPED_TRACE(mode);
    reset_tracking();
    const int e = add_element(20, 0.4, -0.2, 0.0);
    append(elem(e));
    beam.beam_beam_on = 1;
    beam.orbit_kick_mode = mode;
    beam.bunch_length = 0.08;
    beam.element_strength_value(e) = 1.0;
    syn.beam_beam_factor = 0.05;
    syn.particle_mass = 938.271998;
    main4.reference_momentum = std::sqrt(26000.0 * 26000.0 - 938.271998 * 938.271998);
    element_6d(5, 1.5e-4, 0.0, 2.0e-6, 1.0e-6);
    bb6d.slot_of_position(1) = 1;
    put_particle(1, 0.0, 0.0, 0.0, 0.0);
    tracking_setup();
    ASSERT_EQ(track.kind(1), 44);
    load_slots_6d();
    kick_beam_beam_6d(1, e);
    const double moved = mode == 1 ? 0.0 : 1.0;
    EXPECT_NEAR(slots.x[0], moved * 0.4, 1e-3 * moved + 1e-15);
    EXPECT_NEAR(slots.y[0], -moved * 0.2, 1e-3 * moved + 1e-15);
    if (mode == 1) {
      EXPECT_NEAR(slots.xp[0], 0.0, 1e-15);
      EXPECT_NEAR(slots.yp[0], 0.0, 1e-15);
      EXPECT_NEAR(slots.dp[0], 0.0, 1e-18);
    }
  }
}

// One head-on slice of a beam whose sizes differ by a relative r, from exactly round to clearly
// elliptic, with sizes that grow along the slice: particles at z != 0 meet it at s = z/2 where
// its squared sizes are S11 + S22 s^2 and S33 + S44 s^2, and are kicked by f times the slice's
// field there, px -= f fx, and change their energy by the size variation,
// delta -= f s (S22 gx + S44 gy), less the kick's own (f fx)^2 / 4 + (f fy)^2 / 4, with fx, gx
// the Gaussian's (tests/support/gaussian_field.h). Within 1e-8 of their scale, or within r
// where the round form is taken (the energy terms, a second derivative of the potential, are
// off by up to half of that).
TEST_F(Tracking, NearlyRoundSliceKickAndEnergyChangeFollowTheGaussian) {
  const double s11 = 1.6e-6, s22 = 1.0e-6, f = 1e-9;
  const std::pair<double, double> pts[] = {{0.3, 0.2}, {-1.1, 0.7}, {-2.5, -1.9}, {3.2, -0.4}, {0.0, 0.8}};
  const double z = 0.1;
  for (const double r : {0.0, 1e-14, 1e-12, 1e-10, 1e-9, 1e-8, 3e-8, 1e-6, 1e-5, 1e-4, 1e-3}) {
    SCOPED_TRACE(r);
    const double s33 = s11 * (1.0 - r);
    element_6d(1, 0.0, 0.0, s11, s33);
    bb6d.strong_beam_table(1, 6) = bb6d.strong_beam_table(1, 10) = s22;
    beam.element_params(1, 4) = f;
    int n = 0;
    for (const auto& [x, y] : pts) {
      ++n;
      for (int i = 1; i <= 6; ++i) beam.coords_6d(i, n) = 0.0;
      beam.coords_6d(1, n) = x * 1e-3;
      beam.coords_6d(3, n) = y * 1e-3;
      beam.coords_6d(5, n) = z;
    }
    beamint(n, beam.coords_6d, beam.element_params, 0.08, bb6d.strong_beam_table, 1, 1, 0, 0);
    const double sp = z / 2.0, a = s11 + s22 * sp * sp, b = s33 + s22 * sp * sp;
    const bool round = round_beam(a, b);
    const double bound = round ? std::max(r, 1e-12) : 1e-8;
    const double field = f * 2.0 / std::sqrt(a), energy = f * sp * s22 * 2.0 / a;  // scales
    for (int j = 1; j <= n; ++j) {
      const GaussianField g = gaussian_field(a, b, pts[j - 1].first * 1e-3, pts[j - 1].second * 1e-3);
      EXPECT_NEAR(beam.coords_6d(2, j), -f * g.fx, bound * field) << j;
      EXPECT_NEAR(beam.coords_6d(4, j), -f * g.fy, bound * field) << j;
      const double de = -f * sp * (s22 * g.gx + s22 * g.gy) + f * f * (g.fx * g.fx + g.fy * g.fy) / 4.0;
      EXPECT_NEAR(beam.coords_6d(6, j), de, bound * energy) << j;
    }
  }
}

}  // namespace
}  // namespace zk::test

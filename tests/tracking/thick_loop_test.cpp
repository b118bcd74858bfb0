// Thick-lens 4D tracking: rings of thick linear blocks tracked turn by turn against cell
// matrices multiplied out here, the per-particle block matrices against the machine optics, the
// closed-orbit factors of the momentum terms, and slots that move after a loss.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "control/control.h"
#include "optics/optics.h"
#include "platform/stop.h"
#include "tests/optics/thick_ring.h"
#include "tests/tracking/tracking_fixture.h"
#include "tracking/tracking.h"

namespace zk::test {
namespace {

struct Coord {
  double x, xp, y, yp;
};

// The particle start of a thick run: each slot's element strengths, then the per-particle
// element maps and block matrices.
void start_thick() {
  main4.reference_momentum = syn.reference_energy;
  for (int j = 1; j <= tra1.live_particle_count; ++j)
    for (int e = 1; e <= str.single_element_count; ++e)
      main1.particle_element_strength(j, e) = ell.strength(e);
  tracking_energy_setup();
}

// Turn-by-turn coordinates of every live slot (turn 0 = start); out[n][j - 1].
std::vector<std::vector<Coord>> track_thick(int turns) {
  start_thick();
  tracking_setup();
  std::vector<std::vector<Coord>> out;
  auto record = [&] {
    std::vector<Coord> c;
    for (int j = 1; j <= tra1.live_particle_count; ++j)
      c.push_back({main1.position(1, j), main1.slope(1, j), main1.position(2, j), main1.slope(2, j)});
    out.push_back(c);
  };
  record();
  for (int n = 0; n < turns; ++n) {
    tra1.turn_count = 1;
    std::int32_t status = 0;
    thck4d(status);
    EXPECT_EQ(status, 0);
    record();
  }
  return out;
}

// Cell map of plane l at momentum deviation dp: quadrupoles with gradient k/(1+dp); bends
// (h != 0) only on momentum.
M3 cell_at(const ThickRing& r, int l, double dp) {
  const double g = (l == 1 ? r.kq : -r.kq) / (1.0 + dp);
  const M3 b = (l == 1 && r.h != 0.0) ? bend3(1.0 / r.h, r.h * r.lb) : drift3(r.lb);
  const M3 seq[] = {quad3(g, r.lq / 2), drift3(r.ld),      b, drift3(r.ld), quad3(-g, r.lq), drift3(r.ld), b,
                    drift3(r.ld),       quad3(g, r.lq / 2)};
  M3 m = unit3();
  for (const M3& e : seq) m = mul3(e, m);
  return m;
}

double cos_mu_turn(const ThickRing& r, int l, double dp) {
  const M3 c = cell_at(r, l, dp);
  M3 t = unit3();
  for (int i = 0; i < r.ncell; ++i) t = mul3(c, t);
  return (t.a[0][0] + t.a[1][1]) / 2.0;
}

// u(n+1) + u(n-1) = 2 cos(mu) u(n) for every slot and plane, with cos(mu) = trace / 2 of the
// one-turn matrix multiplied out here at the slot's deviation. Rings without bends, so that
// the off-momentum slots have no closed-orbit offset; with bends only on momentum.
TEST_F(TrackingFiles, ThickFodoTurnsFollowTheCellMatrixAtEachDeviation) {
  struct Case {
    const char* name;
    ThickRing ring;
    std::vector<double> dps;
  };
  const Case cases[] = {
      {"with bends, on momentum", {8, 0.12, 0.5, 1.0, 0.02, 2.0}, {0.0}},
      {"no bends, three deviations", {8, 0.12, 0.5, 1.0, 0.0, 2.0}, {0.0, 0.002, -0.003}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_tracking();
    build(c.ring);
    tra1.live_particle_count = 0;
    for (std::size_t k = 0; k < c.dps.size(); ++k) put_particle(int(k) + 1, 1.0, 0.02, 0.5, -0.01, c.dps[k]);
    const auto t = track_thick(500);
    for (std::size_t k = 0; k < c.dps.size(); ++k) {
      const double cx = cos_mu_turn(c.ring, 1, c.dps[k]), cy = cos_mu_turn(c.ring, 2, c.dps[k]);
      ASSERT_LT(std::fabs(cx), 1.0);
      ASSERT_LT(std::fabs(cy), 1.0);
      if (c.dps[k] != 0.0) {  // the chromatic shift is far above the tolerance below
        EXPECT_GT(std::fabs(cx - cos_mu_turn(c.ring, 1, 0.0)), 1e-4);
      }
      // Rounding of the thick maps over 500 turns stays below 1e-11 mm.
      for (std::size_t n = 1; n + 1 < t.size(); ++n) {
        EXPECT_NEAR(t[n + 1][k].x + t[n - 1][k].x, 2.0 * cx * t[n][k].x, 1e-11) << "turn " << n;
        EXPECT_NEAR(t[n + 1][k].y + t[n - 1][k].y, 2.0 * cy * t[n][k].y, 1e-11) << "turn " << n;
      }
    }
  }
}

// The block matrices of each slot are the machine's block matrices at that slot's deviation;
// at dp = 0 the block has no momentum terms, otherwise its terms per 1000 dp are the
// dispersion of the block.
TEST_F(Tracking, PerParticleBlockMatricesAreTheOpticsBlockAtTheSlotsDeviation) {
  const ThickRing ring{2, 0.12, 0.5, 1.0, 0.02, 2.0};
  build(ring);
  const double dps[] = {0.0, 0.001, -0.002};
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 3; ++j) put_particle(j, 0.0, 0.0, 0.0, 0.0, dps[j - 1]);
  start_thick();
  static ElementMatrices em;
  static BlockMatrices fwd, bwd;
  for (int j = 1; j <= 3; ++j) {
    envardis(dps[j - 1], em, fwd, bwd);
    for (int l = 1; l <= 2; ++l) {
      const auto b = [&](int c) { return main3.block_matrix_b(c, l, j, 1); };
      for (int c = 1; c <= 4; ++c) EXPECT_NEAR(b(c), fwd(1, l, c), 1e-12) << "dp " << dps[j - 1];
      for (int c = 5; c <= 6; ++c) {
        if (j == 1) {
          EXPECT_EQ(b(c), 0.0);
        } else {
          EXPECT_NEAR(b(c), fwd(1, l, c), 1e-12) << "dp " << dps[j - 1];
        }
      }
      EXPECT_NEAR(b(1) * b(4) - b(2) * b(3), 1.0, 1e-13);
    }
  }
  // The horizontal bends give the block a dispersion.
  EXPECT_GT(std::fabs(main3.block_matrix_b(5, 1, 2, 1)), 1e-3);
}

// The closed-orbit factors act on the momentum terms only: an off-momentum particle starting
// on the axis of a ring with horizontal and vertical bends stays on the axis of a plane whose
// factor is 0.
TEST_F(TrackingFiles, ClosedOrbitFactorsDropTheMomentumTermsOfTheirPlane) {
  const int qf = add_element(2, 0.0, -0.12, 0.5), qd = add_element(2, 0.0, 0.12, 0.5);
  const int d = add_element(0, 0.0, 0.0, 1.0);
  const int bh = add_element(3, 0.02, 0.0, 2.0), bv = add_element(5, 0.02, 0.0, 2.0);
  const int cell = add_block({qf, d, bh, d, qd, d, bv, d});
  for (int c = 0; c < 6; ++c) append(cell);
  const int factors[][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
  for (const auto& f : factors) {
    SCOPED_TRACE(testing::Message() << "dcx " << f[0] << " dcy " << f[1]);
    syos.dcx = f[0];
    syos.dcy = f[1];
    tra1.live_particle_count = 0;
    put_particle(1, 0.0, 0.0, 0.0, 0.0, 0.002);
    put_particle(2, 1.0, 0.1, -1.0, 0.2, 0.0);
    const auto t = track_thick(3);
    for (std::size_t n = 1; n < t.size(); ++n) {
      EXPECT_EQ(t[n][0].x == 0.0 && t[n][0].xp == 0.0, f[0] == 0);
      EXPECT_EQ(t[n][0].y == 0.0 && t[n][0].yp == 0.0, f[1] == 0);
    }
    // An on-momentum particle does not see the factors.
    static std::vector<Coord> ref;
    if (f[0] == 1 && f[1] == 1) ref = {t[3][1]};
    EXPECT_EQ(t[3][1].x, ref[0].x);
    EXPECT_EQ(t[3][1].yp, ref[0].yp);
  }
}

// The thick walk on momentum (one matrix for every slot, the aperture test in the block maps,
// the short kicks of the thin multipoles) against the full walk: the same particles tracked
// once alone, all on momentum, and once beside an off-momentum particle, which gives every slot
// its own matrices and the full kicks. Each particle ends with the same bits, kept or lost: one
// off the axes, a planar one, one at the origin, one at -0, one that is not a number and one
// beyond the aperture.
TEST_F(TrackingFiles, OnMomentumThickWalkGivesTheBitsOfTheFullWalk) {
  const ThickRing ring{8, 0.12, 0.5, 1.0, 0.02, 2.0};
  const auto run = [&](bool off_momentum) {
    reset_tracking();
    build(ring);
    append(elem(add_element(4, 200.0, 0.0, 0.0)));
    append(elem(add_element(3, -2.0, 0.0, 0.0)));
    copy_thin_strengths();
    beo.aperture(1) = beo.aperture(2) = 3.0;
    put_walk_particles();
    if (off_momentum) put_particle(7, 0.1, 0.0, 0.1, 0.0, 1e-3);
    start_thick();
    tracking_setup();
    tra1.turn_count = 30;
    std::int32_t status = 0;
    testing::internal::CaptureStdout();
    thck4d(status);
    io::flush_all();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    return end_bits(6);
  };
  expect_same_ends(run);
}

// After a loss the slots above move down with their block matrices: the survivors of a run
// with two deviations end exactly where they end when tracked without the lost particle.
TEST_F(TrackingFiles, SurvivorsKeepTheirOwnBlockMatricesAfterALoss) {
  const ThickRing ring{8, 0.12, 0.5, 1.0, 0.02, 2.0};
  const int turns = 20;
  auto run = [&](bool with_lost) {
    reset_tracking();
    build(ring);
    tra1.live_particle_count = 0;
    int j = 0;
    put_particle(++j, 1.0, 0.02, 0.5, -0.01, 0.002);
    if (with_lost) put_particle(++j, 5000.0, 0.0, 5000.0, 0.0, 0.001);  // beyond 1000 mm
    put_particle(++j, -0.5, 0.01, 1.0, 0.03, -0.003);
    start_thick();
    tracking_setup();
    tra1.turn_count = turns;
    std::int32_t status = 0;
    testing::internal::CaptureStdout();
    thck4d(status);
    io::flush_all();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    std::vector<Coord> end;
    for (int k = 1; k <= tra1.live_particle_count; ++k)
      end.push_back({main1.position(1, k), main1.slope(1, k), main1.position(2, k), main1.slope(2, k)});
    return end;
  };
  const auto alone = run(false);
  const auto with = run(true);
  ASSERT_EQ(with.size(), 2u) << "the particle beyond the aperture is lost";
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(with[k].x, alone[k].x) << "survivor " << k;
    EXPECT_EQ(with[k].xp, alone[k].xp) << "survivor " << k;
    EXPECT_EQ(with[k].y, alone[k].y) << "survivor " << k;
    EXPECT_EQ(with[k].yp, alone[k].yp) << "survivor " << k;
  }
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// cos(mu) of each plane from three consecutive turns of the tracked motion: for a linear
// one-turn map of det 1, u(n+1) + u(n-1) = trace u(n) exactly (Cayley-Hamilton).
std::array<double, 2> tracked_cos_mu(bool thick) {
  tra1.live_particle_count = 0;
  put_particle(1, 1.0, 0.02, 0.5, -0.01);
  if (thick) start_thick();
  tracking_setup();
  std::array<double, 2> u0{}, u1{}, u2{};
  for (int n = 0; n < 3; ++n) {
    u0 = u1, u1 = u2;
    u2 = {main1.position(1, 1), main1.position(2, 1)};
    if (n == 2) break;
    tra1.turn_count = 1;
    std::int32_t status = 0;
    thick ? thck4d(status) : thin4d(status);
  }
  return {(u2[0] + u0[0]) / (2.0 * u1[0]), (u2[1] + u0[1]) / (2.0 * u1[1])};
}

// A ring of thick quadrupoles and the thin ring that slices each quadrupole into n kicks
// (drifts of L/2n, L/n, ..., L/2n around them): the thin tune approaches the thick one as the
// slicing refines, with the 1/n^2 error of this symmetric slicing.
TEST_F(TrackingFiles, ThinSlicingConvergesToTheThickRing) {
  const double k = 0.12, lq = 0.8, ld = 3.0;
  const int cells = 6;
  auto thick_ring = [&] {
    const int qf = add_element(2, 0.0, -k, lq), qd = add_element(2, 0.0, k, lq);
    const int d = add_element(0, 0.0, 0.0, ld);
    const int cell = add_block({qf, d, qd, d});
    for (int c = 0; c < cells; ++c) append(cell);
  };
  auto thin_ring = [&](int n) {
    const int qf = add_element(2, -k * lq / n, 0.0, 0.0), qd = add_element(2, k * lq / n, 0.0, 0.0);
    const int half = add_block({add_element(0, 0.0, 0.0, lq / (2.0 * n))});
    const int inner = add_block({add_element(0, 0.0, 0.0, lq / n)});
    const int d = add_block({add_element(0, 0.0, 0.0, ld)});
    for (int c = 0; c < cells; ++c)
      for (int q : {qf, qd}) {
        append(half);
        for (int s = 0; s < n; ++s) {
          if (s > 0) append(inner);
          append(elem(q));
        }
        append(half);
        append(d);
      }
    copy_thin_strengths();
  };
  thick_ring();
  const auto thick = tracked_cos_mu(true);
  double previous[2] = {0.0, 0.0};
  for (int n : {1, 4, 16}) {
    SCOPED_TRACE(n);
    reset_tracking();
    thin_ring(n);
    ASSERT_EQ(tit.thick_flag, 0);
    const auto thin = tracked_cos_mu(false);
    for (int p = 0; p < 2; ++p) {
      const double d = std::fabs(thin[p] - thick[p]);
      EXPECT_GT(d, 0.0);
      // Refining by 4 shrinks the error by about 16; 8 leaves room for the higher orders.
      if (n > 1) {
        EXPECT_LT(d, previous[p] / 8.0) << "plane " << p + 1;
      }
      previous[p] = d;
    }
  }
}

}  // namespace
}  // namespace zk::test

// Thick-lens 6D tracking in-process: the member walk of a linear block against the thin 6D
// drift and against its members applied one by one, the coefficient tables after the turns
// of thck6d against a fresh computation, and survivors of a loss that end where they end
// without the lost particle.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/control.h"
#include "optics/optics.h"
#include "state/blocks_map.h"
#include "tests/optics/thick_ring.h"
#include "tests/tracking/tracking_fixture.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

constexpr double e0 = 1200.0;
const double pi = 4.0 * std::atan(1.0);

struct Six {
  double x, xp, y, yp, s, dp;
};

void put_6d(int j, const Six& c) {
  put_particle_6d(j, c.x, c.xp, c.y, c.yp, c.s, c.dp);
}

const Six starts[3] = {
    {1.0, 0.3, -0.5, 0.2, 4.0, 2e-4}, {-2.0, -0.1, 1.5, -0.3, -6.0, -3e-4}, {0.5, 0.05, 0.2, 0.1, 0.0, 0.0}};

std::vector<Six> copy_of_slots() {
  std::vector<Six> v;
  for (int k = 0; k < slots.n; ++k)
    v.push_back({slots.x[k], slots.xp[k], slots.y[k], slots.yp[k], slots.s[k], slots.dp[k]});
  return v;
}

// A block holding one drift moves each slot as the thin 6D drift: the same x, y and the
// path length L (1000 - rv (1000 + (x'^2 + y'^2) / 2000)). The thin form takes the difference
// of two terms of 1000 L mm, the thick one adds the small terms: they agree to the rounding of
// 1000 L, 1e-15 of it.
TEST_F(Tracking, DriftBlockIsTheThin6DDrift) {
  reference_6d(e0);
  const int d = add_element(0, 0.0, 0.0, 3.5);
  const int b = add_block({d});
  tit.thick_flag = 1;  // a drift alone does not make a structure thick
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 3; ++j) put_6d(j, starts[j - 1]);
  tracking_energy_setup();
  load_slots_thick_6d();
  kick_thick_block_6d(b, 1.0, 1.0);
  const auto thick = copy_of_slots();
  load_slots_6d();
  kick_drift_6d(3.5);
  const auto thin = copy_of_slots();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(thick[k].x, thin[k].x);
    EXPECT_EQ(thick[k].xp, thin[k].xp);
    EXPECT_EQ(thick[k].y, thin[k].y);
    EXPECT_EQ(thick[k].yp, thin[k].yp);
    EXPECT_NEAR(thick[k].s, thin[k].s, 1e-15 * 1000.0 * 3.5);
  }
  EXPECT_NE(thin[0].s, starts[0].s);
}

// A block of a quadrupole, a sector bend and a drift changes every slot exactly as the three
// one-member blocks applied in member order, each with the slot's own coefficients.
TEST_F(Tracking, BlockWalksItsMembersInOrder) {
  reference_6d(e0);
  const int q = add_element(2, 0.0, 0.2, 0.5), be = add_element(3, 0.05, 0.0, 2.0),
            d = add_element(0, 0.0, 0.0, 1.0);
  const int whole = add_block({q, be, d});
  const int bq = add_block({q}), bb = add_block({be}), bd = add_block({d});
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 3; ++j) put_6d(j, starts[j - 1]);
  tracking_energy_setup();
  load_slots_thick_6d();
  kick_thick_block_6d(whole, 1.0, 1.0);
  const auto one = copy_of_slots();
  load_slots_thick_6d();
  for (int b : {bq, bb, bd}) kick_thick_block_6d(b, 1.0, 1.0);
  const auto three = copy_of_slots();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(one[k].x, three[k].x);
    EXPECT_EQ(one[k].xp, three[k].xp);
    EXPECT_EQ(one[k].y, three[k].y);
    EXPECT_EQ(one[k].yp, three[k].yp);
    EXPECT_EQ(one[k].s, three[k].s);
  }
  EXPECT_NE(one[0].x, starts[0].x);
}

// A thick FODO ring with sector bends and a lumped cavity at its start, as the particle start
// leaves it; the wave number in 1/mm.
void thick_cavity_ring() {
  reference_6d(e0);
  const int cav = add_element(0, 0.0, 0.0, 0.0);
  ell.role(cav) = 6;
  append(elem(cav));
  build({8, 0.1, 1.0, 1.0, 2.0 * pi / 16.0 / 2.0, 2.0});
  syn.cavity_params(1) = 0.25;
  syn.cavity_params(3) = 2.0 * pi * 8.0 / 80.0;
}

// End coordinates of the slots after `turns` turns of thck6d (ramp false) or thck6dua.
std::vector<Six> track_thick_6d(const std::vector<Six>& start, int turns, bool ramp) {
  reset_tracking();
  thick_cavity_ring();
  syn.cavity_phase = ramp ? pi / 6.0 : 0.0;
  tra1.live_particle_count = 0;
  for (std::size_t j = 0; j < start.size(); ++j) put_6d(int(j) + 1, start[j]);
  tracking_energy_setup();
  tracking_setup();
  tracking_setup_6d();
  tra1.turn_count = turns;
  std::int32_t status = 0;
  testing::internal::CaptureStdout();
  if (ramp)
    thck6dua(status);
  else
    thck6d(status);
  io::flush_all();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  std::vector<Six> end;
  for (int j = 1; j <= tra1.live_particle_count; ++j)
    end.push_back({main1.position(1, j), main1.slope(1, j), main1.position(2, j), main1.slope(2, j),
                   main1.path_length(j), main1.momentum_deviation(j)});
  return end;
}

// After turns of thck6d the coefficient tables are those a fresh computation gives for the
// slots' present deviations and velocities, to the bit: every cavity refreshed them.
TEST_F(TrackingFiles, TablesFollowTheCavityKicks) {
  for (bool ramp : {false, true}) {
    SCOPED_TRACE(ramp);
    const std::vector<Six> start(starts, starts + 3);
    const auto end = track_thick_6d(start, 3, ramp);
    ASSERT_EQ(end.size(), 3u);
    EXPECT_NE(end[2].dp, 0.0) << "the cavity changed the deviation";
    std::vector<double> kept;
    const auto tables = [&] {
      std::vector<double> v;
      for (int e = 1; e <= str.single_element_count; ++e)
        for (int j = 1; j <= 3; ++j)
          for (int l = 1; l <= 2; ++l)
            for (int c = 1; c <= 6; ++c) {
              v.push_back(syos.transfer_coeffs(c, l, j, e));
              v.push_back(syos.path_length_coeffs(c, l, j, e));
            }
      return v;
    };
    kept = tables();
    envarsv(main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
            main1.particle_element_strength);
    EXPECT_EQ(kept, tables());
  }
}

// A 6D beam-beam element in a thick ring changes the deviations; the coefficients the walk
// reads next, and the tables, are those of a fresh computation for the kicked slots.
TEST_F(TrackingFiles, TablesFollowThe6DBeamBeamKick) {
  reference_6d(e0);
  const int e = add_element(20, 0.0, 0.0, 0.0);  // row 1: the element of slot 1
  append(elem(e));
  build({8, 0.1, 1.0, 1.0, 2.0 * pi / 16.0 / 2.0, 2.0});
  beam.beam_beam_on = 1;
  beam.bunch_length = 0.08;
  beam.element_strength_value(e) = 1.0;
  beam.element_params(e, 1) = 1.5e-4;
  beam.element_params(e, 2) = 3;
  syn.beam_beam_factor = 0.05;
  bb6d.strong_beam_table(1, 1) = 2.0e-6;
  bb6d.strong_beam_table(1, 2) = 1.0e-6;
  bb6d.slot_of_position(1) = 1;
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 3; ++j) put_6d(j, starts[j - 1]);
  tracking_energy_setup();
  tracking_setup();
  ASSERT_EQ(track.kind(1), 44);
  tracking_setup_6d();
  const double dp0 = main1.momentum_deviation(1);
  tra1.turn_count = 2;
  std::int32_t status = 0;
  thck6d(status);
  ASSERT_EQ(status, 0);
  ASSERT_NE(main1.momentum_deviation(1), dp0) << "the kick changed the deviation";
  // One more block with the copy the loop left, and with a copy made afresh from the tables.
  const int b = str.structure(2);
  kick_thick_block_6d(b, 1.0, 1.0);
  const auto left = copy_of_slots();
  load_slots_thick_6d();
  kick_thick_block_6d(b, 1.0, 1.0);
  const auto fresh = copy_of_slots();
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(left[k].x, fresh[k].x) << k;
    EXPECT_EQ(left[k].s, fresh[k].s) << k;
  }
  const auto tables = [] {
    std::vector<double> v;
    for (int k = 1; k <= str.single_element_count; ++k)
      for (int j = 1; j <= 3; ++j)
        for (int l = 1; l <= 2; ++l)
          for (int c = 1; c <= 6; ++c) v.push_back(syos.transfer_coeffs(c, l, j, k));
    return v;
  };
  const auto kept = tables();
  envarsv(main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
          main1.particle_element_strength);
  EXPECT_EQ(kept, tables());
}

// A particle lost at the cavity's aperture check in turn 1 leaves the other slots, moved down
// with their refreshed coefficients, exactly where they end in a run without it.
TEST_F(TrackingFiles, SurvivorsOfALossEndAsWithoutIt) {
  std::vector<Six> alone(starts, starts + 3);
  std::vector<Six> with = alone;
  with.insert(with.begin() + 1, Six{5000.0, 0.0, 0.0, 0.0, 1.0, 1e-4});
  const auto a = track_thick_6d(alone, 5, false);
  const auto w = track_thick_6d(with, 5, false);
  ASSERT_EQ(w.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(w[k].x, a[k].x) << k;
    EXPECT_EQ(w[k].xp, a[k].xp) << k;
    EXPECT_EQ(w[k].y, a[k].y) << k;
    EXPECT_EQ(w[k].s, a[k].s) << k;
    EXPECT_EQ(w[k].dp, a[k].dp) << k;
  }
}

}  // namespace
}  // namespace zk::test

// Refresh of the per-slot thick-element coefficients: after the deviations change (as at a
// cavity) the tables are those a fresh computation gives, and after a loss the slots that
// received other particles carry the coefficients of those particles.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/control.h"
#include "optics/optics.h"
#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

void machine_of_every_type() {
  add_element(0, 0.0, 0.0, 2.0);
  add_element(1, 0.02, 0.0, 2.0);
  add_element(2, 0.0, 0.2, 0.5);
  add_element(3, 0.02, 0.0, 2.0);
  add_element(4, 0.03, 0.0, 1.0);
  add_element(5, 0.02, 0.0, 1.5);
  add_element(6, 0.03, 0.2, 1.5);
  add_element(7, 0.03, -0.2, 1.5);
  add_element(8, 0.02, 0.0, 2.0);
  add_element(2, 0.0, 0.2, 0.0);  // thin
}

void set_deviation(int j, double dp) {
  main1.momentum_deviation(j) = dp;
  main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + dp);
  main1.velocity_ratio(j) = 1.0 / (1.0 + 0.01 * dp);
}

void compute_fresh() {
  envarsv(main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
          main1.particle_element_strength);
}

// A copy of the coefficient tables of slots 1..n and elements 1..count.
std::vector<double> tables(int n) {
  std::vector<double> v;
  for (int e = 1; e <= str.single_element_count; ++e)
    for (int j = 1; j <= n; ++j)
      for (int l = 1; l <= 2; ++l)
        for (int c = 1; c <= 6; ++c) {
          v.push_back(syos.transfer_coeffs(c, l, j, e));
          v.push_back(syos.path_length_coeffs(c, l, j, e));
        }
  return v;
}

TEST_F(Tracking, RefreshAfterNewDeviationsEqualsAFreshComputation) {
  machine_of_every_type();
  tra1.live_particle_count = 3;
  const double before[] = {0.001, -0.002, 0.0}, after[] = {0.0015, 0.0, -0.0005};
  for (int j = 1; j <= 3; ++j) {
    set_deviation(j, before[j - 1]);
    for (int e = 1; e <= str.single_element_count; ++e)
      main1.particle_element_strength(j, e) = ell.strength(e);
  }
  compute_fresh();
  for (int j = 1; j <= 3; ++j) set_deviation(j, after[j - 1]);
  synuthck();
  const auto refreshed = tables(3);
  EXPECT_EQ(main2.one_plus_dp(1), 1.0015);
  EXPECT_EQ(main1.element_strength_scratch(1), 0.2);  // the last magnet, type 7: -kappa
  // A second refresh with nothing changed leaves the tables as they are.
  synuthck();
  EXPECT_EQ(tables(3), refreshed);
  compute_fresh();
  EXPECT_EQ(tables(3), refreshed);
  // The slot at dp = 0 has no momentum terms anywhere; the edge refocuses with the new dp.
  for (int e = 1; e <= str.single_element_count; ++e)
    for (int l = 1; l <= 2; ++l) {
      EXPECT_EQ(syos.transfer_coeffs(5, l, 2, e), 0.0) << e;
      EXPECT_EQ(syos.transfer_coeffs(6, l, 2, e), 0.0) << e;
    }
  EXPECT_NE(syos.transfer_coeffs(3, 1, 1, 9), syos.transfer_coeffs(3, 1, 3, 9));
  EXPECT_EQ(syos.transfer_coeffs(2, 1, 1, 9), 0.0);
}

// A loss in a thick ring moves the particles above it down; the refresh after the compaction
// gives each moved slot the coefficients of its new particle.
TEST_F(TrackingFiles, LossInAThickRingRefreshesTheMovedSlots) {
  machine_of_every_type();
  tit.thick_flag = 1;
  tra1.live_particle_count = 0;
  put_particle(1, 0.0, 0.0, 0.0, 0.0, 0.001);
  put_particle(2, 1500.0, 0.0, 0.0, 0.0, -0.002);  // beyond the global aperture
  put_particle(3, 0.0, 0.0, 0.0, 0.0, 0.0025);
  main4.reference_momentum = syn.reference_energy;
  for (int j = 1; j <= 3; ++j)
    for (int e = 1; e <= str.single_element_count; ++e)
      main1.particle_element_strength(j, e) = ell.strength(e);
  tracking_energy_setup();
  const double sector_t5 = syos.transfer_coeffs(5, 1, 3, 4);  // slot 3, dp 0.0025
  ASSERT_NE(sector_t5, syos.transfer_coeffs(5, 1, 2, 4));
  std::int32_t status = 0;
  testing::internal::CaptureStdout();
  lostpart(status);
  io::flush_all();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(tra1.live_particle_count, 2);
  EXPECT_EQ(main1.momentum_deviation(2), 0.0025);
  EXPECT_EQ(syos.transfer_coeffs(5, 1, 2, 4), sector_t5);
}

}  // namespace
}  // namespace zk::test

// Phase advance per record and the nearest-resonance search.
#include <gtest/gtest.h>

#include <cmath>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"

namespace zk {
namespace {

// Normalised coordinates of a clockwise rotation by mu per record, amplitude a.
NormRecord rotation(double a, double phi0, double mu, int k) {
  NormRecord r{};
  r.x = a * std::cos(phi0 + k * mu);
  r.xp = -a * std::sin(phi0 + k * mu);
  return r;
}

class PhaseAdvance : public ::testing::Test {
 protected:
  void SetUp() override {
    post_file.clear();
    phasecom.phase.fill(0.0);
    postr.qx0 = 0.0;
    postr.qy0 = 0.0;
    posti1.ivox = 1;
    posti1.ivoy = 1;
  }
  // Feeds n advances of a horizontal rotation with tune q and computes the means.
  void feed(double q, int n) {
    const double mu = 2.0 * M_PI * q;
    post_file.prev = rotation(1.7, 0.4, mu, 0);
    for (int k = 1; k <= n; ++k) {
      NormRecord now = rotation(1.7, 0.4, mu, k);
      post_phase_feed(post_file, now);
      post_file.prev = now;
    }
    post_phase_means(post_file);
  }
};

TEST_F(PhaseAdvance, MeanOfAPureRotationIsItsTune) {
  feed(0.31, 500);
  // Each advance is atan2 of sin/cos of the same angle: exact to a few ulp.
  EXPECT_NEAR(post_file.qx, 0.31, 1e-13);
  EXPECT_NEAR(post_file.sig_x, 0.0, 1e-13);
  EXPECT_EQ(post_file.phase_count(1), 500);
  // No vertical motion: nothing measured, the plane is flagged.
  EXPECT_EQ(post_file.phase_count(2), 0);
  EXPECT_EQ(post_file.phase_flag(2), 1);
  EXPECT_EQ(post_file.qy, 0.0);
}

TEST_F(PhaseAdvance, TuneAboveOneHalfFollowsTheNegativeValueSwitch) {
  struct Case {
    int ivox;
    double qx0;
    double expect;
  };
  for (const Case& c : {Case{1, 0.0, -0.3}, Case{0, 0.0, 0.7}, Case{1, 3.0, 2.7}, Case{0, 3.0, 3.7}}) {
    SetUp();
    posti1.ivox = c.ivox;
    postr.qx0 = c.qx0;
    feed(0.7, 100);
    EXPECT_NEAR(post_file.qx, c.expect, 1e-12) << "ivox=" << c.ivox << " qx0=" << c.qx0;
  }
}

TEST_F(PhaseAdvance, SpreadIsRootOfSummedSquaresOverCount) {
  // Two values 0.2 and 0.4: mean 0.3, sqrt(2 * 0.01) / 2, not the standard deviation 0.1.
  double sum = 0.0;
  std::int32_t flag = 0, count = 0;
  for (double q : {0.2, 0.4})
    cphase(1, sum, std::sin(2 * M_PI * q), std::cos(2 * M_PI * q), 0.0, 1, flag, count);
  post_file.phase_sum(1) = sum;
  post_file.phase_count(1) = count;
  post_phase_means(post_file);
  EXPECT_NEAR(post_file.qx, 0.3, 1e-15);
  EXPECT_NEAR(post_file.sig_x, std::sqrt(0.02) / 2.0, 1e-15);
}

TEST(Cphase, ZeroVectorSetsTheFlagAndStoresNothing) {
  double sum = 0.25;
  std::int32_t flag = 0, count = 3;
  cphase(2, sum, 1e-39, -1e-39, 0.5, 0, flag, count);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(sum, 0.25);
}

TEST(NearestResonance, TableOfTunes) {
  struct Case {
    double qx, qy;
    int ires;
    int nx, ny;
    double distance;
  };
  const Case cases[] = {
      // 4 Qx = 1 exactly; a later pair at the same distance does not replace it.
      {0.25, 0.31, 4, 4, 0, 0.0},
      // Ties: (0, 4) comes first in the search order, before (1, -1) and (4, 0).
      {0.25, 0.25, 4, 0, 4, 0.0},
      // The difference resonance wins when it is the closer one.
      {0.31, 0.21, 2, 1, -1, 0.1},
      // Only first order allowed: Qy is nearer its integer than Qx.
      {0.45, 0.62, 1, 0, 1, 0.38},
  };
  for (const Case& c : cases) {
    Resonance best;
    EXPECT_TRUE(nearest_resonance(c.qx, c.qy, c.ires, 0.0, false, best));
    EXPECT_EQ(best.nx, c.nx) << c.qx << " " << c.qy;
    EXPECT_EQ(best.ny, c.ny) << c.qx << " " << c.qy;
    EXPECT_NEAR(best.distance, c.distance, 1e-15) << c.qx << " " << c.qy;
  }
  Resonance none;
  EXPECT_FALSE(nearest_resonance(0.31, 0.32, 0, 1.0, false, none));
  EXPECT_EQ(none.distance, 1e9);
}

}  // namespace
}  // namespace zk

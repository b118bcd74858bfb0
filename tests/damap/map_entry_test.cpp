// The entry points of the power-series map that the driver calls: the tune pass with and
// without the family adjustment, and the stop on a bad number of degrees of freedom.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tests/damap/map_fixture.h"
#include "tests/damap/ring_fixture.h"

namespace zk {
namespace {

using test::M2;
using test::ThinRing;

using test::captured;
using test::tune_of;

class MapEntry : public test::Fort18Test {
 protected:
  MapEntry() : Fort18Test("zk_damap_entry_") {}
  void SetUp() override {
    Fort18Test::SetUp();
    qmodi.da_tune_switch = 0;
    beam.beam_beam_on = 0;
    str.single_element_count = 6;
  }
  void TearDown() override {
    Fort18Test::TearDown();
    qmodi.da_tune_switch = 0;
  }
};

TEST_F(MapEntry, TunePassKeepsTheIntegerPartOfTheCallerAndTheFractionOfTheMap) {
  // The map's fractional tunes are those of the ring matrix (1e-12); the integer part is the
  // caller's, truncated toward zero, so 0.98 with a map fraction 0.22 gives 0.22.
  const ThinRing r;
  const double qx = tune_of(test::ring_matrix(r, 1, 0.0)), qy = tune_of(test::ring_matrix(r, 2, 0.0));
  struct Case {
    double in_x, in_y, int_x, int_y;
  };
  const Case cases[] = {
      {64.28, 59.31, 64.0, 59.0}, {1.2235729354, 0.4525363290, 1.0, 0.0}, {0.98, 3.0, 0.0, 3.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in_x);
    test::build_ring(r);
    clos.corrector_count = 7;
    Vec<double, 3> tunes;
    tunes(1) = c.in_x;
    tunes(2) = c.in_y;
    tunes(3) = 0.5;
    int status = 0;
    const std::string out = captured([&] { qmodda(2, tunes); }, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NEAR(tunes(1), c.int_x + qx, 1e-12);
    EXPECT_NEAR(tunes(2), c.int_y + qy, 1e-12);
    EXPECT_EQ(tunes(3), 0.5);  // the third tune only in 6D
    EXPECT_EQ(clos.corrector_count, 7);
    EXPECT_NE(out.find("(NO TUNE ADJUSTEMENT)"), std::string::npos) << out;
  }
  // The normalising matrix of each plane holds beta: A11^2 + A12^2 = beta = M12 / sin mu of
  // the ring matrix, whatever phase the normal form chose (1e-10 relative).
  for (int p = 1; p <= 2; ++p) {
    const M2 m = test::ring_matrix(r, p, 0.0);
    const double mu = 2.0 * std::numbers::pi * tune_of(m);
    const double beta = m.b / std::sin(mu);
    const int o = 2 * p - 2;
    const double a11 = tasm.matrix(o + 1, o + 1), a12 = tasm.matrix(o + 1, o + 2);
    EXPECT_NEAR(a11 * a11 + a12 * a12, beta, 1e-10 * beta);
    EXPECT_NEAR(a11 * tasm.matrix(o + 2, o + 2) - a12 * tasm.matrix(o + 2, o + 1), 1.0, 1e-12);
  }
}

TEST_F(MapEntry, TuneAdjustmentMovesTheFamiliesToTheTargets) {
  // Targets 0.01 away from the ring's tunes in opposite directions; after the adjustment the
  // ring matrix built from the new family strengths has the target tunes (tolerance: the
  // requested precision), and every family position carries the new strength.
  ThinRing r;
  test::build_ring(r);
  const double qx0 = tune_of(test::ring_matrix(r, 1, 0.0)), qy0 = tune_of(test::ring_matrix(r, 2, 0.0));
  qmodi.da_tune_switch = 1;
  qmodi.family(1) = 1;
  qmodi.family(2) = 2;
  qmodi.target_tune(1) = 1.0 + qx0 + 0.01;
  qmodi.target_tune(2) = 1.0 + qy0 - 0.01;
  clo.tune_iterations = 20;
  clo.tune_precision = 1e-10;
  Vec<double, 3> tunes;
  tunes(1) = 1.0 + qx0;
  tunes(2) = 1.0 + qy0;
  int status = 0;
  const std::string out = captured([&] { qmodda(2, tunes); }, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("4D DA TUNE-VARIATION SUCCESSFUL IN ITERATION:"), std::string::npos) << out;
  EXPECT_NEAR(tunes(1), qmodi.target_tune(1), 1e-10);
  EXPECT_NEAR(tunes(2), qmodi.target_tune(2), 1e-10);
  r.kf = ell.inverse_radius(1);
  r.kd = ell.inverse_radius(2);
  EXPECT_NE(r.kf, -0.075);
  EXPECT_NEAR(1.0 + tune_of(test::ring_matrix(r, 1, 0.0)), qmodi.target_tune(1), 1e-9);
  EXPECT_NEAR(1.0 + tune_of(test::ring_matrix(r, 2, 0.0)), qmodi.target_tune(2), 1e-9);
  EXPECT_EQ(sixdim.family_strength1, ell.inverse_radius(1));
  for (int i = 1; i <= str.structure_length; ++i) {
    if (str.structure(i) == 401) {
      EXPECT_EQ(xz.strength(i), ell.inverse_radius(1)) << i;
    }
    if (str.structure(i) == 402) {
      EXPECT_EQ(xz.strength(i), ell.inverse_radius(2)) << i;
    }
  }
}

TEST_F(MapEntry, FamiliesThatDoNotMoveTheTunesStop) {
  // Two families that are not in the structure: no derivative of the tunes, message 90.
  test::build_ring(ThinRing{});
  qmodi.da_tune_switch = 1;
  qmodi.family(1) = 4;
  qmodi.family(2) = 5;
  qmodi.target_tune(1) = 1.3;
  qmodi.target_tune(2) = 1.3;
  clo.tune_iterations = 5;
  clo.tune_precision = 1e-10;
  Vec<double, 3> tunes;
  tunes.fill(1.2);
  int status = 0;
  const std::string out = captured([&] { qmodda(2, tunes); }, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("QUADRUPOLES ARE NOT SUITED TO ADJUST THE TUNES"), std::string::npos) << out;
}

TEST_F(MapEntry, DegreesOfFreedomOutsideTwoAndThreeStop) {
  for (const int nd : {1, 4}) {
    int status = 0;
    const std::string out = captured([nd] { mydaini(2, 2, 6, nd, 6, 1); }, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find("DA CORRECTIONS IMPLEMENTED FOR 4-D AND 6-D ONLY"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zk

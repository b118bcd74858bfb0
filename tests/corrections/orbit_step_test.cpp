// The orbit step of every machine preparation: start dispersion from the orbits at the
// dispersion step and at zero deviation, the orbit left at zero deviation, and the stop when
// no orbit exists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "optics/optics.h"
#include "platform/stop.h"
#include "tests/optics/lattice_fixture.h"
#include "tests/optics/thick_ring.h"

namespace zk {
namespace {

class OrbitStep : public test::Machine {};

TEST_F(OrbitStep, StartDispersionOfAThickRing) {
  // The default step 1e-9 leaves a truncation of ~1e-9 relative; the search itself is exact
  // to rounding in a linear ring. A stale dispersion in beo must not bias the result.
  const test::ThickRing ring{8, 0.3, 0.4, 1.0, 0.02, 3.0};
  test::build(ring);
  const test::Periodic px = test::periodic(test::cell_map(ring, 1));
  beo.dispersion(1) = 123.0;
  beo.dispersion_slope(2) = -9.0;
  corrorb();
  EXPECT_NEAR(beo.dispersion(1), px.d, 1e-6 * std::fabs(px.d));
  EXPECT_NEAR(beo.dispersion_slope(1), px.dp, 1e-6 * std::fabs(px.d));
  EXPECT_NEAR(beo.dispersion(2), 0.0, 1e-9);
  EXPECT_NEAR(beo.dispersion_slope(2), 0.0, 1e-9);
  // The orbit is left at zero deviation: zero in a ring without kicks.
  EXPECT_NEAR(tra.clo(1), 0.0, 1e-15);
  EXPECT_NEAR(tra.clop(1), 0.0, 1e-15);
}

TEST_F(OrbitStep, OrbitLeftAtZeroDeviationWithAKick) {
  const test::ThickRing ring{8, 0.3, 0.4, 1.0, 0.02, 3.0};
  test::build(ring);
  test::append(test::elem(test::add_element(-1, 2e-4, 0.0, 0.0)));  // vertical kick
  clorb(0.0);
  const double y0 = tra.clo(2), yp0 = tra.clop(2);
  ASSERT_GT(std::fabs(y0), 1e-3);
  corrorb();
  EXPECT_NEAR(tra.clo(2), y0, 1e-13);
  EXPECT_NEAR(tra.clop(2), yp0, 1e-13);
}

TEST_F(OrbitStep, NoOrbitAtTheDispersionStepStopsTheRun) {
  // A ring of drifts has an integer tune: no closed orbit through a kick.
  const int d = test::add_element(0, 0.0, 0.0, 10.0);
  test::append(test::add_block({d}));
  test::append(test::elem(test::add_element(1, 1e-4, 0.0, 0.0)));
  testing::internal::CaptureStdout();
  EXPECT_THROW(corrorb(), Stop);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("UNSTABLE CLOSED ORBIT DURING INITIAL DISPERSION CALCULATION"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace zk

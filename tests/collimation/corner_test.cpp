// Corner jaws of the KOBR machine: one placed particle per approach case gives its impact
// parameter and angle, which are fixed before any random number is drawn; a particle that meets
// no jaw drifts through; the marked and the unknown-material cases.
#include <gtest/gtest.h>

#include <string>

#include "collimation/blocks.h"
#include "collimation/collimate2.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"

namespace zk {
namespace {

struct CornerPass {
  using Real = Vec<double, npart>;
  using Int = Vec<std::int32_t, npart>;
  Real x{}, xp{}, y{}, yp{}, p{}, s{}, impact{}, divergence{}, path{};
  Int last_hit{}, absorbed{}, name{}, primary{}, nabs_type{};
  int n = 0;
  void add(double x0, double xp0, double y0, double yp0) {
    ++n;
    x(n) = x0;
    xp(n) = xp0;
    y(n) = y0;
    yp(n) = yp0;
    p(n) = 450.0;
  }
  void run(const char* material, double length, double gap_x, double gap_y) {
    JawPass pass{FixedText<2>(material), length, 0.0, gap_x, 0.0, {}, 0, 1, 450.0};
    collimatekobr(pass, gap_y,
                  JawSlots{n, x, xp, y, yp, p, s, last_hit, absorbed, impact, divergence, path, name, primary,
                           nabs_type});
  }
};

// Accelerator frame: the horizontal jaw fills x <= -1 mm, the vertical jaw y >= +1 mm.
TEST(Collimatekobr, ApproachCases) {
  info.ielem = 7;
  info.iturn = 2;
  icoll.icoll = 1;
  pencil.ipencil = 0;
  grd.dowrite_impact = false;
  struct Case {
    const char* name;
    double x, xp, y, yp;  // accelerator frame, m and rad
    bool hit;
    double impact, divergence;  // jaw frame: depth and angle towards the jaw met
  };
  const Case cases[] = {
      {"10: in both, the deeper one", -1.5e-3, 1e-5, 1.2e-3, 0.0, true, 0.5e-3, -1e-5},
      {"10: in both, deeper vertically", -1.1e-3, 0.0, 1.4e-3, 2e-5, true, 0.4e-3, -2e-5},
      {"200: in the horizontal jaw", -1.2e-3, 3e-5, 0.0, 0.0, true, 0.2e-3, -3e-5},
      {"100: in the vertical jaw", 0.0, 0.0, 1.3e-3, 4e-5, true, 0.3e-3, -4e-5},
      {"20: moving away from both", 0.0, 1e-4, 0.0, -1e-4, false, -1.0, -1.0},
      {"300: to the horizontal jaw", -0.9e-3, -1e-3, 0.0, 0.0, true, 0.0, 1e-3},
      {"300: not within the length", -0.9e-3, -1e-4, 0.0, 0.0, false, -1.0, -1.0},
      {"400: to the vertical jaw", 0.0, 0.0, 0.9e-3, 1e-3, true, 0.0, -1e-3},
      {"500: the vertical surface first", -0.9e-3, -1e-3, 0.95e-3, 1e-3, true, 0.0, -1e-3},
      {"500: the horizontal surface first", -0.95e-3, -1e-3, 0.9e-3, 1e-3, true, 0.0, 1e-3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CornerPass k;
    k.add(c.x, c.xp, c.y, c.yp);
    k.run("CU", 0.5, 2e-3, 2e-3);
    EXPECT_NEAR(k.impact(1), c.impact, 1e-18);
    EXPECT_NEAR(k.divergence(1), c.divergence, 1e-18);
    EXPECT_EQ(k.last_hit(1), c.hit ? 70002 : 0);
    if (!c.hit) {
      EXPECT_NEAR(k.x(1), c.x + 0.5 * c.xp, 1e-15);
      EXPECT_NEAR(k.y(1), c.y + 0.5 * c.yp, 1e-15);
      EXPECT_NEAR(k.s(1), 0.5, 1e-15);
    }
  }
}

// A particle already at the absorbed marker is passed over; vacuum and black absorbers are not
// corner materials.
TEST(Collimatekobr, MarkerAndMaterials) {
  CornerPass k;
  k.add(0.0999, 0.0, 0.0999, 0.0);
  k.run("C ", 0.5, 2e-3, 2e-3);
  EXPECT_EQ(k.impact(1), -1.0);
  EXPECT_EQ(k.x(1), 0.0999);
  for (const char* m : {"VA", "BL"}) {
    std::string out;
    EXPECT_GT(test::run_captured([&] { k.run(m, 0.5, 2e-3, 2e-3); }, &out), 0);
    EXPECT_EQ(out, std::string(" ERR>  Material not found. STOP (ZR)") + m + "\n");
  }
}

}  // namespace
}  // namespace zk

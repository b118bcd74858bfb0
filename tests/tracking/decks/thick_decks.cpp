// Thick-lens tracking end to end by the program: a ring of thick quadrupoles tracked at two
// momentum deviations, whose turn records follow the one-turn matrix of each deviation
// multiplied out here (tests/decks/tracking_thick).
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "deck_harness.h"
#include "turn_records.h"

namespace zk::test {
namespace {

// cos(mu) of the one-turn map of 10 cells QFH(0.5 m) DR(4.5 m) QD(1 m) DR(4.5 m) QFH(0.5 m)
// with gradients 0.05/(1+dp) per m^2, focusing in QFH horizontally (vertically in QD).
double cos_mu_ring(double dp, int plane) {
  struct M2 {
    double a, b, c, d;
  };
  auto mul = [](const M2& x, const M2& y) {  // x after y
    return M2{x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
  };
  auto quad = [](double g, double l) {  // g > 0 focuses
    const double w = std::sqrt(std::fabs(g)), p = w * l;
    if (g > 0) return M2{std::cos(p), std::sin(p) / w, -w * std::sin(p), std::cos(p)};
    return M2{std::cosh(p), std::sinh(p) / w, w * std::sinh(p), std::cosh(p)};
  };
  auto drift = [](double l) { return M2{1, l, 0, 1}; };
  const double g = (plane == 1 ? 0.05 : -0.05) / (1.0 + dp);
  const M2 seq[] = {quad(g, 0.5), drift(4.5), quad(-g, 1.0), drift(4.5), quad(g, 0.5)};
  M2 cell{1, 0, 0, 1};
  for (const M2& e : seq) cell = mul(e, cell);
  M2 ring{1, 0, 0, 1};
  for (int i = 0; i < 10; ++i) ring = mul(cell, ring);
  return (ring.a + ring.d) / 2.0;
}

TEST(TrackingDeck, ThickRingFollowsTheOneTurnMatrixOfEachDeviation) {
  const DeckRun r = run_case("tracking_thick");
  ASSERT_EQ(r.status, 0) << r.out;
  const char* files[] = {"/fort.90", "/fort.89"};
  const double dps[] = {0.001, -0.001};  // the deviations run from +dp down to -dp
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(files[f]);
    const auto rec = turn_records(r.folder + files[f]);
    ASSERT_EQ(rec.size(), 1001u);
    const double cx = cos_mu_ring(dps[f], 1), cy = cos_mu_ring(dps[f], 2);
    // The chromatic shift of cos(mu) is far above the tolerance of the recurrence.
    EXPECT_GT(std::fabs(cx - cos_mu_ring(0.0, 1)), 1e-3);
    double amplitude = 0.0;
    for (std::size_t n = 1; n + 1 < rec.size(); ++n) {
      EXPECT_EQ(rec[n].dp, dps[f]);
      // Thick maps over 1000 turns of 2 mm amplitudes: rounding stays below 1e-11 mm.
      EXPECT_NEAR(rec[n + 1].x + rec[n - 1].x, 2.0 * cx * rec[n].x, 1e-11) << n;
      EXPECT_NEAR(rec[n + 1].y + rec[n - 1].y, 2.0 * cy * rec[n].y, 1e-11) << n;
      amplitude = std::max(amplitude, std::fabs(rec[n].x));
    }
    EXPECT_GT(amplitude, 0.5);
  }
}

}  // namespace
}  // namespace zk::test

// Thick-lens 6D tracking end to end by the program: a ring of thick quadrupoles and sector bends
// with one lumped cavity, below transition, tracked by thck6d (phase 0) and thck6dua (phase 30
// degrees, flat top). The synchrotron tune follows the smooth formula with the slip factor of
// a momentum compaction computed here from the dispersion of textbook matrices; the orbit moves
// with dp by that dispersion; the vertical tune is that of the 4D matrices
// (tests/decks/tracking_6d_thick).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "deck_harness.h"
#include "tests/optics/thick_ring.h"
#include "turn_records.h"

namespace zk::test {
namespace {

const double pi = 4.0 * std::atan(1.0);
constexpr double mass = 938.271998, e0 = 1200.0, harmonic = 8.0, volts = 0.25;
const double p0 = std::sqrt(e0 * e0 - mass * mass);
const double beta2 = p0 * p0 / (e0 * e0), gamma2 = e0 * e0 / (mass * mass);
// The deck's cell (thick_ring.h conventions: gradients that focus the plane are positive).
const ThickRing cell{8, 0.1, 1.0, 1.0, 2.0 * pi / 16.0 / 2.0, 2.0};
// Per cell: quadrupoles 2 x 0.5 + 1 m, drifts 4 x 1 m, bends 2 x 2 m.
const double circumference = 8.0 * (2.0 + 4.0 + 4.0);

std::vector<double> mv(const M3& m, const std::vector<double>& v) {
  std::vector<double> r(3, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) r[i] += m.a[i][k] * v[k];
  return r;
}

// Periodic dispersion at the cell start (QF/2 entrance), in this code's sign (the bends have
// R16 = -rho (1 - cos)), m and rad per unit dp.
std::vector<double> start_dispersion() {
  const Periodic p = periodic(cell_map(cell, 1));
  return {p.d / 1000.0, p.dp / 1000.0, 1.0};
}

// alpha_c = (1/C) integral of D / rho over the bends, D in the usual sign (outward positive,
// the negative of this code's). In a bend of radius rho and angle theta entered with D0, D0'
// the integral is D0 sin(theta) + D0' rho (1 - cos(theta)) + rho (theta - sin(theta)).
double momentum_compaction() {
  const double rho = 1.0 / cell.h, theta = cell.h * cell.lb;
  std::vector<double> v = mv(drift3(cell.ld), mv(quad3(cell.kq, cell.lq / 2.0), start_dispersion()));
  double sum = 0.0;
  for (int b = 0; b < 2; ++b) {
    sum += -v[0] * std::sin(theta) - v[1] * rho * (1.0 - std::cos(theta)) + rho * (theta - std::sin(theta));
    v = mv(drift3(cell.ld), mv(quad3(-cell.kq, cell.lq), mv(drift3(cell.ld), mv(bend3(rho, theta), v))));
  }
  return sum * cell.ncell / circumference;
}

// fort.13 of a pair on the dispersion orbit of dp (x = D dp, x' = D' dp) with a vertical
// amplitude y, and the energy of dp.
std::string pair_at(double y, double dp) {
  const std::vector<double> d = start_dispersion();
  const double x = 1000.0 * d[0] * dp, xp = 1000.0 * d[1] * dp;
  const double p = p0 * (1.0 + dp);
  const double e = std::sqrt(p * p + mass * mass);
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "%.17g %.17g %.17g 0 0 %.17g %.17g %.17g %.17g 0 0 %.17g\n%.17g %.17g %.17g\n", x, xp, y, dp,
                x, xp, y, dp, e0, e, e);
  return buf;
}

// Both thick 6D loops: the tracked synchrotron tune of the dp series equals
// sqrt(h V |eta| / (2 pi beta^2 E)) with eta = alpha_c - 1/gamma^2 to 2e-3 (the smooth formula
// misses (pi Qs)^2 / 6, about 2.5e-4 here); x follows dp along the dispersion (the cavity sits
// where D is not zero, so each passage starts a betatron oscillation of D times the momentum
// step, about 1e-3 of D dp); y keeps the tune of the 4D matrices (dp of 1e-5 moves it by the
// chromaticity, below 1e-4 in cos).
TEST(ThickSixDDeck, SynchrotronTuneFollowsTheMomentumCompaction) {
  const double alpha = momentum_compaction();
  ASSERT_GT(alpha, 0.3);
  ASSERT_LT(alpha, 1.0 / gamma2);
  const double qs_want =
      std::sqrt(harmonic * volts * std::fabs(alpha - 1.0 / gamma2) / (2.0 * pi * beta2 * e0));
  const M3 vert = cell_map(cell, 2);
  double cos_y = std::cos(cell.ncell * std::acos((vert.a[0][0] + vert.a[1][1]) / 2.0));
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_thick/fort.3");
  for (const char* phase : {"0.0", "30.0"}) {
    SCOPED_TRACE(phase);
    std::string d = deck;
    const std::string from = "8 0.0 0.25 0.0 80.0";
    replace(d, from, std::string("8 0.0 0.25 ") + phase + " 80.0");
    const double dp0 = 1e-5;
    const DeckRun r = run_files({{"fort.3", d}, {"fort.13", pair_at(0.1, dp0)}});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rec = turn_records(r.folder + "/fort.90");
    ASSERT_EQ(rec.size(), 301u);
    const double qs = std::acos(series_cos(rec, &Record::dp)) / (2.0 * pi);
    EXPECT_NEAR(qs, qs_want, 2e-3 * qs_want);
    // Slope of x against dp over the records.
    double sxd = 0.0, sdd = 0.0, sx = 0.0, sd = 0.0;
    for (const Record& x : rec) {
      sxd += x.x * x.dp;
      sdd += x.dp * x.dp;
      sx += x.x;
      sd += x.dp;
    }
    const double m = double(rec.size());
    const double slope = (m * sxd - sx * sd) / (m * sdd - sd * sd);
    const double dispersion = 1000.0 * start_dispersion()[0];
    EXPECT_NEAR(slope, dispersion, 1e-2 * std::fabs(dispersion));
    EXPECT_NEAR(series_cos(rec, &Record::y), cos_y, 1e-4);
    for (const Record& x : rec) EXPECT_EQ(x.e0, e0);
  }
}

// A horizontal betatron amplitude on the reference momentum, both thick 6D loops. The cavity
// sits where the dispersion is not zero, so x drives sigma through the path-length terms, the
// cavity turns sigma into dp and dp moves x by D dp: the horizontal eigen-tune of the 6D
// one-turn map differs from the 4D one by a term linear in the voltage (about 1.7e-3 V in
// cos(mu) here). Tracked at two small voltages, cos(mu_x) is linear in V, and its value
// extrapolated to V = 0 is that of the 4D matrices of the bent ring.
TEST(ThickSixDDeck, HorizontalTuneTendsToTheFourDOneAsTheVoltageVanishes) {
  const M3 hor = cell_map(cell, 1);
  const double cos_x = std::cos(cell.ncell * std::acos((hor.a[0][0] + hor.a[1][1]) / 2.0));
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_thick/fort.3");
  char start[256];
  std::snprintf(start, sizeof start, "0.1 0 0 0 0 0 0.1 0 0 0 0 0\n%.17g %.17g %.17g\n", e0, e0, e0);
  auto tracked_cos = [&](const std::string& phase, const std::string& v) {
    std::string d = deck;
    const std::string from = "8 0.0 0.25 0.0 80.0";
    replace(d, from, "8 0.0 " + v + " " + phase + " 80.0");
    const DeckRun r = run_files({{"fort.3", d}, {"fort.13", start}});
    EXPECT_EQ(r.status, 0) << r.out;
    const auto rec = turn_records(r.folder + "/fort.90");
    EXPECT_EQ(rec.size(), 301u);
    return series_cos(rec, &Record::x);
  };
  for (const char* phase : {"0.0", "30.0"}) {
    SCOPED_TRACE(phase);
    const double v1 = 0.025, v2 = 0.0025;
    const double c1 = tracked_cos(phase, "0.025"), c2 = tracked_cos(phase, "0.0025");
    EXPECT_NEAR((c1 - cos_x) / (c2 - cos_x), v1 / v2, 0.05 * v1 / v2) << "the shift is linear in V";
    const double c0 = c2 - (c1 - c2) * v2 / (v1 - v2);
    EXPECT_NEAR(c0, cos_x, 1e-6);
  }
}

// Deck phase 30 degrees without a ramp: the power-series map is that of the tracked flat top
// (phase 0). No eigenvalue off the unit circle; the map's synchrotron tune equals the tracked
// one to 1e-7 (dp of 1e-5 keeps the nonlinear terms below that) and the smooth formula with
// cos(0) to 2e-3; with the 6D closed-orbit search the orbit sits at sigma = 0, the tracking's
// bucket, not at phase / k.
TEST(ThickSixDDeck, MapAtTheDeckPhaseIsThatOfTheTrackedFlatTop) {
  const double qs_formula =
      std::sqrt(harmonic * volts * std::fabs(momentum_compaction() - 1.0 / gamma2) / (2.0 * pi * beta2 * e0));
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_thick/fort.3");
  const std::string from = "8 0.0 0.25 0.0 80.0";
  replace(deck, from, "8 0.0 0.25 30.0 80.0");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 1e-5)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  const double qs_map = map_tunes(r.out).qs;
  EXPECT_NEAR(qs_map, qs_formula, 2e-3 * qs_formula);
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 301u);
  EXPECT_NEAR(qs_map, std::acos(series_cos(rec, &Record::dp)) / (2.0 * pi), 1e-7);

  const std::string line2 = "1 1 2 0 0\n";
  replace(deck, line2, "1 1 2 0 2\n");
  const DeckRun s = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 1e-5)}});
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_EQ(s.out.find("EIG6"), std::string::npos) << s.out;
  EXPECT_NEAR(report_value(s.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(s.out, "/CLSP/"), 0.0, 1e-13);
  EXPECT_NEAR(map_tunes(s.out).qs, qs_map, 1e-10);
}

// A ramp from turn 1 (window 0 300) at 30 degrees in the thick ring: the map sees the ramp in
// its moving frame (no eigenvalue off the unit circle, the 6D closed orbit at sigma = dp = 0)
// and its synchrotron tune follows the smooth formula with cos(30 degrees) at the start energy
// (to 2e-3, as on the flat top). The tracked tune of the first 40 ramp turns is that of their
// mean energy; the ramp (0.125 MeV a turn) moves the formula over them by its spread at the
// first and last energies, which bounds the comparison with the map.
TEST(ThickSixDDeck, RampFromTurnOneMapIsTheMovingFrame) {
  const double alpha = momentum_compaction();
  auto qs_formula = [alpha](double e, double phi) {
    const double b2 = 1.0 - mass * mass / (e * e), g2 = e * e / (mass * mass);
    return std::sqrt(harmonic * volts * std::fabs((alpha - 1.0 / g2) * std::cos(phi)) / (2.0 * pi * b2 * e));
  };
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_thick/fort.3");
  replace(deck, "8 0.0 0.25 0.0 80.0", "8 0.0 0.25 30.0 80.0");
  replace(deck, "0 0 1 1 1 100000 1 0\n", "0 300 1 1 1 100000 1 0\n");
  replace(deck, "1 1 2 0 0\n", "1 1 2 0 2\n");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 1e-5)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  EXPECT_NEAR(report_value(r.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(r.out, "/CLSP/"), 0.0, 1e-13);
  const double phi = pi / 6.0;
  const double qs_map = map_tunes(r.out).qs;
  EXPECT_NEAR(qs_map, qs_formula(e0, phi), 2e-3 * qs_map);
  auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 301u);
  rec.resize(41);
  const double spread = std::fabs(qs_formula(rec.front().e0, phi) - qs_formula(rec.back().e0, phi));
  ASSERT_GT(rec.back().e0, rec.front().e0 + 39.9 * 0.125);
  const double qs = std::acos(series_cos(rec, &Record::dp)) / (2.0 * pi);
  EXPECT_NEAR(qs_map, qs, spread);
  EXPECT_GT(std::fabs(qs_map - qs_formula(e0, 0.0)), 0.05 * qs_map) << "not the flat-top tune";
}

}  // namespace
}  // namespace zk::test

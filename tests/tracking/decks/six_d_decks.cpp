// Thin-lens 6D tracking end to end by the program: the synchrotron motion of a thin FODO ring
// with a lumped cavity against its exact linear one-turn longitudinal map and the smooth
// synchrotron-tune formula, the transverse tunes of the 4D matrices, the energy ramp of the
// reference particle with two cavities, the record intervals of the ramp window, fort.98, and
// the map's synchrotron tune against the tracked one (tests/decks/tracking_6d_cavity).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"
#include "turn_records.h"

namespace zk::test {
namespace {

const double pi = 4.0 * std::atan(1.0);
// The deck: 10 thin FODO cells of 10 m (quadrupoles 0.15/m), no dipoles; proton of 2000 MeV;
// harmonic 10, 1 MV, deck phase 30 degrees.
constexpr double mass = 938.271998, e0 = 2000.0, ring = 100.0, harmonic = 10.0, volts = 1.0;
const double p0 = std::sqrt(e0 * e0 - mass * mass);
const double beta2 = p0 * p0 / (e0 * e0), gamma2 = e0 * e0 / (mass * mass);
const double cell_mu = 2.0 * std::asin(10.0 * 0.15 / 4.0);

std::string base_deck() {
  return read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_cavity/fort.3");
}

void replace(std::string& deck, const std::string& from, const std::string& to) {
  const std::size_t at = deck.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  deck.replace(at, from.size(), to);
}

// fort.13 line of a pair at (x, sigma, dp), both twins alike, with the energy that belongs to
// dp at the reference momentum.
std::string pair_at(double x, double sigma, double dp) {
  const double p = p0 * (1.0 + dp);
  const double e = std::sqrt(p * p + mass * mass);
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.17g 0 0 0 %.17g %.17g %.17g 0 0 0 %.17g %.17g\n%.17g %.17g %.17g\n", x,
                sigma, dp, x, sigma, dp, e0, e, e);
  return buf;
}

// The linear one-turn longitudinal map at the record point (just before the cavity), in
// sigma (mm) and dp: the cavity kick dp += a sigma with a = V k cos(phi) / (beta^2 E) and the
// wave number k = 2 pi h / C in 1/mm times ITION (sign = ITION cos(phi)); then the ring's drifts sigma += b
// dp with b = 1000 C (1/gamma^2 - alpha), alpha = 0 without dipoles (a faster particle gets ahead: 1 -
// beta0/beta = dp/gamma^2). Its trace is 2 + a b.
double exact_cos(double sign) {
  const double k = 2.0 * pi * harmonic / ring * 1e-3 * sign;
  const double a = volts * k / (beta2 * e0);
  const double b = 1000.0 * ring / gamma2;
  return 1.0 + a * b / 2.0;
}

// Smooth synchrotron tune sqrt(h V |eta cos phi| / (2 pi beta^2 E)), eta = alpha - 1/gamma^2.
double smooth_tune(double phi) {
  const double eta = 0.0 - 1.0 / gamma2;
  return std::sqrt(harmonic * volts * std::fabs(eta * std::cos(phi)) / (2.0 * pi * beta2 * e0));
}

// Flat top of the default ramp window (0, 0): the kick uses phase 0 whatever the deck says, so
// the tracked synchrotron tune is that of phase 0. The amplitude (dp = 1e-6, sigma about 0.24 mm,
// k sigma about 1.5e-4) keeps the nonlinear terms of the sine, (k sigma)^2 / 8, and of the
// velocity below 1e-7 of cos(2 pi Qs) - 1;
// the smooth formula differs from the exact map by (pi Qs)^2 / 6, about 4e-4.
TEST(SixDDeck, FlatTopSynchrotronTuneIsThatOfTheLinearMapAtPhaseZero) {
  const DeckRun r = run_files({{"fort.3", base_deck()}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  for (const Record& x : rec) EXPECT_EQ(x.e0, e0);
  const double c = series_cos(rec, &Record::sigma);
  const double want = exact_cos(-1);
  EXPECT_NEAR(c, want, 1e-7 * std::fabs(want - 1.0));
  EXPECT_NEAR(series_cos(rec, &Record::dp), want, 1e-7 * std::fabs(want - 1.0));
  const double qs = std::acos(c) / (2.0 * pi);
  EXPECT_NEAR(qs, smooth_tune(0.0), 1e-3 * smooth_tune(0.0));
  EXPECT_GT(std::fabs(qs - smooth_tune(pi / 6.0)), 0.05 * qs) << "the deck phase is not the kick's";
  // The transverse motion keeps the tune of the 4D matrices: 10 cells of the analytic FODO
  // phase advance. The momentum oscillates by 1e-6, which moves the tune by the chromaticity
  // (about -1.3) times that: cos(mu) by less than 2e-5.
  EXPECT_NEAR(series_cos(rec, &Record::x), std::cos(10.0 * cell_mu), 2e-5);
}

// A ramp window (5, 10) with two lumped cavities: the reference energy of every record is the
// start energy plus V sin(phase) for every completed ramp turn (V/2 per cavity, two cavities);
// the synchronous particle gains exactly what the reference gains and stays at sigma = dp = 0;
// the records follow W1 = 2 on the flat bottom, W2 = 3 in the ramp and W3 = 4 on the flat top;
// fort.98 holds one line per particle and cavity passage of turn 1.
TEST(SixDDeck, RampRaisesTheReferenceEnergyAtTwoCavities) {
  std::string deck = base_deck();
  replace(deck, "10(\nQFH DRB QD DRB QFH\n)\n",
          "5(\nQFH DRB QD DRB QFH\n)\nCAV\n5(\nQFH DRB QD DRB QFH\n)\n");
  replace(deck, "400 0 1 1.0 1.0 0 1 1 1\n", "20 0 1 1.0 1.0 0 1 1 1\n");
  replace(deck, "0 0 1 1 1 100000 1 0\n", "5 10 2 3 4 100000 1 0\n");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.0, 0.0, 0.0)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  const std::vector<int> turns = {0, 2, 4, 6, 9, 12, 16, 20};
  ASSERT_EQ(rec.size(), turns.size());
  const double gain = volts * std::sin(30.0 * pi / 180.0);
  for (std::size_t k = 0; k < rec.size(); ++k) {
    EXPECT_EQ(rec[k].turn, turns[k]);
    const int ramp_turns = std::min(std::max(turns[k] - 5, 0), 5);
    EXPECT_NEAR(rec[k].e0, e0 + gain * ramp_turns, 1e-12 * e0) << turns[k];
    EXPECT_EQ(rec[k].sigma, 0.0) << turns[k];
    EXPECT_EQ(rec[k].dp, 0.0) << turns[k];
  }
  EXPECT_GT(rec.back().e0, e0 + 4.99 * gain);
  const std::string f98 = r.file("fort.98");
  EXPECT_EQ(std::count(f98.begin(), f98.end(), '\n'), 4) << f98;
  EXPECT_EQ(f98.substr(0, 27), "   0.000000000000000000E+00");
}

// In the ramp window the kick uses the deck phase, which the power-series map uses too. At
// 180 degrees (sin = 0 to the rounding: the reference energy stays, |cos| = 1) with ITION = +1
// the bucket is stable and the map's synchrotron tune, the third tune the map prints, is the
// tracked one. The map is linear in sigma and dp, the tracked particle has dp = 1e-6.
TEST(SixDDeck, MapSynchrotronTuneEqualsTheTrackedOne) {
  std::string deck = base_deck();
  replace(deck, "0 0 1 1 1 100000 1 0\n", "0 400 1 1 1 100000 1 0\n");
  replace(deck, "10 0.0 1.0 30.0 100.0 938.271998 -1 0.0\n", "10 0.0 1.0 180.0 100.0 938.271998 1 0.0\n");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  // The map's tunes: the last line of exactly three numbers before the tracking frame.
  const std::size_t frame = r.out.find("TRACKING WITH SYNCHROTRON OSCILLATIONS");
  ASSERT_NE(frame, std::string::npos) << r.out;
  std::istringstream lines(r.out.substr(0, frame));
  double qs_map = -1.0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream items(line);
    double q[3];
    std::string rest;
    if (items >> q[0] >> q[1] >> q[2] && !(items >> rest)) qs_map = q[2];
  }
  ASSERT_GT(qs_map, 0.0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  const double qs = std::acos(series_cos(rec, &Record::sigma)) / (2.0 * pi);
  EXPECT_NEAR(qs_map, qs, 1e-6 * qs);
  EXPECT_NEAR(qs, std::acos(exact_cos(std::cos(pi))) / (2.0 * pi), 1e-6 * qs);
  EXPECT_NEAR(qs, smooth_tune(pi), 1e-3 * qs);
}

}  // namespace
}  // namespace zk::test

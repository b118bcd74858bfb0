// Thin-lens 6D tracking end to end by the program: the synchrotron motion of a thin FODO ring
// with a lumped cavity against its exact linear one-turn longitudinal map and the smooth
// synchrotron-tune formula, the transverse tunes of the 4D matrices, the energy ramp of the
// reference particle with two cavities, the record intervals of the ramp window, fort.98, and
// the map's synchrotron tune against the tracked one (tests/decks/tracking_6d_cavity), also
// with an individual cavity in place of the lumped one.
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
// sigma (mm) and dp, at the reference energy e: the cavity kick dp += a sigma with
// a = V k cos(phi) / (beta^2 E) and the wave number k = 2 pi h / C in 1/mm times ITION
// (sign = ITION cos(phi)); then the ring's drifts sigma += b dp with b = 1000 C (1/gamma^2 -
// alpha), alpha = 0 without dipoles (a faster particle gets ahead: 1 - beta0/beta =
// dp/gamma^2). Its trace is 2 + a b.
double exact_cos(double sign, double e = e0) {
  const double pe2 = e * e - mass * mass;
  const double k = 2.0 * pi * harmonic / ring * 1e-3 * sign;
  const double a = volts * k / (pe2 / (e * e) * e);
  const double b = 1000.0 * ring / (e * e / (mass * mass));
  return 1.0 + a * b / 2.0;
}

double exact_tune(double sign, double e = e0) {
  return std::acos(exact_cos(sign, e)) / (2.0 * pi);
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
  const double qs_map = map_tunes(r.out).qs;
  ASSERT_GT(qs_map, 0.0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  const double qs = std::acos(series_cos(rec, &Record::sigma)) / (2.0 * pi);
  EXPECT_NEAR(qs_map, qs, 1e-6 * qs);
  EXPECT_NEAR(qs, std::acos(exact_cos(std::cos(pi))) / (2.0 * pi), 1e-6 * qs);
  EXPECT_NEAR(qs, smooth_tune(pi), 1e-3 * qs);
}

// The example deck examples/ring6d (the ring above, deck phase 30 degrees, no ramp), with a
// record every turn and a small start from fort.13. Its power-series map is that of the
// tracked flat top: no eigenvalue off the unit circle, the map's synchrotron tune that of the
// exact linear map at phase 0 (the map is linear in sigma and dp: to rounding) and of the
// tracking to 1e-7 (the tracked amplitude keeps the nonlinear terms below that); with the 6D
// closed-orbit search the orbit sits at sigma = dp = 0, where the tracking's bucket is.
std::string example_ring6d() {
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/../../examples/ring6d/fort.3");
  replace(deck, "2000 0 1 1.0 1.0 0 1 1 1\n", "400 0 1 1.0 1.0 0 1 1 1\n");
  replace(deck, "0 0 10 10 10 500 1 0\n", "0 0 1 1 1 500 1 0\n");
  replace(deck, "1 1 0 0 0\n", "1 1 2 0 0\n");
  return deck;
}

TEST(SixDDeck, ExampleRingMapIsThatOfTheTrackedFlatTop) {
  const DeckRun r = run_files({{"fort.3", example_ring6d()}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  const double qs_map = map_tunes(r.out).qs;
  EXPECT_NEAR(qs_map, exact_tune(-1.0), 1e-10);
  EXPECT_NEAR(qs_map, smooth_tune(0.0), 1e-3 * qs_map);
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  EXPECT_NEAR(qs_map, std::acos(series_cos(rec, &Record::sigma)) / (2.0 * pi), 1e-7);

  std::string search = example_ring6d();
  replace(search, "1 1 2 0 0\n", "1 1 2 0 2\n");
  const DeckRun s = run_files({{"fort.3", search}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(s.status, 0) << s.out;
  EXPECT_EQ(s.out.find("EIG6"), std::string::npos) << s.out;
  EXPECT_NEAR(report_value(s.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(s.out, "/CLSP/"), 0.0, 1e-13);
  EXPECT_NEAR(map_tunes(s.out).qs, qs_map, 1e-12);
}

// A ramp from turn 1 (window 0 400) at the deck phase of 30 degrees: the map sees the ramp in
// its moving frame, so its fixed point is sigma = 0 (the synchronous particle, which the
// tracking keeps at sigma = dp = 0) and its synchrotron tune is that of the exact linear map
// with cos(30 degrees) at the start energy, not that of the flat top. The tracked tune of the
// first 40 ramp turns is that of the mean reference energy of those turns; the ramp (0.5 MeV a
// turn) moves the tune over them by the spread of the exact tunes at their first and last
// energies, which bounds both comparisons.
TEST(SixDDeck, RampFromTurnOneMapIsTheMovingFrame) {
  std::string deck = example_ring6d();
  replace(deck, "0 0 1 1 1 500 1 0\n", "0 400 1 1 1 500 1 0\n");
  replace(deck, "1 1 2 0 0\n", "1 1 2 0 2\n");
  const double sign = -std::cos(pi / 6.0);
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  EXPECT_NEAR(report_value(r.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(r.out, "/CLSP/"), 0.0, 1e-13);
  const double qs_map = map_tunes(r.out).qs;
  EXPECT_NEAR(qs_map, exact_tune(sign), 1e-10);
  EXPECT_NEAR(qs_map, smooth_tune(pi / 6.0), 1e-3 * qs_map);
  auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  rec.resize(41);
  double mean_e = 0.0;
  for (const Record& x : rec) mean_e += x.e0 / double(rec.size());
  const double spread = std::fabs(exact_tune(sign, rec.front().e0) - exact_tune(sign, rec.back().e0));
  ASSERT_GT(rec.back().e0, rec.front().e0 + 19.9 * 0.5);
  const double qs = std::acos(series_cos(rec, &Record::sigma)) / (2.0 * pi);
  EXPECT_NEAR(qs, exact_tune(sign, mean_e), 0.5 * spread);
  EXPECT_NEAR(qs_map, qs, spread);
  EXPECT_GT(std::fabs(qs_map - exact_tune(-1.0)), 0.05 * qs_map) << "not the flat-top tune";
}

// Phase 150 degrees with ITION = +1 is the machine of the mirror deck (30 degrees, ITION = -1):
// the same ramp gain V sin(phase) and the same focusing ITION cos(phase) < 0 below transition.
// After a ramp of 20 turns the flat top keeps the bucket of the ramp (phase pi for the first
// deck, 0 for the second), so over 300 flat-top turns the particle of the first stays within
// the amplitude of the second (the two kicks differ only by the rounding of sin(x + pi)).
TEST(SixDDeck, FlatTopKeepsTheRampBucketWhenTheCosineIsNegative) {
  auto run = [](const std::string& sync) {
    std::string deck = base_deck();
    replace(deck, "400 0 1 1.0 1.0 0 1 1 1\n", "320 0 1 1.0 1.0 0 1 1 1\n");
    replace(deck, "0 0 1 1 1 100000 1 0\n", "0 20 1 1 1 100000 1 0\n");
    replace(deck, "10 0.0 1.0 30.0 100.0 938.271998 -1 0.0\n", sync);
    return run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 0.0, 1e-4)}});
  };
  const DeckRun mirror = run("10 0.0 1.0 30.0 100.0 938.271998 -1 0.0\n");
  const DeckRun r = run("10 0.0 1.0 150.0 100.0 938.271998 1 0.0\n");
  ASSERT_EQ(mirror.status, 0) << mirror.out;
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  const auto a = turn_records(mirror.folder + "/fort.90"), b = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(a.size(), 321u);
  ASSERT_EQ(b.size(), 321u) << "particles lost on the flat top";
  double amp_a = 0.0, amp_b = 0.0, amp_sa = 0.0, amp_sb = 0.0;
  for (std::size_t k = 0; k < a.size(); ++k) {
    amp_a = std::max(amp_a, std::fabs(a[k].dp));
    amp_b = std::max(amp_b, std::fabs(b[k].dp));
    amp_sa = std::max(amp_sa, std::fabs(a[k].sigma));
    amp_sb = std::max(amp_sb, std::fabs(b[k].sigma));
    EXPECT_EQ(a[k].e0, b[k].e0) << k;
  }
  EXPECT_GT(amp_a, 0.9e-4);
  EXPECT_LE(amp_b, amp_a * (1.0 + 1e-9));
  EXPECT_LE(amp_sb, amp_sa * (1.0 + 1e-9));
  EXPECT_NEAR(b.back().dp, a.back().dp, 1e-9 * amp_a);
}

// The ring above with its kick from an individual cavity (type 12: 1 MV, harmonic 10, own
// phase 0) in place of CAV. The SYNC phase reaches the tracking of such a ring only from a
// SYNC block read while no cavity element is known: the deck reads INIT and SYNC (150 degrees,
// ITION = +1) before SING, and SYNC again after STRU, which keeps the lumped phase and voltage.
// The tracking adds the lumped phase of the turn to the cavity's own, and in a ramp the
// reference gains the lumped V sin(phase) at every cavity passage; the map does the same.
std::string individual_cavity_deck(const std::string& window) {
  std::string deck = base_deck();
  const std::size_t init = deck.find("INIT\n");
  const std::string tail = deck.substr(init);
  std::string first = tail.substr(0, tail.find("ENDE"));
  replace(first, "10 0.0 1.0 30.0 100.0 938.271998 -1 0.0\n", "10 0.0 1.0 150.0 100.0 938.271998 1 0.0\n");
  const std::string sync_block = first.substr(first.find("SYNC\n"));
  deck = deck.substr(0, init) + sync_block + "ENDE\n";
  replace(deck, "SING\n", first + "SING\nRF        12   1.0     10.0   0.0\n");
  replace(deck, "STRU\nCAV\n", "STRU\nRF\n");
  replace(deck, "0 0 1 1 1 100000 1 0\n", window);
  replace(deck, "1 1 2 0 0\n", "1 1 2 0 2\n");
  return deck;
}

// Flat top: the tracking kicks with sin(k sigma + pi), the bucket of the lumped cavity at
// phase 0 with ITION = -1; the map's fixed point is sigma = dp = 0, its synchrotron tune that
// of the exact linear map with cos(pi) (to rounding) and of the tracking to 1e-7. With the
// cavity's own phase alone the map would see the unstable crossing.
// Ramp from turn 1: the kick sin(k sigma + 150 degrees) against the reference's gain
// V sin(150 degrees) keeps the synchronous particle at sigma = dp = 0, the map's orbit, and the
// map's tune is that of cos(150 degrees) at the start energy.
TEST(SixDDeck, IndividualCavityMapUsesTheLumpedPhaseOfTheTracking) {
  const DeckRun r = run_files(
      {{"fort.3", individual_cavity_deck("0 0 1 1 1 100000 1 0\n")}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ACCELERATION WITH PHASE = 150.0000"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
  EXPECT_NEAR(report_value(r.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(r.out, "/CLSP/"), 0.0, 1e-13);
  const double qs_map = map_tunes(r.out).qs;
  EXPECT_NEAR(qs_map, exact_tune(std::cos(pi)), 1e-10);
  EXPECT_NEAR(qs_map, smooth_tune(pi), 1e-3 * qs_map);
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  for (const Record& x : rec) EXPECT_EQ(x.e0, e0);
  EXPECT_NEAR(qs_map, std::acos(series_cos(rec, &Record::sigma)) / (2.0 * pi), 1e-7);
  EXPECT_NEAR(qs_map, std::acos(series_cos(rec, &Record::dp)) / (2.0 * pi), 1e-7);

  const double sign = std::cos(5.0 * pi / 6.0);
  const DeckRun ramp = run_files(
      {{"fort.3", individual_cavity_deck("0 400 1 1 1 100000 1 0\n")}, {"fort.13", pair_at(0.0, 0.0, 0.0)}});
  ASSERT_EQ(ramp.status, 0) << ramp.out;
  EXPECT_EQ(ramp.out.find("EIG6"), std::string::npos) << ramp.out;
  EXPECT_NEAR(report_value(ramp.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(ramp.out, "/CLSP/"), 0.0, 1e-13);
  EXPECT_NEAR(map_tunes(ramp.out).qs, exact_tune(sign), 1e-10);
  const auto syn = turn_records(ramp.folder + "/fort.90");
  ASSERT_EQ(syn.size(), 401u);
  EXPECT_NEAR(syn.back().e0, e0 + 400.0 * volts * std::sin(5.0 * pi / 6.0), 1e-12 * e0);
  for (const Record& x : syn) {
    EXPECT_NEAR(x.sigma, 0.0, 1e-9) << x.turn;
    EXPECT_NEAR(x.dp, 0.0, 1e-12) << x.turn;
  }
}

// The 6D closed-orbit search from a guess 50 mm off in sigma (fort.33), in the example ring with
// its cavity moved after the cells: the first turn's sigma and positions close at once (delta
// is 0 until the cavity), only delta is off. The accuracy counts delta, so the search goes on
// to the fixed point sigma = dp = 0 instead of stopping at the second iteration on an accuracy
// of 0 that only measured the positions.
TEST(SixDDeck, OrbitSearchCountsTheMomentumDeviation) {
  std::string deck = example_ring6d();
  replace(deck, "STRU\nCAV\n10(\nQFH DRB QD DRB QFH\n)\n", "STRU\n10(\nQFH DRB QD DRB QFH\n)\nCAV\n");
  replace(deck, "1 1 2 0 0\n", "1 1 2 0 6\n");
  const DeckRun r =
      run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}, {"fort.33", "0 0 0 0 50 0\n"}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("NO IMPROVEMENT"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SUCCESSFULL END OF 6-D DA CLOSED ORBIT"), std::string::npos) << r.out;
  EXPECT_NEAR(report_value(r.out, "/CLS /"), 0.0, 1e-9) << "mm";
  EXPECT_NEAR(report_value(r.out, "/CLSP/"), 0.0, 1e-13);
}

// ITION = +1 below transition (no dipoles): the longitudinal fixed point of the flat top is
// hyperbolic, the exact linear map has the trace 2 cosh(g) = 2 + a b > 2 with the growth g per
// turn. (The deck's momentum compaction of 0.5, which only the SYNC check reads, claims the
// ring is above transition: the user's error the hint is about.) The map is symplectic and its
// eigen-analysis names the longitudinal plane unstable with that growth and the hint on ITION;
// the map's tunes and the optics table print no tune for the plane. The same deck with
// ITION = -1 (and its true compaction 0) prints no EIG6 line.
TEST(SixDDeck, UnstableLongitudinalPlaneIsNamedWithItsGrowth) {
  std::string deck = example_ring6d();
  replace(deck, "400 0 1 1.0 1.0 0 1 1 1\n", "10 0 1 1.0 1.0 0 1 1 1\n");
  replace(deck, "1 1 2 0 0\n", "1 1 2 0 2\n");
  std::string unstable = deck;
  replace(unstable, "10 0.0 1.0 30.0 100.0 938.271998 -1 0.0\n", "10 0.5 1.0 30.0 100.0 938.271998 1 0.0\n");
  const DeckRun r = run_files({{"fort.3", unstable}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = line_containing(r.out, "EIG6: longitudinal plane unstable, real eigenvalues");
  ASSERT_FALSE(line.empty()) << r.out;
  const std::size_t grow = line.find("growth per turn ");
  ASSERT_NE(grow, std::string::npos) << line;
  const double g = std::acosh(exact_cos(1.0));
  EXPECT_NEAR(std::stod(line.substr(grow + 16, 17)), g, 1e-8 * g) << line;
  EXPECT_NE(line.find("ITION"), std::string::npos) << line;
  EXPECT_EQ(r.out.find("EIG6: horizontal"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("EIG6: vertical"), std::string::npos) << r.out;
  EXPECT_EQ(map_tunes(r.out).qs, -1.0) << "no three tunes";
  std::istringstream tunes(line_containing(r.out.substr(0, r.out.find("TRACKING WITH")), "      unstable"));
  double qx = 0.0, qy = 0.0;
  std::string word;
  EXPECT_TRUE(tunes >> qx >> qy >> word) << r.out;
  EXPECT_EQ(word, "unstable");
  EXPECT_NEAR(qx, std::acos(std::cos(10.0 * cell_mu)) / (2.0 * pi), 1e-10);
  const std::string s_row = line_containing(r.out, "           S   ");
  EXPECT_NE(s_row.find("S        unstable"), std::string::npos) << s_row;

  const DeckRun stable = run_files({{"fort.3", deck}, {"fort.13", pair_at(0.1, 0.0, 1e-6)}});
  ASSERT_EQ(stable.status, 0) << stable.out;
  EXPECT_EQ(stable.out.find("EIG6"), std::string::npos) << stable.out;
}

}  // namespace
}  // namespace zk::test

// Tracking run end to end by the program: a thin FODO ring whose turn records follow the
// analytic phase advance, and a ring with a rectangular aperture where a pair is lost at the
// turn and element the linear optics predicts (tests/decks/tracking_*).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "deck_harness.h"
#include "tests/support/text.h"
#include "turn_records.h"

namespace zk::test {
namespace {

// Thin FODO cell of 2 x 5 m drifts and quadrupoles of 0.15/m: sin(mu/2) = L k / 4 with the
// cell length L = 10 m; beta at the QF and QD centres L (1 +- sin(mu/2)) / sin(mu).
const double cell_mu = 2.0 * std::asin(10.0 * 0.15 / 4.0);
const double beta_max = 10.0 * (1.0 + 0.375) / std::sin(cell_mu);
const double beta_min = 10.0 * (1.0 - 0.375) / std::sin(cell_mu);

TEST(TrackingDeck, FodoTurnRecordsFollowTheAnalyticPhaseAdvance) {
  const DeckRun r = run_case("tracking_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  // 1000 records taken before each turn and the final one after the last turn.
  ASSERT_EQ(rec.size(), 1001u);
  for (std::size_t n = 0; n < rec.size(); ++n) {
    EXPECT_EQ(rec[n].turn, std::int32_t(n));
    EXPECT_EQ(rec[n].first, 1);
    EXPECT_EQ(rec[n].e0, 26000.0);
  }
  // Linear motion at the ring start: u(n+1) + u(n-1) = 2 cos(mu) u(n) with mu = 10 mu_cell, to
  // the rounding of 1000 turns (amplitudes of about 1 mm).
  const double c = std::cos(10.0 * cell_mu);
  double amplitude = 0.0;
  for (std::size_t n = 1; n + 1 < rec.size(); ++n) {
    EXPECT_NEAR(rec[n + 1].x + rec[n - 1].x, 2.0 * c * rec[n].x, 1e-12) << n;
    EXPECT_NEAR(rec[n + 1].y + rec[n - 1].y, 2.0 * c * rec[n].y, 1e-12) << n;
    amplitude = std::max(amplitude, std::fabs(rec[n].x));
  }
  EXPECT_GT(amplitude, 0.5);
  // The twins (1e-6 mrad apart in x') share one linear map: their normalised distance is a
  // rotation invariant. It is the angle between vectors 1e-6 apart, so it carries a relative
  // rounding of about 1e-16 / 1e-7; 1e-8 leaves room for it.
  ASSERT_GT(rec[0].distance, 1e-7);
  for (const Record& x : rec) EXPECT_NEAR(x.distance, rec[0].distance, 1e-8 * rec[0].distance);
}

// Start coordinates (fort.13) of a pair with y = 0 at the ring start (a QF centre, alpha = 0,
// beta_y minimal) and slope q0, and its twin 1e-9 further out in slope.
std::string pair_start(double q0) {
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "0.0 0.0 0.0 %.17g 0.0 0.0\n0.0 0.0 0.0 %.17g 0.0 0.0\n26000.0 26000.0 26000.0\n", q0,
                q0 * (1.0 + 1e-9));
  return buf;
}

// Vertical motion from the QF centre: at the QD centre reached k cells later
// y = B sqrt(beta_max) sin(k mu + mu/2), B = q0 sqrt(beta_min); at the QF centres y stays
// below B sqrt(beta_min). A peak of 500.2 mm at the QD centres stays inside the global
// aperture everywhere, and the rectangle of QD (500 mm) loses the pair at the first QD centre
// where it passes 500 mm. QD positions are 3, 8, ... 48 in each turn of 50 positions.
TEST(TrackingDeck, RectangleLosesAPairWhereTheLinearOpticsSays) {
  const double peak = 500.2;
  const double q0 = peak / std::sqrt(beta_max * beta_min);
  int k = 0;
  while (std::fabs(peak * std::sin(k * cell_mu + cell_mu / 2.0)) <= 500.0) ++k;
  const int turn = k / 10 + 1, position = 5 * (k % 10) + 3;
  ASSERT_GT(turn, 1);
  ASSERT_LT(turn, 100);
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_limi/fort.3");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_start(q0) + pair_start(0.01)}});
  ASSERT_EQ(r.status, 0) << r.out;
  char where[64];
  std::snprintf(where, sizeof where, " LOST IN REVOLUTION %8d AT ELEMENT %4d", turn - 1, position);
  EXPECT_EQ(count_of(r.out, where), 2) << r.out;
  EXPECT_EQ(count_of(r.out, "RE-APERTURE =         500.000"), 4);
  EXPECT_EQ(count_of(r.out, " NAME QD"), 2);
  EXPECT_EQ(count_of(r.out, "ALL PARTICLE LOST"), 0);
  // Pair 1 has the records of the turns it started; pair 2 all 300 and the final one.
  const auto lost = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(lost.size(), std::size_t(turn));
  EXPECT_EQ(lost.back().turn, turn - 1);
  EXPECT_EQ(turn_records(r.folder + "/fort.89").size(), 301u);
  // Printouts after turns 100, 200, 300: only pair 2, 15 lines each; then the end report's
  // 15 lines per pair.
  const std::string f12 = r.file("fort.12");
  EXPECT_EQ(count_of(f12, "\n"), 3 * 15 + 2 * 15);
  EXPECT_EQ(count_of(r.out, "REVOLUTION      100"), 1);
  EXPECT_EQ(count_of(r.out, "\n     PARTICLE   1 RANDOM"), 0);
  EXPECT_EQ(count_of(r.out, "\n     PARTICLE   3 RANDOM"), 3);
}

// The ring of tracking_limi_30: a marker ME at the ring start (a QF centre) with a 30 mm
// ellipse, then the 10 cells with a 30 mm rectangle at every QD, well inside the global
// aperture of 1000 mm. A particle started at x = a, y = b with zero slopes (alpha = 0 there) is
// at x = a cos(m mu), y = b cos(m mu) at ME in turn m + 1 (m mu = 10 m cells), and at the QD of
// cell k, K = 10 m + k QDs on, at x = a r cos(K mu + mu/2), y = (b / r) cos(K mu + mu/2) with
// r = sqrt(beta_min / beta_max). Every start here has one plane at zero, so a particle is
// outside the ellipse exactly when it is beyond the 30 mm box around it, and it starts its own
// loss test. ME is position 1; the QD of cell k is position 4 + 5 k.
struct Crossing {
  int turn = -1, position = 0;  // turns completed before the loss (-1: never lost)
  bool ellipse = false;
};

// The first crossing of 30 mm at ME or a QD within the turns, with a margin far above the
// rounding of the run.
Crossing first_crossing(double a, double b, int turns) {
  const double r = std::sqrt(beta_min / beta_max);
  for (int m = 0; m < turns; ++m) {
    const double c = std::cos(10.0 * m * cell_mu);
    const double at_me = std::max(std::fabs(a * c), std::fabs(b * c));
    EXPECT_GT(std::fabs(at_me - 30.0), 1e-6);
    if (at_me > 30.0) return {m, 1, true};
    for (int k = 0; k < 10; ++k) {
      const double q = std::cos((10 * m + k) * cell_mu + cell_mu / 2.0);
      const double at_qd = std::max(std::fabs(a * r * q), std::fabs(b / r * q));
      EXPECT_GT(std::fabs(at_qd - 30.0), 1e-6);
      if (at_qd > 30.0) return {m, 4 + 5 * k, false};
    }
  }
  return {};
}

struct Start {
  double x, y;
};

// fort.13 of the twin pairs (zero slopes, sigma and dp) at 26 GeV.
std::string pair_starts(const std::vector<std::pair<Start, Start>>& pairs) {
  std::string out;
  for (const auto& [p, q] : pairs) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "%.17g 0.0 %.17g 0.0 0.0 0.0\n%.17g 0.0 %.17g 0.0 0.0 0.0\n", p.x, p.y,
                  q.x, q.y);
    out += std::string(buf) + "26000.0 26000.0 26000.0\n";
  }
  return out;
}

TEST(TrackingDeck, ElementAperturesBelowTheGlobalOneLoseTheParticlesThatCrossThem) {
  // Twins 1e-9 further out; 22 mm and 21 mm vertically reach about 32.6 and 31.1 mm at QD,
  // 19 mm only 28.2 mm.
  const Start firsts[8] = {{40.0, 0.0}, {0.0, 40.0}, {5.0, 0.0},  {0.0, 22.0},
                           {25.0, 0.0}, {28.0, 0.0}, {0.0, 19.0}, {0.0, 21.0}};
  const int turns = 100;
  std::vector<std::pair<Start, Start>> pairs;
  std::vector<Crossing> want;
  for (const Start& p : firsts) {
    const Start q{p.x * (1.0 + 1e-9), p.y * (1.0 + 1e-9)};
    pairs.push_back({p, q});
    want.push_back(first_crossing(p.x, p.y, turns));
    want.push_back(first_crossing(q.x, q.y, turns));
  }
  // The lost set: the 40 mm starts at ME in turn 1, the 22 mm and 21 mm ones at a QD.
  ASSERT_EQ(want[0].turn, 0);
  ASSERT_EQ(want[2].turn, 0);
  ASSERT_GT(want[6].turn, -1);
  ASSERT_GT(want[14].turn, -1);
  const DeckRun run = run_files({{"fort.3", read_all(std::string(ZK_DECKS_DIR) + "/tracking_limi_30/fort.3")},
                                 {"fort.13", pair_starts(pairs)}});
  ASSERT_EQ(run.status, 0) << run.out;
  int lost = 0, at_me = 0;
  for (int a = 1; a <= 16; ++a) {
    SCOPED_TRACE(testing::Message() << "particle " << a);
    const Crossing& w = want[std::size_t(a - 1)];
    char who[64];
    std::snprintf(who, sizeof who, "ABNORMALLY\n         PARTICLE %3d RANDOM SEED", a);
    const std::size_t at = run.out.find(who);
    if (w.turn < 0) {
      EXPECT_EQ(at, std::string::npos) << run.out;
      continue;
    }
    ++lost;
    at_me += w.ellipse;
    ASSERT_NE(at, std::string::npos) << run.out;
    char where[64];
    std::snprintf(where, sizeof where, " LOST IN REVOLUTION %8d AT ELEMENT %4d", w.turn, w.position);
    const std::string block = run.out.substr(at, 400);
    EXPECT_NE(block.find(where), std::string::npos) << block;
    EXPECT_EQ(count_of(block, w.ellipse ? "EL-APERTURE =          30.000" : "RE-APERTURE =          30.000"),
              2)
        << block;
    EXPECT_NE(block.find(w.ellipse ? " NAME ME" : " NAME QD"), std::string::npos) << block;
  }
  EXPECT_EQ(lost, 8);
  EXPECT_EQ(at_me, 4);
  // Each loss is reported where it happens and again by the end report.
  EXPECT_EQ(count_of(run.out, "TRACKING ENDED ABNORMALLY"), 2 * lost);
  EXPECT_EQ(count_of(run.out, "APERTURE =        1000.000"), 0);
}

// A scan over the ring of tracking_limi_30 with a record every 5 turns and post-processing:
// most pairs are lost before their first record after the start, one after it, and in three
// pairs the twins are lost at different turns or one of them survives. Every pair with a lost
// twin is LOST in fort.10 with its start amplitudes (values 7, 8: x and y of the first twin,
// which starts at zero slope where alpha = 0) and each twin's own turns (values 22, 23: the
// turns completed before its loss, else the 100 of the run); the table prints the pair's turn,
// the smaller one.
TEST(TrackingDeck, DaScanSummaryShowsEveryLostPairWithItsAmplitudeAndTurns) {
  const int turns = 100;
  const std::vector<std::pair<Start, Start>> pairs = {
      {{40.0, 0.0}, {40.0, 0.0}},    // both at ME in turn 1
      {{0.0, 20.8}, {0.0, 20.3}},    // turns 2 and 3
      {{0.0, 20.227}, {0.0, 19.0}},  // turn 12 (after the records of turns 5 and 10), survivor
      {{0.0, 19.0}, {0.0, 20.3}},    // survivor, turn 3
      {{5.0, 0.0}, {5.0, 0.0}},     {{25.0, 0.0}, {25.0, 0.0}},
  };
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_limi_30/fort.3");
  replace(deck, "100 0 8 ", "100 0 6 ");
  replace(deck, "0 0 1 1 1 100 1 0", "0 0 5 5 5 100 1 0");
  deck.insert(
      deck.find("ENDE"),
      "POST\nDA SCAN\n1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n0.0 0.0 1 1 4 0.01 1 1.0\n0 0 0 0 0 0 0 0 6\nNEXT\n");
  const DeckRun run = run_files({{"fort.3", deck}, {"fort.13", pair_starts(pairs)}});
  ASSERT_EQ(run.status, 0) << run.out;
  const auto rows = lines_of(run.file("fort.10"));
  ASSERT_EQ(rows.size(), pairs.size());
  const std::string table = run.out.substr(run.out.find("SUMMARY OF THE POSTPROCESSING"));
  const auto lines = lines_of(table);
  std::size_t line = 0;
  int lost_pairs = 0, only_start = 0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    SCOPED_TRACE(testing::Message() << "pair " << p + 1);
    const Crossing c1 = first_crossing(pairs[p].first.x, pairs[p].first.y, turns);
    const Crossing c2 = first_crossing(pairs[p].second.x, pairs[p].second.y, turns);
    const int t1 = c1.turn < 0 ? turns : c1.turn, t2 = c2.turn < 0 ? turns : c2.turn;
    const bool lost = t1 < turns || t2 < turns;
    lost_pairs += lost;
    only_start += std::min(t1, t2) < 5;
    std::istringstream in(rows[p]);
    std::vector<double> v(61, 0.0);
    for (int k = 1; k <= 60; ++k) in >> v[std::size_t(k)];
    EXPECT_EQ(v[2], lost ? 1.0 : 0.0);
    EXPECT_NEAR(v[7], pairs[p].first.x, 1e-9);
    EXPECT_NEAR(v[8], pairs[p].first.y, 1e-9);
    EXPECT_EQ(v[22], t1);
    EXPECT_EQ(v[23], t2);
    // The row block: "|" I8 turn ..., then "|  " A4 lost text.
    while (line < lines.size() &&
           !(lines[line].size() > 12 && lines[line][0] == '|' && lines[line].compare(9, 3, "|X ") == 0))
      ++line;
    ASSERT_LT(line + 1, lines.size());
    EXPECT_EQ(std::stoi(lines[line].substr(1, 8)), std::min(t1, t2)) << lines[line];
    EXPECT_EQ(lines[line + 1].substr(0, 10), lost ? "|  LOST  |" : "|        |") << lines[line + 1];
    ++line;
  }
  // The scan as built: pairs 1 to 4 lost, three of them before their record of turn 5.
  EXPECT_EQ(lost_pairs, 4);
  EXPECT_EQ(only_start, 3);
  EXPECT_EQ(count_of(run.out, "ONLY START VALUES"), only_start);
}

// With both pairs beyond the aperture the run reports every loss where it happens, then the
// banner once (the end report that follows lists the lost particles again).
TEST(TrackingDeck, AllPairsLostEndWithTheBanner) {
  const double q0 = 1000.2 / std::sqrt(beta_max * beta_min);
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_limi/fort.3");
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", pair_start(q0) + pair_start(q0 * 1.01)}});
  EXPECT_EQ(count_of(r.out, " AT ELEMENT "), 4) << r.out;
  EXPECT_EQ(count_of(r.out, "** ALL PARTICLE LOST **"), 1);
  const std::size_t banner = r.out.find("** ALL PARTICLE LOST **");
  EXPECT_GT(banner, r.out.rfind(" AT ELEMENT "));
}

// The FODO deck with one more element at the ring start (a QF centre) and extra deck blocks.
std::string fodo_with(const std::string& sing_line, const std::string& name, const std::string& blocks) {
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_fodo/fort.3");
  deck.insert(deck.find("DR         0"), sing_line + "\n");
  deck.insert(deck.find("10(\n"), name + "\n");
  deck.insert(deck.find("TRAC\n"), blocks);
  return deck;
}

// Fractional tune from turn records at a point with alpha = 0: x = A cos(phi),
// x' = -(A / beta) sin(phi).
double record_tune(const std::vector<Record>& rec, double beta) {
  const double two_pi = 8.0 * std::atan(1.0);
  double sum = 0.0;
  for (std::size_t n = 1; n < rec.size(); ++n) {
    const double a = std::atan2(-rec[n - 1].xp * beta, rec[n - 1].x);
    const double b = std::atan2(-rec[n].xp * beta, rec[n].x);
    sum += std::remainder(b - a - two_pi / 2.0, two_pi) + two_pi / 2.0;
  }
  return sum / double(rec.size() - 1) / two_pi;
}

// A trombone at the QF centre rotating x by 0.3 and y by 0.2 rad (the uncoupled maps with the
// beta functions of that point) adds those phases to the one-turn advance in the records.
TEST(TrackingDeck, TromboneShiftsThePhaseAdvance) {
  const double dx = 0.3, dy = 0.2;
  char rows[6][128];
  std::snprintf(rows[0], 128, "%.17g %.17g 0.0\n0.0 0.0 0.0\n", std::cos(dx), beta_max * std::sin(dx));
  std::snprintf(rows[1], 128, "%.17g %.17g 0.0\n0.0 0.0 0.0\n", -std::sin(dx) / beta_max, std::cos(dx));
  std::snprintf(rows[2], 128, "0.0 0.0 %.17g\n%.17g 0.0 0.0\n", std::cos(dy), beta_min * std::sin(dy));
  std::snprintf(rows[3], 128, "0.0 0.0 %.17g\n%.17g 0.0 0.0\n", -std::sin(dy) / beta_min, std::cos(dy));
  std::snprintf(rows[4], 128, "0.0 0.0 0.0\n1.0 0.0 0.0\n");
  std::snprintf(rows[5], 128, "0.0 0.0 0.0\n0.0 1.0 0.0\n");
  std::string trom = "TROM\nTR\n0.0 0.0 0.0\n0.0 0.0 0.0\n";
  for (const char* r : rows) trom += r;
  trom += "NEXT\n";
  const DeckRun r = run_files({{"fort.3", fodo_with("TR        22   0.0     0.0   0.0", "TR", trom)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 1001u);
  for (std::size_t n = 1; n + 1 < rec.size(); ++n) {
    EXPECT_NEAR(rec[n + 1].x + rec[n - 1].x, 2.0 * std::cos(10.0 * cell_mu + dx) * rec[n].x, 1e-12);
    EXPECT_NEAR(rec[n + 1].y + rec[n - 1].y, 2.0 * std::cos(10.0 * cell_mu + dy) * rec[n].y, 1e-12);
  }
}

// A thin octupole of integrated strength b (deck units; the kick is b 1e-6 x^3 in mrad for mm)
// at the QF centre detunes by dQ = -3 K beta^2 E / (16 pi) to first order, with K = b 1e-6 and
// E = x^2 / beta + beta x'^2 the emittance of the tracked particle (mm mrad). The first-order
// formula is good to about 1% at this strength and amplitude (the second order and the phase
// wobble over 1000 turns).
TEST(TrackingDeck, OctupoleDetuningOfTheRecords) {
  const double b = 1000.0;  // K = 1e-3 mrad/mm^3
  char line[96];
  std::snprintf(line, sizeof line, "OC         4   %.17g  0.0   0.0", b);
  std::string deck = fodo_with(line, "OC", "");
  // No vertical amplitude (INIT item 5), so that no cross-plane detuning enters.
  replace(deck, "2 0.0 0.0 1.0 0\n", "2 0.0 0.0 1.0 1\n");
  const DeckRun r = run_files({{"fort.3", deck}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 1001u);
  const double pi = 4.0 * std::atan(1.0);
  ASSERT_EQ(rec[0].y, 0.0);
  const double e = rec[0].x * rec[0].x / beta_max + beta_max * rec[0].xp * rec[0].xp;
  const double q0 = 10.0 * cell_mu / (2.0 * pi) - 1.0;
  const double want = -3.0 * b * 1e-6 * beta_max * beta_max * e / (16.0 * pi);
  ASSERT_GT(std::fabs(want), 5e-4);
  EXPECT_NEAR(record_tune(rec, beta_max) - q0, want, 0.01 * std::fabs(want));
}

// A thin sextupole detunes in second order of its strength and first order of the action:
// doubling the start amplitude (TRAC) multiplies the tune shift in the records by four (10%
// for the higher orders), while a vanishing amplitude keeps the analytic tune.
TEST(TrackingDeck, SextupoleMakesTheTuneDependOnAmplitude) {
  const double q0 = 10.0 * cell_mu / (8.0 * std::atan(1.0)) - 1.0;
  double shift[3];
  const char* amplitude[3] = {"0.0001", "2.0", "4.0"};
  for (int k = 0; k < 3; ++k) {
    std::string deck = fodo_with("SX         3   2.0  0.0   0.0", "SX", "");
    replace(deck, "2 0.0 0.0 1.0 0\n", "2 0.0 0.0 1.0 1\n");
    const std::string a = amplitude[k];
    replace(deck, "1000 0 1 1.0 1.0", "1000 0 1 " + a + " " + a);
    const DeckRun r = run_files({{"fort.3", deck}});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rec = turn_records(r.folder + "/fort.90");
    ASSERT_EQ(rec.size(), 1001u);
    shift[k] = record_tune(rec, beta_max) - q0;
  }
  EXPECT_NEAR(shift[0], 0.0, 1e-6);
  EXPECT_GT(std::fabs(shift[1]), 1e-5);
  EXPECT_NEAR(shift[2] / shift[1], 4.0, 0.4);
}

}  // namespace
}  // namespace zk::test

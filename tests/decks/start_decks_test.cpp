// The optics at each momentum deviation, the particle start, the header records of the
// tracking files and the end report, run by the program on thin FODO fixture decks and checked
// against the analytic thin-lens cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "deck_harness.h"

namespace zk::test {
namespace {

const double pi = 4.0 * std::atan(1.0);

// Thin FODO cell of the fixtures: QF/2 - 5 m - QD - 5 m - QF/2, |k| = 0.15/m, 10 cells. At
// momentum deviation dp the thin kicks scale with 1/(1 + dp). The ring starts at the centre of
// the focusing quad, where alpha = 0 and beta is the largest (x) or smallest (y) of the cell.
struct Cell {
  double mu, beta_x, beta_y, tune;
};
Cell fodo(double dp) {
  const double lc = 10.0, s = lc * 0.15 / (4.0 * (1.0 + dp));
  const double mu = 2.0 * std::asin(s);
  return {mu, lc * (1.0 + s) / std::sin(mu), lc * (1.0 - s) / std::sin(mu), 10.0 * mu / (2.0 * pi)};
}

// One unformatted record: 4-byte little-endian length, the bytes, the length again.
std::vector<std::string> records(const std::string& file) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at + 4 <= file.size()) {
    std::int32_t n = 0;
    std::memcpy(&n, file.data() + at, 4);
    if (n < 0 || at + 8 + std::size_t(n) > file.size()) {
      out.push_back("<corrupt>");
      break;
    }
    std::int32_t tail = 0;
    std::memcpy(&tail, file.data() + at + 4 + n, 4);
    out.push_back(tail == n ? file.substr(at + 4, n) : "<corrupt>");
    at += 8 + std::size_t(n);
  }
  return out;
}

// The header record of a tracking file: 5 texts (80, 80, 8, 8, 8 bytes), items 6-10 int32,
// items 11-111 real64. item(k) is item k of the record.
struct Header {
  std::string title, comment, date, time, program;
  std::int32_t ints[5];
  double reals[101];
  double item(int k) const { return k <= 10 ? ints[k - 6] : reals[k - 11]; }
  // Normalisation matrix element (r, c), written row by row as items 26-61.
  double matrix(int r, int c) const { return item(26 + 6 * (r - 1) + (c - 1)); }
};
Header parse_header(const std::string& rec) {
  Header h;
  std::size_t at = 0;
  auto text = [&](std::size_t n) {
    std::string s = rec.substr(at, n);
    at += n;
    return s;
  };
  h.title = text(80);
  h.comment = text(80);
  h.date = text(8);
  h.time = text(8);
  h.program = text(8);
  std::memcpy(h.ints, rec.data() + at, sizeof h.ints);
  at += sizeof h.ints;
  std::memcpy(h.reals, rec.data() + at, sizeof h.reals);
  return h;
}

// A turn record: turns completed, first particle of the pair, twin distance, x, x', y, y',
// sigma, dp of the first twin, reference energy.
struct TurnRecord {
  std::int32_t turn, particle;
  double distance, c[6], e0;
};
TurnRecord parse_turn(const std::string& rec) {
  TurnRecord t;
  std::memcpy(&t.turn, rec.data(), 4);
  std::memcpy(&t.particle, rec.data() + 4, 4);
  std::memcpy(&t.distance, rec.data() + 8, 8);
  std::memcpy(t.c, rec.data() + 16, 48);
  std::memcpy(&t.e0, rec.data() + 64, 8);
  return t;
}

// The values of fort.12, one per line.
std::vector<double> fort12_values(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) v.push_back(std::strtod(line.c_str(), nullptr));
  return v;
}

// The lines of text after the first line holding label, as numbers.
std::vector<double> numbers_after(const std::string& text, const std::string& label, int count,
                                  std::size_t from = 0) {
  std::vector<double> v;
  const auto at = text.find(label, from);
  if (at == std::string::npos) return v;
  std::istringstream in(text.substr(text.find('\n', at) + 1));
  std::string line;
  while (int(v.size()) < count && std::getline(in, line)) v.push_back(std::strtod(line.c_str(), nullptr));
  return v;
}

// The number printed after label on the line that holds it.
double after(const std::string& text, const std::string& label, std::size_t from = 0) {
  const auto at = text.find(label, from);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

TEST(StartDeck, OpticsTableMatchesTheAnalyticCell) {
  const DeckRun r = run_case("start_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  const Cell cell = fodo(0.0);
  const std::string x = line_containing(r.out, "           X  ");
  const std::string y = line_containing(r.out, "           Y  ");
  ASSERT_FALSE(x.empty()) << r.out;
  ASSERT_FALSE(line_containing(r.out, "TRACKING FOR CONSTANT MOMENTUM DEVIATION").empty());
  ASSERT_FALSE(line_containing(r.out, "------ NO ACCELERATION ------").empty());
  // X: tune F14.10, orbit, beta F15.9, alpha F15.10, gamma F15.9; printed to 9-10 decimals.
  std::istringstream sx(x.substr(15)), sy(y.substr(15));
  double q, clo, clop, beta, alpha, gamma;
  sx >> q >> clo >> clop >> beta >> alpha >> gamma;
  EXPECT_NEAR(q, cell.tune, 1e-9);
  EXPECT_NEAR(beta, cell.beta_x, 1e-8);
  EXPECT_NEAR(alpha, 0.0, 1e-9);
  EXPECT_NEAR(gamma, 1.0 / cell.beta_x, 1e-8);  // beta gamma - alpha^2 = 1
  sy >> q >> clo >> clop >> beta >> alpha >> gamma;
  EXPECT_NEAR(q, cell.tune, 1e-9);
  EXPECT_NEAR(beta, cell.beta_y, 1e-8);
  EXPECT_NEAR(gamma, 1.0 / cell.beta_y, 1e-8);
  EXPECT_NEAR(after(r.out, "REL. MOMENTUM DEVIATION="), 0.0, 0.0);
  EXPECT_FALSE(line_containing(r.out, "/ICLO6/   0").empty());
}

TEST(StartDeck, StartCoordinatesLieOnTheirEmittance) {
  // Amplitude A = 2 mm, coupling ratio c = 0.25, twins at 0 and 90 degrees: twin 1 sits at
  // (x, x') = (A, 0), twin 2 at (0, A/beta_x); vertically the same with sqrt(c eps beta_y).
  const DeckRun r = run_case("start_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  const Cell cell = fodo(0.0);
  const std::vector<double> v = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 15);
  ASSERT_EQ(v.size(), 15u) << r.out;
  const double eps_x = 2.0 * 2.0 / cell.beta_x, eps_y = 0.25 * eps_x;
  // Courant-Snyder invariant with alpha = 0: u^2/beta + beta u'^2. Tolerance: the matrix
  // comes from a numeric one-turn pass, exact to rounding.
  auto invariant = [](double u, double up, double beta) { return u * u / beta + beta * up * up; };
  for (int t = 0; t < 2; ++t) {
    EXPECT_NEAR(invariant(v[6 * t], v[6 * t + 1], cell.beta_x), eps_x, 1e-12) << "twin " << t + 1;
    EXPECT_NEAR(invariant(v[6 * t + 2], v[6 * t + 3], cell.beta_y), eps_y, 1e-12) << "twin " << t + 1;
    EXPECT_EQ(v[6 * t + 4], 0.0);
    EXPECT_EQ(v[6 * t + 5], 0.0);
  }
  EXPECT_NEAR(v[0], 2.0, 1e-12);  // twin 1 on the x axis of phase space
  EXPECT_NEAR(v[1], 0.0, 1e-12);
  EXPECT_NEAR(v[6], 0.0, 1e-12);  // twin 2 a quarter turn further, on the x' axis
  EXPECT_NEAR(v[7], 2.0 / cell.beta_x, 1e-12);
  EXPECT_EQ(v[12], 26000.0);
  EXPECT_NEAR(v[13], 26000.0, 1e-9);
  EXPECT_NEAR(v[14], 26000.0, 1e-9);
  // The printed summary (F15.3).
  EXPECT_NEAR(after(r.out, "AMPLITUDE-X = "), 2.0, 5e-4);
  EXPECT_NEAR(after(r.out, "EMITTANCE-X = "), eps_x, 5e-4);
  EXPECT_NEAR(after(r.out, "EMITTANCE-Y = "), eps_y, 5e-4);
  EXPECT_NEAR(after(r.out, "AMPLITUDE-Y = "), std::sqrt(eps_y * cell.beta_y), 5e-4);
}

TEST(StartDeck, HeaderRecordOfThePairFile) {
  const DeckRun r = run_case("start_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> recs = records(r.file("fort.90"));
  ASSERT_GE(recs.size(), 1u);
  ASSERT_EQ(recs[0].size(), 1012u);
  for (std::size_t k = 1; k < recs.size(); ++k) EXPECT_EQ(recs[k].size(), 72u) << "record " << k + 1;
  const Header h = parse_header(recs[0]);
  EXPECT_EQ(h.title.substr(0, 38), "thin FODO ring of 10 symmetric cells, ");
  EXPECT_EQ(h.comment, std::string(80, ' '));
  EXPECT_EQ(h.program, "ZUNKELAR");
  EXPECT_EQ(h.date.substr(6), "  ");
  EXPECT_EQ(h.time.substr(4), "    ");
  EXPECT_EQ(h.item(6), 1);
  EXPECT_EQ(h.item(7), 1);   // the first particle again outside twin mode 2
  EXPECT_EQ(h.item(8), 2);   // particles of the run
  EXPECT_EQ(h.item(9), 3);   // phase-space code: horizontal and vertical motion
  EXPECT_EQ(h.item(10), 0);  // turns
  const Cell cell = fodo(0.0);
  EXPECT_NEAR(h.item(11), cell.tune, 1e-12);
  EXPECT_NEAR(h.item(12), cell.tune, 1e-12);
  EXPECT_EQ(h.item(13), 0.0);
  for (int k = 14; k <= 23; ++k) EXPECT_EQ(h.item(k), 0.0) << "item " << k;  // no orbit, no dispersion
  EXPECT_EQ(h.item(24), 0.0);
  EXPECT_EQ(h.item(25), 1.0);
  // The normalising matrix of an uncoupled cell at alpha = 0: diag(sqrt(beta), 1/sqrt(beta))
  // per plane up to a common sign, and zeros in the longitudinal rows and columns (4D).
  const double sx = std::copysign(1.0, h.matrix(1, 1));
  EXPECT_NEAR(h.matrix(1, 1), sx * std::sqrt(cell.beta_x), 1e-12);
  EXPECT_NEAR(h.matrix(2, 2), sx / std::sqrt(cell.beta_x), 1e-12);
  EXPECT_NEAR(std::fabs(h.matrix(3, 3)), std::sqrt(cell.beta_y), 1e-12);
  EXPECT_NEAR(h.matrix(3, 3) * h.matrix(4, 4), 1.0, 1e-12);  // det of the block = 1
  EXPECT_NEAR(h.matrix(1, 2), 0.0, 1e-12);
  EXPECT_NEAR(h.matrix(1, 3), 0.0, 1e-12);
  EXPECT_NEAR(h.matrix(3, 1), 0.0, 1e-12);
  for (int i = 1; i <= 6; ++i)
    for (int j = 5; j <= 6; ++j) {
      EXPECT_EQ(h.matrix(i, j), 0.0) << i << "," << j;
      EXPECT_EQ(h.matrix(j, i), 0.0) << j << "," << i;
    }
  EXPECT_EQ(h.item(62), 1.0);  // one random-error set
  EXPECT_EQ(h.item(63), 1.0);
  EXPECT_EQ(h.item(64), 0.0);
  EXPECT_EQ(h.item(65), 0.0);
  EXPECT_EQ(h.item(66), 1.0);  // path-length and momentum scaling of the distance
  EXPECT_EQ(h.item(67), 1.0);
  EXPECT_EQ(h.item(68), 0.0);
  for (int k = 69; k <= 111; ++k) EXPECT_EQ(h.item(k), 0.0) << "item " << k;

  // No turns: after the header only the final record, with the start coordinates and the
  // start distance of twins a quarter turn apart in both planes: sqrt(2 (pi/2)^2 / 2) / pi.
  ASSERT_EQ(recs.size(), 2u);
  const TurnRecord last = parse_turn(recs.back());
  EXPECT_EQ(last.particle, 1);
  EXPECT_NEAR(last.distance, 0.5, 1e-12);
  const std::vector<double> start = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 6);
  ASSERT_EQ(start.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(last.c[i], start[i]) << "coordinate " << i + 1;
  EXPECT_EQ(last.e0, 26000.0);
}

TEST(StartDeck, EndReportAndFort12OfAStableRun) {
  const DeckRun r = run_case("start_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(line_containing(r.out, "PARTICLE   1 AND   2 STABLE - RANDOM SEED        0").empty()) << r.out;
  EXPECT_FALSE(line_containing(r.out, "REVOLUTION        0").empty());
  EXPECT_FALSE(line_containing(r.out, "For            0 Turn(s)").empty());
  // Nothing tracks yet: the 15 end values are the start values, in F47.33 after 10 blanks.
  const std::vector<double> start = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 15);
  const std::string f12 = r.file("fort.12");
  std::istringstream in(f12);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ASSERT_LT(n, 15) << f12;
    EXPECT_EQ(line.size(), 57u) << line;
    EXPECT_EQ(line.substr(0, 10), std::string(10, ' '));
    EXPECT_EQ(line[57 - 34], '.') << line;
    EXPECT_EQ(std::strtod(line.c_str(), nullptr), start[n]) << "value " << n + 1;
    ++n;
  }
  EXPECT_EQ(n, 15);
  // The timing lines close the report.
  const auto total = r.out.rfind("Total Time used: ");
  EXPECT_NE(total, std::string::npos);
  EXPECT_GT(total, r.out.rfind("For            0 Turn(s)"));
}

TEST(StartDeck, TwoDeviationsTimesTwoPairsFillEightSlots) {
  // dp1 = 0.001 and 2 deviations: slots 1-4 (pairs 1, 2) at +0.001, slots 5-8 at -0.001. The
  // amplitudes step from 2 mm (first pair of a deviation) to 1 mm (last pair).
  const DeckRun r = run_case("start_two_deviations");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NEAR(after(r.out, "REL. MOMENTUM DEVIATION="), 0.001, 0.0);
  EXPECT_NEAR(after(r.out, "REL. MOMENTUM DEVIATION=", r.out.find("REL. MOMENTUM DEVIATION=") + 1), -0.001,
              0.0);
  struct Pair {
    int unit;
    double dp, amplitude;
  };
  const Pair pairs[] = {{90, 0.001, 2.0}, {89, 0.001, 1.0}, {88, -0.001, 2.0}, {87, -0.001, 1.0}};
  std::size_t from = 0;
  for (int p = 1; p <= 4; ++p) {
    const Pair& e = pairs[p - 1];
    SCOPED_TRACE("pair " + std::to_string(p));
    const std::vector<std::string> recs = records(r.file("fort." + std::to_string(e.unit)));
    ASSERT_GE(recs.size(), 1u);
    ASSERT_EQ(recs[0].size(), 1012u);
    const Header h = parse_header(recs[0]);
    EXPECT_EQ(h.item(6), 2 * p - 1);
    EXPECT_EQ(h.item(7), 2 * p - 1);
    EXPECT_EQ(h.item(8), 8);
    EXPECT_EQ(h.item(10), 10);
    const Cell cell = fodo(e.dp);
    // The tunes of the pair's own deviation (chromatic thin quads); the one-turn pass is
    // exact to rounding, so 1e-11.
    EXPECT_NEAR(h.item(11), cell.tune, 1e-11);
    EXPECT_NEAR(h.item(12), cell.tune, 1e-11);
    // The header matrix normalises the slopes x', y' the file holds: A11^2 + A12^2 is the beta
    // of the (x, x') optics at the pair's deviation (the map itself works in x'(1 + dp)).
    const double b1 = h.matrix(1, 1), b2 = h.matrix(1, 2), b3 = h.matrix(3, 3), b4 = h.matrix(3, 4);
    EXPECT_NEAR(b1 * b1 + b2 * b2, cell.beta_x, 1e-9);
    EXPECT_NEAR(b3 * b3 + b4 * b4, cell.beta_y, 1e-9);
    // The start of this pair in the report: twin 1 at (x, x') = (A, 0) of its deviation.
    from = r.out.find("PARTICLE " +
                          std::string(p == 1   ? "  1"
                                      : p == 2 ? "  3"
                                      : p == 3 ? "  5"
                                               : "  7") +
                          " RANDOM SEED",
                      from);
    ASSERT_NE(from, std::string::npos);
    EXPECT_NEAR(after(r.out, "MOMENTUM DEVIATION ", from), e.dp, 1e-9);
    const std::vector<double> v = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 15, from);
    ASSERT_EQ(v.size(), 15u);
    EXPECT_NEAR(v[0], e.amplitude, 1e-12);
    EXPECT_EQ(v[5], e.dp);
    EXPECT_EQ(v[11], e.dp);
    EXPECT_NEAR(after(r.out, "EMITTANCE-X = ", from), e.amplitude * e.amplitude / cell.beta_x, 5e-4);
    // Energy of a particle of momentum (1 + dp) p0.
    const double m = 938.271998, p0 = std::sqrt(26000.0 * 26000.0 - m * m);
    const double e1 = std::sqrt((1.0 + e.dp) * p0 * (1.0 + e.dp) * p0 + m * m);
    EXPECT_NEAR(v[13], e1, 1e-9);
    // The first turn record carries the start distance; the final one, after 10 turns, the
    // coordinates of the end report.
    ASSERT_GE(recs.size(), 3u);
    EXPECT_NEAR(parse_turn(recs[1]).distance, 0.5, 1e-12);
    const TurnRecord last = parse_turn(recs.back());
    EXPECT_EQ(last.turn, 10);
    EXPECT_EQ(last.particle, 2 * p - 1);
    const std::vector<double> end = fort12_values(r.file("fort.12"));
    ASSERT_EQ(end.size(), 60u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(last.c[i], end[15 * (p - 1) + i]) << "coordinate " << i + 1;
  }
  EXPECT_TRUE(r.file("fort.86").empty());
  // Every particle is stable and reports the full turn count: T = 8 x 10.
  EXPECT_FALSE(line_containing(r.out, "PARTICLE   7 AND   8 STABLE").empty());
  EXPECT_FALSE(line_containing(r.out, "For           80 Turn(s)").empty());
  int lines = 0;
  for (char c : r.file("fort.12")) lines += c == '\n';
  EXPECT_EQ(lines, 4 * 15);
}

TEST(StartDeck, StartFromFort13) {
  const DeckRun r = run_case("start_from_file");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(line_containing(r.out, "INITIAL COORDINATES").empty());  // nothing generated
  const std::vector<double> v = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 15);
  const double expect[] = {1.5,  0.02, -0.5, 0.01, 0.0,     0.0,     1.5000001, 0.02,
                           -0.5, 0.01, 0.0,  0.0,  26000.0, 26000.0, 26000.0};
  ASSERT_EQ(v.size(), 15u) << r.out;
  for (int i = 0; i < 15; ++i) EXPECT_EQ(v[i], expect[i]) << "value " << i + 1;
  const std::vector<std::string> recs = records(r.file("fort.90"));
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(parse_header(recs[0]).item(10), 5);
  EXPECT_FALSE(line_containing(r.out, "For           10 Turn(s)").empty());
}

TEST(StartDeck, UnreadableFort13StopsWithMessage56) {
  const DeckRun good = run_case("start_from_file");
  ASSERT_EQ(good.status, 0);
  struct Case {
    const char* name;
    const char* fort13;
  };
  const Case cases[] = {
      {"empty file", ""}, {"too few values", "1.0 2.0 3.0\n"}, {"not a number", "1.0 abc\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeckRun r = run_files({{"fort.3", good.file("fort.3")}, {"fort.13", c.fort13}});
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(line_containing(r.out, "PROBLEMS WITH FILE 13 WITH INITIAL COORDINATES").empty()) << r.out;
    EXPECT_TRUE(line_containing(r.out, "OO  TRACKING  OO").empty());
    EXPECT_TRUE(r.file("fort.90").empty());  // no header before the start is known
  }
}

// The fixture deck of a case with one line replaced.
std::string deck_with(const std::string& name, const std::string& line, const std::string& replacement) {
  const DeckRun r = run_case(name);  // copies the inputs; its folder holds fort.3 afterwards
  std::string deck = r.file("fort.3");
  const auto at = deck.find(line + "\n");
  if (at != std::string::npos) deck.replace(at, line.size(), replacement);
  return deck;
}

TEST(StartDeck, TitleOfTheOpticsTableFollowsTheCavity) {
  // A cavity at 30 degrees with ITION = 0 accelerates nothing: 4D optics, constant momentum,
  // but the title names the phase.
  const DeckRun r = run_case("start_fodo_cavity");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(line_containing(r.out, "         TRACKING FOR CONSTANT MOMENTUM DEVIATION").empty()) << r.out;
  EXPECT_FALSE(line_containing(r.out, "               ACCELERATION WITH PHASE =  30.0000").empty()) << r.out;
  EXPECT_TRUE(line_containing(r.out, "NO ACCELERATION").empty());
  const std::vector<std::string> recs = records(r.file("fort.90"));
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(parse_header(recs[0]).item(9), 3);  // no synchrotron motion: code without the 4
}

TEST(StartDeck, VerticalAmplitudeOffGivesPhaseSpaceCode1) {
  // IVER = 1: both twins start with y = y' = 0, the vertical amplitude is 0 and only the
  // horizontal plane moves.
  const DeckRun r =
      run_files({{"fort.3", deck_with("start_fodo", "2 0.0 90.0 0.25 0", "2 0.0 90.0 0.25 1")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<double> v = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 15);
  ASSERT_EQ(v.size(), 15u);
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(v[6 * t + 2], 0.0);
    EXPECT_EQ(v[6 * t + 3], 0.0);
  }
  EXPECT_NEAR(after(r.out, "AMPLITUDE-Y = "), 0.0, 0.0);
  EXPECT_FALSE(line_containing(r.out, "/IVER /   1").empty());
  const std::vector<std::string> recs = records(r.file("fort.90"));
  ASSERT_GE(recs.size(), 1u);
  EXPECT_EQ(parse_header(recs[0]).item(9), 1);
}

TEST(StartDeck, SynchrotronMotionTakesItsOpticsFromThePowerSeriesMap) {
  // With ITION = 1 the optics come from the power-series map. Without the 6D orbit search the
  // driver runs the 6D tune map itself: the particles are started from its normalisation and
  // the run reaches the ramped 6D tracking loop (of no turns here) and ends normally.
  // With the 6D orbit search the tune pass finds the 6D closed orbit on the map first.
  struct Case {
    const char* name;
    const char* trac_line2;
    const char* text;
    bool started;
  };
  const Case cases[] = {
      {"no 6D orbit search", "1 1 0 0 0",
       "DA INITIALIZATION: ORDER =  2, # of VARIABLES =  6, DIMENSION =  3", true},
      {"6D orbit search", "1 1 0 0 1", "SUCCESSFULL END OF 6-D DA CLOSED ORBIT CALCULATION", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string deck = deck_with("start_fodo_cavity", "100 0.0032 8.0 30.0 100.0 938.271998 0 0.0",
                                 "100 0.0032 8.0 30.0 100.0 938.271998 1 0.0");
    deck.replace(deck.find("1 1 0 0 0\n"), 9, c.trac_line2);
    const DeckRun r = run_files({{"fort.3", deck}});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(line_containing(r.out, c.text).empty()) << r.out;
    EXPECT_EQ(line_containing(r.out, "INITIAL COORD.").empty(), !c.started) << r.out;
  }
}

// One plane of the thick cell QF/2 - 4.5 m - QD - 4.5 m - QF/2 with gradients of 0.05/m^2 at
// momentum deviation dp (gradients scale with 1/(1 + dp)), multiplied out here: 2x2 maps.
struct M2 {
  double a, b, c, d;
};
M2 operator*(const M2& x, const M2& y) {  // x after y
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}
M2 quad(double g, double l) {  // g > 0 focuses this plane
  const double w = std::sqrt(std::fabs(g)), p = w * l;
  if (g > 0) return {std::cos(p), std::sin(p) / w, -w * std::sin(p), std::cos(p)};
  return {std::cosh(p), std::sinh(p) / w, w * std::sinh(p), std::cosh(p)};
}
M2 thick_cell(int plane, double dp) {
  const double g = (plane == 1 ? 0.05 : -0.05) / (1.0 + dp);  // QF focuses x
  const M2 drift{1.0, 4.5, 0.0, 1.0};
  return quad(g, 0.5) * drift * quad(-g, 1.0) * drift * quad(g, 0.5);
}

TEST(StartDeck, ThickRingTunesAndBetasAtEachDeviation) {
  const DeckRun r = run_case("start_thick");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(line_containing(r.out, "HAS -THICK- LINEAR ELEMENTS").empty());
  const double dps[] = {0.001, -0.001};
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("pair " + std::to_string(p));
    const std::vector<std::string> recs = records(r.file("fort." + std::to_string(91 - p)));
    ASSERT_GE(recs.size(), 1u);
    const Header h = parse_header(recs[0]);
    for (int plane = 1; plane <= 2; ++plane) {
      const M2 m = thick_cell(plane, dps[p - 1]);
      const double mu = std::acos((m.a + m.d) / 2.0);  // stable cell: sin(mu) > 0 since m.b > 0
      ASSERT_GT(m.b, 0.0);
      // The one-turn pass multiplies the same matrices in another order: 1e-11.
      EXPECT_NEAR(h.item(10 + plane), 10.0 * mu / (2.0 * pi), 1e-11) << "plane " << plane;
      // The header normalises the slope x' of the file: A11^2 + A12^2 = beta of the cell at dp.
      const double r1 = h.matrix(2 * plane - 1, 2 * plane - 1), r2 = h.matrix(2 * plane - 1, 2 * plane);
      EXPECT_NEAR(r1 * r1 + r2 * r2, m.b / std::sin(mu), 1e-9) << "plane " << plane;
    }
  }
  EXPECT_FALSE(line_containing(r.out, "For           40 Turn(s)").empty());
}

TEST(StartDeck, PostProcessingReadsThePairFilesInOrder) {
  // With a POST block the end report hands fort.90, 89, 88, 87 to the post-processing (pairs
  // 1-4: two at dp = +0.001, then two at -0.001), then the summary follows once.
  const std::string post =
      "POST\npost-processing of the pair files\n5 0 10 1 0 0 1 1 0 0.0\n0.22 0.22 0 1 0 0.5 1 0.25\n"
      "0 0 0 0 0 0 0 1 0\nENDE";
  const DeckRun r = run_files({{"fort.3", deck_with("start_two_deviations", "ENDE", post)}});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<double> dps;
  for (auto at = r.out.find("DP/P ="); at != std::string::npos; at = r.out.find("DP/P =", at + 1))
    dps.push_back(std::strtod(r.out.c_str() + at + 6, nullptr));
  ASSERT_EQ(dps.size(), 4u) << r.out;
  EXPECT_DOUBLE_EQ(dps[0], 0.001);
  EXPECT_DOUBLE_EQ(dps[1], 0.001);
  EXPECT_DOUBLE_EQ(dps[2], -0.001);
  EXPECT_DOUBLE_EQ(dps[3], -0.001);
  const auto summary = r.out.find("SUMMARY OF THE POSTPROCESSING");
  ASSERT_NE(summary, std::string::npos);
  EXPECT_GT(summary, r.out.rfind("DP/P ="));
  EXPECT_EQ(r.out.find("SUMMARY OF THE POSTPROCESSING", summary + 1), std::string::npos);
  EXPECT_LT(r.out.rfind("PARTICLE   7 AND   8 STABLE"), r.out.find("DP/P ="));
}

// Linear motion off momentum stays on its ellipse: with the header matrix normalising the
// slopes the files hold, the invariants of every pair are constant and the smears of the
// summary (values 19-21, in percent) vanish to rounding at dp = +-0.001 as at dp = 0.
TEST(StartDeck, SmearOfLinearMotionOffMomentumIsZero) {
  const std::string post =
      "POST\nsmear of the pair files\n1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n0.22 0.22 0 1 0 0.5 1 0.25\n"
      "0 0 0 0 0 0 0 1 4\nENDE";
  const DeckRun r = run_files({{"fort.3", deck_with("start_two_deviations", "ENDE", post)}});
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream in(r.file("fort.10"));
  int rows = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    std::vector<double> v;
    for (double x; values >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 60u) << line;
    SCOPED_TRACE("row " + std::to_string(++rows));
    for (int k : {19, 20, 21}) EXPECT_LT(std::fabs(v[k - 1]), 1e-9) << "value " << k;
  }
  EXPECT_EQ(rows, 4);
}

// Solves m n = x for the 4x4 transverse block by Gaussian elimination with partial pivoting.
std::vector<double> solve4(const Header& h, const double* x) {
  double a[4][5];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) a[r][c] = h.matrix(r + 1, c + 1);
    a[r][4] = x[r];
  }
  for (int k = 0; k < 4; ++k) {
    int piv = k;
    for (int r = k + 1; r < 4; ++r)
      if (std::fabs(a[r][k]) > std::fabs(a[piv][k])) piv = r;
    for (int c = 0; c < 5; ++c) std::swap(a[k][c], a[piv][c]);
    for (int r = 0; r < 4; ++r) {
      if (r == k) continue;
      const double f = a[r][k] / a[k][k];
      for (int c = k; c < 5; ++c) a[r][c] -= f * a[k][c];
    }
  }
  std::vector<double> n(4);
  for (int r = 0; r < 4; ++r) n[r] = a[r][4] / a[r][r];
  return n;
}

TEST(StartDeck, NormalisedStartOfEveryPairWithItsOwnCouplingSign) {
  // Back in normalised phase space (the header's matrix), twin 1 sits at (ax, 0, ay, 0) and
  // twin 2 at (0, ax, 0, ay) with ay^2 = c ax^2, and every pair, not only the first, takes the
  // sign of its coupling ratio from M(3,3) of its own matrix.
  const DeckRun r = run_case("start_negative_coupling");
  ASSERT_EQ(r.status, 0) << r.out;
  const double amplitude[] = {2.0, 1.0}, c = 0.25;
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("pair " + std::to_string(p));
    const std::vector<std::string> recs = records(r.file("fort." + std::to_string(91 - p)));
    ASSERT_GE(recs.size(), 1u);
    const Header h = parse_header(recs[0]);
    // The sign of the coupling ratio follows the sign of M(3,3) of the pair's own matrix.
    const double sign = h.matrix(3, 3) < 0.0 ? -1.0 : 1.0;
    std::size_t from = 0;
    from = r.out.find(p == 1 ? "PARTICLE   1 RANDOM SEED" : "PARTICLE   3 RANDOM SEED");
    ASSERT_NE(from, std::string::npos);
    const std::vector<double> v = numbers_after(r.out, "---- INITIAL COORD. OF TWIN-TRAJECTORIES", 12, from);
    ASSERT_EQ(v.size(), 12u);
    // Uncoupled ring: ax = A / sqrt(beta_x), beta_x = M(1,1)^2 + M(1,2)^2.
    const double beta_x = h.matrix(1, 1) * h.matrix(1, 1) + h.matrix(1, 2) * h.matrix(1, 2);
    const double ax = amplitude[p - 1] / std::sqrt(beta_x), ay = sign * std::sqrt(c) * ax;
    const std::vector<double> n1 = solve4(h, &v[0]), n2 = solve4(h, &v[6]);
    // Inversion of a well-conditioned 4x4 matrix: 1e-12.
    EXPECT_NEAR(n1[0], ax, 1e-12);
    EXPECT_NEAR(n1[1], 0.0, 1e-12);
    EXPECT_NEAR(n1[2], ay, 1e-12);
    EXPECT_NEAR(n1[3], 0.0, 1e-12);
    EXPECT_NEAR(n2[0], 0.0, 1e-12);
    EXPECT_NEAR(n2[1], ax, 1e-12);
    EXPECT_NEAR(n2[2], 0.0, 1e-12);
    EXPECT_NEAR(n2[3], ay, 1e-12);
    EXPECT_GT(sign * after(r.out, "AMPLITUDE-Y = ", from), 0.0);
  }
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

TEST(MapDeck, ChromaticityCorrectionOnTheMapGivesTheFiniteDifferenceChromaticity) {
  // Thick ring with sector bends and two thin sextupole families, CHRO with the power-series
  // correction to (2, 1). The tunes of the pairs at dp = +-1e-4 then differ by 2e-4 times the
  // target chromaticities (second-order terms cancel in the symmetric difference; 2e-4 covers
  // the third-order ones), and correct.chromaticity is what the end report would print /1000.
  const DeckRun r = run_case("map_chromaticity");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(line_containing(r.out, "DA CHROMATICITY CORRECTION SUCCESSFUL IN ITERATION:").empty())
      << r.out;
  const Header plus = parse_header(records(r.file("fort.90"))[0]);
  const Header minus = parse_header(records(r.file("fort.89"))[0]);
  const double dp = 1e-4;
  EXPECT_NEAR((plus.item(11) - minus.item(11)) / (2.0 * dp), 2.0, 2e-4);
  EXPECT_NEAR((plus.item(12) - minus.item(12)) / (2.0 * dp), 1.0, 2e-4);
  // The sextupole strengths moved from the deck values.
  EXPECT_TRUE(line_containing(r.out, "SEXTUPOLE STRENGTH     0.2000000000E-01  0.2000000000E-01").empty());
}

TEST(MapDeck, FamiliesOutsideTheStructureCannotCorrectTheChromaticity) {
  // Two sextupole families that sit nowhere in the structure: the chromaticities do not depend
  // on their strengths at all and the correction stops with message 96.
  std::string deck = deck_with("map_chromaticity", "SF 2.0 2\nSD 1.0", "SX 2.0 2\nSY 1.0");
  deck.replace(deck.find("NEXT\nBLOC"), 4,
               "SX         3   0.01   0.0   0.0\nSY         3   0.01   0.0   0.0\nNEXT");
  const DeckRun r = run_files({{"fort.3", deck}});
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(line_containing(r.out, "SEXTUPOLES ARE NOT SUITED TO ADJUST THE CHROMATICITY").empty())
      << r.out;
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// Own-mode rows of the map's optics printout: for each row "|NR|name|L|P|PHI|BETA|ALFA|...",
// the plane letter and the numbers of fields 1, 3 and 5..12.
struct OpticsRow {
  std::string name, plane;
  double nr, length, phi, beta, alpha, dis, disp, clo;
};
std::vector<OpticsRow> optics_rows(const std::string& out, const std::string& label = "D LINOPT ----") {
  std::vector<OpticsRow> rows;
  const auto from = out.find(label);
  if (from == std::string::npos) return rows;
  std::istringstream in(out.substr(from, out.find("LINOPT ----", from + label.size()) - from));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("|", 0) != 0) continue;
    std::vector<std::string> f;
    std::string cell;
    std::istringstream ls(line);
    while (std::getline(ls, cell, '|')) f.push_back(cell);
    if (f.size() < 9 || f[5].find_first_not_of(' ') == std::string::npos) continue;  // 3-value rows
    rows.push_back({f[2], f[4], std::strtod(f[1].c_str(), nullptr), std::strtod(f[3].c_str(), nullptr),
                    std::strtod(f[5].c_str(), nullptr), std::strtod(f[6].c_str(), nullptr),
                    std::strtod(f[7].c_str(), nullptr), std::strtod(f[9].c_str(), nullptr),
                    std::strtod(f[10].c_str(), nullptr), std::strtod(f[11].c_str(), nullptr)});
  }
  return rows;
}

TEST(MapDeck, OpticsPrintoutFromTheMap) {
  // LINE with the power-series optics on the thin FODO ring: betas at the start are those of
  // the analytic cell, alpha is 0 there, and the phase at the end of the ring is the tune
  // (printed with 6-7 decimals: 2e-6). With a print list only the named points print, while
  // the phase still advances everywhere: the 10th QD sits 9.5 cells on.
  const Cell cell = fodo(0.0);
  const std::string all = deck_with("start_fodo", "\nENDE", "\nLINE\nELEMENT 0 2 0 0 0\nNEXT\nENDE");
  const DeckRun r = run_files({{"fort.3", all}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<OpticsRow> rows = optics_rows(r.out);
  ASSERT_EQ(rows.size(), 2u * 51u) << r.out;  // START and 50 positions, two planes each
  EXPECT_EQ(rows[0].name, "START   ");
  EXPECT_EQ(rows[0].nr, 0.0);
  EXPECT_NEAR(rows[0].beta, cell.beta_x, 2e-6);
  EXPECT_NEAR(rows[0].alpha, 0.0, 2e-7);
  EXPECT_NEAR(rows[1].beta, cell.beta_y, 2e-6);
  EXPECT_EQ(rows[1].plane, "Y");
  EXPECT_NEAR(rows[100].phi, cell.tune, 2e-6);
  EXPECT_NEAR(rows[101].phi, cell.tune, 2e-6);
  EXPECT_NEAR(rows[100].length, 100.0, 1e-5);
  EXPECT_NEAR(rows[100].beta, cell.beta_x, 2e-6);

  const std::string some = deck_with("start_fodo", "\nENDE", "\nLINE\nELEMENT 0 2 0 0 0\nQD\nNEXT\nENDE");
  const DeckRun q = run_files({{"fort.3", some}});
  ASSERT_EQ(q.status, 0) << q.out;
  const std::vector<OpticsRow> qd = optics_rows(q.out);
  ASSERT_EQ(qd.size(), 20u);
  EXPECT_EQ(qd[0].name, "QD      ");
  EXPECT_NEAR(qd[18].phi, 9.5 * cell.mu / (2.0 * pi), 2e-6);

  // The printout may end the walk early: nothing after position 3 is printed.
  const std::string early = deck_with("start_fodo", "\nENDE", "\nLINE\nELEMENT 3 2 0 0 0\nNEXT\nENDE");
  const DeckRun e = run_files({{"fort.3", early}});
  ASSERT_EQ(e.status, 0) << e.out;
  const std::vector<OpticsRow> er = optics_rows(e.out);
  ASSERT_EQ(er.size(), 8u);
  EXPECT_EQ(er[6].nr, 3.0);  // the X row of the last point
}

TEST(MapDeck, OpticsOfTheMapEqualTheNumericOptics) {
  // LINE mode 3 prints the numeric optics and the map's at the sextupoles of the bent ring
  // (dp = 1e-4, chromaticity left alone): phase, alpha, dispersion and orbit agree to the
  // printed digits; the map's beta is that of the canonical slope, beta / (1 + dp).
  std::string deck = deck_with("map_chromaticity", "SF 2.0 2", "SF 2.0 4");
  deck.replace(deck.find("\nENDE"), 5, "\nLINE\nELEMENT 0 3 0 0 0\nSF\nNEXT\nENDE");
  const DeckRun r = run_files({{"fort.3", deck}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<OpticsRow> numeric = optics_rows(r.out, "---- ENTRY LINOPT ----");
  const std::vector<OpticsRow> map = optics_rows(r.out);
  ASSERT_EQ(numeric.size(), 40u);  // 20 sextupoles, two planes
  ASSERT_EQ(map.size(), numeric.size());
  const double dp = 1e-4;
  for (std::size_t k = 0; k < map.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(map[k].phi, numeric[k].phi, 2e-7);
    EXPECT_NEAR(map[k].beta, numeric[k].beta / (1.0 + dp), 2e-6);
    EXPECT_NEAR(map[k].alpha, numeric[k].alpha, 2e-7);
    EXPECT_NEAR(map[k].dis, numeric[k].dis, 2e-7);
    EXPECT_NEAR(map[k].clo, numeric[k].clo, 2e-7);
  }
}

}  // namespace
}  // namespace zk::test

// A thin FODO ring tracked and post-processed by the program: without non-linearity the
// emittances keep their start values (smear 0, stroboscopic invariants = start emittances); with
// a strong octupole, twins started 1e-6 mm apart separate linearly in turn (detuning), which the
// distance table and its log-log slope show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/decks/deck_harness.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

// Five cells QF DR QD DR with thin quadrupoles of +-0.1 1/m and 5 m drifts, then a thin
// octupole of strength `oct`; 2000 turns, both twins in each record (twin mode 2).
std::string fodo_deck(const char* oct, const char* coupling, const char* vertical_off) {
  std::string d = thin_fodo_ring("thin-lens FODO ring with an octupole, post-processed",
                                 "OC         4   " + std::string(oct) + "    0.0   0.0\n", "OC\n");
  d += "TRAC\n"
       "2000 0 1 10.0 10.0 0 1 1 1\n"
       "1 1 0 0 0\n"
       "0 0 1 1 1 100 2 0\n"
       "NEXT\n"
       "INIT\n"
       "2 0.0 0.0 ";
  d += coupling;
  d += " ";
  d += vertical_off;
  d += "\n"
       "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.000001\n0.0\n0.0\n0.0\n0.0\n0.0\n"
       "26000.0\n26000.0\n26000.0\n"
       "NEXT\n"
       "POST\n"
       "FODO\n"
       "10 0 0 1 0.05 0.05 1 0 0 1.0 1.0\n"
       "0.0 0.0 1 1 4 0.01 1 1.0\n"
       "0 0 0 0 0 0 0 1 1\n"
       "NEXT\n"
       "ENDE\n";
  return d;
}

std::vector<double> summary_values(const DeckRun& r) {
  std::istringstream in(r.file("fort.10"));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The tracking file as stored: header item k (double, 11..67) and the doubles of the first
// turn record (twin distance, x, x', y, y', sigma, dp, energy of the first particle).
struct TrackFile {
  std::string bytes;
  double item(int k) const {
    double x;
    std::memcpy(&x, bytes.data() + 4 + 204 + 8 * (k - 11), 8);
    return x;
  }
  double first_record(int k) const {
    std::uint32_t len;
    std::memcpy(&len, bytes.data(), 4);
    double x;
    std::memcpy(&x, bytes.data() + 8 + len + 4 + 8 + 8 * (k - 1), 8);
    return x;
  }
};

TEST(InvariantsDeck, LinearRingKeepsTheStartEmittances) {
  const DeckRun r = run_files({{"fort.3", fodo_deck("0.0", "1.0", "0")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<double> v = summary_values(r);
  ASSERT_EQ(v.size(), 60u);
  // Start emittances from the start record and the optics of the header matrix T (rows x, x'
  // and y, y' of the normalised-to-physical map): eps = ((alfa u + beta u')^2 + u^2) / beta.
  const TrackFile f{r.file("fort.90")};
  ASSERT_GT(f.bytes.size(), 1000u);
  auto t = [&f](int i, int j) { return f.item(25 + 6 * (i - 1) + j); };
  auto eps = [&](int p, double u, double up) {
    const double a = t(p, p), b = t(p, p + 1), c = t(p + 1, p), d = t(p + 1, p + 1);
    const double beta = a * a + b * b, alfa = -(a * c + b * d);
    const double w = alfa * u + beta * up;
    return (w * w + u * u) / beta;
  };
  const double ex = eps(1, f.first_record(2), f.first_record(3));
  const double ey = eps(3, f.first_record(4), f.first_record(5));
  EXPECT_NEAR(ex, 100.0 / v[5 - 1], 1e-9);  // 10 mm horizontal amplitude
  EXPECT_NEAR(ey, ex, 1e-9);                // coupling ratio 1
  // Thin FODO cell, quadrupoles 1/f = 0.1 a distance L = 5 apart: the betas at a quadrupole are
  // 2 L (1 +- sin(mu/2)) / sin(mu) with sin(mu/2) = L / (2 f).
  const double mu = 2.0 * std::asin(0.25);
  const double bmax = 10.0 * 1.25 / std::sin(mu), bmin = 10.0 * 0.75 / std::sin(mu);
  EXPECT_NEAR(std::max(v[5 - 1], v[6 - 1]), bmax, 1e-8);
  EXPECT_NEAR(std::min(v[5 - 1], v[6 - 1]), bmin, 1e-8);
  // Linear motion: no smear beyond rounding, extremes at the mean, invariants the start values.
  for (int k : {19, 20, 21}) EXPECT_LT(std::abs(v[k - 1]), 1e-8) << k;
  EXPECT_NEAR(v[46 - 1], ex, 1e-10);
  EXPECT_NEAR(v[47 - 1], ey, 1e-10);
  const auto inv = r.out.find("THE CALCULATED INVARIANTS ARE IN UNITS OF [PI*MM*MRAD]");
  ASSERT_NE(inv, std::string::npos) << r.out;
  EXPECT_NEAR(value_after(r.out.substr(inv), "HORIZONTAL"), ex, 1e-9);
  EXPECT_NEAR(value_after(r.out.substr(inv), "VERTICAL  "), ey, 1e-9);
  const auto avg = r.out.find("CALCULATION OF THE AVERAGED EMITTANCES");
  ASSERT_NE(avg, std::string::npos);
  std::istringstream rows(r.out.substr(r.out.find("HORIZONTAL", r.out.find("MINIMUM", avg))));
  std::string name;
  double mean = 0, smear = 1, mx = 1, mn = 1;
  rows >> name >> mean >> smear >> mx >> mn;
  EXPECT_NEAR(mean, ex, 1e-9);
  EXPECT_EQ(smear, 0.0);
  EXPECT_EQ(std::abs(mx), 0.0);
  EXPECT_EQ(std::abs(mn), 0.0);
}

TEST(InvariantsDeck, OctupoleTwinsSeparateLinearlyInTurn) {
  // Horizontal motion only (vertical amplitude switched off) at 10 mm through a strong
  // octupole: the tune depends on the amplitude, so twins drift apart in phase at a constant
  // rate and d - dmin grows like the turn number (log-log slope 1).
  const DeckRun r = run_files({{"fort.3", fodo_deck("20.0", "0.0", "1")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<double> v = summary_values(r);
  ASSERT_EQ(v.size(), 60u);
  // The table: turns, averaged distance, slope, residual.
  const auto p = r.out.find("ANALYSING THE INCREASE OF THE DISTANCE IN PHASE-SPACE");
  ASSERT_NE(p, std::string::npos) << r.out;
  std::istringstream in(r.out.substr(p));
  std::string line;
  std::vector<std::pair<int, double>> rows;
  int rules = 0;
  while (std::getline(in, line) && rules < 3) {
    if (line.find("--------") != std::string::npos) {
      ++rules;
      continue;
    }
    if (rules != 2) continue;
    for (char& ch : line)
      if (ch == 'D') ch = 'E';
    std::istringstream l(line);
    int turn;
    double d;
    l >> turn >> d;
    rows.emplace_back(turn, d);
  }
  ASSERT_EQ(rows.size(), 199u);
  EXPECT_EQ(rows.back().first, 2000);
  // Linear separation late in the run: the distance doubles from turn 1000 to turn 2000 (2 %:
  // the start distance and the phase of the turn-by-turn beat).
  const double d1000 = rows[98].second, d2000 = rows.back().second;
  EXPECT_EQ(rows[98].first, 1000);
  EXPECT_NEAR(d2000 / d1000, 2.0, 0.04);
  EXPECT_GT(d2000 / rows.front().second, 30.0);
  // fort.10: value 10 is the last averaged distance, value 11 the fitted slope.
  EXPECT_NEAR(v[10 - 1], d2000, 1e-15);
  EXPECT_NEAR(v[11 - 1], 1.0, 0.1);
  // The octupole detunes (value 12) and smears the emittance.
  EXPECT_LT(v[12 - 1], -1e-3);
  EXPECT_GT(v[19 - 1], 0.1);
}

}  // namespace
}  // namespace zk::test

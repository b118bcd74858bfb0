// Collimation runs with collimators, end to end, on the thin FODO ring of the collimation deck
// tests with a zero-length collimator after the first focusing lens (and a second one after the
// first defocusing lens). Databases are written by the tests; the expected values come from the
// linear optics of the ring and the straight-line geometry of the jaws, never from the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "collimation_deck.h"
#include "deck_harness.h"

namespace zk::test {
namespace {

constexpr double jaw_length = 0.6;  // m

// The ring with the primary QWB.PRIMARY right after the first QF and, with `secondary`, the
// QWZF.SECOND right after the first QD. Structure positions: 1 MK, 2 CAV, 3 QF, 4 QWB, 5 DRB,
// 6 QD, (7 QWZF), DRB, then four cells.
Ring ring_with_collimators(bool secondary, int turns) {
  Ring r;
  r.pairs = 32;
  r.turns = turns;
  r.elements = "QWB.PRIMARY 0   0.0     0.0   0.0\nQWZF.SECOND 0   0.0     0.0   0.0\n";
  r.structure = std::string("MK CAV\nQF QWB.PRIMARY DRB QD ") + (secondary ? "QWZF.SECOND " : "") +
                "DRB\n4(\nQF DRB QD DRB\n)\n";
  return r;
}

// A band of 6 sigma in x (no width), nothing in y; the primary at 5.7 sigma, the secondary at 7.
Coll band_on_the_primary(int seed) {
  Coll c;
  c.nloop = 2;
  c.dist = "1 6.0 0.0 0.0 0.0 'NONE' 0.0 0.0";
  c.seed = seed;
  c.amplitude = false;
  c.write_impact = true;
  c.gaps = "T 0 0 0 0 5.7 7.0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0";
  return c;
}

double geometric_emittance() {
  return emit_n * mass / energy;
}

// The transverse map of the ring in x, element by element: thin lenses and drifts.
void lens(double& x, double& xp, double f) {
  xp -= x / f;
}
void drift(double& x, double& xp, double l) {
  x += l * xp;
}

// One turn in x from just after the first QF (where the primary sits) back to the same point.
void one_turn(double& x, double& xp) {
  drift(x, xp, half_cell);
  lens(x, xp, -focal);
  drift(x, xp, half_cell);
  for (int cell = 0; cell < 4; ++cell) {
    lens(x, xp, focal);
    drift(x, xp, half_cell);
    lens(x, xp, -focal);
    drift(x, xp, half_cell);
  }
  lens(x, xp, focal);
}

// The number after the last occurrence of label in text.
int value_of_last(const std::string& text, const std::string& label) {
  const auto at = text.rfind(label);
  return at == std::string::npos ? -1 : int(std::strtol(text.c_str() + at + label.size(), nullptr, 10));
}

std::vector<std::vector<double>> rows_of(const std::string& text) {
  std::vector<std::vector<double>> out;
  for (const std::string& l : lines_of(text))
    if (!l.empty() && l[0] != '#' && l.find('#') == std::string::npos) out.push_back(numbers(l));
  return out;
}

// A black jaw at 5.7 sigma absorbs every particle of a 6 sigma band in the first turn in which
// its straight line through the jaw reaches the half gap, and no other: the turn of each
// particle is predicted from dist0.dat and the thin-lens optics of the ring.
TEST(CollimatorPassDeck, BlackAbsorberTakesEachParticleAtItsPredictedTurn) {
  const int turns = 3;
  Ring r = ring_with_collimators(false, turns);
  Coll c = band_on_the_primary(11);
  const std::string db = "# database\n1\n" + db_row("QWB.PRIMARY", 5.7, "BL", jaw_length, 0.0);
  const DeckRun run = run_deck(deck(r, c), {{"coll.db", db}});
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);

  const double beta = fodo_betas(half_cell, focal).at_focusing;
  const double h = 5.7 * std::sqrt(geometric_emittance() * beta);
  const std::vector<std::vector<double>> dist = rows_of(run.file("dist0.dat"));
  ASSERT_EQ(int(dist.size()), 128);
  std::map<int, int> predicted;  // particle name -> turn
  std::set<int> unsure;          // too close to the edge for the 7 digits of dist0.dat
  for (int k = 0; k < 128; ++k) {
    const int name = 100 * (k / 64 + 1) + k % 64 + 1;
    double x = dist[std::size_t(k)][0], xp = dist[std::size_t(k)][1];
    lens(x, xp, focal);  // position 1 is the marker before the first QF
    for (int turn = 1; turn <= turns; ++turn) {
      const double in = x - xp * jaw_length / 2, out = x + xp * jaw_length / 2;
      const double reach = std::max(std::fabs(in), std::fabs(out));
      if (std::fabs(reach - h) < 1e-5 * h) unsure.insert(name);
      if (reach >= h) {
        predicted[name] = turn;
        break;
      }
      one_turn(x, xp);
    }
  }
  ASSERT_LT(unsure.size(), 8u);
  std::map<int, int> absorbed;
  for (const std::vector<double>& row : rows_of(run.file("all_absorptions.dat")))
    absorbed[int(row[0])] = int(row[1]);
  int checked = 0;
  for (int k = 0; k < 128; ++k) {
    const int name = 100 * (k / 64 + 1) + k % 64 + 1;
    if (unsure.count(name) != 0) continue;
    ++checked;
    const auto p = predicted.find(name), a = absorbed.find(name);
    if (p == predicted.end()) {
      EXPECT_EQ(a, absorbed.end()) << "particle " << name << " absorbed but predicted to survive";
    } else {
      ASSERT_NE(a, absorbed.end()) << "particle " << name << " predicted in turn " << p->second;
      EXPECT_EQ(a->second, p->second) << "particle " << name;
    }
  }
  EXPECT_GT(checked, 120);
  // A black jaw: every impact is an absorption, and the tables agree with the rows.
  EXPECT_EQ(rows_of(run.file("all_impacts.dat")).size(), absorbed.size());
  const std::vector<std::vector<double>> summary = rows_of(run.file("coll_summary.dat"));
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_GT(absorbed.size(), 20u);
  EXPECT_GT(128 - absorbed.size(), 20u);  // and some survive the three turns
}

// Two collimators of different materials: in every sample and turn absorbed + surviving =
// generated; the absorptions of coll_summary.dat, of all_absorptions.dat, of efficiency.dat and
// of the report agree; impacts >= absorptions at each collimator.
TEST(CollimatorPassDeck, PrimaryAndSecondaryKeepTheCount) {
  const int turns = 10;
  Ring r = ring_with_collimators(true, turns);
  Coll c = band_on_the_primary(5);
  const std::string db = "# database\n2\n" + db_row("QWB.PRIMARY", 5.7, "C ", jaw_length, 0.0) +
                         db_row("QWZF.SECOND", 7.0, "CU", 1.0, 0.0);
  const DeckRun run = run_deck(deck(r, c), {{"coll.db", db}});
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);

  // survival.dat keeps the last sample; the compaction lines give every turn of both samples.
  const std::vector<std::vector<double>> surv = rows_of(run.file("survival.dat"));
  ASSERT_EQ(int(surv.size()), turns);
  const std::vector<std::vector<double>> absorptions = rows_of(run.file("all_absorptions.dat"));
  for (int turn = 1; turn <= turns; ++turn) {
    int gone = 0;
    for (const std::vector<double>& a : absorptions)
      if (int(a[0]) / 100 == 2 && int(a[1]) <= turn) ++gone;
    EXPECT_EQ(int(surv[std::size_t(turn - 1)][1]) + gone, 64) << "turn " << turn;
  }
  // Both samples, turn by turn: the live count after each turn's compaction plus the particles
  // of that sample absorbed so far is the 64 generated.
  const std::string compacted = "INFO>  Compacted the particle distributions:";
  std::vector<int> live;
  for (const std::string& l : lines_of(run.out))
    if (l.find(compacted) != std::string::npos) live.push_back(int(numbers(l.substr(l.find("-->") + 3))[0]));
  ASSERT_EQ(int(live.size()), 2 * turns);
  for (int sample = 1; sample <= 2; ++sample)
    for (int turn = 1; turn <= turns; ++turn) {
      int gone = 0;
      for (const std::vector<double>& a : absorptions)
        if (int(a[0]) / 100 == sample && int(a[1]) <= turn) ++gone;
      EXPECT_EQ(live[std::size_t((sample - 1) * turns + turn - 1)] + gone, 64)
          << "sample " << sample << " turn " << turn;
    }
  int nimp = 0, nabs = 0;
  for (const std::vector<double>& row : rows_of(run.file("coll_summary.dat"))) {
    ASSERT_GE(row.size(), 7u);  // icoll, name, nimp, nabs, imp_av, imp_sig, length
    EXPECT_GE(row[2], row[3]);
    nimp += int(row[2]);
    nabs += int(row[3]);
  }
  EXPECT_EQ(nabs, int(absorptions.size()));
  EXPECT_EQ(nimp, int(rows_of(run.file("all_impacts.dat")).size()));
  EXPECT_GT(nimp, nabs);  // carbon lets particles through
  const std::vector<std::vector<double>> eff = rows_of(run.file("efficiency.dat"));
  ASSERT_EQ(eff.size(), 19u);
  EXPECT_EQ(int(eff[0][7]), nabs);
  EXPECT_EQ(value_of_last(run.out, "INFO>  Number of absorbed particles  :"), nabs);
  EXPECT_EQ(value_of_last(run.out, "INFO>  Number of surviving particles :") + nabs, 128);
}

// The same seeds give byte-identical result files; the run seed alone moves the halo and not
// the gaps, the error seed alone the gaps and not the halo.
TEST(CollimatorPassDeck, SeedsSeparateTheHaloFromTheGaps) {
  auto run_with = [](int seed, int error_seed) {
    Ring r = ring_with_collimators(false, 3);
    Coll c = band_on_the_primary(seed);
    c.errors = "0 0 0 0 0 0 0 0 " + std::to_string(error_seed) + " 0.5 F";
    const std::string db = "# database\n1\n" + db_row("QWB.PRIMARY", 5.7, "CU", jaw_length, 0.0);
    return run_deck(deck(r, c), {{"coll.db", db}});
  };
  const DeckRun a = run_with(3, 10), b = run_with(3, 10), seed = run_with(4, 10), errors = run_with(3, 11);
  ASSERT_EQ(a.status, 0) << a.out.substr(a.out.size() > 3000 ? a.out.size() - 3000 : 0);
  for (const char* f : {"dist0.dat", "collgaps.dat", "all_impacts.dat", "FirstImpacts.dat",
                        "coll_summary.dat", "survival.dat", "sigmasettings.out"})
    EXPECT_EQ(a.file(f), b.file(f)) << f;
  EXPECT_NE(a.file("dist0.dat"), seed.file("dist0.dat"));
  EXPECT_EQ(a.file("collgaps.dat"), seed.file("collgaps.dat"));
  EXPECT_EQ(a.file("dist0.dat"), errors.file("dist0.dat"));
  EXPECT_NE(a.file("collgaps.dat"), errors.file("collgaps.dat"));
}

// The calculated aperture on the log is n sqrt(eps beta) at the collimator, with the thin FODO
// beta at the focusing lens; collgaps.dat carries the same half gap.
TEST(CollimatorPassDeck, ApertureOnTheLogIsNSigmaAtTheCollimator) {
  Ring r = ring_with_collimators(false, 1);
  Coll c = band_on_the_primary(2);
  const std::string db = "# database\n1\n" + db_row("QWB.PRIMARY", 5.7, "CU", jaw_length, 0.0);
  const DeckRun run = run_deck(deck(r, c), {{"coll.db", db}});
  ASSERT_EQ(run.status, 0) << run.out;
  const double beta = fodo_betas(half_cell, focal).at_focusing;
  const double h = 5.7 * std::sqrt(geometric_emittance() * beta);
  const std::string line = line_containing(run.file("halosweep.out"), "Aperture (cal) [m]:");
  ASSERT_FALSE(line.empty());
  EXPECT_NEAR(std::strtod(line.c_str() + line.find(':') + 1, nullptr), h, 1e-12 * h);
  const std::vector<std::vector<double>> gaps = rows_of(run.file("collgaps.dat"));
  ASSERT_EQ(gaps.size(), 1u);
  EXPECT_NEAR(gaps[0][5], h, 1e-5 * h);  // E13.5
}

}  // namespace
}  // namespace zk::test

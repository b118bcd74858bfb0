// Collimation runs on the thin FODO ring of the collimation deck tests with sliced jaws, pencil
// beams, the smallest-gap choice of the pencil collimator and corner collimators. The expected
// values come from the linear optics of the ring, the straight-line geometry of the jaws and
// runs of the same deck that differ only in what is being compared, never from stored output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collimation_deck.h"
#include "deck_harness.h"

namespace zk::test {
namespace {

double sigma(double beta) {
  return std::sqrt(emit_n * mass / energy * beta);
}

// The ring with the collimators `after_qf` right after the first QF and `after_qd` right after
// the first QD, then four more cells. Structure positions: 1 MK, 2 CAV,
// 3 QF, then the collimators after QF, DRB, QD, the collimators after QD, DRB, ...
Ring ring_with(const std::vector<std::string>& after_qf, const std::vector<std::string>& after_qd,
               int turns) {
  Ring r;
  r.pairs = 32;
  r.turns = turns;
  std::string qf, qd;
  for (const std::string& n : after_qf) qf += n + " ";
  for (const std::string& n : after_qd) qd += n + " ";
  for (const std::string& n : after_qf) r.elements += n + " 0 0.0 0.0 0.0\n";
  for (const std::string& n : after_qd) r.elements += n + " 0 0.0 0.0 0.0\n";
  r.structure = "MK CAV\nQF " + qf + "DRB QD " + qd + "DRB\n4(\nQF DRB QD DRB\n)\n";
  return r;
}

// A band of 6 sigma in x (no width), nothing in y; primaries (QWB) at 5.7 sigma, secondaries
// (QWZF) at 7, corner collimators at 5 sigma in both planes.
Coll band(int seed) {
  Coll c;
  c.dist = "1 6.0 0.0 0.0 0.0 'NONE' 0.0 0.0";
  c.seed = seed;
  c.amplitude = false;
  c.write_impact = true;
  c.gaps = "T 0 0 0 0 5.7 7.0 0 0 0 0 0 0 0\n5.0 5.0 0 0 0 0 0 0 0 0";
  return c;
}

// The rows of a result file that hold numbers only (no header, no names).
std::vector<std::vector<double>> number_rows(const std::string& text) {
  std::vector<std::vector<double>> out;
  for (const std::string& l : lines_of(text)) {
    if (l.find_first_not_of(" 0123456789.+-E") != std::string::npos ||
        l.find_first_of("0123456789") == std::string::npos)
      continue;
    out.push_back(numbers(l));
  }
  return out;
}

// The numbers after each occurrence of label in text, in order.
std::vector<double> values_after(const std::string& text, const std::string& label) {
  std::vector<double> v;
  for (const std::string& l : lines_of(text)) {
    const auto at = l.find(label);
    if (at != std::string::npos) v.push_back(std::strtod(l.c_str() + at + label.size(), nullptr));
  }
  return v;
}

std::string tail(const DeckRun& run) {
  return run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
}

// The numbers of the coll_summary.dat row of a collimator: icoll, 0 (the name), nimp, nabs,
// imp_av, imp_sig, length.
std::vector<double> summary_of(const DeckRun& run, const std::string& name) {
  return numbers(line_containing(run.file("coll_summary.dat"), " " + name + " "));
}

// A primary of 0.6 m cut into five flat slices and the same jaw in one piece, with the same
// seeds, selected (DO_SELECT) over twelve samples of three turns. Until a particle first meets
// the jaw nothing random has happened to it in its sample's turn 1, so the particles that hit,
// and where, are those of the unsliced jaw in every sample: the impact of a sliced jaw is that
// of the slice first met. A vacuum jaw involves no random number at all and a black one absorbs
// at the first contact, so their runs agree in every turn. A carbon jaw lets particles through a
// slice and out of the jaw in a later one: its average impact over the run lies inside the jaw
// and equals the unsliced one within the Monte Carlo error.
TEST(CollimatorShapesDeck, SlicedJawKeepsTheImpactOfTheFirstSliceMet) {
  const double length = 0.6;
  const int samples = 12;
  // The band is the 6 sigma ellipse of the thin FODO optics after the focusing lens (alpha =
  // beta/2f there); the deepest point a particle of it reaches in the jaw is at the larger of its
  // excursions at the jaw ends, x -+ x' L/2, whose maximum over the ellipse is
  // 6 sqrt(eps (beta -+ alpha L + gamma L^2/4)).
  const double beta = fodo_betas(half_cell, focal).at_focusing, alpha = beta / (2.0 * focal);
  const double gamma = (1.0 + alpha * alpha) / beta, eps = sigma(1.0) * sigma(1.0);
  const double reach = 6.0 * std::sqrt(eps * (beta + alpha * length + gamma * length * length / 4.0));
  const double depth = reach - 5.7 * sigma(beta);
  auto run_with = [&](const std::string& material, bool sliced) {
    Coll c = band(17);
    c.nloop = samples;
    c.select = true;
    c.name_sel = "QWB.SLICED";
    if (sliced) c.slices = "5 0 0 0 0";
    const std::string db = "# database\n1\n" + db_row("QWB.SLICED", 5.7, material, length, 0.0);
    return run_deck(deck(ring_with({"QWB.SLICED"}, {}, 3), c), {{"coll.db", db}});
  };
  for (const std::string material : {"VA", "BL", "C "}) {
    SCOPED_TRACE(material);
    const DeckRun whole = run_with(material, false), cut = run_with(material, true);
    ASSERT_EQ(whole.status, 0) << tail(whole);
    ASSERT_EQ(cut.status, 0) << tail(cut);
    ASSERT_NE(cut.out.find("sliced in"), std::string::npos);
    // The selection report of turn 1 in every sample: the same hits and impacts.
    for (const char* label :
         {"INFO>  Selected collimator had N hits. N: ", "INFO>  Number of impacts                : "})
      EXPECT_EQ(values_after(cut.out, label), values_after(whole.out, label)) << label;
    const char* average = "INFO>  Average impact parameter [m]     : ";
    const std::vector<double> av_cut = values_after(cut.out, average),
                              av_whole = values_after(whole.out, average);
    ASSERT_EQ(int(av_cut.size()), samples);
    ASSERT_EQ(int(av_whole.size()), samples);
    for (int s = 0; s < samples; ++s) {
      // The frames of the slices differ from that of the whole jaw by rounding only.
      EXPECT_NEAR(av_cut[std::size_t(s)], av_whole[std::size_t(s)], 1e-15) << "sample " << s + 1;
      EXPECT_GT(av_cut[std::size_t(s)], 0.0) << "sample " << s + 1;
      EXPECT_LT(av_cut[std::size_t(s)], depth) << "sample " << s + 1;
    }
    // impact.dat: impact and divergence at the first contact, slot by slot.
    const std::vector<std::vector<double>> imp_cut = number_rows(cut.file("impact.dat"));
    const std::vector<std::vector<double>> imp_whole = number_rows(whole.file("impact.dat"));
    ASSERT_EQ(imp_cut.size(), imp_whole.size());
    ASSERT_GT(imp_whole.size(), 5u);
    for (std::size_t k = 0; k < imp_whole.size(); ++k) {
      EXPECT_NEAR(imp_cut[k][0], imp_whole[k][0], 1e-15) << "row " << k;
      EXPECT_NEAR(imp_cut[k][1], imp_whole[k][1], 1e-15) << "row " << k;
    }
    const std::vector<double> sc = summary_of(cut, "QWB.SLICED"), sw = summary_of(whole, "QWB.SLICED");
    ASSERT_EQ(sc.size(), 7u);
    ASSERT_EQ(sw.size(), 7u);
    EXPECT_GT(sc[4], 0.0);
    if (material == "C ") {
      // Independent runs of the jaw Monte Carlo: the two means agree within four standard errors
      // (shared turn-1 impacts only make them closer).
      const double error = std::sqrt(sc[5] * sc[5] / sc[2] + sw[5] * sw[5] / sw[2]);
      EXPECT_NEAR(sc[4], sw[4], 4.0 * error);
      EXPECT_GT(sc[2], sc[3]);  // carbon lets particles through
    } else {
      // Nothing random: the same particles hit and are absorbed in the same turns.
      EXPECT_EQ(cut.file("all_impacts.dat"), whole.file("all_impacts.dat"));
      EXPECT_EQ(cut.file("all_absorptions.dat"), whole.file("all_absorptions.dat"));
      EXPECT_EQ(sc, sw);
      EXPECT_LT(sc[4], depth);
    }
  }
}

// A pencil beam of no spread on a vacuum jaw at 5.7 sigma with PENCIL_OFFSET 0.5 and a jaw
// offset o: every particle starts 0.5 sigma beyond the surface of the jaw of its side m and
// crosses the vacuum untouched, so it leaves at o + m (5.7 + 0.5) sigma along the jaw plane and
// on the plane's axis across it. Sigma is that of the jaw plane: horizontal for a jaw plane at
// 0, vertical at pi/2, with the thin FODO betas after the focusing lens.
TEST(CollimatorShapesDeck, PencilOnAVacuumJawLeavesAtItsOffset) {
  const FodoBetas b = fodo_betas(half_cell, focal);
  struct Case {
    const char* what;
    double rotation, beta, offset;
  };
  const double pi = std::acos(-1.0);
  for (const Case& k :
       {Case{"horizontal", 0.0, b.at_focusing, 3e-5}, Case{"vertical", pi / 2, b.at_defocusing, -2e-5},
        Case{"no jaw offset", 0.0, b.at_focusing, 0.0}}) {
    SCOPED_TRACE(k.what);
    Coll c = band(3);
    c.nloop = 1;
    c.pencil = "1 0.5 0.0 0.0 0";
    const std::string db = "# database\n1\n" + db_row("QWB.PENCIL", 5.7, "VA", 0.6, k.rotation, k.offset);
    const DeckRun run = run_deck(deck(ring_with({"QWB.PENCIL"}, {}, 1), c), {{"coll.db", db}});
    ASSERT_EQ(run.status, 0) << tail(run);
    const double expected = (5.7 + 0.5) * sigma(k.beta);
    int sides[2] = {0, 0};
    const std::vector<std::vector<double>> rows = number_rows(run.file("FirstImpacts_AcceleratorFrame.dat"));
    ASSERT_EQ(rows.size(), 64u);
    for (const std::vector<double>& r : rows) {
      ASSERT_EQ(r.size(), 14u);
      const double x = r[6], y = r[8];
      const double along = x * std::cos(k.rotation) + y * std::sin(k.rotation);
      const double across = y * std::cos(k.rotation) - x * std::sin(k.rotation);
      const double m = along > k.offset ? 1.0 : -1.0;
      ++sides[m > 0 ? 0 : 1];
      // E17.9: nine digits
      EXPECT_NEAR(along, k.offset + m * expected, 1e-9 * expected) << "particle " << r[0];
      EXPECT_NEAR(across, 0.0, 1e-9 * expected) << "particle " << r[0];
    }
    EXPECT_GT(sides[0], 0);  // the side of each particle is drawn
    EXPECT_GT(sides[1], 0);
  }
}

// DO_MINGAP moves the pencil to the collimator with the smallest gap in beam sizes: a primary
// at 5.7 sigma after the focusing lens and a secondary of 1 m at 7 sigma after the defocusing
// lens whose nearest jaw end comes 1.6 of its own sigma closer, by a jaw offset o (jaw 1 at
// o + h, jaw 2 at o - h) or by a tilt t of both jaws (the upstream end of jaw 1 at h - L/2 sin t),
// so that it is the tighter one at 5.4 sigma. The rows of sigmasettings.out carry the jaw-end
// gaps and the offset in the same unit.
TEST(CollimatorShapesDeck, SmallestGapIsCountedInBeamSizes) {
  const FodoBetas b = fodo_betas(half_cell, focal);
  const double sb = sigma(b.at_defocusing);
  struct Case {
    const char* what;
    double offset, tilt;  // of the secondary: m, rad
  };
  const double shift = 1.6 * sb, tilt = std::asin(2.0 * shift / 1.0);
  for (const Case& k : {Case{"none", 0.0, 0.0}, Case{"offset to jaw 2", shift, 0.0},
                        Case{"offset to jaw 1", -shift, 0.0}, Case{"tilt", 0.0, tilt}}) {
    SCOPED_TRACE(k.what);
    Coll c = band(5);
    c.nloop = 1;
    c.pencil = "1 0.0 0.0 0.0 0";
    std::ostringstream errors;
    errors.precision(17);
    errors << "0 0 0 " << k.tilt << " 0 0 0 0 0 0 T";
    c.errors = errors.str();
    const std::string db = "# database\n2\n" + db_row("QWB.GAPA", 5.7, "VA", 0.6, 0.0) +
                           db_row("QWZF.GAPB", 7.0, "VA", 1.0, 0.0, k.offset);
    const DeckRun run = run_deck(deck(ring_with({"QWB.GAPA"}, {"QWZF.GAPB"}, 1), c), {{"coll.db", db}});
    ASSERT_EQ(run.status, 0) << tail(run);
    // The nearest jaw end of the secondary, in its beam sizes.
    const double gap_b = 7.0 - std::fabs(k.offset) / sb - 0.5 * 1.0 * std::sin(k.tilt) / sb;
    const bool secondary = gap_b < 5.7;
    const std::string settings = run.file("sigmasettings.out");
    std::vector<double> row_b, record;
    for (const std::string& l : lines_of(settings)) {
      const std::vector<double> v = numbers(l);
      if (l.find("QWZF.GAPB") != std::string::npos && v.size() == 9) row_b = v;
      if (l.find("QWB.GAPA") != std::string::npos && v.size() == 4) record = v;
      if (l.find("QWZF.GAPB") != std::string::npos && v.size() == 4) record = v;
    }
    ASSERT_EQ(row_b.size(), 9u) << settings;
    ASSERT_EQ(record.size(), 4u) << settings;
    // name, gap1lo, gap1hi, gap2hi, gap2lo, offset ratio, offset, nsig, gap error
    const double a = 0.5 * std::sin(k.tilt) / sb;
    EXPECT_NEAR(row_b[1], 7.0 - a, 1e-12);
    EXPECT_NEAR(row_b[2], 7.0 + a, 1e-12);
    EXPECT_NEAR(row_b[3], 7.0 + a, 1e-12);
    EXPECT_NEAR(row_b[4], 7.0 - a, 1e-12);
    EXPECT_NEAR(row_b[5], k.offset / sb, 1e-12);
    EXPECT_EQ(record[0], secondary ? 2.0 : 1.0);
    EXPECT_NEAR(record[3], secondary ? gap_b : 5.7, 1e-12);
    EXPECT_EQ(values_after(settings, "INFO> IPENCIL new (if do_mingap) "),
              std::vector<double>{secondary ? 2.0 : 1.0});
    EXPECT_EQ(secondary, k.offset != 0.0 || k.tilt != 0.0);
  }
}

// Two corner collimators of copper one after the other in one turn: the first at 5 sigma in
// both planes, the second shifted by its offset over the beam axis, where the turn loop parks
// the particles it has absorbed. Every absorbed particle is taken once, by one collimator: it has
// one absorption row, the absorptions of coll_summary.dat add up to the rows, and absorbed plus
// surviving particles make the two samples. The halo is a band of 6 sigma in both planes.
TEST(CollimatorShapesDeck, TwoCornerCollimatorsCountEachAbsorptionOnce) {
  const double sx = sigma(fodo_betas(half_cell, focal).at_focusing);
  Coll c = band(9);
  c.nloop = 2;
  c.dist = "1 6.0 0.0 6.0 0.0 'NONE' 0.0 0.0";
  const std::string db = "# database\n2\n" + db_row("WIKN.FIRST", 5.0, "CU", 1.0, 0.0) +
                         db_row("WIKN.SECOND", 5.0, "CU", 1.0, 0.0, -5.2 * sx);
  const DeckRun run = run_deck(deck(ring_with({"WIKN.FIRST", "WIKN.SECOND"}, {}, 1), c), {{"coll.db", db}});
  ASSERT_EQ(run.status, 0) << tail(run);
  std::map<int, int> rows_of_particle;
  const std::vector<std::vector<double>> absorptions = number_rows(run.file("all_absorptions.dat"));
  for (const std::vector<double>& a : absorptions) ++rows_of_particle[int(a[0])];
  for (const auto& [name, rows] : rows_of_particle) EXPECT_EQ(rows, 1) << "particle " << name;
  const std::vector<double> first = summary_of(run, "WIKN.FIRST"), second = summary_of(run, "WIKN.SECOND");
  ASSERT_EQ(first.size(), 7u);
  ASSERT_EQ(second.size(), 7u);
  EXPECT_GT(first[3], 0.0);  // both take particles
  EXPECT_GT(second[3], 0.0);
  EXPECT_EQ(int(first[3] + second[3]), int(absorptions.size()));
  const std::vector<double> absorbed = values_after(run.out, "INFO>  Number of absorbed particles  :");
  const std::vector<double> surviving = values_after(run.out, "INFO>  Number of surviving particles :");
  ASSERT_FALSE(absorbed.empty());
  ASSERT_FALSE(surviving.empty());
  EXPECT_EQ(int(absorbed.back()), int(absorptions.size()));
  EXPECT_EQ(int(absorbed.back() + surviving.back()), 128);
}

}  // namespace
}  // namespace zk::test

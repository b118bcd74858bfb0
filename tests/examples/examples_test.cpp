// The examples of examples/, each run as a newcomer runs it (`make run EXAMPLE=x`: the files of
// its folder in a fresh folder) and checked against the figures its comment promises. Every
// expected figure is computed here from the physics of the deck (thin-lens FODO optics, the
// beam-beam lens, the synchrotron tune of a lumped cavity), never taken from a run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "collimation_deck.h"
#include "deck_harness.h"
#include "tests/support/files.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

const double pi = std::acos(-1.0);
const double proton_mass = 938.271998;  // MeV, the mass the decks give
// e^2 / (4 pi eps0) in MeV m: with the rest energy it gives the classical radius.
const double coulomb_mev_m = 1.439964548e-15;

DeckRun run_example(const std::string& name) {
  return run_folder(std::string(ZK_EXAMPLES_DIR) + "/" + name);
}

// The title of the deck (columns 13 to 72 of its first line) fits the 60-character field and
// stands whole in the report.
void expect_whole_title(const std::string& name, const DeckRun& run) {
  const std::string first = lines_of(read_all(std::string(ZK_EXAMPLES_DIR) + "/" + name + "/fort.3")).at(0);
  std::string title = first.size() > 12 ? first.substr(12) : "";
  while (!title.empty() && title.back() == ' ') title.pop_back();
  EXPECT_FALSE(title.empty());
  EXPECT_LE(title.size(), 60u) << title;
  EXPECT_NE(run.out.find("         " + title), std::string::npos) << title;
}

// The report from the first line holding heading on ("" when it is missing).
std::string from(const std::string& text, const std::string& heading) {
  const auto at = text.find(heading);
  return at == std::string::npos ? std::string() : text.substr(at);
}

// The numbers of the first line of text that begins with start (after the start).
std::vector<double> row(const std::string& text, const std::string& start) {
  for (const std::string& l : lines_of(text))
    if (l.rfind(start, 0) == 0) return numbers(l.substr(start.size()));
  return {};
}

// The tunes and betas of the optics table that follows a tracking heading: rows "X" and "Y"
// hold the tune, the closed orbit and slope, then BET0.
struct TrackedOptics {
  double qx, qy, beta_x, beta_y;
};
TrackedOptics tracked_optics(const std::string& out, const std::string& heading) {
  const std::string s = from(out, heading);
  const std::vector<double> x = row(s, "           X    "), y = row(s, "           Y    ");
  if (x.size() < 4 || y.size() < 4) return {NAN, NAN, NAN, NAN};
  return {x[0], y[0], x[3], y[3]};
}

// Thin-lens FODO cell of length lc with lenses of focal length f (the collimation deck helpers
// give the betas): sin(mu/2) = lc / (4 f).
double fodo_phase_advance(double lc, double f) {
  return 2.0 * std::asin(lc / (4.0 * f));
}

// examples/fodo: the tunes of an asymmetric thin FODO ring, tracked and post-processed.
TEST(Examples, Fodo) {
  const DeckRun run = run_example("fodo");
  ASSERT_EQ(run.status, 0) << run.out;
  expect_whole_title("fodo", run);

  // Cell QF, drift L, QD, drift L (QF acts first). Its matrix D Q_D D Q_F has the trace
  // 2 - 2 L (kF + kD) + L^2 kF kD, and from the start (before QF) beta = L (2 - kD L) / sin mu,
  // alpha = -L kF (2 - L kD) / (2 sin mu); in y both strengths change sign.
  const double len = 5.0, cells = 8.0;
  struct Plane {
    double q, beta, alpha;
  };
  const auto plane = [&](double kf, double kd) {
    const double mu = std::acos(1.0 - len * (kf + kd) + len * len * kf * kd / 2.0);
    return Plane{cells * mu / (2.0 * pi), len * (2.0 - kd * len) / std::sin(mu),
                 -len * kf * (2.0 - len * kd) / (2.0 * std::sin(mu))};
  };
  const Plane x = plane(0.10, -0.09), y = plane(-0.10, 0.09);

  const TrackedOptics t = tracked_optics(run.out, "TRACKING FOR CONSTANT MOMENTUM DEVIATION");
  EXPECT_NEAR(t.qx, x.q, 1e-9);
  EXPECT_NEAR(t.qy, y.q, 1e-9);
  EXPECT_NEAR(t.beta_x, x.beta, 1e-8);
  EXPECT_NEAR(t.beta_y, y.beta, 1e-8);

  // A ring of quadrupoles has no detuning: the averaged phase advance is the linear tune, and
  // the FFT of 512 turns finds it within a bin (searched from 0 to 0.5: 1 - Qx and Qy).
  EXPECT_NEAR(value_after(run.out, "X-PHASE :"), x.q, 1e-9);
  EXPECT_NEAR(value_after(run.out, "Y-PHASE :"), y.q, 1e-9);
  const double bins = value_after(run.out, "THE ANALYSIS WAS DONE WITH");
  ASSERT_EQ(bins, 512.0);
  EXPECT_NEAR(value_after(run.out, "HORIZONTAL PLANE :"), 1.0 - x.q, 1.0 / bins);
  EXPECT_NEAR(value_after(run.out, "VERTICAL PLANE   :"), y.q, 1.0 / bins);

  // Stable: both twins ran all turns.
  EXPECT_NE(run.out.find("PARTICLE   1 AND   2 STABLE"), std::string::npos);
  EXPECT_EQ(run.out.find("LOST"), std::string::npos);

  // The twins start at x = 1 mm and 1 mm + dx with x' = -alpha x / beta (phase 0): in
  // normalised phase space the second is turned by atan(|alpha| dx / (x + dx)), and the
  // distance is that angle over sqrt(2) pi (two planes). A linear ring keeps it.
  const double dx = 1e-6, x0 = 1.0;
  const double distance = std::atan(std::abs(x.alpha) * dx / (x0 + dx)) / (std::sqrt(2.0) * pi);
  EXPECT_NEAR(value_after(run.out, " DISTANCE ="), distance, 1e-9 * distance);

  // fort.10: one line of 60 values: turns, lost flag, linear tunes, betas, ..., distance.
  const std::vector<std::string> summary = lines_of(run.file("fort.10"));
  ASSERT_EQ(summary.size(), 1u);
  const std::vector<double> v = numbers(summary[0]);
  ASSERT_EQ(v.size(), 60u);
  EXPECT_EQ(v[0], 1000.0);
  EXPECT_EQ(v[1], 0.0);
  EXPECT_NEAR(v[2], x.q, 1e-9);
  EXPECT_NEAR(v[3], y.q, 1e-9);
  EXPECT_NEAR(v[4], x.beta, 1e-8);
  EXPECT_NEAR(v[5], y.beta, 1e-8);
  EXPECT_NEAR(v[9], distance, 1e-7 * distance);
}

// examples/ring6d: the synchrotron tune of a lumped cavity below transition, in the one-turn map
// and in the tracked motion.
TEST(Examples, Ring6d) {
  const DeckRun run = run_example("ring6d");
  ASSERT_EQ(run.status, 0) << run.out;
  expect_whole_title("ring6d", run);

  // Transverse: the symmetric cells of examples/beambeam, seen from a QF centre.
  const double lc = 10.0, f = 1.0 / 0.15;
  const FodoBetas b = fodo_betas(lc / 2.0, f);
  const TrackedOptics t = tracked_optics(run.out, "TRACKING WITH SYNCHROTRON OSCILLATIONS");
  EXPECT_NEAR(t.qx, 10.0 * fodo_phase_advance(lc, f) / (2.0 * pi), 1e-9);
  EXPECT_NEAR(t.qy, t.qx, 1e-12);
  EXPECT_NEAR(t.beta_x, b.at_focusing, 1e-8);
  EXPECT_NEAR(t.beta_y, b.at_defocusing, 1e-8);

  // No dipoles: eta = -1 / gamma^2. Every turn is flat top, so the cavity kicks at phase 0.
  // The smooth-ring tune Qs0 = sqrt(h V |eta| cos(0) / (2 pi beta^2 E)); with one kick per
  // turn the linear map has cos(2 pi Qs) = 1 - 2 (pi Qs0)^2, i.e. sin(pi Qs) = pi Qs0.
  const double e = 2000.0, gamma = e / proton_mass, eta = -1.0 / (gamma * gamma);
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double qs0 = std::sqrt(10.0 * 1.0 * std::abs(eta) * std::cos(0.0) / (2.0 * pi * beta2 * e));
  const double qs = std::asin(pi * qs0) / pi;
  EXPECT_EQ(run.out.find("EIG6"), std::string::npos);
  const std::vector<double> map_tunes =
      numbers(lines_of(run.out.substr(run.out.rfind("deviation for symplecticity"))).at(1));
  ASSERT_EQ(map_tunes.size(), 3u);
  EXPECT_NEAR(map_tunes[2], qs, 1e-9);

  // The tracked pair: records every 10 turns of turn, particle, distance, x, x', y, y', sigma,
  // dp, e0. A linear oscillation sampled every 10 turns obeys z(n+1) + z(n-1) = 2 cos(mu) z(n),
  // mu = 2 pi 10 Qs; the sine of the cavity detunes it by about 1e-5 at this amplitude.
  const std::vector<std::string> records = unformatted_records(run.file("fort.90"));
  ASSERT_EQ(records.size(), 202u);  // the header, turns 0, 10, ..., 2000
  std::vector<double> sigma, dp;
  for (std::size_t r = 1; r < records.size(); ++r) {
    double v[8];
    ASSERT_EQ(records[r].size(), 72u);
    std::memcpy(v, records[r].data() + 8, sizeof v);
    sigma.push_back(v[5]);
    dp.push_back(v[6]);
  }
  EXPECT_EQ(dp.front(), 1e-4);
  for (const std::vector<double>* z : {&sigma, &dp}) {
    double num = 0.0, den = 0.0;
    for (std::size_t n = 1; n + 1 < z->size(); ++n) {
      num += (*z)[n] * ((*z)[n + 1] + (*z)[n - 1]);
      den += 2.0 * (*z)[n] * (*z)[n];
    }
    EXPECT_NEAR(std::acos(num / den) / (2.0 * pi * 10.0), qs, 1e-6);
  }
  EXPECT_NE(run.out.find("PARTICLE   1 AND   2 STABLE"), std::string::npos);
}

// examples/beambeam: the tune shift of a head-on collision from the beam-beam parameters.
TEST(Examples, BeamBeam) {
  const DeckRun run = run_example("beambeam");
  ASSERT_EQ(run.status, 0) << run.out;
  expect_whole_title("beambeam", run);

  // Bare optics at the QF centre of the symmetric cell (Lc = 10 m, f = 1 / 0.15 m).
  const double lc = 10.0, f = 1.0 / 0.15, cells = 10.0;
  const double mu = fodo_phase_advance(lc, f);
  const FodoBetas b = fodo_betas(lc / 2.0, f);
  const double q = cells * mu / (2.0 * pi);
  EXPECT_NEAR(value_after(run.out, "TUNES -HORIZONTAL"), q, 1e-7);
  EXPECT_NEAR(value_after(run.out, "-VERTICAL"), q, 1e-7);
  const std::vector<std::string> table = lines_of(from(run.out, "|     1|BB      |"));
  ASSERT_GE(table.size(), 4u);
  EXPECT_NEAR(std::strtod(table[0].substr(table[0].find("|X|") + 17).c_str(), nullptr), b.at_focusing, 1e-6);
  EXPECT_NEAR(std::strtod(table[3].substr(table[3].find("|Y|") + 17).c_str(), nullptr), b.at_defocusing,
              1e-6);

  // The opposite bunch, its planes exchanged: sizes sqrt(beta eps) from our other plane.
  const double n = 5e11, e = 26000.0, gamma = e / proton_mass, eps = 3.75e-6 / gamma;
  const double r0 = coulomb_mev_m / proton_mass;
  const double sx = std::sqrt(b.at_defocusing * eps), sy = std::sqrt(b.at_focusing * eps);
  const double xi_x = n * r0 * b.at_focusing / (2.0 * pi * gamma * sx * (sx + sy));
  const double xi_y = n * r0 * b.at_defocusing / (2.0 * pi * gamma * sy * (sx + sy));
  EXPECT_NEAR(xi_x, 0.028853, 5e-7);
  EXPECT_NEAR(xi_y, 0.008842, 5e-7);

  // A thin defocusing lens 4 pi xi / beta at the start of the turn:
  // cos(2 pi Q') = cos(2 pi Q) + 2 pi xi sin(2 pi Q), and beta' = beta sin(2 pi Q) / sin(2 pi Q').
  const auto shifted = [&](double xi) {
    return std::acos(std::cos(2 * pi * q) + 2 * pi * xi * std::sin(2 * pi * q));
  };
  const double mux = shifted(xi_x), muy = shifted(xi_y);
  const TrackedOptics t = tracked_optics(run.out, "TRACKING FOR CONSTANT MOMENTUM DEVIATION");
  EXPECT_NEAR(t.qx, 1.0 + mux / (2.0 * pi), 1e-8);
  EXPECT_NEAR(t.qy, 1.0 + muy / (2.0 * pi), 1e-8);
  EXPECT_NEAR(t.beta_x, b.at_focusing * std::sin(2 * pi * q) / std::sin(mux), 1e-6);
  EXPECT_NEAR(t.beta_y, b.at_defocusing * std::sin(2 * pi * q) / std::sin(muy), 1e-6);
}

// examples/collimation: a stable bucket below transition, the beam size at the primary and
// where the absorbed halo is counted.
TEST(Examples, Collimation) {
  const DeckRun run = run_example("collimation");
  ASSERT_EQ(run.status, 0) << run.out.substr(run.out.size() > 4000 ? run.out.size() - 4000 : 0);
  expect_whole_title("collimation", run);

  // Optics of the thin FODO cells (Lc = 10 m, f = 10 m); the primary sits right after QF.
  const double lc = 10.0, f = 10.0;
  const FodoBetas b = fodo_betas(lc / 2.0, f);
  // (The 6D fixed point sits at dp = -6e-9, which moves them in the ninth digit.)
  const TrackedOptics t = tracked_optics(run.out, "TRACKING WITH SYNCHROTRON OSCILLATIONS");
  EXPECT_NEAR(t.qx, 5.0 * fodo_phase_advance(lc, f) / (2.0 * pi), 1e-8);
  EXPECT_NEAR(t.beta_x, b.at_focusing, 1e-6);

  // No dipoles: slip factor -1/gamma^2, below transition with ITION = -1, and
  // Qs = sqrt(h V |eta| cos(phi) / (2 pi beta^2 E)). Near cos(mu) = 1 the map's angle carries
  // a relative rounding of about 1e-16 / mu^2, some 1e-3 here.
  const double e = 7e6, m = 938.272, gamma = e / m, eta = -1.0 / (gamma * gamma);
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double qs = std::sqrt(10.0 * 1.0 * std::abs(eta) * std::cos(0.0) / (2.0 * pi * beta2 * e));
  EXPECT_EQ(run.out.find("EIG6"), std::string::npos);
  // The map's tunes stand on the line after its last symplecticity check.
  const std::vector<double> map_tunes =
      numbers(lines_of(run.out.substr(run.out.rfind("deviation for symplecticity"))).at(1));
  ASSERT_EQ(map_tunes.size(), 3u);
  EXPECT_NEAR(map_tunes[2], qs, 2e-3 * qs);

  // Beam size at the primary from the normalised emittance, and its half gap nsig sigma.
  const double eps = 3.5e-6 / gamma, sigma = std::sqrt(b.at_focusing * eps);
  EXPECT_NEAR(value_after(run.out, "INFO>  Sigma_x0 ="), sigma, 1e-9 * sigma);
  // collgaps.dat row: id, name, angle, betax, betay, half gap, material, length, sigx, sigy,
  // two tilts, nsig (the texts read as 0), printed to 5 digits.
  const std::vector<std::string> gaps = lines_of(run.file("collgaps.dat"));
  ASSERT_EQ(gaps.size(), 3u);
  EXPECT_NE(gaps[1].find(" QWB.PRIMARY "), std::string::npos);
  const std::vector<double> primary = numbers(gaps[1]);
  ASSERT_EQ(primary.size(), 13u);
  const double nsig = primary[12];
  EXPECT_NEAR(nsig, 5.7, 0.3);  // 5.7 plus a gap error of 0.1 rms
  EXPECT_NEAR(primary[8], sigma, 1e-4 * sigma);
  EXPECT_NEAR(primary[5], nsig * sigma, 1e-4 * nsig * sigma);

  // Every one of the 8 x 64 halo particles is absorbed: the report's totals after the last
  // sample, the absorptions per collimator and the survivors of the last turn agree.
  const double absorbed =
      value_after(from(run.out, "Sample number            8"), "Number of absorbed particles  :");
  const double surviving =
      value_after(from(run.out, "Sample number            8"), "Number of surviving particles :");
  EXPECT_EQ(absorbed, 512.0);
  EXPECT_EQ(surviving, 0.0);
  double nabs = 0.0;
  for (const std::string& l : lines_of(run.file("coll_summary.dat")))  // icoll name nimp nabs ...
    if (l.find('#') == std::string::npos) nabs += numbers(l).at(3);
  EXPECT_EQ(nabs, absorbed);
  const std::vector<std::string> survival = lines_of(run.file("survival.dat"));
  ASSERT_EQ(survival.size(), 51u);
  EXPECT_EQ(numbers(survival.back()), (std::vector<double>{50.0, 0.0}));
  // The end report's pair lines are the start pairs, which a collimation run never marks lost.
  EXPECT_EQ(count_of(run.out, " STABLE - RANDOM SEED"), 32);
}

}  // namespace
}  // namespace zk::test

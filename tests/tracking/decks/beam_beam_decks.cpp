// A head-on 4D beam-beam element in a thin FODO ring, end to end (tests/decks/tracking_beam_beam):
// the power-series optics pass gives the opposite beam its sizes sqrt(beta eps) at the element,
// the small-amplitude tracked motion is that of the bare ring with a thin lens of the beam-beam
// gradient, and the map's tunes are the tracked tunes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"
#include "turn_records.h"

namespace zk::test {
namespace {

// cos(mu) of linear turn-by-turn data by least squares on u(n+1) + u(n-1) = 2 cos(mu) u(n).
template <class F>
double cos_mu(const std::vector<Record>& rec, F u) {
  double num = 0.0, den = 0.0;
  for (std::size_t n = 1; n + 1 < rec.size(); ++n) {
    num += (u(rec[n + 1]) + u(rec[n - 1])) * u(rec[n]);
    den += 2.0 * u(rec[n]) * u(rec[n]);
  }
  return num / den;
}

// The tune after label ("  X  " or "  Y  ") in the optics table.
double table_tune(const std::string& out, const std::string& label) {
  std::istringstream s(line_containing(out, "           " + label));
  std::string l;
  double q = 0.0;
  s >> l >> q;
  return q;
}

// Full precision, as a deck number.
std::string number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// The 4D deck with n particles in the opposite bunch and its vertical emittance eps_y.
std::string deck_with_particles(double n, double eps_y = 3.75) {
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_beam_beam/fort.3");
  const std::string line = "5e11 3.75 3.75";
  replace(deck, line, std::to_string(n) + " 3.75 " + number(eps_y));
  return deck;
}

// Every "deviation for symplecticity" of the map's linear part (in percent) in a report.
std::vector<double> symplectic_deviations(const std::string& out) {
  const std::string key = "deviation for symplecticity";
  std::vector<double> v;
  for (std::size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + key.size()))
    v.push_back(std::strtod(out.c_str() + at + key.size(), nullptr));
  return v;
}

TEST(BeamBeamDeck, HeadOnBeamIsAThinLensOfItsGradientInTrackingAndInTheMap) {
  // Bare thin FODO cell of 2 x 5 m and quadrupoles of 0.15/m: the ring of 10 cells has
  // mu0 = 10 mu_cell, and at the QF centre beta_x = L (1 + sin(mu/2)) / sin(mu), beta_y with -.
  const double pi = std::acos(-1.0);
  const double mu_cell = 2.0 * std::asin(10.0 * 0.15 / 4.0), mu0 = 10.0 * mu_cell;
  const double beta_x = 10.0 * 1.375 / std::sin(mu_cell), beta_y = 10.0 * 0.625 / std::sin(mu_cell);
  // Protons of 26 GeV; classical radius r0 = e^2 / (4 pi eps0 m c^2); geometric emittance eps/gamma.
  const double mass = 938.271998, gamma = 26000.0 / mass, r0 = 1.4399643915365672e-15 / mass;
  const double eps = 3.75 / gamma;  // mm mrad
  const double sx = std::sqrt(beta_x * eps), sy = std::sqrt(beta_y * eps);
  for (const double particles : {5e11, -5e11}) {
    SCOPED_TRACE(particles);
    const DeckRun r = run_files({{"fort.3", deck_with_particles(particles)}});
    ASSERT_EQ(r.status, 0) << r.out;
    const auto rec = turn_records(r.folder + "/fort.90");
    ASSERT_EQ(rec.size(), 401u);
    // Kick strength 2 N r0 / gamma (mm mrad) and the gradients of the elliptic Gaussian field
    // at its centre, Kx = S / (sx (sx + sy)), Ky = S / (sy (sx + sy)): defocusing for equal
    // charges. A thin lens K at a point of beta adds K beta sin(mu0) / 2 to cos(mu).
    const double s = 2e6 * particles * r0 / gamma;
    const double kx = s / (sx * (sx + sy)), ky = s / (sy * (sx + sy));
    const double cx = std::cos(mu0) + kx * beta_x * std::sin(mu0) / 2.0;
    const double cy = std::cos(mu0) + ky * beta_y * std::sin(mu0) / 2.0;
    // Amplitudes of 10 nm against sizes above 1 mm: the field's curvature (amplitude detuning,
    // relative (a/s)^2) changes cos(mu) by about 1e-11.
    const double tx = cos_mu(rec, [](const Record& q) { return q.x; });
    const double ty = cos_mu(rec, [](const Record& q) { return q.y; });
    EXPECT_NEAR(tx, cx, 1e-8);
    EXPECT_NEAR(ty, cy, 1e-8);
    // To first order the tune shift is the linear beam-beam parameter of each plane,
    // -+N r0 beta / (2 pi gamma s (sx + sy)) (its round-beam form is N r0 beta / (4 pi gamma s^2)),
    // up to terms of its square.
    const double qx0 = mu0 / (2.0 * pi) - 1.0, qx = std::acos(tx) / (2.0 * pi),
                 qy = std::acos(ty) / (2.0 * pi);
    const double xi_x = particles * r0 * beta_x * 1e6 / (2.0 * pi * gamma * sx * (sx + sy));
    const double xi_y = particles * r0 * beta_y * 1e6 / (2.0 * pi * gamma * sy * (sx + sy));
    EXPECT_NEAR(qx - qx0, -xi_x, 0.1 * std::fabs(xi_x));
    EXPECT_NEAR(qy - qx0, -xi_y, 0.1 * std::fabs(xi_y));
    // The map's tunes (printed with 10 decimals) are the tracked ones.
    EXPECT_NEAR(table_tune(r.out, "X"), 1.0 + qx, 2e-10);
    EXPECT_NEAR(table_tune(r.out, "Y"), 1.0 + qy, 2e-10);
  }
}

// An opposite beam made round by its emittances, eps_y = eps_x beta_x / beta_y at the element
// (8.25 = 3.75 x 2.2 here), has sizes equal only to rounding; scaled by 1 + r the vertical
// emittance takes it from round to clearly elliptic. All along, and for both charges, the
// tracked small-amplitude motion is the ring with a thin lens of the Gaussian's gradient and
// the map's tunes are the tracked tunes.
TEST(BeamBeamDeck, BeamRoundToRoundingThroughEllipticInTrackingAndInTheMap) {
  const double pi = std::acos(-1.0);
  const double mu_cell = 2.0 * std::asin(10.0 * 0.15 / 4.0), mu0 = 10.0 * mu_cell;
  const double beta_x = 10.0 * 1.375 / std::sin(mu_cell), beta_y = 10.0 * 0.625 / std::sin(mu_cell);
  const double mass = 938.271998, gamma = 26000.0 / mass, r0 = 1.4399643915365672e-15 / mass;
  for (const double particles : {5e11, -5e11})
    for (const double r : {0.0, 1e-14, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-3}) {
      SCOPED_TRACE(std::to_string(particles) + " r " + number(r));
      const double eps_y = 8.25 * (1.0 + r);
      // At 0.1 um: the round kick's 1 - exp(-r^2 / 2 s^2) keeps about 1e-16 / (r / s)^2 of its
      // digits, too few at the deck's 10 nm for the thin-lens check below.
      std::string deck = deck_with_particles(particles, eps_y);
      const std::string start = "400 0 1 0.00001 0.00001";
      replace(deck, start, "400 0 1 0.0001 0.0001");
      const DeckRun run = run_files({{"fort.3", deck}});
      ASSERT_EQ(run.status, 0) << run.out;
      const auto rec = turn_records(run.folder + "/fort.90");
      ASSERT_EQ(rec.size(), 401u);
      const double sx = std::sqrt(beta_x * 3.75 / gamma), sy = std::sqrt(beta_y * eps_y / gamma);
      const double s = 2e6 * particles * r0 / gamma;
      const double kx = s / (sx * (sx + sy)), ky = s / (sy * (sx + sy));
      const double tx = cos_mu(rec, [](const Record& q) { return q.x; });
      const double ty = cos_mu(rec, [](const Record& q) { return q.y; });
      // The round form, taken up to a relative difference of 1e-7 of the squared sizes, has the
      // gradient of the mean squared size: off by half that, 5e-9 in cos(mu) at most.
      EXPECT_NEAR(tx, std::cos(mu0) + kx * beta_x * std::sin(mu0) / 2.0, 1e-8);
      EXPECT_NEAR(ty, std::cos(mu0) + ky * beta_y * std::sin(mu0) / 2.0, 1e-8);
      EXPECT_NEAR(table_tune(run.out, "X"), 1.0 + std::acos(tx) / (2.0 * pi), 1e-9);
      EXPECT_NEAR(table_tune(run.out, "Y"), 1.0 + std::acos(ty) / (2.0 * pi), 1e-9);
    }
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// A tune folded into [0, 1/2], as acos gives it.
double folded(double q) {
  const double f = q - std::floor(q);
  return f > 0.5 ? 1.0 - f : f;
}

// The small-amplitude tracked transverse tunes of a run against the tunes of its 6D map, to tol.
void six_d_tunes_agree(const DeckRun& r, double tol = 1e-6) {
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("NOT SUPPORTED"), std::string::npos);
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  const double pi = std::acos(-1.0);
  const double qx = std::acos(cos_mu(rec, [](const Record& q) { return q.x; })) / (2.0 * pi);
  const double qy = std::acos(cos_mu(rec, [](const Record& q) { return q.y; })) / (2.0 * pi);
  EXPECT_NEAR(qx, folded(table_tune(r.out, "X")), tol);
  EXPECT_NEAR(qy, folded(table_tune(r.out, "Y")), tol);
}

// A 6D beam-beam element (5 slices, 0.15 mrad crossing, then head-on) in a thick 6D ring with a cavity
// (tests/decks/tracking_6d_beam_beam): the small-amplitude tracked transverse tunes equal the
// 6D map's (the tracked series carry the synchrotron sidebands of the dispersion at the cavity,
// hence 1e-6; the one-turn matrix below compares to 1e-8).
TEST(BeamBeamDeck, SixDimensionalElementTrackedTunesAreTheMapTunes) {
  // At 0.15 mrad (the deck) and head-on.
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_beam_beam/fort.3");
  for (const char* angle : {"1.5e-4", "0.0"}) {
    SCOPED_TRACE(angle);
    std::string d = deck;
    const std::string from = "BB 5 1.5e-4 0.0";
    replace(d, from, std::string("BB 5 ") + angle + " 0.0");
    six_d_tunes_agree(run_files({{"fort.3", d}}));
  }
}

// The one-turn 6x6 matrix of the tracking, in x, x', y, y', sigma, dp, by central differences:
// six pairs tracked one turn, pair k starting at +h_k and -h_k along coordinate k (steps large
// enough that the rounding of the path length, about 1e-13 mm a drift, stays below 1e-9 of
// them, small enough that the field's curvature stays below 1e-9), read back from fort.12.
using M6 = std::vector<std::vector<double>>;
M6 tracked_one_turn_matrix(std::string deck, double e0, double mass) {
  const std::string trac = "400 0 1 0.00001 0.00001 0 1 1 1\n1 1 0 0 0\n";
  replace(deck, trac, "1 0 6 0.00001 0.00001 0 1 1 1\n1 1 2 0 0\n");
  const double h[6] = {1e-4, 1e-4, 1e-4, 1e-4, 1e-2, 1e-7};
  const double p0 = std::sqrt(e0 * e0 - mass * mass);
  // One fort.13 record per pair: the twins' six coordinates, the reference energy and the
  // twins' energies (that of their dp at the reference momentum).
  std::string start;
  for (int k = 0; k < 6; ++k) {
    char buf[512];
    const double c = h[k], dp = k == 5 ? h[5] : 0.0;
    double u[6] = {0, 0, 0, 0, 0, 0};
    u[k] = c;
    auto energy = [&](double d) { return std::sqrt(p0 * (1.0 + d) * p0 * (1.0 + d) + mass * mass); };
    std::snprintf(
        buf, sizeof buf,
        "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n%.17g %.17g %.17g\n", u[0],
        u[1], u[2], u[3], u[4], u[5], -u[0], -u[1], -u[2], -u[3], -u[4], -u[5], e0, energy(dp), energy(-dp));
    start += buf;
  }
  const DeckRun r = run_files({{"fort.3", deck}, {"fort.13", start}});
  EXPECT_EQ(r.status, 0) << r.out;
  std::istringstream f12(r.file("fort.12"));
  std::vector<double> v;
  for (double x; f12 >> x;) v.push_back(x);
  EXPECT_EQ(v.size(), 6u * 15u);
  M6 m(6, std::vector<double>(6, 0.0));
  if (v.size() != 90u) return m;
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 6; ++i) m[i][k] = (v[15 * k + i] - v[15 * k + 6 + i]) / (2.0 * h[k]);
  return m;
}

// Eigen-tunes (folded into [0, 1/2]) of a symplectic 6x6 matrix near the guesses: the traces
// z = lambda + 1/lambda are the roots of z^3 - a1 z^2 + (a2 - 3) z - (a3 - 2 a1), with a1, a2,
// a3 the sums of the principal minors of order 1, 2, 3; Newton from 2 cos(2 pi guess).
std::vector<double> eigen_tunes(const M6& m, const std::vector<double>& guess) {
  double a1 = 0.0, a2 = 0.0, a3 = 0.0;
  for (int i = 0; i < 6; ++i) {
    a1 += m[i][i];
    for (int j = i + 1; j < 6; ++j) {
      a2 += m[i][i] * m[j][j] - m[i][j] * m[j][i];
      for (int k = j + 1; k < 6; ++k) {
        const int s[3] = {i, j, k};
        auto e = [&](int r, int c) { return m[s[r]][s[c]]; };
        a3 += e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
              e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
              e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
      }
    }
  }
  const double pi = std::acos(-1.0);
  std::vector<double> q;
  for (const double g : guess) {
    double z = 2.0 * std::cos(2.0 * pi * g);
    for (int it = 0; it < 50; ++it) {
      const double f = ((z - a1) * z + (a2 - 3.0)) * z - (a3 - 2.0 * a1);
      const double d = (3.0 * z - 2.0 * a1) * z + (a2 - 3.0);
      z -= f / d;
    }
    q.push_back(std::acos(z / 2.0) / (2.0 * pi));
  }
  return q;
}

// The same ring with the 6D element crossing at 0.15 and at 10 mrad: after the kick delta
// depends on all six variables and the map re-expands as after a cavity, so every normal form
// is symplectic to rounding (below 1e-10 %, no eigenvalue off the unit circle) and the map's
// three tunes are the eigen-tunes of the tracked one-turn matrix to 1e-8.
TEST(BeamBeamDeck, SixDimensionalElementMapIsTheTrackedOneTurnMap) {
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_beam_beam/fort.3");
  for (const char* angle : {"1.5e-4", "1.0e-2"}) {
    SCOPED_TRACE(angle);
    std::string d = deck;
    const std::string from = "BB 5 1.5e-4 0.0";
    replace(d, from, std::string("BB 5 ") + angle + " 0.0");
    const DeckRun r = run_files({{"fort.3", d}});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("EIG6"), std::string::npos) << r.out;
    const std::vector<double> deviations = symplectic_deviations(r.out);
    EXPECT_GE(deviations.size(), 1u);
    for (const double v : deviations) EXPECT_LT(std::fabs(v), 1e-10);
    const MapTunes t = map_tunes(r.out);
    const std::vector<double> want = {folded(t.qx), folded(t.qy), folded(t.qs)};
    const std::vector<double> q = eigen_tunes(tracked_one_turn_matrix(d, 1200.0, 938.271998), want);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(q[k], want[k], 1e-8) << k;
  }
}

// A 6D beam-beam element of one slice, head-on, right after the lumped cavity of the thin 6D
// ring (tests/decks/tracking_6d_cavity, deck phase 30 degrees, flat top). The map's closed
// orbit at the slot is that of the tracked machine, sigma = 0, so a particle at sigma = 0 meets
// the single slice (centroid 0) at the interaction point and its transverse kick is that of
// the 4D element of the same beam (moments at the element, no drift of the sizes): the
// slope after one turn of a particle 0.5 mm off axis moves from the bare ring's by the same
// kick with either element, to 1e-9 of it (the 6D kick's energy change, of the kick's square,
// and the rounding of the metre units).
TEST(BeamBeamDeck, SixDimensionalSliceAtTheBunchCentreKicksAsTheFourDElement) {
  const std::string base = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_cavity/fort.3");
  auto run = [&](const std::string& slices) {
    std::string d = base;
    replace(d, "400 0 1 1.0 1.0 0 1 1 1\n", "1 0 1 1.0 1.0 0 1 1 1\n");
    if (!slices.empty()) {
      replace(d, "SING\n", "SING\nBB        20   0.0     0.0   1.0\n");
      replace(d, "STRU\nCAV\n", "STRU\nCAV\nBB\n");
      replace(d, "SYNC\n",
              "BEAM\n5e10 3.75 3.75 0.075 1e-4 1 0 0 0\nBB " + slices + " 0.0 0.0\nNEXT\nSYNC\n");
    }
    const DeckRun r =
        run_files({{"fort.3", d}, {"fort.13", "0.5 0 0 0 0 0 0.5 0 0 0 0 0\n2000 2000 2000\n"}});
    EXPECT_EQ(r.status, 0) << r.out;
    const auto rec = turn_records(r.folder + "/fort.90");
    EXPECT_EQ(rec.size(), 2u);
    return rec.size() == 2u ? rec[1] : Record{};
  };
  const Record bare = run(""), four = run("0"), six = run("1");
  const double kick4 = four.xp - bare.xp, kick6 = six.xp - bare.xp;
  ASSERT_GT(std::fabs(kick4), 1e-6);
  EXPECT_NEAR(kick6, kick4, 1e-9 * std::fabs(kick4));
  EXPECT_NEAR(six.x - bare.x, four.x - bare.x, 1e-9 * std::fabs(four.x - bare.x));
}

// A head-on 6D element of a bunch made round by its emittances (tests/decks/
// tracking_6d_round_beam_beam, thin ring and cavity, no dispersion), in one and in fifteen
// slices, for both charges, round to rounding and then clearly elliptic: the map's linear part
// is symplectic, its normal form finds no eigenvalue off the unit circle, and its tunes are the
// small-amplitude tracked ones. A thin ring has no element series to cut after the kick.
TEST(BeamBeamDeck, SixDimensionalRoundToRoundingBeamHasASymplecticMapWithTheTrackedTunes) {
  const std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_round_beam_beam/fort.3");
  for (const char* slices : {"1", "15"})
    for (const char* particles : {"5e11", "-5e11"})
      for (const char* eps_y : {"8.25", "8.25825"}) {
        SCOPED_TRACE(std::string(slices) + " slices, " + particles + ", eps_y " + eps_y);
        std::string d = deck;
        const std::string bunch = "5e11 3.75 8.25", element = "BB 15 0.0 0.0";
        replace(d, bunch, std::string(particles) + " 3.75 " + eps_y);
        replace(d, element, std::string("BB ") + slices + " 0.0 0.0");
        const DeckRun r = run_files({{"fort.3", d}});
        EXPECT_EQ(r.out.find("EIG6"), std::string::npos);
        const std::vector<double> deviations = symplectic_deviations(r.out);
        EXPECT_GE(deviations.size(), 1u);
        for (const double v : deviations) EXPECT_LT(std::fabs(v), 1e-10);
        six_d_tunes_agree(r, 1e-7);
      }
}

}  // namespace
}  // namespace zk::test

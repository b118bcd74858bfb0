// A head-on 4D beam-beam element in a thin FODO ring, end to end (tests/decks/tracking_beam_beam):
// the power-series optics pass gives the opposite beam its sizes sqrt(beta eps) at the element,
// the small-amplitude tracked motion is that of the bare ring with a thin lens of the beam-beam
// gradient, and the map's tunes are the tracked tunes.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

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

std::string deck_with_particles(double n) {
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_beam_beam/fort.3");
  const std::string line = "5e11 3.75 3.75";
  deck.replace(deck.find(line), line.size(), std::to_string(n) + " 3.75 3.75");
  return deck;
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

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// The small-amplitude tracked transverse tunes of a run against the tunes of its 6D map.
void six_d_tunes_agree(const DeckRun& r) {
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("NOT SUPPORTED"), std::string::npos);
  const auto rec = turn_records(r.folder + "/fort.90");
  ASSERT_EQ(rec.size(), 401u);
  const double pi = std::acos(-1.0);
  const double qx = std::acos(cos_mu(rec, [](const Record& q) { return q.x; })) / (2.0 * pi);
  const double qy = std::acos(cos_mu(rec, [](const Record& q) { return q.y; })) / (2.0 * pi);
  // acos gives the tune folded into [0, 1/2].
  auto folded = [](double q) {
    const double f = q - std::floor(q);
    return f > 0.5 ? 1.0 - f : f;
  };
  EXPECT_NEAR(qx, folded(table_tune(r.out, "X")), 1e-6);
  EXPECT_NEAR(qy, folded(table_tune(r.out, "Y")), 1e-6);
}

// A 6D beam-beam element (5 slices, 0.15 mrad crossing, then head-on) in a thick 6D ring with a cavity
// (tests/decks/tracking_6d_beam_beam): the small-amplitude tracked transverse tunes equal the
// 6D map's. The thick map keeps only the pure-momentum powers of its element series after the
// kick, which moves its tunes by about 1e-7.
TEST(BeamBeamDeck, SixDimensionalElementTrackedTunesAreTheMapTunes) {
  // At 0.15 mrad (the deck) and head-on.
  std::string deck = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_beam_beam/fort.3");
  for (const char* angle : {"1.5e-4", "0.0"}) {
    SCOPED_TRACE(angle);
    std::string d = deck;
    const std::string from = "BB 5 1.5e-4 0.0";
    d.replace(d.find(from), from.size(), std::string("BB 5 ") + angle + " 0.0");
    six_d_tunes_agree(run_files({{"fort.3", d}}));
  }
}

}  // namespace
}  // namespace zk::test

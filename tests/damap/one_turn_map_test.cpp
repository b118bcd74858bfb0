// The power-series one-turn map of small thin-lens rings against the plain matrix optics of the
// same ring: linear part, tunes, normalising matrix, closed orbit, chromatic tunes and the
// second-order terms of a sextupole, plus the stops of the walk and the run set-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "damap/map.h"
#include "normalform/normalform.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tests/damap/map_fixture.h"
#include "tests/damap/ring_fixture.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::captured;
using test::M2;
using test::ThinRing;
using test::tune_of;

class OneTurnMap : public test::Fort18Test {
 protected:
  OneTurnMap() : Fort18Test("zk_damap_") {}
};

TEST_F(OneTurnMap, LinearPartTunesAndNormalisationMatchTheRingMatrix) {
  // Tolerance 1e-12: the map is the same products of thin kicks and drifts in another order.
  struct Case {
    double kf, kd;
    int cells;
  };
  const Case cases[] = {{-0.075, 0.15, 10}, {-0.05, 0.12, 7}, {-0.1, 0.17, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    ThinRing r;
    r.kf = c.kf;
    r.kd = c.kd;
    r.cells = c.cells;
    test::build_ring(r);
    correct.da_mode = 3;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    for (int p = 1; p <= 2; ++p) {
      const M2 m = test::ring_matrix(r, p, 0.0);
      const int o = 2 * p - 2;
      auto M = [&](int i, int j) { return sixdim.matrix_minus_unit(o + i, o + j) + (i == j ? 1.0 : 0.0); };
      EXPECT_NEAR(M(1, 1), m.a, 1e-12);
      EXPECT_NEAR(M(1, 2), m.b, 1e-12);
      EXPECT_NEAR(M(2, 1), m.c, 1e-12);
      EXPECT_NEAR(M(2, 2), m.d, 1e-12);
      EXPECT_NEAR(M(1, 1) * M(2, 2) - M(1, 2) * M(2, 1), 1.0, 1e-12);
      // No coupling between the planes.
      const int q = 4 - o - 1;
      EXPECT_EQ(sixdim.matrix_minus_unit(o + 1, q), 0.0);
      EXPECT_NEAR(correct.da_tunes(p), tune_of(m), 1e-12);
      // The normalising matrix turns the one-turn matrix into a rotation: A^-1 M A has equal
      // diagonal entries cos mu and opposite off-diagonal entries; det A = 1.
      const M2 a{tasm.matrix(o + 1, o + 1), tasm.matrix(o + 1, o + 2), tasm.matrix(o + 2, o + 1),
                 tasm.matrix(o + 2, o + 2)};
      const double det = a.a * a.d - a.b * a.c;
      EXPECT_NEAR(det, 1.0, 1e-12);
      const M2 ai{a.d / det, -a.b / det, -a.c / det, a.a / det};
      const M2 rot = ai * m * a;
      const double mu = 2.0 * std::numbers::pi * tune_of(m);
      EXPECT_NEAR(rot.a, std::cos(mu), 1e-10);
      EXPECT_NEAR(rot.d, std::cos(mu), 1e-10);
      EXPECT_NEAR(std::fabs(rot.b), std::fabs(std::sin(mu)), 1e-10);
      EXPECT_NEAR(rot.b, -rot.c, 1e-10);
    }
    EXPECT_NE(out.find("DA INITIALIZATION: ORDER =  2, # of VARIABLES =  4, DIMENSION =  2"),
              std::string::npos)
        << out;
  }
}

TEST_F(OneTurnMap, TunesFollowTheMomentumOfTheExpansionPoint) {
  // The kicks scale with 1/(1 + dp): the map at dp0 has the tunes of the ring matrix at dp0,
  // and their slope is the finite-difference chromaticity (tolerance 1e-12 on the tunes).
  ThinRing r;
  test::build_ring(r);
  for (const double dp : {-2e-3, -5e-4, 0.0, 1e-3}) {
    SCOPED_TRACE(dp);
    test::build_ring(r);
    syos.orbit_dp0(1) = dp;
    correct.da_mode = 3;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NEAR(correct.da_tunes(1), tune_of(test::ring_matrix(r, 1, dp)), 1e-12);
    EXPECT_NEAR(correct.da_tunes(2), tune_of(test::ring_matrix(r, 2, dp)), 1e-12);
  }
}

// One turn of the kicked ring in plain numbers: kick, then the cells.
void track(const ThinRing& r, double& x, double& xp) {
  xp += 1000.0 * r.kick;
  const M2 m = test::ring_matrix(r, 1, 0.0);
  const double x1 = m.a * x + m.b * xp;
  xp = m.c * x + m.d * xp;
  x = x1;
}

TEST_F(OneTurnMap, ClosedOrbitOfAKickedRingCloses) {
  // Orbit found by Newton steps on the order-1 map; it returns onto itself after one turn
  // tracked with plain numbers (1e-9 mm) and equals the fixed point (1 - M)^-1 M k.
  for (const double kick : {1e-4, -3e-5}) {
    SCOPED_TRACE(kick);
    ThinRing r;
    r.kick = kick;
    test::build_ring(r);
    correct.da_mode = 2;
    int status = 0;
    const std::string out = captured([] { mydaini(1, 1, 4, 2, 4, 1); }, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("SUCCESSFULL END OF 4-D DA CLOSED ORBIT"), std::string::npos) << out;
    double x = tra.clo(1), xp = tra.clop(1);
    track(r, x, xp);
    EXPECT_NEAR(x, tra.clo(1), 1e-9);
    EXPECT_NEAR(xp, tra.clop(1), 1e-9);
    EXPECT_NEAR(tra.clo(2), 0.0, 1e-15);
    const M2 m = test::ring_matrix(r, 1, 0.0);
    const double k = 1000.0 * kick;  // M k: the kick travels one turn
    const double mk1 = m.b * k, mk2 = m.d * k;
    const double det = (1.0 - m.a) * (1.0 - m.d) - m.b * m.c;
    const double x0 = ((1.0 - m.d) * mk1 + m.b * mk2) / det;
    const double xp0 = (m.c * mk1 + (1.0 - m.a) * mk2) / det;
    EXPECT_NEAR(tra.clo(1), x0, 1e-9 * std::fabs(x0));
    EXPECT_NEAR(tra.clop(1), xp0, 1e-9 * std::fabs(xp0) + 1e-12);
    // The orbit at the map start position (position 1, before the kick) is recorded.
    EXPECT_NEAR(correct.da_closed_orbit(1), tra.clo(1), 1e-9);
    EXPECT_EQ(correct.da_mode, 0);
  }
}

TEST_F(OneTurnMap, SecondOrderTermsOfASextupoleAreItsKickDerivatives) {
  // Sextupole at the end of the ring: x' += 0.001 K (x^2 - y^2), y' -= 0.002 K x y, with x, y
  // the linear images of the start variables. The map written to fort.18 (order 2) holds
  // those products of the ring-matrix entries (1e-12 relative).
  ThinRing r;
  r.k3 = 0.8;
  test::build_ring(r);
  correct.da_mode = 2;
  int status = 0;
  const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
  ASSERT_EQ(status, 0) << out;
  Vec<std::int32_t, 4> m = test::read_fort18_map(2, 4);
  const M2 mx = test::ring_matrix(r, 1, 0.0), my = test::ring_matrix(r, 2, 0.0);
  const double k = 0.001 * r.k3;
  struct Term {
    int component, v1, v2;
    double expect;
  };
  const Term terms[] = {
      {2, 1, 1, k * mx.a * mx.a},
      {2, 1, 2, 2.0 * k * mx.a * mx.b},
      {2, 2, 2, k * mx.b * mx.b},
      {2, 3, 3, -k * my.a * my.a},
      {2, 3, 4, -2.0 * k * my.a * my.b},
      {4, 1, 3, -2.0 * k * mx.a * my.a},
      {4, 2, 4, -2.0 * k * mx.b * my.b},
      {1, 1, 1, 0.0},
      {4, 1, 1, 0.0},
  };
  for (const Term& t : terms) {
    SCOPED_TRACE(::testing::Message() << t.component << ": " << t.v1 << " " << t.v2);
    DaExp j;
    j.fill(0);
    j(t.v1) += 1;
    j(t.v2) += 1;
    double c = 0.0;
    dapek(m(t.component), j, c);
    EXPECT_NEAR(c, t.expect, 1e-12 * std::fabs(t.expect) + 1e-15);
  }
  // The linear part is still the ring matrix.
  DaExp j;
  j.fill(0);
  j(1) = 1;
  double c = 0.0;
  dapek(m(1), j, c);
  EXPECT_NEAR(c, mx.a, 1e-12);
  dadal(m.data(), 4);
}

TEST_F(OneTurnMap, RunRestoresTheDeckSettingsAndClearsTheModes) {
  ThinRing r;
  test::build_ring(r);
  dial.nord = 6;
  dial.variable_count = 6;
  dial.phase_variables = 6;
  norf.degrees_of_freedom = 3;
  norf.map_flag = 7;
  correct.da_mode = 3;
  correct.da_chroma_mode = 5;
  correct.da_optics_mode = 5;
  correct.da_tunes.fill(-1.0);
  int status = 0;
  // Kind 3 computes nothing: the line shows the run's own settings.
  const std::string out = captured([] { mydaini(3, 4, 7, 2, 5, 1); }, status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("DA INITIALIZATION: ORDER =  4, # of VARIABLES =  7, DIMENSION =  2"), std::string::npos)
      << out;
  EXPECT_EQ(correct.da_tunes(1), -1.0);
  EXPECT_EQ(correct.da_mode, 0);
  EXPECT_EQ(correct.da_chroma_mode, 0);
  EXPECT_EQ(correct.da_optics_mode, 0);
  EXPECT_EQ(dial.nord, 6);
  EXPECT_EQ(dial.variable_count, 6);
  EXPECT_EQ(dial.phase_variables, 6);
  EXPECT_EQ(norf.degrees_of_freedom, 3);
  EXPECT_EQ(norf.map_flag, 7);
}

TEST_F(OneTurnMap, WalkStops) {
  struct Case {
    const char* name;
    void (*change)();
    const char* text;
  };
  const Case cases[] = {
      {"inverted block", [] { str.structure(2) = -1; }, "INVERTED LINEAR BLOCKS NOT ALLOWED"},
      {"orbit beyond the aperture",
       [] {
         tra.ray_position(1, 1) = 1000.5;
         tra.clo(1) = 1000.5;
       },
       "CO-TRACKING ENDED ABNORMALLY"},
      {"orbit beyond the whole-number part of the aperture",
       [] {
         beo.aperture(2) = 20.7;
         tra.ray_position(1, 2) = 20.5;
       },
       "UNSTABLE CLOSED ORBIT IN DA CALCULATION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::build_ring(ThinRing{});
    c.change();
    correct.da_mode = 3;
    int status = 0;
    const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  // An orbit of exactly the aperture passes.
  test::build_ring(ThinRing{});
  beo.aperture(1) = 3.0;
  tra.ray_position(1, 1) = 3.0;
  correct.da_mode = 3;
  int status = 0;
  const std::string out = captured([] { mydaini(2, 2, 4, 2, 4, 1); }, status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST_F(OneTurnMap, SynchrotronTuneOfALumpedCavity) {
  // Thin ring without bends and one lumped cavity at phase pi (below transition, no energy
  // gain): in sigma (mm) and 1000 dp the turn is the kick [1, 0; b, 1] with
  // b = E0 V k cos(phase) / p0^2, then the drifts [1, a; 0, 1] with a = C m^2 / E0^2, so
  // cos(2 pi Qs) = 1 + a b / 2. The transverse tunes stay those of the ring matrix (1e-10).
  ThinRing r;
  r.cavity = true;
  test::build_ring(r);
  syn.sync_on = 1;
  syn.ition = 1;
  syn.cavity_params(1) = 8.0;
  syn.cavity_params(3) = 2.0 * std::numbers::pi;
  syn.cavity_phase = std::numbers::pi;
  correct.da_mode = 3;
  int status = 0;
  const std::string out = captured([] { mydaini(2, 2, 6, 3, 6, 1); }, status);
  ASSERT_EQ(status, 0) << out;
  const double e0 = syn.reference_energy, m = syn.particle_mass, p0sq = e0 * e0 - m * m;
  const double circumference = 2.0 * r.cells * r.drift;
  const double a = circumference * m * m / (e0 * e0);
  const double b = e0 * syn.cavity_params(1) * syn.cavity_params(3) * std::cos(syn.cavity_phase) / p0sq;
  const double qs = std::acos(1.0 + a * b / 2.0) / (2.0 * std::numbers::pi);
  const double q3 = correct.da_tunes(3);
  EXPECT_NEAR(std::min(q3, 1.0 - q3), qs, 1e-10);
  EXPECT_NEAR(correct.da_tunes(1), tune_of(test::ring_matrix(r, 1, 0.0)), 1e-10);
  EXPECT_NEAR(correct.da_tunes(2), tune_of(test::ring_matrix(r, 2, 0.0)), 1e-10);
  EXPECT_NE(out.find("DIMENSION =  3"), std::string::npos);
  syn.sync_on = 0;
  syn.ition = 0;
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// A map run with parameters beyond the phase space (7 variables: 4 phase-space variables and 3
// family strengths) still writes the six components of the map to fort.18, never a seventh,
// and its linear part read back is the ring matrix.
TEST_F(OneTurnMap, MapWithParameterVariablesWritesItsSixComponents) {
  ThinRing r;
  test::build_ring(r);
  correct.da_mode = 2;
  int status = 0;
  const std::string out = captured([] { mydaini(2, 2, 7, 2, 4, 1); }, status);
  ASSERT_EQ(status, 0) << out;
  io::flush_all();
  std::ifstream in(dir_ / "fort.18");
  int components = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find("ETALL") != std::string::npos) ++components;
  EXPECT_EQ(components, 6);
  Vec<std::int32_t, 4> m = test::read_fort18_map(2, 7);
  const M2 mx = test::ring_matrix(r, 1, 0.0), my = test::ring_matrix(r, 2, 0.0);
  const double want[4][2] = {{mx.a, mx.b}, {mx.c, mx.d}, {my.a, my.b}, {my.c, my.d}};
  for (int k = 1; k <= 4; ++k)
    for (int v = 1; v <= 2; ++v) {
      DaExp j;
      j.fill(0);
      j(k <= 2 ? v : v + 2) = 1;
      double c = 0.0;
      dapek(m(k), j, c);
      EXPECT_NEAR(c, want[k - 1][v - 1], 1e-12) << k << " " << v;
    }
  dadal(m.data(), 4);
}

}  // namespace
}  // namespace zk

// The thin kicks of the map on series coordinates: each kind of thin element against the
// derivatives of its kick formula, with the momentum and a family strength as variables.
#include <gtest/gtest.h>

#include <vector>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/normalform.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tests/damap/kick_series.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

// Variables: 1 x, 2 x', 3 y, 4 y', 5 the momentum variable 1000 dp, 6 family strength 1.
struct Term {
  int slope;  // 1 x', 2 y'
  std::vector<int> vars;
  double value;
};

struct Case {
  const char* name;
  int typ;
  double strength, c, s, dx, dy;
  int family_mode;  // 1: tune adjustment with the element a partner of family 1
  std::vector<Term> terms;
};

double coefficient(int h, const std::vector<int>& vars) {
  DaExp j;
  j.fill(0);
  for (int v : vars) j(v) += 1;
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

class Kick : public ::testing::Test {
 protected:
  void SetUp() override { test::open_kick_series(); }
  void TearDown() override { test::close_kick_series(); }
  // Start coordinates: the pure variables, dp = 0.001 w5, family strength 0.3 + w6.
  void start() {
    davar(walk.x(1), 0.0, 1);
    davar(walk.y(1), 0.0, 2);
    davar(walk.x(2), 0.0, 3);
    davar(walk.y(2), 0.0, 4);
    davar(daele.dpda, 0.0, 5);
    dacmu(daele.dpda, 0.001, daele.dpda);
    dacon(daele.sigmda, 0.0);
    dacon(daele.rv, 1.0);
    davar(daele.smida(1), 0.3, 6);
  }
};

TEST_F(Kick, EachElementKindAgainstTheDerivativesOfItsKick) {
  const double k = 0.7;
  const std::vector<Case> cases = {
      {"normal quadrupole",
       2,
       k,
       1,
       0,
       0,
       0,
       0,
       {{1, {1}, k}, {1, {1, 5}, -0.001 * k}, {2, {3}, -k}, {1, {3}, 0.0}, {1, {}, 0.0}}},
      {"skew quadrupole", -2, k, 1, 0, 0, 0, 0, {{1, {3}, k}, {2, {1}, k}, {1, {1}, 0.0}}},
      {"normal dipole", 1, k, 1, 0, 0, 0, 0, {{1, {}, 1000.0 * k}, {1, {5}, -k}, {2, {}, 0.0}}},
      {"normal sextupole",
       3,
       k,
       1,
       0,
       0,
       0,
       0,
       {{1, {1, 1}, 0.001 * k}, {1, {3, 3}, -0.001 * k}, {2, {1, 3}, -0.002 * k}, {1, {1}, 0.0}}},
      {"normal octupole", 4, k, 1, 0, 0, 0, 0, {{1, {1, 1}, 0.0}, {1, {}, 0.0}}},  // cubic: beyond order 2
      {"dipole turned by 90 degrees", 1, k, 0, 1, 0, 0, 0, {{2, {}, 1000.0 * k}, {1, {}, 0.0}}},
      {"skew dipole turned by 90 degrees", -1, k, 0, 1, 0, 0, 0, {{1, {}, -1000.0 * k}, {2, {}, 0.0}}},
      {"displaced quadrupole", 2, k, 1, 0, 2.0, -1.0, 0, {{1, {}, -2.0 * k}, {2, {}, -k}, {1, {1}, k}}},
      {"type 12 without the cavity role", 12, k, 1, 0, 0, 0, 0, {{1, {1}, 0.0}, {1, {2}, 1.0}}},
      {"type 16", 16, k, 1, 0, 0, 0, 0, {{1, {1}, 0.0}, {2, {4}, 1.0}}},
      {"family partner with ratio 0.5", 2, k, 1, 0, 0, 0, 1, {{1, {1}, 0.5 * 0.3}, {1, {1, 6}, 0.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ell.typ(7) = c.typ;
    combin.element_master(7) = c.family_mode == 1 ? 8 : 0;
    combin.element_ratio(7) = c.family_mode == 1 ? 0.5 : 1.0;
    qmodi.family(1) = 8;
    qmodi.family(2) = 9;
    correct.da_mode = c.family_mode;
    correct.da_chroma_mode = 0;
    xz.strength(3) = c.strength;
    xz.strength_error(3) = 0.0;
    xz.x_displacement(3) = c.dx;
    xz.y_displacement(3) = c.dy;
    rand1.tilt_cos(3) = c.c;
    rand1.tilt_sin(3) = c.s;
    start();
    kickda(3, 7);
    for (const Term& t : c.terms) {
      double expect = t.value;
      if (t.slope == 1 && t.vars == std::vector<int>{2}) expect = 1.0;
      EXPECT_NEAR(coefficient(walk.y(t.slope), t.vars), expect, 1e-14) << "slope " << t.slope;
    }
  }
  correct.da_mode = 0;
}

TEST_F(Kick, MultipoleBlockTerms) {
  // Order count 1: the position-independent kick (b1 c - a1 s, b1 s + a1 c) / (1 + dp);
  // a horizontal dipole term with L = 0 kicks -1000 dk1 dp / (1 + dp), nothing at dp = 0.
  ell.typ(7) = 11;
  ell.strength(7) = 1.0;
  mult1.order_count(7) = 1;
  xz.normal_coefficient(3, 1) = 0.4;
  xz.skew_coefficient(3, 1) = -0.1;
  dkic.dipole_kick(7, 1) = 0.0;
  dkic.dipole_kick(7, 2) = 0.0;
  dkic.dipole_kick(7, 3) = 0.0;
  xz.x_displacement(3) = 0.0;
  xz.y_displacement(3) = 0.0;
  rand1.tilt_cos(3) = 1.0;
  rand1.tilt_sin(3) = 0.0;
  correct.da_mode = 0;
  start();
  kickda(3, 7);
  EXPECT_NEAR(coefficient(walk.y(1), {}), 0.4, 1e-15);
  EXPECT_NEAR(coefficient(walk.y(2), {}), -0.1, 1e-15);
  EXPECT_NEAR(coefficient(walk.y(1), {5}), -0.4 * 0.001, 1e-15);
  ell.strength(7) = 0.0;  // dipole term only
  dkic.dipole_kick(7, 1) = 0.25;
  start();
  kickda(3, 7);
  EXPECT_NEAR(coefficient(walk.y(1), {}), 0.0, 1e-15);
  EXPECT_NEAR(coefficient(walk.y(1), {5}), -0.25, 1e-14);
  // With a length: -x dk1^2 / L at dp = 0.
  dkic.dipole_kick(7, 3) = 2.0;
  start();
  kickda(3, 7);
  EXPECT_NEAR(coefficient(walk.y(1), {1}), -0.25 * 0.25 / 2.0, 1e-15);
  dkic.dipole_kick(7, 1) = 0.0;
  dkic.dipole_kick(7, 3) = 0.0;
}

}  // namespace
}  // namespace zk

// Complex and real coordinates of the normal form: the elementary values, the round trips for
// mixed stability, the rearrangement of fields, and the phase factor a rotation gives each
// monomial in complex form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "normalform/normalform.h"
#include "tests/normalform/lie_helpers.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::coef;
using test::distance;
using test::set;
using test::vec;

// Stability flags of planes 1..3 through the normal-form set-up.
void flags(int s1, int s2, int s3) {
  Vec<double, 3> st{}, zero{};
  st(1) = s1;
  st(2) = s2;
  st(3) = s3;
  resfile.unit = -1;
  initpert(st, zero, zero);
}

TEST(Coords, TermWeights) {
  lieinit(3, 5, 2, 0, 0, 0);
  flags(1, 1, 0);
  const struct {
    std::vector<int> e;
    double rext, dlie;
  } cases[] = {{{}, 1.0, 1.0},
               {{0, 1}, -1.0, 0.5},
               {{0, 1, 0, 1}, -1.0, 1.0 / 3.0},
               {{0, 2, 0, 1}, 1.0, 0.25},
               {{0, 3, 0, 1}, 1.0, 0.2},
               {{2, 0, 1, 0, 3}, 1.0, 0.25}};  // parameter exponents count in neither
  for (const auto& c : cases) {
    EXPECT_EQ(rext(test::exps(c.e)), c.rext);
    EXPECT_EQ(dlie(test::exps(c.e)), c.dlie);
  }
  flags(0, 1, 0);
  EXPECT_EQ(rext(test::exps({0, 1})), 1.0);  // unstable plane: no imaginary unit
  EXPECT_EQ(rext(test::exps({0, 1, 0, 1})), -1.0);
}

TEST(Coords, ElementaryValuesInAStablePlane) {
  lieinit(3, 4, 2, 0, 0, 0);
  flags(1, 1, 0);
  const std::int32_t f = vec(), dr = vec(), di = vec(), want = vec();
  set(f, {{1.0, {2}}, {1.0, {0, 2}}});
  ctor(f, dr, di);
  set(want, {{1.0, {1, 1}}});
  EXPECT_LT(distance(dr, want), 1e-15);
  double n = 1;
  daabs(di, n);
  EXPECT_EQ(n, 0.0);
  set(f, {{1.0, {1}}});
  ctor(f, dr, di);
  set(want, {{0.5, {1}}, {0.5, {0, 1}}});
  EXPECT_LT(distance(dr, want), 1e-15);
  set(f, {{1.0, {0, 1}}});
  ctor(f, dr, di);
  set(want, {{-0.5, {1}}, {0.5, {0, 1}}});
  EXPECT_LT(distance(di, want), 1e-15);
  n = 1;
  daabs(dr, n);
  EXPECT_EQ(n, 0.0);
}

TEST(Coords, AllPlanesUnstableHaveNoImaginaryPart) {
  lieinit(3, 4, 2, 0, 0, 0);
  flags(0, 0, 0);
  const std::int32_t f = vec(), dr = vec(), di = vec(), x = vec();
  set(f, {{1.0, {1, 2}}, {-0.5, {0, 1, 1}}, {2.0, {0, 0, 0, 1}}});
  ctor(f, dr, di);
  ctoi(f, x);
  EXPECT_LT(distance(dr, x), 1e-15);
  double n = 1;
  daabs(di, n);
  EXPECT_EQ(n, 0.0);
}

// rtoc undoes ctor and rtocflo undoes ctorflo, whatever the stability of each plane.
TEST(Coords, RoundTripsForMixedStability) {
  const int pattern[][3] = {{1, 1, 1}, {1, 0, 1}, {0, 1, 0}, {0, 0, 0}};
  for (int nd : {2, 3}) {
    for (const auto& p : pattern) {
      SCOPED_TRACE(std::to_string(nd) + " planes, flags " + std::to_string(p[0]) + std::to_string(p[1]) +
                   std::to_string(p[2]));
      lieinit(3, 2 * nd + 1, nd, 0, 0, 0);
      flags(p[0], p[1], p[2]);
      const std::int32_t f = vec(), dr = vec(), di = vec(), back = vec();
      set(f, {{0.5, {}},
              {1.0, {1}},
              {-0.7, {0, 1, 1}},
              {0.3, {2, 1}},
              {0.2, {0, 0, 1, 2}},
              {1.1, {0, 1, 0, 0, 1}},
              {-0.4, {1, 0, 0, 1, 0, 0, 1}}});
      ctor(f, dr, di);
      rtoc(dr, di, back);
      EXPECT_LT(distance(back, f), 1e-14);

      std::int32_t field[6], cr[6], ci[6], fb[6], br[6], bi[6];
      etall(field, 2 * nd);
      etall(cr, 2 * nd);
      etall(ci, 2 * nd);
      etall(fb, 2 * nd);
      etall(br, 2 * nd);
      etall(bi, 2 * nd);
      for (int i = 0; i < 2 * nd; ++i) {
        set(field[i], {{1.0 + i, {1}}, {0.3 * i, {0, 1, 1}}, {-0.2, {i == 0 ? 2 : 0, 1}}});
      }
      ctorflo(field, cr, ci);
      rtocflo(cr, ci, fb);
      for (int i = 0; i < 2 * nd; ++i) EXPECT_LT(distance(fb[i], field[i]), 1e-14) << i;
      // The rearrangement alone is undone by its inverse, also in place.
      resvec(cr, ci, br, bi);
      reelflo(br, bi, br, bi);
      for (int i = 0; i < 2 * nd; ++i) {
        EXPECT_LT(distance(br[i], cr[i]), 1e-15);
        EXPECT_LT(distance(bi[i], ci[i]), 1e-15);
      }
    }
  }
}

// In complex form X1 = x + i p, a rotation q' = c q + s p multiplies X1 by e^(-i mu), so the
// coefficient of X1^a X2^b of f o R is that of f times e^(-i (a - b) mu).
TEST(Coords, RotationGivesEachMonomialItsPhase) {
  lieinit(4, 2, 1, 0, 0, 0);
  flags(1, 0, 0);
  const double mu = 0.7;
  std::int32_t r[2];
  etall(r, 2);
  set(r[0], {{std::cos(mu), {1}}, {std::sin(mu), {0, 1}}});
  set(r[1], {{-std::sin(mu), {1}}, {std::cos(mu), {0, 1}}});
  const std::int32_t f = vec(), fr = vec(), ar = vec(), ai = vec(), br = vec(), bi = vec();
  set(f, {{1.0, {1}}, {0.5, {0, 1}}, {0.3, {2}}, {-0.2, {1, 2}}, {0.7, {3, 1}}, {0.1, {0, 4}}});
  trx(f, fr, r);
  ctor(f, ar, ai);
  ctor(fr, br, bi);
  for (int a = 0; a <= 4; ++a)
    for (int b = 0; a + b <= 4; ++b) {
      const std::complex<double> cf(coef(ar, {a, b}), coef(ai, {a, b}));
      const std::complex<double> cg(coef(br, {a, b}), coef(bi, {a, b}));
      const std::complex<double> want = cf * std::polar(1.0, -(a - b) * mu);
      EXPECT_NEAR(std::abs(cg - want), 0.0, 1e-14) << a << " " << b;
    }
}

TEST(Coords, ConjugateSwapsTheStablePair) {
  lieinit(3, 4, 2, 0, 0, 0);
  flags(1, 0, 0);
  const std::int32_t cr = vec(), ci = vec(), dr = vec(), di = vec(), want = vec();
  set(cr, {{1.0, {2, 0, 1}}});
  set(ci, {{2.0, {0, 1, 0, 1}}});
  compcjg(cr, ci, dr, di);
  set(want, {{1.0, {0, 2, 1}}});
  EXPECT_EQ(distance(dr, want), 0.0);
  set(want, {{-2.0, {1, 0, 0, 1}}});  // plane 2 unstable: its pair stays
  EXPECT_EQ(distance(di, want), 0.0);
}

}  // namespace
}  // namespace zk

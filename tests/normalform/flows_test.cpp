// Lie operators and flows: Lie derivative, generator and field, the Lie series of a rotation,
// the homomorphism and symplecticity of a flow, products of flows by order, commutator, bracket
// and the resonance filter.
#include <gtest/gtest.h>

#include <cmath>

#include "normalform/normalform.h"
#include "tests/normalform/lie_helpers.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::coef;
using test::distance;
using test::set;
using test::vec;

class Flows : public ::testing::Test {
 protected:
  std::int32_t v[4]{}, w[4]{}, id[4]{};
  void start(int no, int nv, int nd) {
    printing.level = -102;
    lieinit(no, nv, nd, 0, 0, 0);
    etall(v, 2 * nd);
    etall(w, 2 * nd);
    etall(id, 2 * nd);
    etini(id);
  }
};

TEST_F(Flows, LieDerivativeAndGeneratorFieldPair) {
  start(4, 4, 2);
  const std::int32_t x = vec(), y = vec(), h = vec(), back = vec();
  // Field (x2, -x1) on x1^2: 2 x1 x2.
  set(v[0], {{1.0, {0, 1}}});
  set(v[1], {{-1.0, {1}}});
  dacon(v[2], 0.0);
  dacon(v[3], 0.0);
  set(x, {{1.0, {2}}});
  daflo(v, x, y);
  EXPECT_EQ(coef(y, {1, 1}), 2.0);
  double n = 0;
  daabs(y, n);
  EXPECT_EQ(n, 2.0);
  // x1 x2 has the field (-x1, x2) with sca = -1, and integrates back.
  set(h, {{1.0, {1, 1}}});
  difd(h, v, -1.0);
  EXPECT_EQ(coef(v[0], {1}), -1.0);
  EXPECT_EQ(coef(v[1], {0, 1}), 1.0);
  intd(v, back, -1.0);
  EXPECT_LT(distance(back, h), 1e-15);
}

// intd undoes difd for any generator without constant term, orders 1 to 4 mixed, with a
// parameter variable (whose exponents do not count in the degree).
TEST_F(Flows, IntegrationUndoesDifferentiation) {
  start(4, 5, 2);
  const std::int32_t h = vec(), back = vec();
  set(h, {{0.7, {1}},
          {-0.2, {0, 0, 0, 1}},
          {1.5, {1, 1}},
          {0.3, {0, 2, 1}},
          {-0.8, {1, 0, 0, 2}},
          {0.4, {0, 0, 2, 2}},
          {0.9, {1, 0, 0, 0, 1}},
          {-0.6, {0, 1, 1, 0, 2}}});
  difd(h, v, -1.0);
  intd(v, back, -1.0);
  EXPECT_LT(distance(back, h), 1e-14);
}

// exp(:H:) q for H = -(mu/2)(q^2 + p^2) is the rotation cos(mu) q + sin(mu) p. The field is
// linear, so only the norm rule ends the series; 1e-15 is the rounding of the summed terms.
TEST_F(Flows, LieSeriesOfTheRotationGenerator) {
  start(3, 4, 2);
  for (double mu : {0.3, 1.1, 2.5}) {
    const std::int32_t h = vec(), q = vec(), y = vec();
    set(h, {{-mu / 2.0, {2}}, {-mu / 2.0, {0, 2}}});
    difd(h, v, -1.0);
    set(q, {{1.0, {1}}});
    expflo(v, q, y, 1e-38, 1000);
    EXPECT_NEAR(coef(y, {1}), std::cos(mu), 1e-15) << mu;
    EXPECT_NEAR(coef(y, {0, 1}), std::sin(mu), 1e-15) << mu;
    double n = 0;
    daabs(y, n);
    EXPECT_NEAR(n, std::abs(std::cos(mu)) + std::abs(std::sin(mu)), 1e-15);
    // The map form gives the whole rotation matrix.
    expflod(v, id, w, 1e-38, 1000);
    EXPECT_NEAR(coef(w[1], {1}), -std::sin(mu), 1e-15);
    EXPECT_NEAR(coef(w[1], {0, 1}), std::cos(mu), 1e-15);
  }
}

TEST_F(Flows, SeriesOfAnInvariantStopsAtOnce) {
  start(3, 4, 2);
  const std::int32_t x = vec(), y = vec();
  set(v[0], {{1.0, {0, 0, 1}}});  // moves x1 only
  set(x, {{2.0, {0, 1}}, {1.0, {0, 0, 0, 1}}});
  expflo(v, x, y, 1e-38, 100);
  EXPECT_EQ(distance(x, y), 0.0);
}

// A flow of a generator of degree >= 3 respects products: exp(:f:)(g h) = exp(:f:)g exp(:f:)h
// through the truncation order (each application raises the order). Tolerance: rounding only.
TEST_F(Flows, FlowIsAnAlgebraHomomorphism) {
  start(5, 4, 2);
  const std::int32_t f = vec(), g = vec(), h = vec(), gh = vec(), a = vec(), b = vec(), lhs = vec(),
                     rhs = vec();
  set(f, {{0.4, {3}}, {-0.3, {1, 1, 1}}, {0.2, {0, 1, 0, 2}}, {0.15, {2, 0, 2}}});
  set(g, {{1.0, {1}}, {0.5, {0, 0, 1}}, {0.2, {1, 1}}});
  set(h, {{2.0, {}}, {-1.0, {0, 1}}, {0.3, {0, 0, 0, 1}}, {0.1, {2}}});
  difd(f, v, -1.0);
  damul(g, h, gh);
  expflo(v, gh, lhs, 1e-38, 100);
  expflo(v, g, a, 1e-38, 100);
  expflo(v, h, b, 1e-38, 100);
  damul(a, b, rhs);
  EXPECT_LT(distance(lhs, rhs), 1e-13);
}

// The flow of a Hamiltonian field is symplectic: the Poisson brackets of its components are those
// of the coordinates through order n - 1 (one order is lost to the derivatives).
TEST_F(Flows, FlowOfAGeneratorIsSymplectic) {
  start(5, 4, 2);
  const std::int32_t f = vec(), br = vec(), want = vec();
  set(f, {{0.3, {3}}, {-0.4, {1, 2}}, {0.2, {0, 1, 1, 1}}, {0.5, {0, 0, 2, 1}}, {0.1, {4}}});
  difd(f, v, -1.0);
  expflod(v, id, w, 1e-38, 100);
  for (int a = 1; a <= 4; ++a)
    for (int b = a + 1; b <= 4; ++b) {
      etpoi(w[a - 1], w[b - 1], br);
      dacon(want, (b == a + 1 && a % 2 == 1) ? 1.0 : 0.0);
      EXPECT_LT(distance(br, want, 4), 1e-13) << a << " " << b;
    }
}

// The product of flows by order equals the flows applied one after the other.
TEST_F(Flows, FlowsByOrderInEitherSequence) {
  start(4, 4, 2);
  const std::int32_t x = vec(), y = vec(), t = vec(), u = vec();
  std::int32_t h2[4], h3[4];
  etall(h2, 4);
  etall(h3, 4);
  set(v[0], {{0.3, {0, 2}}, {0.2, {1, 0, 1}}});
  set(v[1], {{-0.5, {2}}, {0.1, {0, 0, 0, 2}}});
  set(v[2], {{0.4, {0, 1, 1}}, {0.3, {1, 1, 1}}});
  set(v[3], {{-0.2, {1, 1, 0, 1}}});
  taked(v, 2, h2);
  taked(v, 3, h3);
  dacmud(h2, 0.5, h2);
  dacmud(h3, 0.5, h3);
  set(x, {{1.0, {1}}, {0.5, {0, 0, 1}}});
  // ifac = 1: order 3 first, then order 2.
  facflo(v, x, y, 2, 3, 0.5, 1);
  expflo(h3, x, t, 1e-38, 100);
  expflo(h2, t, u, 1e-38, 100);
  EXPECT_LT(distance(y, u), 1e-14);
  facflo(v, x, y, 2, 3, 0.5, -1);
  expflo(h2, x, t, 1e-38, 100);
  expflo(h3, t, u, 1e-38, 100);
  EXPECT_LT(distance(y, u), 1e-14);
}

// A map split into its linear part L and order-by-order flows is rebuilt by applying the flows
// back from the highest order down and composing with L.
TEST_F(Flows, FactorisedMapIsRebuiltFromItsFlows) {
  start(4, 5, 2);
  std::int32_t xy[4], lin[4], h[4], rebuilt[4], t[4];
  etall(xy, 4);
  etall(lin, 4);
  etall(h, 4);
  etall(rebuilt, 4);
  etall(t, 4);
  set(xy[0],
      {{1.1, {1}}, {0.4, {0, 1}}, {0.3, {2}}, {-0.2, {1, 0, 1}}, {0.1, {0, 3}}, {0.05, {1, 0, 0, 0, 1}}});
  set(xy[1], {{-0.3, {1}}, {0.8, {0, 1}}, {0.2, {1, 1}}, {0.1, {0, 0, 0, 2}}, {-0.07, {1, 1, 1, 1}}});
  set(xy[2], {{0.9, {0, 0, 1}}, {0.5, {0, 0, 0, 1}}, {0.3, {0, 2, 1}}, {0.2, {0, 0, 1, 0, 1}}});
  set(xy[3], {{-0.4, {0, 0, 1}}, {0.9, {0, 0, 0, 1}}, {-0.25, {2, 0, 1}}});
  flofac(xy, lin, h);
  int no = 0;
  getdanot(no);
  EXPECT_EQ(no, 4);
  for (int i = 0; i < 4; ++i) {
    double n = 0;
    daabs(h[i], n);
    EXPECT_GT(n, 0.0);
  }
  facflod(h, id, t, 2, 4, 1.0, 1);
  etcct(t, lin, rebuilt);
  for (int i = 0; i < 4; ++i) EXPECT_LT(distance(rebuilt[i], xy[i]), 1e-13) << i;
}

// The general factorisation finds the single field whose flow is the map.
TEST_F(Flows, SingleFlowOfANearIdentityMap) {
  start(4, 4, 2);
  std::int32_t f[4], xy[4], h[4];
  etall(f, 4);
  etall(xy, 4);
  etall(h, 4);
  set(f[0], {{0.05, {0, 2}}, {0.02, {1, 0, 1}}, {0.01, {0, 1, 1}}});
  set(f[1], {{-0.03, {2}}, {0.01, {0, 0, 0, 3}}});
  set(f[2], {{0.04, {1, 1}}});
  set(f[3], {{-0.02, {0, 0, 2}}, {0.01, {3}}});
  expflod(f, id, xy, 1e-38, 100);
  // Linear steps only, then with the quadratic step from a relative deviation of 0.1 on.
  for (double epsone : {1e-30, 0.1}) {
    daclrd(h);
    testing::internal::CaptureStdout();
    flofacg(xy, h, epsone);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" iteration "), std::string::npos);
    for (int i = 0; i < 4; ++i) EXPECT_LT(distance(h[i], f[i]), 1e-14) << epsone << " " << i;
  }
}

TEST_F(Flows, CommutatorAndBracket) {
  start(3, 4, 2);
  const std::int32_t x1 = vec(), x2 = vec(), p = vec();
  set(v[0], {{1.0, {0, 1}}, {0.3, {1, 1}}});
  set(v[1], {{-1.0, {1}}});
  set(v[2], {{0.2, {0, 0, 2}}});
  dacon(v[3], 0.0);
  etcom(v, v, w);
  for (int i = 0; i < 4; ++i) {
    double n = 1;
    daabs(w[i], n);
    EXPECT_EQ(n, 0.0);
  }
  davar(x1, 0.0, 1);
  davar(x2, 0.0, 2);
  etpoi(x1, x2, p);
  EXPECT_EQ(coef(p, {}), 1.0);
  etpoi(x2, x1, p);
  EXPECT_EQ(coef(p, {}), -1.0);
  // [d/dx1, x1 d/dx2] = d/dx2
  std::int32_t a[4], b[4];
  etall(a, 4);
  etall(b, 4);
  set(a[0], {{1.0, {}}});
  set(b[1], {{1.0, {1}}});
  etcom(a, b, w);
  EXPECT_EQ(coef(w[1], {}), 1.0);
  EXPECT_EQ(coef(w[0], {}), 0.0);
}

TEST_F(Flows, ResonanceFilterWeights) {
  start(3, 4, 2);
  const struct {
    int offset;
    std::vector<int> e;
    double want;
  } cases[] = {{1, {1, 1, 0, 0}, 1.0},  {1, {0, 1, 0, 0}, 0.0},  {1, {0, 0, 0, 0}, 1.0},
               {-1, {1, 1, 0, 0}, 0.0}, {-1, {1, 0, 0, 0}, 1.0}, {-1, {2, 0, 0, 1}, 1.0},
               {-1, {0, 0, 0, 1}, 0.0}, {1, {0, 2, 1, 0}, 0.0}};
  for (const auto& c : cases) {
    filtr.offset = c.offset;
    EXPECT_EQ(filtres(test::exps(c.e)), c.want) << c.offset;
  }
}

}  // namespace
}  // namespace zk

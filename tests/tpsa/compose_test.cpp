// Composition and inversion of maps against direct substitution with the polynomial oracle,
// the evaluation tree, derivatives, Poisson brackets and the coefficient filter.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/tpsa/da_oracle.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::Mono;
using test::Poly;
using test::same_poly;
using test::to_poly;

// a(b(1), ..., b(nv)) truncated at order cut, by repeated oracle products.
Poly substitute(const Poly& a, const std::vector<Poly>& b, int cut) {
  Poly r;
  for (const auto& [m, c] : a) {
    Poly term = {{Mono{}, c}};
    for (size_t v = 0; v < b.size(); ++v)
      for (int e = 0; e < m[v]; ++e) term = test::mul(term, b[v], cut);
    r = test::lin(r, 1.0, term, 1.0, cut);
  }
  return r;
}

struct Map {
  std::vector<std::int32_t> h;
  explicit Map(int n, const char* name) : h(n, 0) { daall(h.data(), n, name, dai.nomax, dai.nvmax); }
  ~Map() { dadal(h.data(), static_cast<int>(h.size())); }
  int size() const { return static_cast<int>(h.size()); }
  std::vector<Poly> polys() const {
    std::vector<Poly> p;
    for (int x : h) p.push_back(to_poly(x));
    return p;
  }
};

// Random map with a linear part near the identity (well conditioned) and constant parts; the
// larger packages get sparser components to keep the oracle's substitution short.
void random_map(std::mt19937& g, Map& m, double scale, double density = 0.4) {
  const int nv = m.size();
  for (int i = 0; i < nv; ++i) {
    Poly p = test::random_poly(g, nv, dai.nomax, density);
    for (auto& [mono, c] : p) c *= scale;
    Mono lin{};
    lin[i] = 1;
    p[lin] += 1.0;
    test::from_poly(p, m.h[i]);
  }
}

TEST(DaCompose, MatchesDirectSubstitution) {
  // Sums of a few hundred products of size <= 1: 1e-12 relative covers the rounding.
  const int cases[][2] = {{2, 3}, {4, 3}, {3, 4}, {5, 2}, {2, 6}, {3, 6}, {4, 7}};
  std::mt19937 g(9);
  for (const auto& c : cases) {
    const int no = c[0], nv = c[1];
    daini(no, nv, 0);
    for (int cut : {no, no - 1}) {
      SCOPED_TRACE("order " + std::to_string(no) + ", variables " + std::to_string(nv) + ", cut " +
                   std::to_string(cut));
      Map a(nv, "A"), b(nv, "B"), r(nv, "R");
      const double density = dai.mono_count > 100 ? 0.08 : 0.4;
      random_map(g, a, 0.5, density);
      random_map(g, b, 0.5, density);
      danot(cut);
      const auto pa = a.polys(), pb = b.polys();
      dacct(a.h.data(), nv, b.h.data(), nv, r.h.data(), nv);
      for (int i = 0; i < nv; ++i)
        ASSERT_TRUE(same_poly(to_poly(r.h[i]), substitute(pa[i], pb, cut), 1e-12)) << "component " << i;
      const auto want = r.polys();
      // In place, over the first map and over the second.
      dacct(a.h.data(), nv, b.h.data(), nv, a.h.data(), nv);
      for (int i = 0; i < nv; ++i) ASSERT_TRUE(same_poly(to_poly(a.h[i]), want[i], 0.0));
      for (int i = 0; i < nv; ++i) test::from_poly(pa[i], a.h[i]);
      dacct(a.h.data(), nv, b.h.data(), nv, b.h.data(), nv);
      for (int i = 0; i < nv; ++i) ASSERT_TRUE(same_poly(to_poly(b.h[i]), want[i], 0.0));
      danot(no);
    }
  }
}

TEST(DaCompose, SmallCases) {
  daini(3, 2, 0);
  Map a(2, "A"), b(2, "B"), r(2, "R");
  // Constant components: a tree of one term, the constants come through.
  dacon(a.h[0], 1.5);
  dacon(a.h[1], -2.0);
  davar(b.h[0], 7.0, 1);
  davar(b.h[1], 0.0, 2);
  dacct(a.h.data(), 2, b.h.data(), 2, r.h.data(), 2);
  EXPECT_TRUE(same_poly(to_poly(r.h[0]), {{Mono{}, 1.5}}, 0.0));
  EXPECT_TRUE(same_poly(to_poly(r.h[1]), {{Mono{}, -2.0}}, 0.0));
  // x1^2 with x1 -> 1 + x1 gives 1 + 2 x1 + x1^2; constants of B are substituted.
  test::from_poly({{Mono{2}, 1.0}}, a.h[0]);
  davar(a.h[1], 0.0, 2);
  davar(b.h[0], 1.0, 1);
  dacct(a.h.data(), 2, b.h.data(), 2, r.h.data(), 2);
  EXPECT_TRUE(same_poly(to_poly(r.h[0]), {{Mono{}, 1.0}, {Mono{1}, 2.0}, {Mono{2}, 1.0}}, 0.0));
  // Component counts that do not fit stop.
  const auto f = test::run_fatal([&] { dacct(a.h.data(), 2, b.h.data(), 2, r.h.data(), 1); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("ERROR IN DACCT, IA .NE. IB"), std::string::npos) << f.out;
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DACCT1")) << f.out;
}

TEST(DaTree, EveryTermIsItsParentTimesOneVariable) {
  std::mt19937 g(4);
  for (const auto& c : {std::pair{4, 3}, std::pair{3, 6}, std::pair{2, 8}}) {
    daini(c.first, c.second, 0);
    const int nv = c.second;
    Map a(nv, "A"), t(nv, "T");
    for (int i = 0; i < nv; ++i) test::from_poly(test::random_poly(g, nv, dai.nomax, 0.15), a.h[i]);
    if (c.first == 4) test::from_poly({{Mono{1, 2}, 3.0}}, a.h[0]);  // x1 x2^2 alone in one component
    mtree(a.h.data(), nv, t.h.data(), nv);
    const int nterm = dai.idall(t.h[0]);
    std::vector<Mono> monos(nterm);
    std::vector<int> depth(nterm);
    depth[0] = 0;
    for (int k = 2; k <= nterm; ++k) {
      const int at = dai.vec_start(t.h[0]) + k - 1;
      const int d = dai.term_code1(at), v = dai.term_code2(at);
      depth[k - 1] = d;
      int parent = k - 2;
      while (depth[parent] != d - 1) --parent;  // the most recent earlier term one level up
      monos[k - 1] = monos[parent];
      ++monos[k - 1][v - 1];
      ASSERT_EQ(test::order_of(monos[k - 1]), d);
    }
    // Each monomial once, every stored monomial of every component present with its coefficient.
    for (int k = 0; k < nterm; ++k)
      for (int l = 0; l < k; ++l) ASSERT_NE(monos[k], monos[l]);
    for (int i = 0; i < nv; ++i) {
      Poly fromtree;
      for (int k = 1; k <= nterm; ++k) {
        const double cf = da.pool(dai.vec_start(t.h[i]) + k - 1);
        if (cf != 0.0) fromtree[monos[k - 1]] = cf;
      }
      ASSERT_TRUE(same_poly(fromtree, to_poly(a.h[i]), 0.0));
    }
    if (c.first == 4) {
      // The closure added x1 x2 and x1 (lowering the highest variable) with zero coefficients.
      int found = 0;
      for (int k = 0; k < nterm; ++k) found += monos[k] == Mono{1, 1} || monos[k] == Mono{1};
      EXPECT_EQ(found, 2);
    }
    // Point evaluation of the tree equals the polynomial's value.
    std::vector<double> x(nv), xf(nv);
    for (int v = 0; v < nv; ++v) x[v] = 0.1 * (v + 1) - 0.3;
    ppush(t.h.data(), nv, x.data(), xf.data());
    for (int i = 0; i < nv; ++i) {
      double want = 0.0;
      for (const auto& [m, cf] : to_poly(a.h[i])) {
        double p = cf;
        for (int v = 0; v < nv; ++v)
          for (int e = 0; e < m[v]; ++e) p *= x[v];
        want += p;
      }
      EXPECT_NEAR(xf[i], want, 1e-14);
      double one;
      ppush1(t.h[i], x.data(), one);
      EXPECT_EQ(one, xf[i]);
    }
  }
}

TEST(DaInverse, MapTimesInverseIsTheIdentity) {
  // Order 5 in 6 variables with a linear part near the identity: the residuals of the two
  // compositions stay within 1e-12 (the inverse's coefficients are of order 1).
  daini(5, 6, 0);
  std::mt19937 g(21);
  Map m(6, "M"), mi(6, "MI"), r(6, "R");
  random_map(g, m, 0.3);
  const auto before = m.polys();
  dainv(m.h.data(), 6, mi.h.data(), 6);
  // The map comes back unchanged, constants included; the inverse has no constant part.
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_poly(to_poly(m.h[i]), before[i], 0.0));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dare(mi.h[i]), 0.0);
  // Without its constants the map composes with the inverse to the identity both ways.
  for (int i = 0; i < 6; ++i) dacsu(m.h[i], dare(m.h[i]), m.h[i]);
  dacct(m.h.data(), 6, mi.h.data(), 6, r.h.data(), 6);
  for (int i = 0; i < 6; ++i) {
    Mono e{};
    e[i] = 1;
    EXPECT_TRUE(same_poly(to_poly(r.h[i]), {{e, 1.0}}, 1e-12)) << "m o m^-1, component " << i;
  }
  dacct(mi.h.data(), 6, m.h.data(), 6, r.h.data(), 6);
  for (int i = 0; i < 6; ++i) {
    Mono e{};
    e[i] = 1;
    EXPECT_TRUE(same_poly(to_poly(r.h[i]), {{e, 1.0}}, 1e-12)) << "m^-1 o m, component " << i;
  }
  // In place gives the same inverse.
  const auto inv = mi.polys();
  dainv(m.h.data(), 6, m.h.data(), 6);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_poly(to_poly(m.h[i]), inv[i], 0.0));
  // Partial inversion with every flag set is the inversion.
  for (int i = 0; i < 6; ++i) test::from_poly(before[i], m.h[i]);
  const std::int32_t all[6] = {1, 1, 1, 1, 1, 1}, none[6] = {};
  dapin(m.h.data(), 6, r.h.data(), 6, all);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(same_poly(to_poly(r.h[i]), inv[i], 1e-13));
  // With no flag it returns the map without its constants.
  dapin(m.h.data(), 6, r.h.data(), 6, none);
  for (int i = 0; i < 6; ++i) {
    Poly want = before[i];
    want.erase(Mono{});
    EXPECT_TRUE(same_poly(to_poly(r.h[i]), want, 1e-13));
  }
}

TEST(DaInverse, IdentityPlusQuadraticAndSingularParts) {
  daini(2, 2, 0);
  Map m(2, "M"), mi(2, "MI");
  test::from_poly({{Mono{1}, 1.0}, {Mono{0, 2}, 0.5}}, m.h[0]);
  test::from_poly({{Mono{0, 1}, 1.0}, {Mono{1, 1}, -2.0}}, m.h[1]);
  dainv(m.h.data(), 2, mi.h.data(), 2);
  EXPECT_TRUE(same_poly(to_poly(mi.h[0]), {{Mono{1}, 1.0}, {Mono{0, 2}, -0.5}}, 0.0));
  EXPECT_TRUE(same_poly(to_poly(mi.h[1]), {{Mono{0, 1}, 1.0}, {Mono{1, 1}, 2.0}}, 0.0));

  struct Case {
    const char* what;
    Poly m1, m2;
    const char* message;
    const char* tag;
  };
  const Case cases[] = {
      {"zero row", {{Mono{1}, 1.0}}, {{Mono{2}, 1.0}}, "ERROR IN ROUTINE DAINV", "ERR DAINV3"},
      {"rank one without a zero row",
       {{Mono{1}, 1.0}, {Mono{0, 1}, 2.0}},
       {{Mono{1}, 2.0}, {Mono{0, 1}, 4.0}},
       "ERROR IN DAINV, INVERSION DID NOT WORK",
       "ERR DAINV4"},
  };
  for (const auto& c : cases) {
    daini(2, 2, 0);
    std::int32_t a[2] = {}, b[2] = {};
    daall(a, 2, "A", 2, 2);
    daall(b, 2, "B", 2, 2);
    test::from_poly(c.m1, a[0]);
    test::from_poly(c.m2, a[1]);
    const auto f = test::run_fatal([&] { dainv(a, 2, b, 2); });
    EXPECT_NE(f.status, 0) << c.what;
    EXPECT_NE(f.out.find(c.message), std::string::npos) << c.what << ": " << f.out;
    EXPECT_TRUE(test::ends_with_tag(f.out, c.tag)) << c.what << ": " << f.out;
  }
}

TEST(DaInverse, MatinvAgainstTheIdentity) {
  std::mt19937 g(8);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n : {1, 2, 6, 17, 40}) {
    std::vector<double> a(40 * 40), ai(40 * 40);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) a[i + j * 40] = u(g) + (i == j ? 3.0 : 0.0);
    int ier = -1;
    matinv(a.data(), ai.data(), n, 40, ier);
    EXPECT_EQ(ier, 0);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k) s += a[i + k * 40] * ai[k + j * 40];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13) << n << ": " << i << "," << j;
      }
  }
  // A zero row: singular, the result stays the identity.
  double a[4] = {0.0, 1.0, 0.0, 2.0}, ai[4];
  int ier = 0;
  matinv(a, ai, 2, 2, ier);
  EXPECT_EQ(ier, 132);
  EXPECT_EQ(ai[0], 1.0);
  EXPECT_EQ(ai[1], 0.0);
  EXPECT_EQ(ai[3], 1.0);
}

TEST(DaDerivative, MatchesTheOracleAndTheProductRule) {
  daini(4, 5, 0);
  std::mt19937 g(13);
  std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  daall(a, "A", 4, 5);
  daall(b, "B", 4, 5);
  daall(c, "C", 4, 5);
  daall(d, "D", 4, 5);
  daall(e, "E", 4, 5);
  const Poly pa = test::random_poly(g, 5, 4, 0.5);
  test::from_poly(pa, a);
  for (int v = 1; v <= 5; ++v) {
    Poly want;
    for (const auto& [m, cf] : pa)
      if (m[v - 1] > 0) {
        Mono l = m;
        --l[v - 1];
        want[l] = cf * m[v - 1];
      }
    dader(v, a, c);
    EXPECT_TRUE(same_poly(to_poly(c), want, 0.0)) << "variable " << v;
  }
  // d(ab) = a' b + a b' for factors of degree 2 (no truncation at order 4).
  test::from_poly(test::random_poly(g, 5, 2, 0.7), a);
  test::from_poly(test::random_poly(g, 5, 2, 0.7), b);
  damul(a, b, c);
  dader(3, c, c);
  dader(3, a, d);
  damul(d, b, d);
  dader(3, b, e);
  damul(a, e, e);
  daadd(d, e, d);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), 1e-14));
  dacon(a, 4.0);
  dader(1, a, c);
  EXPECT_EQ(dai.idall(c), 0);
}

TEST(DaPoisson, BracketIdentities) {
  // Two planes, order 6: brackets of series of degree <= 2 never reach the truncation order, so
  // the identities hold up to rounding (1e-13).
  daini(6, 4, 0);
  std::mt19937 g(17);
  std::int32_t h[8] = {};
  daall(h, 8, "P", 6, 4);
  const int x1 = h[0], x2 = h[1], a = h[2], b = h[3], c = h[4], r = h[5], s = h[6], t = h[7];
  davar(x1, 0.0, 1);
  davar(x2, 0.0, 2);
  dapoi(x1, x2, r, 2);
  EXPECT_TRUE(same_poly(to_poly(r), {{Mono{}, 1.0}}, 0.0));
  dapoi(x2, x1, r, 2);
  EXPECT_TRUE(same_poly(to_poly(r), {{Mono{}, -1.0}}, 0.0));
  test::from_poly(test::random_poly(g, 4, 2, 0.8), a);
  test::from_poly(test::random_poly(g, 4, 2, 0.8), b);
  test::from_poly(test::random_poly(g, 4, 2, 0.8), c);
  // Antisymmetry.
  dapoi(a, b, r, 2);
  dapoi(b, a, s, 2);
  daadd(r, s, t);
  EXPECT_TRUE(same_poly(to_poly(t), {}, 1e-13));
  // Leibniz: {a, bc} = {a, b} c + b {a, c}.
  damul(b, c, t);
  dapoi(a, t, r, 2);
  dapoi(a, b, s, 2);
  damul(s, c, s);
  dapoi(a, c, t, 2);
  damul(b, t, t);
  daadd(s, t, s);
  EXPECT_TRUE(same_poly(to_poly(r), to_poly(s), 1e-13));
  // Jacobi: {a, {b, c}} + {b, {c, a}} + {c, {a, b}} = 0.
  dapoi(b, c, t, 2);
  dapoi(a, t, r, 2);
  dapoi(c, a, t, 2);
  dapoi(b, t, s, 2);
  daadd(r, s, r);
  dapoi(a, b, t, 2);
  dapoi(c, t, s, 2);
  daadd(r, s, r);
  EXPECT_TRUE(same_poly(to_poly(r), {}, 1e-13));
  dadal(h, 8);
}

double weight_product(const DaExp& j) {
  double w = 1.0;
  for (int k = 1; k <= 40; ++k) w *= j(k) + 1;
  return w;
}
double weight_half(const DaExp&) {
  return 0.5;
}
double weight_no_constant(const DaExp& j) {
  for (int k = 1; k <= 40; ++k)
    if (j(k) != 0) return 1.0;
  return 0.0;
}
double weight_tiny(const DaExp&) {
  return 1e-30;
}

TEST(DaFilter, WeightsFromTheExponents) {
  daini(3, 4, 0);
  std::mt19937 g(19);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 3, 4);
  daall(c, "C", 3, 4);
  const Poly pa = test::random_poly(g, 4, 3, 0.6);
  test::from_poly(pa, a);
  Poly want;
  for (const auto& [m, cf] : pa) {
    double w = 1.0;
    for (int e : m) w *= e + 1;
    want[m] = w * cf;
  }
  dacfu(a, weight_product, c);
  EXPECT_TRUE(same_poly(to_poly(c), want, 0.0));
  dacfu(a, weight_half, a);
  EXPECT_TRUE(same_poly(to_poly(a), test::lin(pa, 0.5, {}, 0.0, 3), 0.0));
  dacfu(a, weight_no_constant, c);
  EXPECT_EQ(dare(c), 0.0);
  EXPECT_EQ(dai.idall(c), dai.idall(a) - (pa.count(Mono{}) ? 1 : 0));
  // A weighted coefficient below the tolerance is dropped, and so is a source coefficient below it.
  test::from_poly({{Mono{1}, 1e-10}, {Mono{2}, 1.0}}, a);
  dacfu(a, weight_tiny, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{2}, 1e-30}}, 0.0));
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(DaDenseMaps, FunctionsCompositionAndInversionAtFirstOrder) {
  // The closed-orbit runs use the first-order package: every vector is dense.
  daini(1, 4, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 1, 4);
  daall(c, "C", 1, 4);
  davar(a, 0.3, 2);
  dafun("SIN ", a, c);
  EXPECT_EQ(da.pool(dai.vec_start(c)), std::sin(0.3));
  EXPECT_EQ(da.pool(dai.vec_start(c) + 2), std::cos(0.3));
  EXPECT_EQ(da.pool(dai.vec_start(c) + 1), 0.0);

  // A linear map with constants: the inverse is the inverse matrix, composition the product.
  std::int32_t m[4] = {}, mi[4] = {}, r[4] = {};
  daall(m, 4, "M", 1, 4);
  daall(mi, 4, "MI", 1, 4);
  daall(r, 4, "R", 1, 4);
  const double lin[4][5] = {{0.5, 2.0, 1.0, 0.0, 0.0},
                            {-1.0, 0.5, 1.0, 0.0, 0.0},
                            {0.0, 0.0, 0.0, 1.5, 0.2},
                            {2.0, 0.0, 0.0, -0.3, 0.8}};  // constant, then x1..x4
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 5; ++k) da.pool(dai.vec_start(m[i]) + k) = lin[i][k];
  dainv(m, 4, mi, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(da.pool(dai.vec_start(m[i])), lin[i][0]);  // constants restored
  for (int i = 0; i < 4; ++i) da.pool(dai.vec_start(m[i])) = 0.0;
  dacct(m, 4, mi, 4, r, 4);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 5; ++k)
      EXPECT_NEAR(da.pool(dai.vec_start(r[i]) + k), k == i + 1 ? 1.0 : 0.0, 1e-15) << i << "," << k;
}

}  // namespace
}  // namespace zk

// Arithmetic against the naive polynomial oracle: random sparse series in 2..8 variables at
// every order the package allows, with the full and a lowered truncation order; aliasing;
// the tolerance rules of the constant operations; the first-order (dense) package.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/tpsa/da_oracle.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::Mono;
using test::Poly;
using test::same_poly;
using test::to_poly;

// The products sum the same pairs as the oracle in another order: 1e-13 relative to the
// coefficient (plus 1e-13 absolute) covers the rounding of a few hundred terms of size <= 1.
constexpr double tol = 1e-13;

TEST(DaArith, RandomSeriesMatchTheOracle) {
  const int largest[] = {30, 12, 8, 6, 5, 4, 4};  // 2..8 variables
  std::mt19937 g(2024);
  for (int nv = 2; nv <= 8; ++nv) {
    for (int no = 2; no <= largest[nv - 2]; ++no) {
      daini(no, nv, 0);
      std::int32_t a = 0, b = 0, c = 0, d = 0, e = 0;
      daall(a, "A", no, nv);
      daall(b, "B", no, nv);
      daall(c, "C", no, nv);
      daall(d, "D", no, nv);
      daall(e, "E", no, nv);
      for (int cut : {no, no - 1, 1}) {
        SCOPED_TRACE("variables " + std::to_string(nv) + ", order " + std::to_string(no) + ", cut " +
                     std::to_string(cut));
        const double density = no > 10 ? 0.2 : 0.5;
        const Poly pa = test::random_poly(g, nv, no, density);
        const Poly pb = test::random_poly(g, nv, no, density);
        const Poly pd = test::random_poly(g, nv, no, density);
        test::from_poly(pa, a);
        test::from_poly(pb, b);
        test::from_poly(pd, d);
        danot(cut);

        damul(a, b, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::mul(pa, pb, cut), tol)) << "damul";
        dasqr(a, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::mul(pa, pa, cut), tol)) << "dasqr";
        dalin(a, 0.75, b, -2.5, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, 0.75, pb, -2.5, cut), tol)) << "dalin";
        daadd(a, b, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, 1.0, pb, 1.0, cut), tol)) << "daadd";
        dasub(a, b, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, 1.0, pb, -1.0, cut), tol)) << "dasub";
        dacma(a, b, 3.0, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, 1.0, pb, 3.0, cut), tol)) << "dacma";
        dacmu(a, -1.5, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, -1.5, {}, 0.0, cut), tol)) << "dacmu";
        damulin(a, b, 2.0, d, a, -0.5, e);
        ASSERT_TRUE(same_poly(to_poly(e),
                              test::lin(test::mul(pa, pb, cut), 2.0, test::mul(pd, pa, cut), -0.5, cut), tol))
            << "damulin";

        // The constant operations: the constant of the truncated copy moves by k.
        Poly shifted = test::truncate(pa, cut);
        shifted[Mono{}] += 0.25;
        dacad(a, 0.25, c);
        ASSERT_TRUE(same_poly(to_poly(c), shifted, tol)) << "dacad";
        shifted[Mono{}] -= 0.5;
        dacsu(a, 0.25, c);
        ASSERT_TRUE(same_poly(to_poly(c), shifted, tol)) << "dacsu";
        dasuc(a, 0.25, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(shifted, -1.0, {}, 0.0, cut), tol)) << "dasuc";
        dacdi(a, 4.0, c);
        ASSERT_TRUE(same_poly(to_poly(c), test::lin(pa, 0.25, {}, 0.0, cut), tol)) << "dacdi";

        // Results written over an input equal those written into a distinct vector.
        damul(a, b, c);
        const Poly want = to_poly(c);
        dacop(b, e);
        damul(a, e, e);
        ASSERT_TRUE(same_poly(to_poly(e), want, 0.0)) << "damul into its second factor";
        dacop(a, e);
        damul(e, b, e);
        ASSERT_TRUE(same_poly(to_poly(e), want, 0.0)) << "damul into its first factor";
        // a a through a temporary equals the square up to rounding: the product adds each
        // cross term twice, the square once doubled.
        dacop(a, e);
        damul(e, e, e);
        dasqr(a, c);
        ASSERT_TRUE(same_poly(to_poly(e), to_poly(c), tol)) << "damul(a, a, a) against dasqr";
        dacop(a, e);
        dalin(e, 0.5, b, 2.0, e);
        dalin(a, 0.5, b, 2.0, c);
        ASSERT_TRUE(same_poly(to_poly(e), to_poly(c), 0.0)) << "dalin in place";
        dacop(b, e);
        dalin(a, 0.5, e, 2.0, e);
        ASSERT_TRUE(same_poly(to_poly(e), to_poly(c), 0.0)) << "dalin into its second input";
        dacop(a, e);
        dacmu(e, -1.5, e);
        dacmu(a, -1.5, c);
        ASSERT_TRUE(same_poly(to_poly(e), to_poly(c), 0.0)) << "dacmu in place";
        dacop(a, e);
        dasqr(e, e);
        dasqr(a, c);
        ASSERT_TRUE(same_poly(to_poly(e), to_poly(c), 0.0)) << "dasqr in place";
        danot(no);
      }
      const int top = fordes.nda;
      std::int32_t h[] = {a, b, c, d, e};
      dadal(h, 5);
      EXPECT_EQ(fordes.nda, top - 5);  // no temporary left behind
    }
  }
}

// The stored terms of a vector in their stored order.
std::vector<std::pair<Mono, double>> stored_terms(int h) {
  int no, nv, start, cap, len;
  dainf(h, no, nv, start, cap, len);
  std::vector<std::pair<Mono, double>> t;
  for (int i = start; i < start + len; ++i) {
    DaExp j;
    dancd(dai.term_code1(i), dai.term_code2(i), j);
    Mono m{};
    for (int k = 0; k < 8; ++k) m[k] = j(k + 1);
    t.emplace_back(m, da.pool(i));
  }
  return t;
}

TEST(DaArith, ProductSumsEachCoefficientOverTheFirstFactorInStoredOrder) {
  // The product's bits are those of summing every coefficient from 0 over the terms of a in
  // their stored order: whatever way the pairs are visited (a sparse factor, a dense one, a term
  // that is not finite) the sums must not be reordered, or map runs change in their last bits.
  struct Case {
    int nv, no, cut;
    double density_a, density_b;
  };
  const Case cases[] = {{7, 4, 4, 1.0, 1.0},  {7, 4, 3, 1.0, 0.6},   {6, 5, 5, 0.05, 1.0},
                        {6, 5, 4, 0.9, 0.03}, {3, 10, 10, 0.5, 0.5}, {2, 30, 17, 0.3, 1.0},
                        {8, 3, 3, 0.02, 0.02}};
  std::mt19937 g(7);
  for (const Case& k : cases) {
    SCOPED_TRACE("variables " + std::to_string(k.nv) + ", order " + std::to_string(k.no) + ", cut " +
                 std::to_string(k.cut));
    daini(k.no, k.nv, 0);
    std::int32_t a = 0, b = 0, c = 0;
    daall(a, "A", k.no, k.nv);
    daall(b, "B", k.no, k.nv);
    daall(c, "C", k.no, k.nv);
    for (bool infinite : {false, true}) {
      Poly pa = test::random_poly(g, k.nv, k.no, k.density_a);
      if (infinite) pa[Mono{1}] = INFINITY;  // x1 / inf: pairs only with b's stored terms
      test::from_poly(pa, a);
      test::from_poly(test::random_poly(g, k.nv, k.no, k.density_b), b);
      danot(k.cut);
      damul(a, b, c);
      danot(k.no);
      Poly want;
      for (const auto& [ma, ca] : stored_terms(a))
        for (const auto& [mb, cb] : stored_terms(b)) {
          Mono m;
          for (int v = 0; v < 8; ++v) m[v] = ma[v] + mb[v];
          if (test::order_of(m) > k.cut) continue;
          auto it = want.try_emplace(m, 0.0).first;
          it->second = it->second + ca * cb;
        }
      // Packing keeps what reaches the tolerance: NaN does not.
      for (auto it = want.begin(); it != want.end();)
        it = !(std::abs(it->second) >= da.eps) ? want.erase(it) : std::next(it);
      const Poly got = to_poly(c);
      ASSERT_EQ(got.size(), want.size()) << infinite;
      for (const auto& [m, w] : want) {
        ASSERT_TRUE(got.count(m)) << infinite;
        ASSERT_EQ(got.at(m), w) << infinite;  // bit for bit
      }
    }
    std::int32_t h[] = {a, b, c};
    dadal(h, 3);
  }
}

TEST(DaArith, ToleranceRulesOfTheConstantOperations) {
  daini(3, 4, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 3, 4);
  daall(c, "C", 3, 4);
  test::from_poly({{Mono{}, 1e-10}, {Mono{1}, 1e-10}, {Mono{0, 2}, 3e-10}}, a);
  // dacmu keeps every product even below the tolerance; dalin drops them.
  dacmu(a, 1e-30, c);
  EXPECT_EQ(dai.idall(c), 3);
  EXPECT_EQ((to_poly(c)[Mono{1}]), 1e-10 * 1e-30);
  dalin(a, 1e-30, a, 0.0, c);
  EXPECT_EQ(dai.idall(c), 0);
  // A factor below the tolerance gives the empty vector.
  dacmu(a, 1e-39, c);
  EXPECT_EQ(dai.idall(c), 0);
  // Exact cancellation leaves nothing.
  dasub(a, a, c);
  EXPECT_EQ(dai.idall(c), 0);
  // Removing the constant with dacad drops the term.
  dacad(a, -1e-10, c);
  EXPECT_EQ(dai.idall(c), 2);
  EXPECT_EQ(dare(c), 0.0);
  // k / a with k below the tolerance is the zero constant, without a division.
  dacon(a, 0.0);
  dadic(a, 0.0, c);
  EXPECT_EQ(dai.idall(c), 0);

  const auto f = test::run_fatal([&] { dacdi(a, 0.0, c); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("ERROR IN DACDI, CKON IS ZERO"), std::string::npos) << f.out;
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DACDI ")) << f.out;
}

TEST(DaArith, DivisionUndoesTheProduct) {
  daini(6, 3, 0);
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  daall(a, "A", 6, 3);
  daall(b, "B", 6, 3);
  daall(c, "C", 6, 3);
  daall(d, "D", 6, 3);
  std::mt19937 g(5);
  test::from_poly(test::random_poly(g, 3, 6, 0.6), a);
  test::from_poly(test::random_poly(g, 3, 6, 0.6), b);
  dacad(b, 3.0, b);  // a constant part well away from zero
  dadiv(a, b, c);
  damul(c, b, d);
  // The inverse series converges like (1/3)^k; products of order-6 series stay within 1e-13.
  EXPECT_TRUE(same_poly(to_poly(d), to_poly(a), 1e-13));
  dadic(b, 2.0, c);
  damul(c, b, d);
  EXPECT_TRUE(same_poly(to_poly(d), {{Mono{}, 2.0}}, 1e-13));

  dacsu(b, dare(b), b);  // constant part 0
  const auto f = test::run_fatal([&] { dadiv(a, b, c); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("ERROR IN DAFUN, INV  DOES NOT EXIST FOR VECTOR"), std::string::npos) << f.out;
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAFUN ")) << f.out;
}

TEST(DaDense, FirstOrderArithmetic) {
  daini(1, 4, 0);
  std::int32_t a = 0, b = 0, c = 0;
  daall(a, "A", 1, 4);
  daall(b, "B", 1, 4);
  daall(c, "C", 1, 4);
  davar(a, 1.0, 1);
  dacmu(a, 2.0, a);
  dacad(a, -1.0, a);  // 1 + 2 x1
  davar(b, 3.0, 2);   // 3 + x2
  damul(a, b, c);
  const double want_mul[] = {3.0, 6.0, 1.0, 0.0, 0.0};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(da.pool(dai.vec_start(c) + i), want_mul[i]) << i;
  dasqr(a, c);
  const double want_sqr[] = {1.0, 4.0, 0.0, 0.0, 0.0};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(da.pool(dai.vec_start(c) + i), want_sqr[i]) << i;
  dalin(a, 2.0, b, -1.0, c);
  const double want_lin[] = {-1.0, 4.0, -1.0, 0.0, 0.0};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(da.pool(dai.vec_start(c) + i), want_lin[i]) << i;
  dacsu(c, 1.0, c);
  EXPECT_EQ(dare(c), -2.0);

  // Written over an input, the same positions as into a distinct vector.
  std::int32_t e = 0;
  daall(e, "E", 1, 4);
  auto same_as = [&](const double* want, const char* what) {
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(da.pool(dai.vec_start(e) + i), want[i]) << what << " " << i;
  };
  dacop(a, e);
  damul(e, b, e);
  same_as(want_mul, "damul into its first factor");
  dacop(b, e);
  damul(a, e, e);
  same_as(want_mul, "damul into its second factor");
  dacop(a, e);
  dasqr(e, e);
  same_as(want_sqr, "dasqr in place");
  dacop(a, e);
  dalin(e, 2.0, b, -1.0, e);
  same_as(want_lin, "dalin into its first input");
  dacop(b, e);
  dalin(a, 2.0, e, -1.0, e);
  same_as(want_lin, "dalin into its second input");
  dacop(a, e);
  dacmu(e, -0.5, e);
  const double want_cmu[] = {-0.5, -1.0, 0.0, 0.0, 0.0};
  same_as(want_cmu, "dacmu in place");
}

TEST(DaArith, DenseProductAtZeroToleranceKeepsEveryNonZeroCoefficient) {
  // At tolerance 0 a product keeps what is not zero and drops exact zeros, also when every
  // monomial of a factor is stored (zeros included).
  daini(3, 4, 0);
  double zero = 0.0;
  daeps(zero);
  std::int32_t a = 0, b = 0, c = 0;
  daall(a, "A", 3, 4);
  daall(b, "B", 3, 4);
  daall(c, "C", 3, 4);
  for (int n = 1; n <= dai.mono_count; ++n) {
    DaExp j;
    dancd(dai.ie1(n), dai.ie2(n), j);
    dapok(a, j, n % 3 == 0 ? 0.0 : 0.5 * n);
    dapok(b, j, n == 1 ? 2.0 : 0.0);
  }
  ASSERT_EQ(dai.idall(a), dai.mono_count);
  ASSERT_EQ(dai.idall(b), dai.mono_count);
  damul(a, b, c);
  int kept = 0;
  for (int n = 1; n <= dai.mono_count; ++n) {
    DaExp j;
    dancd(dai.ie1(n), dai.ie2(n), j);
    double v = -1.0;
    dapek(c, j, v);
    EXPECT_EQ(v, n % 3 == 0 ? 0.0 : 2.0 * (0.5 * n)) << n;
    if (n % 3 != 0) ++kept;
  }
  EXPECT_EQ(dai.idall(c), kept);
  double tiny = 1e-38;
  daeps(tiny);
  std::int32_t h[] = {a, b, c};
  dadal(h, 3);
}

}  // namespace
}  // namespace zk

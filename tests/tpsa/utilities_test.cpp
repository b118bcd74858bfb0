// Coefficient utilities: norms, the exponent-lowering transfer (not the derivative), variable
// exchange, recoding between packages, the random generator and the term iterators.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/tpsa/da_oracle.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::Mono;
using test::Poly;
using test::same_poly;
using test::to_poly;

class DaUtil : public ::testing::Test {
 protected:
  void SetUp() override {
    daini(3, 3, 0);
    daall(a, "A", 3, 3);
    daall(b, "B", 3, 3);
    daall(c, "C", 3, 3);
  }
  std::int32_t a = 0, b = 0, c = 0;
};

TEST_F(DaUtil, NormsAndCoefficientTransforms) {
  double n = -1.0;
  dacon(a, 0.0);
  daabs(a, n);
  EXPECT_EQ(n, 0.0);
  test::from_poly({{Mono{}, 2.0}, {Mono{1}, -3.0}}, a);
  daabs(a, n);
  EXPECT_EQ(n, 5.0);
  test::from_poly({{Mono{}, 2.0}, {Mono{1}, -1.0}}, b);
  dacom(a, b, n);
  EXPECT_EQ(n, 2.0);
  test::from_poly({{Mono{}, 4.0}, {Mono{1}, -9.0}, {Mono{3}, 16.0}}, a);
  dapos(a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, 4.0}, {Mono{1}, 9.0}, {Mono{3}, 16.0}}, 0.0));
  danorm2(a, a);
  EXPECT_TRUE(same_poly(to_poly(a), {{Mono{}, 16.0}, {Mono{1}, 81.0}, {Mono{3}, 256.0}}, 0.0));
  danot(2);
  danormr(a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, 4.0}, {Mono{1}, 9.0}}, 0.0));
  danot(3);
}

TEST_F(DaUtil, TransferLowersOneExponent) {
  test::from_poly({{Mono{2, 1}, 3.0}, {Mono{0, 1}, 5.0}, {Mono{1}, 7.0}}, a);
  datra(1, a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{1, 1}, 3.0}, {Mono{}, 7.0}}, 0.0));
  // On random series: every term holding x_i, exponent lowered, coefficient kept.
  std::mt19937 g(2);
  const Poly p = test::random_poly(g, 3, 3, 0.6);
  test::from_poly(p, a);
  for (int v = 1; v <= 3; ++v) {
    Poly want;
    for (const auto& [m, cf] : p)
      if (m[v - 1] > 0) {
        Mono l = m;
        --l[v - 1];
        want[l] = cf;
      }
    datra(v, a, c);
    EXPECT_TRUE(same_poly(to_poly(c), want, 0.0)) << v;
    // Storage stays in ascending monomial order.
    for (int k = dai.vec_start(c) + 1; k < dai.vec_start(c) + dai.idall(c); ++k)
      EXPECT_LT(dai.ia1(dai.term_code1(k - 1)) + dai.ia2(dai.term_code2(k - 1)),
                dai.ia1(dai.term_code1(k)) + dai.ia2(dai.term_code2(k)));
  }
  // Zeroing an exponent: term by term, or merged with the last term winning.
  test::from_poly({{Mono{0, 1}, 2.0}, {Mono{1, 1}, 3.0}}, a);
  datrashn(1, a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{0, 1}, 3.0}}, 0.0));
  datrash(1, a, c);
  EXPECT_EQ(dai.idall(c), 2);
}

TEST_F(DaUtil, SwapVariables) {
  test::from_poly({{Mono{1}, 2.0}, {Mono{0, 2}, 3.0}}, a);
  daswap(1, 2, a);
  EXPECT_TRUE(same_poly(to_poly(a), {{Mono{0, 1}, 2.0}, {Mono{2}, 3.0}}, 0.0));
  for (int k = dai.vec_start(a) + 1; k < dai.vec_start(a) + dai.idall(a); ++k)
    EXPECT_LT(dai.ia1(dai.term_code1(k - 1)) + dai.ia2(dai.term_code2(k - 1)),
              dai.ia1(dai.term_code1(k)) + dai.ia2(dai.term_code2(k)));
}

TEST_F(DaUtil, RecodingBetweenPackages) {
  DaExp j;
  j.fill(0);
  j(1) = 1;
  j(3) = 2;
  int c1, c2, d1, d2;
  hash(3, 3, j, c1, c2);
  // Into (order 4, 5 variables) the monomial exists; its exponents are kept.
  etred(3, 3, c1, c2, 4, 5, d1, d2);
  DaExp back;
  dehash(4, 5, d1, d2, back);
  EXPECT_EQ(back(1), 1);
  EXPECT_EQ(back(3), 2);
  // Into order 2 it does not; nor into 2 variables (x3 is beyond).
  etred(3, 3, c1, c2, 2, 3, d1, d2);
  EXPECT_EQ(d1, -1);
  EXPECT_EQ(d2, 0);
  etred(3, 3, c1, c2, 3, 2, d1, d2);
  EXPECT_EQ(d1, -1);
  EXPECT_EQ(test::fatal_status([&] { etred(3, 41, c1, c2, 3, 3, d1, d2); }), 123);
}

TEST_F(DaUtil, RandomNumbersAndGaussianProduct) {
  double seed = 9995.0;
  const double r = bran(seed);
  EXPECT_EQ(seed, 5.876953125);
  EXPECT_EQ(r, 10.0 * std::abs(std::sin(5.876953125)) - std::trunc(10.0 * std::abs(std::sin(5.876953125))));
  seed = 1.0;
  bran(seed);
  EXPECT_EQ(seed, 11.0);
  daran(a, 0.5, seed);
  for (const auto& [m, v] : to_poly(a)) {
    EXPECT_GT(v, 0.0);
    EXPECT_LE(v, 0.5);
  }
  daran(a, -0.3, seed);  // integers 1..3
  for (const auto& [m, v] : to_poly(a)) {
    EXPECT_EQ(v, std::trunc(v));
    EXPECT_LE(v, 3.0);
  }
  EXPECT_NE(test::fatal_status([&] { daran(a, 0.0, seed); }), 0);
  // The moment table is never filled: the product over one or more variables is 0.
  double s = -1.0;
  dagauss(a, a, 2, s);
  EXPECT_EQ(s, 0.0);
}

TEST_F(DaUtil, TermIterators) {
  test::from_poly({{Mono{}, 1.0}, {Mono{0, 1}, 2.0}, {Mono{1, 1}, 3.0}}, a);
  DaExp j;
  double cf;
  int n = 0;
  damono(a, j, cf, n, b);
  EXPECT_EQ(n, 3);
  n = 2;
  damono(a, j, cf, n, b);
  EXPECT_EQ(cf, 2.0);
  EXPECT_EQ(j(2), 1);
  EXPECT_TRUE(same_poly(to_poly(b), {{Mono{0, 1}, 2.0}}, 0.0));
  EXPECT_EQ(test::fatal_status([&] { damono(a, j, cf, n, a); }), 999);
  int len = 0;
  n = 2;
  dacycle(a, n, cf, j, len);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(cf, 3.0);
  dacycle(a, n, cf, j, len);  // past the last term: back to the first
  EXPECT_EQ(n, 1);
  EXPECT_EQ(cf, 1.0);
}

}  // namespace
}  // namespace zk

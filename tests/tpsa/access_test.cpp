// Access to single vectors: constants, variables, coefficient reads and writes against a map,
// the truncation order and the drop tolerance, and the momentum-series lists.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "tests/tpsa/da_oracle.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::Mono;
using test::to_poly;

class DaAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    double e = 1e-38;
    daeps(e);
    daini(2, 6, 0);
    daall(a, "A", 2, 6);
  }
  void TearDown() override {
    double e = 1e-38;
    daeps(e);
  }
  std::int32_t a = 0;
};

TEST_F(DaAccess, VariablesAndConstants) {
  davar(a, 0.0, 2);
  EXPECT_EQ(dai.idall(a), 1);
  EXPECT_EQ(dai.term_code1(dai.vec_start(a)), 3);
  EXPECT_EQ(dai.term_code2(dai.vec_start(a)), 0);
  davar(a, 1.5, 4);
  EXPECT_EQ(dai.idall(a), 2);
  EXPECT_EQ(dare(a), 1.5);
  EXPECT_EQ(dai.term_code2(dai.vec_start(a) + 1), 1);

  // The constant of davar is kept only above the tolerance, that of dacon also at it.
  double e = 1e-20;
  daeps(e);
  davar(a, 1e-20, 1);
  EXPECT_EQ(dai.idall(a), 1);
  EXPECT_EQ(dare(a), 0.0);
  dacon(a, 1e-20);
  EXPECT_EQ(dai.idall(a), 1);
  dacon(a, 0.99e-20);
  EXPECT_EQ(dai.idall(a), 0);
  dacon(a, 0.0);
  EXPECT_EQ(dai.idall(a), 0);
  EXPECT_EQ(dare(a), 0.0);

  EXPECT_NE(test::fatal_status([&] { davar(a, 0.0, 7); }), 0);
  EXPECT_NE(test::fatal_status([&] { davar(a, 0.0, 0); }), 0);
}

TEST_F(DaAccess, PeekAndPokeAgreeWithAMap) {
  // Random inserts, overwrites and removals (a value below the tolerance removes the term):
  // the sorted storage and its bisection must agree with a map after every step.
  std::mt19937 g(11);
  std::uniform_int_distribution<int> pick(1, dai.mono_count);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::map<int, double> want;
  dacon(a, 0.0);
  for (int step = 0; step < 3000; ++step) {
    const int n = pick(g);
    DaExp j;
    dancd(dai.ie1(n), dai.ie2(n), j);
    const bool remove = step % 4 == 3;
    const double c = remove ? 0.0 : val(g);
    dapok(a, j, c);
    if (remove)
      want.erase(n);
    else
      want[n] = c;
    ASSERT_EQ(dai.idall(a), static_cast<int>(want.size()));
    for (int m = 1; m <= dai.mono_count; ++m) {
      DaExp jm;
      dancd(dai.ie1(m), dai.ie2(m), jm);
      double got;
      dapek(a, jm, got);
      ASSERT_EQ(got, want.count(m) ? want[m] : 0.0) << "step " << step << " monomial " << m;
    }
    // Storage stays sorted and duplicate-free.
    const int p = dai.vec_start(a);
    for (int i = p + 1; i < p + dai.idall(a); ++i)
      ASSERT_LT(dai.ia1(dai.term_code1(i - 1)) + dai.ia2(dai.term_code2(i - 1)),
                dai.ia1(dai.term_code1(i)) + dai.ia2(dai.term_code2(i)));
  }
}

TEST_F(DaAccess, PokeIntoAFullVectorStops) {
  for (int n = 1; n <= dai.mono_count; ++n) {
    DaExp j;
    dancd(dai.ie1(n), dai.ie2(n), j);
    dapok(a, j, 1.0);
  }
  EXPECT_EQ(dai.idall(a), dai.vec_capacity(a));
  // Every slot is taken; a poke of an existing term still works.
  DaExp j;
  j.fill(0);
  dapok(a, j, 2.0);
  EXPECT_EQ(dare(a), 2.0);
  // Shrink the capacity to provoke an insertion beyond it.
  dapok(a, j, 0.0);
  dai.vec_capacity(a) = dai.idall(a);
  const auto f = test::run_fatal([&] { dapok(a, j, 1.0); });
  dai.vec_capacity(a) = dai.mono_count;
  EXPECT_NE(f.status, 0);
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAPOK ")) << f.out;
}

TEST_F(DaAccess, ExponentsOutsideThePackageStop) {
  // Exponents beyond the maximum order would read outside the numbering tables or fall on
  // another monomial's number; they end the run instead.
  struct Case {
    const char* what;
    Mono m;
  };
  const Case cases[] = {{"order 3 in an order-2 package", {3}},
                        {"order 3 spread over variables", {1, 1, 0, 1}},
                        {"negative exponent", {-1}}};
  for (const auto& c : cases) {
    const DaExp j = test::exps(c.m);
    dacon(a, 1.0);
    double v;
    auto f = test::run_fatal([&] { dapek(a, j, v); });
    EXPECT_NE(f.status, 0) << c.what;
    EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAPEK ")) << f.out;
    f = test::run_fatal([&] { dapok(a, j, 1.0); });
    EXPECT_NE(f.status, 0) << c.what;
    EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAPOK ")) << f.out;
  }
}

TEST_F(DaAccess, TruncationOrderAndTolerance) {
  test::from_poly({{Mono{}, 1.0}, {Mono{1}, 2.0}, {Mono{1, 1}, 3.0}, {Mono{0, 0, 0, 0, 0, 2}, 4.0}}, a);
  danot(1);
  // danot alone leaves the stored terms; dacop truncates.
  EXPECT_EQ(dai.idall(a), 4);
  std::int32_t b = 0;
  daall(b, "B", 2, 6);
  dacop(a, b);
  EXPECT_TRUE(test::same_poly(to_poly(b), {{Mono{}, 1.0}, {Mono{1}, 2.0}}, 0.0));
  // In place as well.
  dacop(a, a);
  EXPECT_EQ(dai.idall(a), 2);
  int no = 0;
  getdanot(no);
  EXPECT_EQ(no, 1);
  danot(0);
  dacop(b, b);
  EXPECT_TRUE(test::same_poly(to_poly(b), {{Mono{}, 1.0}}, 0.0));
  danot(2);
  EXPECT_NE(test::fatal_status([] { danot(3); }), 0);
  EXPECT_NE(test::fatal_status([] {
              int x = 3;
              getdanot(x);
            }),
            0);

  double e = -1.0;
  daeps(e);
  EXPECT_EQ(e, 1e-38);
  // A zero tolerance stores exact zeros as terms.
  e = 0.0;
  daeps(e);
  davar(a, 1.0, 1);
  dasub(a, a, b);
  EXPECT_EQ(dai.idall(b), 2);
  // daini keeps a positive tolerance and replaces zero.
  daini(2, 6, 0);
  EXPECT_EQ(da.eps, 1e-38);
}

TEST(DaDense, FirstOrderPackagePositions) {
  daini(1, 6, 0);
  std::int32_t a = 0;
  daall(a, "A", 1, 6);
  EXPECT_EQ(dai.idall(a), 7);
  davar(a, 2.0, 3);
  DaExp j;
  j.fill(0);
  double c;
  dapek(a, j, c);
  EXPECT_EQ(c, 2.0);
  j(3) = 1;
  dapek(a, j, c);
  EXPECT_EQ(c, 1.0);
  // The slot is that of the last variable with exponent exactly 1: x3^2 reads the constant.
  j(3) = 2;
  dapek(a, j, c);
  EXPECT_EQ(c, 2.0);
  j.fill(0);
  j(5) = 1;
  dapok(a, j, -4.0);
  EXPECT_EQ(da.pool(dai.vec_start(a) + 5), -4.0);
  EXPECT_EQ(dare(a), 2.0);
}

TEST(DaMomentumSeries, ListRoundTrip) {
  daini(3, 6, 0);
  std::int32_t a = 0, b = 0;
  daall(a, "A", 3, 6);
  daall(b, "B", 3, 6);
  for (int v = 4; v <= 6; ++v) {
    const double c[4] = {0.5, -1.25, 0.0, 3.0};
    darea6(a, c, v);
    double r[4];
    for (int p = 1; p <= 4; ++p) dapri6(a, r[p - 1], p, v);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], c[k]) << "v " << v << " power " << k;
    darea6(b, r, v);
    EXPECT_TRUE(test::same_poly(to_poly(b), to_poly(a), 0.0));
  }
  // Only variables 4..6 are served.
  double r = 7.0;
  dapri6(a, r, 1, 3);
  EXPECT_EQ(r, 0.0);
  // The first term of the scan with no lower variables and the right power of v wins.
  test::from_poly({{Mono{0, 0, 0, 0, 2}, 5.0}}, a);
  dapri6(a, r, 3, 5);
  EXPECT_EQ(r, 5.0);
  dapri6(a, r, 2, 5);
  EXPECT_EQ(r, 0.0);
  EXPECT_NE(test::fatal_status([&] { dapri6(99, r, 1, 5); }), 0);
  EXPECT_NE(test::fatal_status([&] { darea6(99, &r, 5); }), 0);
}

}  // namespace
}  // namespace zk

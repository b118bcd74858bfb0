// The vector store: monomial numbering against a brute-force enumeration, the package limits,
// allocation as a stack with holes, and the fatal stops of the allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tpsa/da_oracle.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::fatal_status;

// All exponent tuples of total order <= no in nv variables, sorted into the library's order:
// by the order of the second group, its tuple, the order of the first group, its tuple; within
// a group tuples of equal order compare the last variable first.
std::vector<std::vector<int>> brute_force_numbering(int no, int nv) {
  std::vector<std::vector<int>> all;
  std::vector<int> e(nv, 0);
  auto rec = [&](auto&& self, int var, int rest) -> void {
    if (var == nv) {
      all.push_back(e);
      return;
    }
    for (int x = 0; x <= rest; ++x) {
      e[var] = x;
      self(self, var + 1, rest - x);
    }
    e[var] = 0;
  };
  rec(rec, 0, no);
  const int s = (nv + 1) / 2;
  auto group_key = [](const std::vector<int>& t, int lo, int hi) {
    std::vector<int> k;
    int sum = 0;
    for (int i = lo; i < hi; ++i) sum += t[i];
    k.push_back(sum);
    for (int i = hi - 1; i >= lo; --i) k.push_back(t[i]);
    return k;
  };
  std::sort(all.begin(), all.end(), [&](const auto& a, const auto& b) {
    auto ka = group_key(a, s, nv), kb = group_key(b, s, nv);
    if (ka != kb) return ka < kb;
    return group_key(a, 0, s) < group_key(b, 0, s);
  });
  return all;
}

TEST(DaStore, NumberingEqualsBruteForceEnumeration) {
  const int cases[][2] = {{2, 6}, {4, 7}, {3, 8}, {12, 3}, {1, 6}, {30, 2}, {5, 6}};
  for (const auto& c : cases) {
    const int no = c[0], nv = c[1];
    SCOPED_TRACE("order " + std::to_string(no) + ", variables " + std::to_string(nv));
    daini(no, nv, 0);
    const auto want = brute_force_numbering(no, nv);
    ASSERT_EQ(dai.mono_count, static_cast<int>(want.size()));
    const int b = no + 1, s = (nv + 1) / 2;
    for (int n = 1; n <= dai.mono_count; ++n) {
      const auto& t = want[n - 1];
      int c1 = 0, c2 = 0, ord = 0;
      for (int i = s - 1; i >= 0; --i) c1 = c1 * b + t[i];
      for (int i = nv - 1; i >= s; --i) c2 = c2 * b + t[i];
      for (int x : t) ord += x;
      ASSERT_EQ(dai.ie1(n), c1) << "n = " << n;
      ASSERT_EQ(dai.ie2(n), c2) << "n = " << n;
      ASSERT_EQ(dai.ieo(n), ord) << "n = " << n;
      ASSERT_EQ(dai.ia1(c1) + dai.ia2(c2), n);
      DaExp j;
      dancd(c1, c2, j);
      for (int i = 1; i <= nv; ++i) ASSERT_EQ(j(i), t[i - 1]);
      for (int i = nv + 1; i <= da_lnv; ++i) ASSERT_EQ(j(i), 0);
      int d1, d2;
      dadcd(j, d1, d2);
      ASSERT_EQ(d1, c1);
      ASSERT_EQ(d2, c2);
    }
  }
}

TEST(DaStore, SixVariablesSecondOrderSpotChecks) {
  daini(2, 6, 0);
  DaExp j;
  j.fill(0);
  j(1) = 1;
  j(4) = 1;
  int c1, c2;
  dadcd(j, c1, c2);
  EXPECT_EQ(c1, 1);
  EXPECT_EQ(c2, 1);
  EXPECT_EQ(dai.ia1(c1) + dai.ia2(c2), 12);
  j.fill(0);
  j(2) = 1;
  dadcd(j, c1, c2);
  EXPECT_EQ(c1, 3);
  j.fill(0);
  j(4) = 1;
  dadcd(j, c1, c2);
  EXPECT_EQ(c2, 1);
  EXPECT_EQ(dai.ia1(c1) + dai.ia2(c2), 11);
}

TEST(DaStore, LargestOrderPerVariableCount) {
  // C(order + nv, nv) <= 500 is the binding limit for 2..10 variables.
  const int largest[] = {30, 12, 8, 6, 5, 4, 4, 3, 3};
  for (int nv = 2; nv <= 10; ++nv) {
    const int no = largest[nv - 2];
    SCOPED_TRACE("variables " + std::to_string(nv));
    EXPECT_EQ(fatal_status([&] { daini(no, nv, 0); }), 0);
    const auto f = test::run_fatal([&] { daini(no + 1, nv, 0); });
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.out.find("ERROR IN DAINI, NN = "), std::string::npos) << f.out;
    EXPECT_NE(f.out.find(" EXCEEDS LEA"), std::string::npos) << f.out;
    EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAINI ")) << f.out;
  }
  EXPECT_NE(fatal_status([] { daini(1, 41, 0); }), 0);
  EXPECT_NE(fatal_status([] { daini(121, 1, 0); }), 0);
  // The half-code limit alone: 3 variables allow at most order 99.
  EXPECT_NE(fatal_status([] { daini(100, 3, 0); }), 0);
}

TEST(DaStore, ZeroVariablesOnlySetsTolerances) {
  daini(2, 6, 0);
  const int nda = fordes.nda;
  double e = 0.0;
  daeps(e);
  daini(3, 0, 0);
  EXPECT_EQ(da.eps, 1e-38);
  EXPECT_EQ(da.round_guard, 1e-7);
  EXPECT_EQ(dai.nomax, 2);
  EXPECT_EQ(fordes.nda, nda);
}

TEST(DaStore, StackAllocationWithHoles) {
  daini(2, 6, 0);
  EXPECT_EQ(dai.mono_count, 28);
  EXPECT_EQ(fordes.nda, 4);
  EXPECT_EQ(dai.nst, 112);
  const char* reserved[] = {"$$UNPACK$$", "$$MUL    0", "$$MUL    1", "$$MUL    2"};
  for (int h = 1; h <= 4; ++h) EXPECT_EQ(daname.names(h), reserved[h - 1]);

  std::int32_t a = 0, b = 0, c = 0;
  daall(a, "A", 1, 3);  // order and variables below the package's: full capacity anyway
  daall(b, "B", 2, 6);
  daall(c, "C", 2, 6);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 6);
  EXPECT_EQ(c, 7);
  EXPECT_EQ(dai.vec_capacity(a), 28);
  EXPECT_EQ(dai.vec_order(a), 2);
  EXPECT_EQ(dai.vec_nvar(a), 6);
  EXPECT_EQ(dai.nst, 112 + 3 * 28);

  // A valid handle passed again is left alone with its contents.
  dacon(b, 2.5);
  const std::int32_t b0 = b;
  daall(b, "B", 2, 6);
  EXPECT_EQ(b, b0);
  EXPECT_EQ(dare(b), 2.5);

  // Freeing below the top keeps the storage; freeing the top then lowers nda by one only.
  const int start_b = dai.vec_start(b);
  dadal(b);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(fordes.nda, 7);
  dadal(c);
  EXPECT_EQ(fordes.nda, 6);
  EXPECT_EQ(dai.nst, 112 + 2 * 28);
  // The next allocation reuses the hole with its old storage.
  std::int32_t d = 0;
  daall(d, "D", 2, 6);
  EXPECT_EQ(d, 6);
  EXPECT_EQ(dai.vec_start(d), start_b);
  EXPECT_EQ(dai.idall(d), 0);
  EXPECT_EQ(fordes.nda_high, 7);
  dadal(d);
  dadal(a);
  EXPECT_EQ(fordes.nda, 4);
  EXPECT_EQ(dai.nst, 112);
}

TEST(DaStore, ArrayNamesCarryTheirIndex) {
  daini(2, 6, 0);
  std::int32_t h[100] = {};
  daall(h, 100, "$$IS", 2, 6);
  EXPECT_EQ(daname.names(h[0]), "$$IS     1");
  EXPECT_EQ(daname.names(h[99]), "$$IS   100");
  int n;
  dallsta(n);
  EXPECT_EQ(n, 104);
  dadal(h, 100);
  for (int x : h) EXPECT_EQ(x, 0);
  EXPECT_EQ(fordes.nda, 4);
  std::int32_t one = 0;
  daall(&one, 1, "SINGLE", 2, 6);
  EXPECT_EQ(daname.names(one), "SINGLE");
}

TEST(DaStore, BadHandlesStop) {
  daini(2, 6, 0);
  std::int32_t a = 0, b = 0;
  daall(a, "A", 2, 6);
  daall(b, "B", 2, 6);
  const std::int32_t stale = a;
  dadal(a);  // a hole below b
  struct Case {
    const char* what;
    std::function<void()> call;
    const char* tag;
  };
  const Case cases[] = {
      {"free a reserved work vector",
       [] {
         std::int32_t r = 3;
         dadal(r);
       },
       "ERR DADAL "},
      {"free above the top",
       [] {
         std::int32_t r = 50;
         dadal(r);
       },
       "ERR DADAL "},
      {"free a hole twice",
       [&] {
         std::int32_t r = stale;
         dadal(r);
       },
       "ERR DADAL "},
      {"operate on a freed handle", [&] { dacon(stale, 1.0); }, "ERR DAINF "},
      {"operate on a handle above the top", [] { dacon(99, 1.0); }, "ERR DAINF "},
      {"operate on handle 0", [] { dacon(0, 1.0); }, "ERR DAINF "},
      {"allocate into a stale handle",
       [&] {
         std::int32_t r = stale;
         daall(r, "X", 2, 6);
       },
       "ERR DAALL "},
      {"allocate into a reserved handle",
       [] {
         std::int32_t r = 2;
         daall(r, "X", 2, 6);
       },
       "ERR DAALL "},
      {"allocate above the package order",
       [] {
         std::int32_t r = 0;
         daall(r, "X", 3, 6);
       },
       "ERR DAALL "},
      {"allocate above the package variables",
       [] {
         std::int32_t r = 0;
         daall(r, "X", 2, 7);
       },
       "ERR DAALL "},
  };
  for (const auto& c : cases) {
    const auto f = test::run_fatal(c.call);
    EXPECT_NE(f.status, 0) << c.what;
    EXPECT_TRUE(test::ends_with_tag(f.out, c.tag)) << c.what << ": " << f.out;
  }
}

TEST(DaStore, PoolExhaustionStops) {
  // Order 4 in 7 variables: vectors of 330 coefficients, 606 fit into the pool.
  daini(4, 7, 0);
  int allocated = fordes.nda;
  const int status = fatal_status([&] {
    for (;;) {
      std::int32_t h = 0;
      daall(h, "FILL", 4, 7);
      allocated = h;
    }
  });
  EXPECT_NE(status, 0);
  EXPECT_EQ(allocated, 606);
  const auto f = test::run_fatal([] {
    std::int32_t h = 0;
    daall(h, "FILL", 4, 7);
  });
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAALL ")) << f.out;
  // The five-line report: the message, NST and LST, NDA and the request.
  EXPECT_EQ(f.out.find(" ERROR IN DAALL, STACK EXHAUSTED \n  NST,LST \n"), 0u) << f.out;
  EXPECT_NE(f.out.find("  NDA,NDANUM,NDA*NDANUM \n"), std::string::npos) << f.out;
}

TEST(DaStore, PackKeepsCoefficientsAtTheTolerance) {
  daini(2, 6, 0);
  double e = 1e-10;
  daeps(e);
  std::int32_t a = 0;
  daall(a, "A", 2, 6);
  daclr(1);
  da.pool(3) = 1e-10;        // x2: exactly the tolerance, kept
  da.pool(5) = 0.99999e-10;  // x1^2: below, dropped
  da.pool(28) = -2.0;        // x6^2
  dapac(a);
  auto p = test::to_poly(a);
  EXPECT_EQ(p.size(), 2u);
  EXPECT_EQ((p[test::Mono{0, 1}]), 1e-10);
  EXPECT_EQ((p[test::Mono{0, 0, 0, 0, 0, 2}]), -2.0);
  e = 1e-38;
  daeps(e);
}

TEST(DaStore, IncompatibleVectorsStop) {
  daini(2, 6, 0);
  std::int32_t h[2] = {0, 0};
  daall(h, 2, "M", 2, 6);
  damch(h, 2);  // compatible: returns
  dai.vec_nvar(h[1]) = 5;
  EXPECT_NE(fatal_status([&] { damch(h, 2); }), 0);
}

// Each stored term keeps its monomial number beside its codes, and the terms are stored by
// rising number; every writer of terms must keep both, or products, merges and searches pair or
// find the wrong monomials.
void expect_numbers_follow_codes(const std::vector<std::int32_t>& handles, const char* after) {
  for (const std::int32_t h : handles) {
    int no, nv, start, cap, len;
    dainf(h, no, nv, start, cap, len);
    for (int i = start; i < start + len; ++i) {
      ASSERT_EQ(da_detail::term_number(i), da_detail::mono(dai.term_code1(i), dai.term_code2(i)))
          << after << ", vector " << h << ", slot " << i - start;
      if (i > start) {
        ASSERT_LT(da_detail::term_number(i - 1), da_detail::term_number(i))
            << after << ", vector " << h << ", slot " << i - start;
      }
    }
  }
}

TEST(DaStore, EveryWriterKeepsTheMonomialNumbersOfItsTerms) {
  for (const int cut : {4, 3}) {
    daini(4, 5, 0);
    std::int32_t v[6] = {};
    daall(v, 6, "V", 4, 5);
    const std::vector<std::int32_t> h(v, v + 6);
    std::mt19937 g(11);
    test::from_poly(test::random_poly(g, 5, 4, 0.3), v[0]);
    test::from_poly(test::random_poly(g, 5, 4, 1.0), v[1]);
    danot(cut);
    auto check = [&](const char* after) { expect_numbers_follow_codes(h, after); };
    davar(v[2], 0.5, 3);
    check("davar");
    dacon(v[3], 2.0);
    check("dacon");
    DaExp j;
    j.fill(0);
    j(2) = 2;
    dapok(v[2], j, 0.25);  // insertion
    j(2) = 1;
    dapok(v[0], j, 0.0);  // removal, if present
    check("dapok");
    dacop(v[0], v[4]);
    check("dacop");
    dalin(v[0], 0.5, v[1], 2.0, v[5]);
    dalin(v[5], 0.5, v[0], 2.0, v[5]);
    check("dalin");
    damul(v[0], v[2], v[4]);  // sparse
    damul(v[1], v[5], v[4]);  // dense
    damul(v[4], v[0], v[4]);
    check("damul");
    dasqr(v[0], v[5]);
    dacmu(v[5], -3.0, v[5]);
    check("dasqr, dacmu");
    dader(2, v[1], v[4]);
    datra(3, v[1], v[5]);
    check("dader, datra");
    dafun("SQRT", v[3], v[4]);
    dafun("EXP ", v[0], v[5]);
    check("dafun");
    const double xk[5] = {0.5, -1.0, 0.0, 2.0, 1e-40};  // the last below the tolerance
    darea6(v[2], xk, 2);                                // a variable of the first half-code
    darea6(v[3], xk, 5);                                // one of the second
    check("darea6");
    EXPECT_EQ(dai.idall(v[2]), 3);
    for (int k = 0; k <= 3; ++k) {
      j.fill(0);
      j(2) = k;
      double got = 9.0;
      dapek(v[2], j, got);
      EXPECT_EQ(got, xk[k]) << "x2^" << k;
    }
    std::int32_t m[5] = {};
    daall(m, 5, "M", 4, 5);
    for (int i = 0; i < 5; ++i) davar(m[i], 0.0, i + 1);
    dacmu(m[0], 1.0, m[0]);
    dalin(m[1], 1.0, v[0], 0.01, m[1]);
    std::int32_t r[5] = {};
    daall(r, 5, "R", 4, 5);
    dacct(m, 5, m, 5, r, 5);
    expect_numbers_follow_codes(std::vector<std::int32_t>(r, r + 5), "dacct");
    danot(4);
    dadal(r, 5);
    dadal(m, 5);
    dadal(v, 6);
  }
}

}  // namespace
}  // namespace zk

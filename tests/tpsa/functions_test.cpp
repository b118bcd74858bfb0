// Elementary functions: Taylor coefficients of all 26 names against an mpmath table, series
// identities on multivariate arguments, the domain and order-limit stops, and the powers.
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

struct Row {
  const char* name;
  double a0;
  int order;
  std::vector<double> f;
};
const Row table[] = {
#include "tests/tpsa/function_table.inc"
};

TEST(DaFun, TaylorCoefficientsMatchMpmath) {
  // With a = a0 + x1 every power of the non-constant part is x1^k with coefficient 1, so the
  // coefficient of x1^k is f(k) itself. Tolerance 1e-13 relative; a zero reference coefficient
  // must come out below 1e-13 times the largest coefficient of its row.
  daini(10, 2, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 10, 2);
  daall(c, "C", 10, 2);
  std::vector<std::string> seen;
  for (const Row& r : table) {
    SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(r.a0));
    danot(r.order);
    davar(a, r.a0, 1);
    dafun(r.name, a, c);
    double scale = 0.0;
    for (double v : r.f) scale = std::max(scale, std::abs(v));
    const Poly got = to_poly(c);
    for (int k = 0; k <= r.order; ++k) {
      const double g = got.count(Mono{k}) ? got.at(Mono{k}) : 0.0;
      const double w = r.f[k];
      const double tol = w != 0.0 ? 1e-13 * std::abs(w) : 1e-13 * scale;
      EXPECT_LE(std::abs(g - w), tol) << "f(" << k << ") got " << g << " want " << w;
    }
    EXPECT_LE(got.size(), static_cast<size_t>(r.order + 1));
    if (seen.empty() || seen.back() != r.name) seen.push_back(r.name);
  }
  EXPECT_EQ(seen.size(), 26u);
  danot(10);
}

TEST(DaFun, ErfUsesTheRationalApproximationAtZero) {
  daini(3, 2, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 3, 2);
  daall(c, "C", 3, 2);
  davar(a, 0.0, 1);
  dafun("ERF ", a, c);
  // 1 - (sum of the five coefficients) = 1e-9 up to the cancellation in double precision.
  EXPECT_NEAR(dare(c), 1e-9, 1e-15);
}

// erf is odd: the series at -a0 has the coefficients of the series at a0 with the even orders
// (f(0), f(2), f(4)) of turned sign, and stays finite where the one-sided approximation has
// its pole (a0 = -1/0.3275911).
TEST(DaFun, ErfIsOdd) {
  daini(5, 2, 0);
  std::int32_t a = 0, p = 0, m = 0;
  daall(a, "A", 5, 2);
  daall(p, "P", 5, 2);
  daall(m, "M", 5, 2);
  for (double a0 : {0.5, 1.7, 1.0 / 0.3275911, 4.0}) {
    SCOPED_TRACE(a0);
    davar(a, a0, 1);
    dafun("ERF ", a, p);
    davar(a, -a0, 1);
    dafun("ERF ", a, m);
    const Poly fp = to_poly(p), fm = to_poly(m);
    for (int k = 0; k <= 5; ++k) {
      const double want = (k % 2 == 0 ? -1.0 : 1.0) * fp.at(Mono{k});
      const double got = fm.count(Mono{k}) ? fm.at(Mono{k}) : 0.0;
      ASSERT_TRUE(std::isfinite(got)) << k;
      EXPECT_EQ(got, want) << "f(" << k << ")";
    }
    EXPECT_NEAR(fm.at(Mono{0}), std::erf(-a0), 1.5e-7);
  }
}

// Random multivariate argument with the given constant part.
void random_argument(std::mt19937& g, int a, double a0) {
  Poly p = test::random_poly(g, 3, dai.nomax, 0.5);
  p[Mono{}] = a0;
  test::from_poly(p, a);
}

TEST(DaFun, SeriesIdentities) {
  // Every identity holds order by order; the sums of order-5 series in three variables with
  // coefficients up to 1 stay within 1e-12 of the exact value.
  daini(5, 3, 0);
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  daall(a, "A", 5, 3);
  daall(b, "B", 5, 3);
  daall(c, "C", 5, 3);
  daall(d, "D", 5, 3);
  std::mt19937 g(77);
  const double tol = 1e-12;
  const Poly one = {{Mono{}, 1.0}};

  random_argument(g, a, 1.7);
  const Poly pa = to_poly(a);
  dafun("LOG ", a, b);
  dafun("EXP ", b, c);
  EXPECT_TRUE(same_poly(to_poly(c), pa, tol)) << "exp(log a) = a";
  dafun("SQRT", a, b);
  dasqr(b, c);
  EXPECT_TRUE(same_poly(to_poly(c), pa, tol)) << "sqrt(a)^2 = a";
  dafun("ISRT", a, b);
  dafun("SQRT", a, c);
  damul(b, c, d);
  EXPECT_TRUE(same_poly(to_poly(d), one, tol)) << "a^(-1/2) a^(1/2) = 1";
  dafun("INV ", a, b);
  damul(a, b, c);
  EXPECT_TRUE(same_poly(to_poly(c), one, tol)) << "a (1/a) = 1";
  dafun("ACSH", a, b);
  dafun("COSH", b, c);
  EXPECT_TRUE(same_poly(to_poly(c), pa, tol)) << "cosh(acosh a) = a";
  dafun("ACTH", a, b);
  dafun("COTH", b, c);
  EXPECT_TRUE(same_poly(to_poly(c), pa, tol)) << "coth(acoth a) = a";

  random_argument(g, a, 0.35);
  const Poly pb = to_poly(a);
  dafun("SIN ", a, b);
  dafun("COS ", a, c);
  dasqr(b, b);
  dasqr(c, c);
  daadd(b, c, d);
  EXPECT_TRUE(same_poly(to_poly(d), one, tol)) << "sin^2 + cos^2 = 1";
  dafun("SIN ", a, b);
  dafun("COS ", a, c);
  dadiv(b, c, d);
  dafun("TAN ", a, b);
  EXPECT_TRUE(same_poly(to_poly(d), to_poly(b), tol)) << "tan = sin / cos";
  dafun("COT ", a, c);
  damul(b, c, d);
  EXPECT_TRUE(same_poly(to_poly(d), one, tol)) << "tan cot = 1";
  const std::pair<const char*, const char*> inverses[] = {
      {"ASIN", "SIN "}, {"ACOS", "COS "}, {"ATAN", "TAN "}, {"ACOT", "COT "},
      {"ASNH", "SINH"}, {"ATNH", "TANH"}, {"LOG ", "EXP "}};
  for (const auto& [inv, fwd] : inverses) {
    dafun(inv, a, b);
    dafun(fwd, b, c);
    EXPECT_TRUE(same_poly(to_poly(c), pb, tol)) << fwd << "(" << inv << " a) = a";
  }
  dafun("EXP ", a, b);
  dadic(b, 1.0, c);
  dasub(b, c, d);
  dacmu(d, 0.5, d);
  dafun("SINH", a, b);
  EXPECT_TRUE(same_poly(to_poly(d), to_poly(b), tol)) << "sinh = (e^a - e^-a)/2";

  // The three functions of a square argument at a0 = 0: a = x^2 gives the plain series.
  dacon(a, 0.0);
  test::from_poly({{Mono{1}, 0.3}, {Mono{0, 1}, -0.2}}, b);  // x
  dasqr(b, a);                                               // x^2
  dafun("SIRX", a, c);
  dafun("SIN ", b, d);
  damul(c, b, c);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), tol)) << "x SIRX(x^2) = sin x";
  dafun("CORX", a, c);
  dafun("COS ", b, d);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), tol)) << "CORX(x^2) = cos x";
  dafun("SIDX", b, c);
  dafun("SIN ", b, d);
  damul(c, b, c);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), tol)) << "x SIDX(x) = sin x";
}

TEST(DaFun, ConstantsTruncationAndNames) {
  daini(6, 2, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 6, 2);
  daall(c, "C", 6, 2);
  dacon(a, 0.5);
  dafun("SIN ", a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, std::sin(0.5)}}, 0.0));
  dafun("COS ", a, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, std::cos(0.5)}}, 0.0));

  danot(3);
  davar(a, 0.0, 1);
  dafun("EXP ", a, c);
  EXPECT_TRUE(
      same_poly(to_poly(c), {{Mono{}, 1.0}, {Mono{1}, 1.0}, {Mono{2}, 0.5}, {Mono{3}, 1.0 / 6.0}}, 1e-16));

  // Lower-case names work and are upper-cased in the caller's variable.
  FixedText<4> name("sqrt");
  dacad(a, 2.0, a);
  dafun(name, a, c);
  EXPECT_EQ(name, "SQRT");
  const Poly lower = to_poly(c);
  dafun("SQRT", a, c);
  EXPECT_TRUE(same_poly(lower, to_poly(c), 0.0));
  // In place equals into a distinct vector.
  dafun("SQRT", a, a);
  EXPECT_TRUE(same_poly(to_poly(a), lower, 0.0));

  // The closed forms stop above order 5; after danot(5) they work again.
  danot(6);
  davar(a, 0.2, 1);
  auto f = test::run_fatal([&] { dafun("TAN ", a, c); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("ERROR IN DAFUN, TAN  ONLY UP TO NO = 5"), std::string::npos) << f.out;
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAFUN ")) << f.out;
  daini(6, 2, 0);
  a = c = 0;
  daall(a, "A", 6, 2);
  daall(c, "C", 6, 2);
  davar(a, 0.2, 1);
  danot(5);
  EXPECT_EQ(test::fatal_status([&] { dafun("TAN ", a, c); }), 0);
}

TEST(DaFun, DomainErrorsStop) {
  struct Case {
    const char* name;
    double a0;
    int order;
    const char* message;  // part of the printed text
    bool tag;             // ends with the tag line
  };
  const Case cases[] = {
      {"INV ", 0.0, 3, "INV  DOES NOT EXIST FOR VECTOR", true},
      {"SQRT", 0.0, 3, "SQRT DOES NOT EXIST", true},
      {"SQRT", -1.0, 3, "SQRT DOES NOT EXIST", true},
      {"ISRT", 0.0, 3, "ISRT DOES NOT EXIST", true},
      {"LOG ", -0.5, 3, "LOG  DOES NOT EXIST", true},
      {"SIRX", 0.1, 3, "SIRX DOES NOT EXIST", true},
      {"CORX", -1e-30, 3, "CORX DOES NOT EXIST", true},
      {"SIDX", 1.0, 3, "SIDX DOES NOT EXIST", true},
      {"TAN ", std::acos(-1.0) / 2, 3, "TAN  DOES NOT EXIST", true},
      {"COT ", 0.0, 3, "COT  DOES NOT EXIST", true},
      {"ASIN", 1.0000001, 3, "ASIN DOES NOT EXIST", true},
      {"ACOS", -1.5, 3, "ACOS DOES NOT EXIST", true},
      // At |a0| = 1 the derivative is infinite: no series, not inf or NaN coefficients.
      {"ASIN", 1.0, 3, "ASIN DOES NOT EXIST", true},
      {"ASIN", -1.0, 3, "ASIN DOES NOT EXIST", true},
      {"ACOS", 1.0, 3, "ACOS DOES NOT EXIST", true},
      {"ACOS", -1.0, 3, "ACOS DOES NOT EXIST", true},
      {"COTH", 0.0, 3, "COTH DOES NOT EXIST", true},
      {"ACSH", 1.0, 3, "ACSH DOES NOT EXIST", true},
      {"ATNH", 1.0, 3, "ATNH DOES NOT EXIST", true},
      {"ATNH", -1.0, 3, "ATNH DOES NOT EXIST", true},
      {"ACTH", 1.0, 3, "ACTH DOES NOT EXIST", true},
      {"ACTH", -0.5, 3, "ACTH DOES NOT EXIST", true},
      {"ATAN", 0.5, 6, "ERROR IN DAFUN, ATAN ONLY UP TO NO = 5", true},
      {"ASIN", 0.5, 6, "ERROR IN DAFUN, ASIN ONLY UP TO NO = 5", false},
      {"FOO ", 0.5, 3, "ERROR, UNSOPPORTED FUNCTION FOO", true},
      {" EXP", 0.5, 3, "ERROR, UNSOPPORTED FUNCTION", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.a0));
    daini(6, 2, 0);
    std::int32_t a = 0, r = 0;
    daall(a, "A", 6, 2);
    daall(r, "R", 6, 2);
    danot(c.order);
    davar(a, c.a0, 1);
    const auto f = test::run_fatal([&] { dafun(c.name, a, r); });
    EXPECT_NE(f.status, 0);
    EXPECT_NE(f.out.find(c.message), std::string::npos) << f.out;
    EXPECT_EQ(test::ends_with_tag(f.out, "ERR DAFUN "), c.tag) << f.out;
  }
  // The exact domain line, and the boundaries that are accepted.
  daini(3, 2, 0);
  std::int32_t a = 0, r = 0;
  daall(a, "A", 3, 2);
  daall(r, "R", 3, 2);
  dacon(a, 0.0);
  const auto f = test::run_fatal([&] { dafun("INV ", a, r); });
  EXPECT_EQ(f.out.substr(0, f.out.find('\n')),
            "ERROR IN DAFUN, INV  DOES NOT EXIST FOR VECTOR          6CONST TERM  =  0.00000E+00");
  for (double x : {0.9999999, -0.9999999}) {
    davar(a, x, 1);
    EXPECT_EQ(test::fatal_status([&] { dafun("ASIN", a, r); }), 0);
    EXPECT_EQ(test::fatal_status([&] { dafun("ACOS", a, r); }), 0);
  }
}

TEST(DaFun, Powers) {
  daini(4, 3, 0);
  std::int32_t a = 0, b = 0, c = 0, d = 0;
  daall(a, "A", 4, 3);
  daall(b, "B", 4, 3);
  daall(c, "C", 4, 3);
  daall(d, "D", 4, 3);
  std::mt19937 g(3);
  random_argument(g, a, -0.8);
  // An integer power is a chain of products: any constant part, same bits as a a a.
  daexc(a, 3.0, c);
  damul(a, a, d);
  damul(d, a, d);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), 0.0));
  daexc(a, 0.0, c);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, 1.0}}, 0.0));
  daexc(a, 3.0, a);
  EXPECT_TRUE(same_poly(to_poly(a), to_poly(d), 0.0));

  random_argument(g, a, 1.3);
  daexc(a, 0.5, c);
  dafun("SQRT", a, d);
  EXPECT_TRUE(same_poly(to_poly(c), to_poly(d), 1e-13));

  random_argument(g, b, 0.4);
  dafun("LOG ", a, d);
  damul(b, d, d);
  dafun("EXP ", d, d);  // e^(b log a)
  ::testing::internal::CaptureStdout();
  daexx(a, b, c);
  const Poly want = to_poly(d);
  const int top = fordes.nda;
  daexx(a, b, a);  // in place: the copies leave a free slot below the top
  const int top_after = fordes.nda;
  const int in_use_after = alloc.in_use(top + 1);
  dacon(d, std::log(2.0));
  damul(d, b, d);
  dafun("EXP ", d, d);  // 2^b
  dacex(b, 2.0, b);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, " daexx\n daexx\n dacex\n");
  EXPECT_EQ(top_after, top + 1);
  EXPECT_EQ(in_use_after, 0);
  EXPECT_TRUE(same_poly(to_poly(b), to_poly(d), 0.0));
  EXPECT_TRUE(same_poly(to_poly(c), want, 0.0));
  EXPECT_TRUE(same_poly(to_poly(a), want, 0.0));

  const auto f = test::run_fatal([&] { dacex(a, 0.0, c); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("ERROR IN DACEX, CKON NOT POSITIVE"), std::string::npos) << f.out;
  EXPECT_FALSE(test::ends_with_tag(f.out, "ERR DACEX ")) << f.out;
}

}  // namespace
}  // namespace zk

// The real edits (E, D, ES, F, G, list-directed) and the decimal digits they are built from,
// held against the C library's exact conversion ("%.*e", "%.*f") and the printf route of whole
// fields: the same correctly rounded digits and the same fields for random bit patterns over
// the whole range, decimal-looking values, exact ties (which round to even), subnormals, zero
// of both signs, the largest and smallest doubles and rounding carries such as 9.99951.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/io.h"
#include "tests/platform/printf_route.h"

namespace zk::io::detail {
namespace {

// The digits and exponent of 0.ddd x 10^exp as printf's "%.*e" gives them.
void printf_sig(double ax, int nd, std::string& digits, int& exp) {
  std::vector<char> buf(static_cast<std::size_t>(nd) + 32);
  std::snprintf(buf.data(), buf.size(), "%.*e", nd - 1, ax);
  digits.clear();
  const char* p = buf.data();
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  exp = std::atoi(p + 1) + 1;
}

std::string printf_fixed(double ax, int prec) {
  const int n = std::snprintf(nullptr, 0, "%.*f", prec, ax);
  std::string s(static_cast<std::size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%.*f", prec, ax);
  return s;
}

// Magnitudes to convert: edges, ties, carries, decimal-looking values and random bit patterns.
std::vector<double> values() {
  const double dmax = std::numeric_limits<double>::max();
  const double dmin = std::numeric_limits<double>::min();
  const double sub = std::numeric_limits<double>::denorm_min();
  std::vector<double> v = {0.0,
                           sub,
                           2 * sub,
                           3 * sub,
                           dmin,
                           dmin / 3,
                           dmax,
                           std::nextafter(dmax, 0.0),
                           1.0,
                           0.5,
                           1.5,
                           2.5,
                           0.125,
                           0.375,
                           1e-5,
                           9.9995,
                           0.99995,
                           99.995,
                           999.5,
                           9.5,
                           0.95,
                           0.05,
                           0.45,
                           1e22,
                           1e23,
                           9.999999999999999e22,
                           123456789012345678.0,
                           4503599627370496.5,
                           9007199254740993.0,
                           0.1,
                           0.3,
                           1e-300,
                           1e300,
                           5e-324,
                           2.2250738585072009e-308};
  // Exact ties at every place: (2k + 1) / 2^n has a final 5 in its decimal expansion.
  for (int n = 1; n <= 60; ++n)
    for (int k : {0, 1, 2, 3, 7, 12, 49, 1000}) v.push_back(std::ldexp(2.0 * k + 1.0, -n));
  // Just below and above the ties and the powers of ten (carries into a new exponent).
  for (int p = -320; p <= 308; ++p) {
    const double t = std::pow(10.0, p);
    if (!std::isfinite(t) || t == 0.0) continue;
    for (double m : {1.0, 9.5, 9.95, 9.995, 9.9995, 9.99995, 9.999999999999999, 5.0, 2.5})
      for (double x : {m * t, std::nextafter(m * t, 0.0), std::nextafter(m * t, 2 * m * t)})
        if (std::isfinite(x)) v.push_back(x);
  }
  std::mt19937_64 g(20261227);
  // Random bit patterns: every exponent, subnormals included.
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = g() & 0x7fefffffffffffffULL;  // finite, non-negative
    double x;
    std::memcpy(&x, &bits, sizeof x);
    v.push_back(x);
  }
  // Values of the size the program prints (mm, mrad, tunes, energies): decimals of a few digits.
  std::uniform_int_distribution<long> digits(0, 99999999);
  std::uniform_int_distribution<int> place(-12, 12);
  for (int i = 0; i < 3000; ++i) v.push_back(double(digits(g)) * std::pow(10.0, place(g)));
  return v;
}

TEST(Digits, SignificantDigitsEqualTheCLibrarysExactConversion) {
  std::string got, want;
  int got_exp = 0, want_exp = 0;
  long compared = 0;
  for (const double x : values())
    for (int nd = 1; nd <= 40; ++nd) {
      sig_digits(x, nd, got, got_exp);
      if (x == 0.0) {
        EXPECT_EQ(got, std::string(std::size_t(nd), '0'));
        EXPECT_EQ(got_exp, 0);
        continue;
      }
      printf_sig(x, nd, want, want_exp);
      ++compared;
      ASSERT_EQ(got, want) << x << " to " << nd << " digits";
      ASSERT_EQ(got_exp, want_exp) << x << " to " << nd << " digits";
    }
  // Many digits: the exact expansion of a subnormal and of the largest double.
  for (const double x : {std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
    sig_digits(x, 767, got, got_exp);
    printf_sig(x, 767, want, want_exp);
    EXPECT_EQ(got, want);
    EXPECT_EQ(got_exp, want_exp);
  }
  EXPECT_GT(compared, 200000);
}

TEST(Digits, FixedDigitsEqualTheCLibrarysExactConversion) {
  long compared = 0;
  for (const double x : values())
    for (int prec = 0; prec <= 40; ++prec) {
      ASSERT_EQ(fixed_digits(x, prec), printf_fixed(x, prec)) << x << " to " << prec << " places";
      ++compared;
    }
  // Past the stack buffer: 309 digits before the point and hundreds after it.
  for (const double x : {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(), 0.1})
    for (int prec : {90, 400, 1100}) EXPECT_EQ(fixed_digits(x, prec), printf_fixed(x, prec)) << prec;
  EXPECT_GT(compared, 200000);
}

// Every real edit of every value, both signs, under the widths, digits, exponent digits and
// scale factors the program's formats use and a few tighter ones (overflow to asterisks, the
// optional zero dropped, three-digit exponents without their letter).
TEST(Digits, WholeEditsEqualThePrintfRoute) {
  struct Fixed {
    int w, d;
  };
  struct Exp {
    int w, d, e;
  };
  const Fixed fs[] = {{8, 3}, {12, 5}, {15, 7}, {24, 16}, {5, 0}, {3, 1}, {47, 33}, {4, 2}, {0, 4}};
  const Exp es[] = {{12, 5, -1}, {15, 7, -1}, {24, 16, -1}, {10, 3, 3}, {13, 6, 2}, {9, 2, 4}, {26, 17, -1}};
  const Exp gs[] = {{12, 5, -1}, {15, 7, -1}, {24, 16, -1}, {10, 3, 2}, {8, 0, -1}, {20, 10, -1}};
  // The edges and ties whole, every fifth of the rest (the digits are held whole above).
  const std::vector<double> all = values();
  std::vector<double> xs;
  for (std::size_t i = 0; i < all.size(); ++i)
    if (i < 600 || i % 5 == 0) xs.push_back(all[i]);
  std::string got, want;
  long compared = 0;
  auto same = [&](const char* what, int w, int d) {
    ++compared;
    return ::testing::AssertionResult(got == want)
           << what << w << "." << d << ": " << got << " against " << want;
  };
  bool plus = false;  // the sign control in turn
  for (const double ax : xs)
    for (const double x : {ax, -ax}) {
      plus = !plus;
      for (const Fixed f : fs)
        for (const int k : {0, 1, -2}) {
          got.clear(), want.clear();
          edit_f(got, x, f.w, f.d, k, plus);
          test::printf_route::edit_f(want, x, f.w, f.d, k, plus);
          ASSERT_TRUE(same("F", f.w, f.d)) << " of " << x << " at " << k << "P";
        }
      for (const Exp f : es)
        for (const int k : {0, 1, 2, -1}) {
          const char letter = k == 2 ? 'D' : 'E';
          got.clear(), want.clear();
          edit_e(got, x, f.w, f.d, f.e, k, letter, plus);
          test::printf_route::edit_e(want, x, f.w, f.d, f.e, k, letter, plus);
          ASSERT_TRUE(same("E", f.w, f.d)) << " of " << x << " at " << k << "P";
        }
      for (const Exp f : gs)
        for (const int k : {0, 1}) {
          got.clear(), want.clear();
          edit_g(got, x, f.w, f.d, f.e, k, plus);
          test::printf_route::edit_g(want, x, f.w, f.d, f.e, k, plus);
          ASSERT_TRUE(same("G", f.w, f.d)) << " of " << x << " at " << k << "P";
        }
    }
  for (const double ax : xs)
    for (const double x : {ax, -ax}) {
      got.clear(), want.clear();
      edit_list_real(got, x, 25, 17, 3);
      test::printf_route::list_real(want, x, 25, 17, 3);
      ASSERT_TRUE(same("list ", 25, 17)) << " of " << x;
      if (!std::isfinite(float(x))) continue;  // beyond single precision
      got.clear(), want.clear();
      edit_list_real(got, double(float(x)), 16, 9, 2);
      test::printf_route::list_real(want, double(float(x)), 16, 9, 2);
      ASSERT_TRUE(same("list ", 16, 9)) << " of " << float(x);
    }
  EXPECT_GT(compared, 400000);
}

// The carries and ties through whole edits, with the digits derived above.
TEST(Digits, CarriesAndTiesInWholeEdits) {
  using io::fformat;
  struct Case {
    double x;
    const char* fmt;
    const char* want;
  };
  const Case cases[] = {
      {9.9995, "(F7.3)", "  9.999"},           // stored as 9.99949999...: just below the tie
      {9.99951, "(F7.3)", " 10.000"},          // carry into a new digit
      {0.125, "(F5.2)", " 0.12"},              // exact tie: to even
      {0.375, "(F5.2)", " 0.38"},              // exact tie: to even
      {2.5, "(F3.0)", " 2."},                  // exact tie at the units
      {9.9999996, "(E12.6)", "0.100000E+02"},  // carry into a new exponent
      {-0.0, "(F6.2)", " -0.00"},
      {0.0, "(E10.3)", " 0.000E+00"},
      {999.96, "(G10.4)", " 1000.    "},  // the rounded exponent decides the form
      {0.099996, "(G10.4)", "0.1000    "},
  };
  for (const Case& c : cases) EXPECT_EQ(fformat(c.fmt, c.x), c.want) << c.x << " " << c.fmt;
}

}  // namespace
}  // namespace zk::io::detail

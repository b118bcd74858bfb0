// The edits of finite reals as the C library's printf route builds them: "%.*e" and "%.*f"
// give the digits, strings assemble the field. The oracle the program's own edits are held
// against (NaN and Infinity take a path of their own, before any digit).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zk::test::printf_route {

// w asterisks (one when no width is given).
inline void stars(std::string& out, int w) {
  out += std::string(static_cast<std::size_t>(std::max(w, 1)), '*');
}

// Sign and body right-justified in w columns (w <= 0: as they stand), the optional leading
// zero of the body dropped when the field is one short; asterisks when they do not fit.
inline void place_number(std::string& out, bool neg, bool plus, std::string_view body, bool optional_zero,
                         int w) {
  const std::string sign = neg ? "-" : plus ? "+" : "";
  std::string s = sign + std::string(body);
  if (w > 0 && optional_zero && int(s.size()) > w) s.erase(sign.size(), 1);
  if (w > 0 && int(s.size()) > w) return stars(out, w);
  if (w > 0) s.insert(0, static_cast<std::size_t>(w) - s.size(), ' ');
  out += s;
}

// Decimal digits of |x| rounded to `prec` places after the point ("%.*f").
inline std::string fixed_digits(double ax, int prec) {
  char buf[512];
  int n = std::snprintf(buf, sizeof buf, "%.*f", prec, ax);
  if (n < int(sizeof buf)) return std::string(buf, static_cast<std::size_t>(n));
  std::string s(static_cast<std::size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%.*f", prec, ax);
  return s;
}

// |x| rounded to nd significant digits: the digits and the exponent of 0.ddd x 10^exp.
inline void sig_digits(double ax, int nd, std::string& digits, int& exp) {
  if (ax == 0.0) {
    digits.assign(static_cast<std::size_t>(nd), '0');
    exp = 0;
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", nd - 1, ax);
  digits.clear();
  char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  exp = std::atoi(p + 1) + 1;
}

inline void edit_f(std::string& out, double x, int w, int d, int scale, bool plus) {
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  std::string body;
  if (scale == 0) {
    body = fixed_digits(ax, d);
  } else if (d + scale >= 0) {
    // x 10^k rounded to d places: the digits of |x| to d+k places, without leading zeros, at
    // least d+1 of them, the point d from the right.
    std::string n = fixed_digits(ax, d + scale);
    n.erase(std::remove(n.begin(), n.end(), '.'), n.end());
    n.erase(0, std::min(n.find_first_not_of('0'), n.size()));
    const std::size_t frac = static_cast<std::size_t>(d);
    if (n.size() < frac + 1) n.insert(0, frac + 1 - n.size(), '0');
    body = n.substr(0, n.size() - frac) + "." + n.substr(n.size() - frac);
  } else {
    body = fixed_digits(ax * std::pow(10.0, scale), d);
  }
  if (body.find('.') == std::string::npos) body += '.';
  bool optional_zero = body.size() > 1 && body[0] == '0' && body[1] == '.';
  place_number(out, neg, plus, body, optional_zero && d > 0, w);
}

inline void edit_e(std::string& out, double x, int w, int d, int e, int scale, char letter, bool plus) {
  // kP, k > 0: k digits before the point, d+1 significant; k <= 0: |k| zeros after it, d+k.
  const int nd = scale > 0 ? d + 1 : d + scale;
  if (nd <= 0 || scale > d + 1) return stars(out, w);
  const bool neg = std::signbit(x);
  const double ax = std::fabs(x);
  std::string digits;
  int exp = 0;
  sig_digits(ax, nd, digits, exp);
  int shown = ax == 0.0 ? 0 : exp - scale;
  std::string body;
  bool optional_zero = false;
  if (scale > 0) {
    body = digits.substr(0, static_cast<std::size_t>(scale)) + "." +
           digits.substr(static_cast<std::size_t>(scale));
  } else {
    body = "0." + std::string(static_cast<std::size_t>(-scale), '0') + digits;
    optional_zero = true;
  }
  int ae = shown < 0 ? -shown : shown;
  std::string ex = std::to_string(ae);
  char sign = shown < 0 ? '-' : '+';
  if (e > 0) {
    if (int(ex.size()) > e) {
      stars(out, w);
      return;
    }
    body += letter;
    body += sign;
    body.append(std::size_t(e) - ex.size(), '0');
  } else if (ae <= 99) {
    body += letter;
    body += sign;
    if (ae < 10) body += '0';
  } else if (ae <= 999) {
    body += sign;  // three exponent digits leave no room for the letter
  } else {
    stars(out, w);
    return;
  }
  body += ex;
  place_number(out, neg, plus, body, optional_zero, w);
}

// The fixed form, with n blanks for the exponent, where the exponent of the value rounded to d
// significant digits is 0..d (zero: as exponent 1, unless d = 0); else the E form.
inline void edit_g(std::string& out, double x, int w, int d, int e, int scale, bool plus) {
  const int n = e > 0 ? e + 2 : 4;
  int exp = 1;
  if (x != 0.0) {
    std::string digits;
    sig_digits(std::fabs(x), std::max(d, 1), digits, exp);
  }
  if ((x == 0.0 && d == 0) || exp < 0 || exp > d) return edit_e(out, x, w, d, e, scale, 'E', plus);
  edit_f(out, x, w - n, d - exp, 0, plus);
  out += std::string(static_cast<std::size_t>(n), ' ');
}

// The list layout of a real: 17 (double) or 9 (single) significant digits.
inline void list_real(std::string& out, double x, int w, int d, int e) {
  if (std::isfinite(x) && x != 0.0) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(x));
    int exp = std::atoi(std::strchr(buf, 'e') + 1) + 1;
    if (exp < 0 || exp > d) {
      edit_e(out, x, w, d - 1, e, 1, 'E', false);
      return;
    }
  }
  edit_g(out, x, w, d, e, 0, false);
}

}  // namespace zk::test::printf_route

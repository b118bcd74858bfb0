// The edits of reals as the C library's printf route builds them: "%.*e" and "%.*f" give the
// digits, strings assemble the field. The oracle the program's own edits are held against.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace zk::test::printf_route {

inline void stars(std::string& out, int w) {
  out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*');
}

// Right-justifies s in w columns (w <= 0: as it stands); asterisks when it does not fit.
inline void justify(std::string& out, std::string_view s, int w) {
  if (w <= 0) {
    out.append(s);
  } else if (int(s.size()) > w) {
    stars(out, w);
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  }
}

// NaN and Infinity, right-justified; false when x is finite.
inline bool edit_special(std::string& out, double x, int w, bool plus) {
  if (std::isnan(x)) {
    if (w > 0 && w < 3)
      stars(out, w);
    else
      justify(out, "NaN", w);
    return true;
  }
  if (std::isinf(x)) {
    bool neg = x < 0;
    std::string s = neg ? "-" : (plus ? "+" : "");
    int need_long = int(s.size()) + 8;
    if (w <= 0 || w >= need_long)
      s += "Infinity";
    else
      s += "Inf";
    if (w > 0 && int(s.size()) > w)
      stars(out, w);
    else
      justify(out, s, w);
    return true;
  }
  return false;
}

// Sign, then the digits with the optional leading zero: the zero is printed when it fits.
inline void place_number(std::string& out, bool neg, bool plus, std::string_view body, bool optional_zero,
                         int w) {
  std::string s;
  if (neg)
    s = "-";
  else if (plus)
    s = "+";
  if (w > 0 && optional_zero && int(s.size() + body.size()) > w) body.remove_prefix(1);
  s.append(body);
  justify(out, s, w);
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
  if (edit_special(out, x, w, plus)) return;
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  std::string body;
  if (scale == 0) {
    body = fixed_digits(ax, d);
  } else if (d + scale >= 0) {
    // The scale factor multiplies by 10^k: round to d+k places, then move the point k places.
    std::string s = fixed_digits(ax, d + scale);
    std::string all;
    for (char c : s)
      if (c != '.') all += c;
    std::size_t frac = static_cast<std::size_t>(d);
    while (all.size() < frac + 1) all.insert(0, 1, '0');
    std::string ip = all.substr(0, all.size() - frac);
    std::size_t nz = 0;
    while (nz + 1 < ip.size() && ip[nz] == '0') ++nz;
    body = ip.substr(nz) + "." + all.substr(all.size() - frac);
  } else {
    body = fixed_digits(ax * std::pow(10.0, scale), d);
  }
  if (body.find('.') == std::string::npos) body += '.';
  bool optional_zero = body.size() > 1 && body[0] == '0' && body[1] == '.';
  place_number(out, neg, plus, body, optional_zero && d > 0, w);
}

inline void edit_e(std::string& out, double x, int w, int d, int e, int scale, char letter, bool plus) {
  if (edit_special(out, x, w, plus)) return;
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  // Significant digits: d with 0P (0.ddd), d+1 with kP for k > 0, d+k for k <= 0.
  int nd = scale > 0 ? d + 1 : d + scale;
  if (nd <= 0 || scale > d + 1) {
    stars(out, w);
    return;
  }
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

inline void edit_g(std::string& out, double x, int w, int d, int e, int scale, bool plus) {
  if (edit_special(out, x, w, plus)) return;
  int n = e > 0 ? e + 2 : 4;  // blanks that stand in for the exponent in the fixed form
  double ax = std::fabs(x);
  if (ax == 0.0) {
    if (d == 0) {
      edit_e(out, x, w, d, e, scale, 'E', plus);
      return;
    }
    edit_f(out, x, w - n, d - 1, 0, plus);
    out.append(static_cast<std::size_t>(n), ' ');
    return;
  }
  // The decimal exponent of the value rounded to d significant digits decides the form.
  std::string digits;
  int exp = 0;
  sig_digits(ax, d > 0 ? d : 1, digits, exp);
  if (exp >= 0 && exp <= d) {
    edit_f(out, x, w - n, d - exp, 0, plus);
    out.append(static_cast<std::size_t>(n), ' ');
  } else {
    edit_e(out, x, w, d, e, scale, 'E', plus);
  }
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

// Output editing of single values the way Fortran's formatted WRITE prints them: fields of
// exactly w characters, w asterisks when the value does not fit, the optional leading zero
// dropped when the field is one short, exponents above 99 without their letter, and the exact
// decimal digits of the binary value rounded to even on ties, as the Fortran runtime rounds
// them (std::to_chars with a precision converts exactly, as glibc's printf does, at a fraction
// of its cost).
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/format.h"

namespace zk::io::detail {

namespace {

void stars(std::string& out, int w) {
  out.append(static_cast<std::size_t>(w > 0 ? w : 1), '*');
}

// Right-justifies s in w columns (w <= 0: as it stands); asterisks when it does not fit.
void justify(std::string& out, std::string_view s, int w) {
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
bool edit_special(std::string& out, double x, int w, bool plus) {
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
void place_number(std::string& out, bool neg, bool plus, std::string_view body, bool optional_zero, int w) {
  std::string s;
  if (neg)
    s = "-";
  else if (plus)
    s = "+";
  if (w > 0 && optional_zero && int(s.size() + body.size()) > w) body.remove_prefix(1);
  s.append(body);
  justify(out, s, w);
}

}  // namespace

std::string fixed_digits(double ax, int prec) {
  // Up to 309 digits before the point: a buffer of 400 holds every precision the formats use.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, ax, std::chars_format::fixed, prec);
  if (r.ec == std::errc()) return std::string(buf, r.ptr);
  std::string s(static_cast<std::size_t>(prec) + 320, '\0');
  r = std::to_chars(s.data(), s.data() + s.size(), ax, std::chars_format::fixed, prec);
  s.resize(static_cast<std::size_t>(r.ptr - s.data()));
  return s;
}

void sig_digits(double ax, int nd, std::string& digits, int& exp) {
  if (ax == 0.0) {
    digits.assign(static_cast<std::size_t>(nd), '0');
    exp = 0;
    return;
  }
  // d.ddd e+xx: the digits with the point taken out, and the exponent of 0.dddd.
  char small[96];
  std::string big;
  char* first = small;
  char* last = small + sizeof small;
  if (nd + 8 > int(sizeof small)) {
    big.resize(static_cast<std::size_t>(nd) + 8);
    first = big.data();
    last = first + big.size();
  }
  char* end = std::to_chars(first, last, ax, std::chars_format::scientific, nd - 1).ptr;
  char* e = static_cast<char*>(std::memchr(first, 'e', static_cast<std::size_t>(end - first)));
  const std::size_t n = e - first > 2 ? static_cast<std::size_t>(e - first) - 1 : 1;
  digits.resize(n);
  digits[0] = first[0];
  if (n > 1) std::memcpy(&digits[1], first + 2, n - 1);
  int x = 0;
  for (const char* p = e + 2; p < end; ++p) x = 10 * x + (*p - '0');
  exp = (e[1] == '-' ? -x : x) + 1;
}

void edit_int(std::string& out, std::int64_t v, int w, int m, bool plus) {
  std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string digits = (a == 0 && m == 0) ? std::string() : std::to_string(a);
  if (m > 0 && int(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  std::string s = v < 0 ? "-" : (plus ? "+" : "");
  s += digits;
  justify(out, s, w);
}

void edit_f(std::string& out, double x, int w, int d, int scale, bool plus) {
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

void edit_e(std::string& out, double x, int w, int d, int e, int scale, char letter, bool plus) {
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

void edit_es(std::string& out, double x, int w, int d, int e, bool plus) {
  // Scientific form: one non-zero digit before the point, as 1PEw.d.
  edit_e(out, x, w, d, e, 1, 'E', plus);
}

void edit_g(std::string& out, double x, int w, int d, int e, int scale, bool plus) {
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

void edit_text(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
  } else if (std::size_t(w) <= s.size()) {
    out.append(s.substr(0, static_cast<std::size_t>(w)));
  } else {
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
  }
}

void edit_logical(std::string& out, bool b, int w) {
  if (w > 1) out.append(static_cast<std::size_t>(w - 1), ' ');
  out += b ? 'T' : 'F';
}

}  // namespace zk::io::detail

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

// Opens a field of w columns for a text of n characters, the sign (0: none) included: the
// blanks, then the sign. False, with the asterisks in its place, when the text does not fit;
// w <= 0 takes the text as it stands.
bool open_field(std::string& out, int w, std::size_t n, char sign) {
  if (w > 0 && int(n) > w) {
    stars(out, w);
    return false;
  }
  if (w > 0) out.append(static_cast<std::size_t>(w) - n, ' ');
  if (sign != 0) out += sign;
  return true;
}

// Sign, then the digits with the optional leading zero: the zero is printed when it fits.
void place_number(std::string& out, bool neg, bool plus, std::string_view body, bool optional_zero, int w) {
  const char sign = neg ? '-' : (plus ? '+' : '\0');
  const std::size_t ns = std::size_t(sign != 0);
  if (w > 0 && optional_zero && int(ns + body.size()) > w) body.remove_prefix(1);
  if (open_field(out, w, ns + body.size(), sign)) out.append(body);
}

// Room for a text of n characters: on the stack for the fields the formats write, on the heap
// for the hundreds of digits of a huge value in fixed form.
class Room {
 public:
  explicit Room(std::size_t n) {
    if (n > sizeof small_) {
      big_.resize(n);
      p_ = big_.data();
    }
  }
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  char* begin() { return p_; }
  char* end() { return p_ == small_ ? small_ + sizeof small_ : big_.data() + big_.size(); }

 private:
  char small_[120];
  std::string big_;
  char* p_ = small_;
};

// ax rounded to prec places after the point, into room (prec + 320 characters hold any
// double); returns the end of the text.
char* fixed_into(Room& room, double ax, int prec) {
  return std::to_chars(room.begin(), room.end(), ax, std::chars_format::fixed, prec).ptr;
}
std::size_t fixed_room(int prec) {
  return static_cast<std::size_t>(prec > 0 ? prec : 6) + 320;
}

// ax > 0 rounded to nd significant digits into room (nd + 8 characters): returns the first of
// the nd digits and sets the exponent of 0.ddd x 10^exp.
const char* sig_into(Room& room, double ax, int nd, int& exp) {
  char* first = room.begin();
  char* end = std::to_chars(first, room.end(), ax, std::chars_format::scientific, nd - 1).ptr;
  // d.ddde+xx: the exponent after the nd digits (and the point when nd > 1).
  const char* e = first + (nd > 1 ? nd + 1 : 1);
  int x = 0;
  for (const char* p = e + 2; p < end; ++p) x = 10 * x + (*p - '0');
  exp = (e[1] == '-' ? -x : x) + 1;
  if (nd == 1) return first;
  first[1] = first[0];  // the leading digit moves onto the point
  return first + 1;
}

// Decimal digits of a non-negative integer, right-aligned before `end`; returns their start.
char* uint_digits(char* end, std::uint64_t a) {
  do {
    *--end = char('0' + a % 10);
    a /= 10;
  } while (a != 0);
  return end;
}

// The fixed form of G and of the list layout: F(w - n).(d - exp) and n blanks where the
// exponent would stand.
void g_fixed(std::string& out, double x, int w, int d, int exp, int n, bool plus) {
  edit_f(out, x, w - n, d - exp, 0, plus);
  out.append(static_cast<std::size_t>(n), ' ');
}

}  // namespace

std::string fixed_digits(double ax, int prec) {
  Room room(fixed_room(prec));
  return std::string(room.begin(), fixed_into(room, ax, prec));
}

void sig_digits(double ax, int nd, std::string& digits, int& exp) {
  if (ax == 0.0) {
    digits.assign(static_cast<std::size_t>(nd), '0');
    exp = 0;
    return;
  }
  Room room(static_cast<std::size_t>(nd) + 8);
  const char* first = sig_into(room, ax, nd, exp);
  digits.assign(first, static_cast<std::size_t>(nd));
}

void edit_int(std::string& out, std::int64_t v, int w, int m, bool plus) {
  std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char buf[24];
  char* end = buf + sizeof buf;
  char* first = (a == 0 && m == 0) ? end : uint_digits(end, a);
  std::size_t n = static_cast<std::size_t>(end - first);
  const std::size_t zeros = m > 0 && int(n) < m ? static_cast<std::size_t>(m) - n : 0;
  const char sign = v < 0 ? '-' : (plus ? '+' : '\0');
  if (!open_field(out, w, std::size_t(sign != 0) + zeros + n, sign)) return;
  out.append(zeros, '0');
  out.append(first, n);
}

void edit_f(std::string& out, double x, int w, int d, int scale, bool plus) {
  if (edit_special(out, x, w, plus)) return;
  bool neg = std::signbit(x);
  double ax = std::fabs(x);
  if (scale == 0) {
    Room room(fixed_room(d) + 1);
    char* first = room.begin();
    char* end = fixed_into(room, ax, d);
    if (d <= 0 && std::memchr(first, '.', static_cast<std::size_t>(end - first)) == nullptr) *end++ = '.';
    const bool optional_zero = end - first > 1 && first[0] == '0' && first[1] == '.';
    place_number(out, neg, plus, std::string_view(first, static_cast<std::size_t>(end - first)),
                 optional_zero && d > 0, w);
    return;
  }
  std::string body;
  if (d + scale >= 0) {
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
  const std::size_t und = static_cast<std::size_t>(nd);
  Room digits_room(und + 8);
  const char* digits = digits_room.begin();
  int exp = 0;
  if (ax == 0.0)
    std::memset(digits_room.begin(), '0', und);
  else
    digits = sig_into(digits_room, ax, nd, exp);
  int shown = ax == 0.0 ? 0 : exp - scale;
  // The exponent field: letter, sign and digits.
  int ae = shown < 0 ? -shown : shown;
  char ex_digits[16];
  char* ex_end = ex_digits + sizeof ex_digits;
  const char* ex_first = uint_digits(ex_end, static_cast<std::uint64_t>(ae));
  const std::size_t nex = static_cast<std::size_t>(ex_end - ex_first);
  char ex[24];
  std::size_t ne = 0;
  char sign = shown < 0 ? '-' : '+';
  if (e > 0) {
    if (int(nex) > e) {
      stars(out, w);
      return;
    }
    ex[ne++] = letter;
    ex[ne++] = sign;
    std::memset(ex + ne, '0', std::size_t(e) - nex);
    ne += std::size_t(e) - nex;
  } else if (ae <= 99) {
    ex[ne++] = letter;
    ex[ne++] = sign;
    if (ae < 10) ex[ne++] = '0';
  } else if (ae <= 999) {
    ex[ne++] = sign;  // three exponent digits leave no room for the letter
  } else {
    stars(out, w);
    return;
  }
  // The body: kP puts k digits before the point, 0P and below a zero and -k zeros after it.
  const std::size_t lead = scale > 0 ? static_cast<std::size_t>(scale) : 0;
  const std::size_t zeros = scale > 0 ? 0 : static_cast<std::size_t>(-scale);
  Room body_room(und + zeros + 2 + ne + nex);
  char* b = body_room.begin();
  char* p = b;
  if (scale > 0) {
    std::memcpy(p, digits, lead);
    p += lead;
    *p++ = '.';
    std::memcpy(p, digits + lead, und - lead);
    p += und - lead;
  } else {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', zeros);
    p += zeros;
    std::memcpy(p, digits, und);
    p += und;
  }
  std::memcpy(p, ex, ne);
  p += ne;
  std::memcpy(p, ex_first, nex);
  p += nex;
  place_number(out, neg, plus, std::string_view(b, static_cast<std::size_t>(p - b)), scale <= 0, w);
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
    g_fixed(out, x, w, d, 1, n, plus);
    return;
  }
  // The decimal exponent of the value rounded to d significant digits decides the form.
  const int nd = d > 0 ? d : 1;
  Room room(static_cast<std::size_t>(nd) + 8);
  int exp = 0;
  sig_into(room, ax, nd, exp);
  if (exp >= 0 && exp <= d)
    g_fixed(out, x, w, d, exp, n, plus);
  else
    edit_e(out, x, w, d, e, scale, 'E', plus);
}

void edit_list_real(std::string& out, double x, int w, int d, int e) {
  if (edit_special(out, x, w, false)) return;
  const int n = e > 0 ? e + 2 : 4;
  if (x == 0.0) {
    g_fixed(out, x, w, d, 1, n, false);
    return;
  }
  Room room(static_cast<std::size_t>(d) + 8);
  int exp = 0;
  sig_into(room, std::fabs(x), d, exp);
  if (exp < 0 || exp > d)
    edit_e(out, x, w, d - 1, e, 1, 'E', false);
  else
    g_fixed(out, x, w, d, exp, n, false);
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

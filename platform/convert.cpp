// Conversion of input texts into items, shared by formatted and list-directed input.
#include "platform/convert.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/fixed_text.h"

namespace zk::io::detail {

bool parse_int(std::string_view s, std::int64_t& v) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // Refuses an empty text and a lone sign; v keeps its old value on every failure.
  if (i == s.size()) return false;
  // The magnitude is gathered unsigned because that of the smallest int64, 2^63, has no positive
  // int64 counterpart.
  std::uint64_t a = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    a = a * 10 + std::uint64_t(s[i] - '0');
    if (a > (std::uint64_t(1) << 63)) return false;
  }
  if (!neg && a > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return false;
  // Negating while still unsigned avoids signed overflow: 2^63 maps onto the smallest int64.
  v = neg ? static_cast<std::int64_t>(0 - a) : static_cast<std::int64_t>(a);
  return true;
}

// Rewrites the text into the syntax of strtod, one pass over the characters, then lets the library
// convert it: 1d3 becomes 1E3, and 1.0+3 becomes 1.0E+3, both 1000.
bool parse_real(std::string_view s, double& v, bool single) {
  if (s.empty() || s.size() > 400) return false;
  std::string t;
  t.reserve(s.size() + 1);
  bool digit = false;
  bool expo = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
      t += c;
    } else if (u == 'D' || u == 'E' || u == 'Q') {
      // An exponent letter needs a digit before it and may come once, so E5 and 1E2E3 fail.
      if (!digit || expo) return false;
      expo = true;
      t += 'E';
    } else if (c == '+' || c == '-') {
      // A sign after the mantissa starts an exponent without its letter (1.0+3).
      if (i > 0 && !expo && (digit || s[i - 1] == '.')) {
        expo = true;
        // The letter goes in before the sign is appended below.
        t += 'E';
      } else if (i > 0 && t.back() != 'E') {
        // Past the first character, a sign may only follow the exponent letter: 1E-3 passes, +-5
        // and 1E+-3 do not.
        return false;
      }
      t += c;
    } else if (c == '.') {
      if (expo) return false;
      t += c;
    } else {
      // Not a plain number: NaN, Inf or Infinity (optionally signed, NaN with a payload).
      std::string_view r = s;
      // Judged on the whole of s rather than the part copied so far, so 1inf is refused.
      if (!r.empty() && (r[0] == '+' || r[0] == '-')) r.remove_prefix(1);
      std::string low;
      for (char x : r) low += static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
      bool neg = s[0] == '-';
      if (low == "inf" || low == "infinity") {
        v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
      }
      // The size test comes first so that low[3] exists when it is read. Sign and payload are
      // dropped: the result is a plain quiet NaN.
      if (low.rfind("nan", 0) == 0 && (low.size() == 3 || (low[3] == '(' && low.back() == ')'))) {
        v = std::numeric_limits<double>::quiet_NaN();
        return true;
      }
      return false;
    }
  }
  if (!digit) return false;
  // An exponent without digits, such as 1E or 5+ (by now 5E+), is refused.
  if (!t.empty() && (t.back() == 'E' || t.back() == '+' || t.back() == '-')) return false;
  char* end = nullptr;
  if (single) {
    // Rounds the decimal text straight to float; going through double would round twice. Widening
    // to double is exact, so store_value gets the same float back when it narrows.
    float f = std::strtof(t.c_str(), &end);
    v = double(f);
  } else {
    v = std::strtod(t.c_str(), &end);
  }
  // Out of range reads as infinity or zero, as the Fortran runtime has it.
  return end != nullptr && *end == '\0';
}

bool parse_logical(std::string_view s, bool& v) {
  std::size_t i = 0;
  if (i < s.size() && s[i] == '.') ++i;
  // Refuses an empty text and a lone point.
  if (i >= s.size()) return false;
  char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  if (c == 'T') {
    v = true;
    return true;
  }
  if (c == 'F') {
    v = false;
    return true;
  }
  return false;
}

bool store_text(const InItem& it, std::string_view s) {
  if (it.kind == InItem::Kind::string) {
    static_cast<std::string*>(it.p)->assign(s);
    return true;
  }
  if (it.kind == InItem::Kind::fixed_text) {
    char* c = static_cast<char*>(it.p);
    // A longer text is cut to the item's length, a shorter one is padded with blanks: AB in a
    // length of 5 gets three. No terminating zero is written.
    std::size_t n = s.size() < it.len ? s.size() : it.len;
    std::memcpy(c, s.data(), n);
    std::memset(c + n, ' ', it.len - n);
    return true;
  }
  return false;
}

// The item is written only after its conversion has succeeded, so a refused numeric or logical
// token leaves the old value. it.p must point to the type that it.kind names, since the casts are
// unchecked.
bool store_value(const InItem& it, std::string_view s) {
  using IK = InItem::Kind;
  switch (it.kind) {
    case IK::int32:
    case IK::int64: {
      std::int64_t v = 0;
      if (!parse_int(s, v)) return false;
      if (it.kind == IK::int32) {
        // Both integer kinds are parsed as 64 bits, so 3000000000 parses but is refused here for
        // an int32 item.
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
          return false;
        *static_cast<std::int32_t*>(it.p) = static_cast<std::int32_t>(v);
      } else {
        *static_cast<std::int64_t*>(it.p) = v;
      }
      return true;
    }
    case IK::real:
    case IK::real32: {
      double v = 0;
      if (!parse_real(s, v, it.kind == IK::real32)) return false;
      if (it.kind == IK::real)
        *static_cast<double*>(it.p) = v;
      else
        *static_cast<float*>(it.p) = static_cast<float>(v);
      return true;
    }
    case IK::logical: {
      bool b = false;
      if (!parse_logical(s, b)) return false;
      *static_cast<bool*>(it.p) = b;
      return true;
    }
    default:
      // Text kinds take the token unconverted; store_text returns false for a kind that is not a
      // text.
      return store_text(it, s);
  }
}

}  // namespace zk::io::detail

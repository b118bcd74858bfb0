// Inside of the unit layer (not for callers): a parsed Fortran format and the edit routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zk::io::detail {

// One edit descriptor of a format. Groups are an open and a close token; the open carries the
// repeat count and the index of its close, the close the index of its open.
struct Edit {
  enum class Kind : std::uint8_t {
    I,
    F,
    E,
    D,
    G,
    ES,
    A,
    L,  // data
    X,
    T,
    TL,
    TR,
    slash,
    colon,
    scale,  // position and control
    text,
    open,
    close,
    bn,
    bz,
    sp,
    ss,
  };
  explicit Edit(Kind k) : kind(k) {}
  Kind kind;
  int rep = 1;     // repeat count (data, slash, group)
  int w = -1;      // field width (-1: none given); count for X, T, TL, TR; k for scale
  int d = -1;      // digits after the point, or minimum digits of I
  int e = -1;      // exponent digits (-1: none given)
  int match = -1;  // the matching parenthesis of a group
  std::string text;
  bool is_data() const { return kind <= Kind::L; }
};

struct Format {
  std::vector<Edit> edits;  // the items between the outer parentheses
  int revert = 0;           // where format control reverts when the items outlast the format
  bool has_data = false;
  std::string error;              // non-empty when the format could not be parsed
  mutable bool reported = false;  // the parse error has been reported once
};

// The parsed form of a format text, parsed on its first use and kept for the run.
const Format& parsed_format(std::string_view text);

// Decimal digits of |x| (ax >= 0, finite) rounded to `prec` places after the point, as
// "%.*f" prints them.
std::string fixed_digits(double ax, int prec);

// ax (>= 0, finite) rounded to nd >= 1 significant digits: the digits and the exponent of
// 0.ddd x 10^exp (zero: nd zeros, exponent 0).
void sig_digits(double ax, int nd, std::string& digits, int& exp);

// Output edits of one value into `out` (appended, exactly w characters when w > 0).
void edit_int(std::string& out, std::int64_t v, int w, int m, bool plus);
void edit_f(std::string& out, double x, int w, int d, int scale, bool plus);
void edit_e(std::string& out, double x, int w, int d, int e, int scale, char letter, bool plus);
void edit_es(std::string& out, double x, int w, int d, int e, bool plus);
void edit_g(std::string& out, double x, int w, int d, int e, int scale, bool plus);
// A real in the list layout: fixed form with d >= 1 significant digits where the magnitude
// allows (0.1 <= |x| < 10^d after rounding, and zero), else one digit before the point and d-1
// after, in w columns with e exponent digits.
void edit_list_real(std::string& out, double x, int w, int d, int e);
void edit_text(std::string& out, std::string_view s, int w);
void edit_logical(std::string& out, bool b, int w);

}  // namespace zk::io::detail

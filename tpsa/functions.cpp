// Elementary functions of a power series: the Taylor coefficients f(k) of the function at the
// constant part a0, summed over the powers of the non-constant part up to the truncation order;
// and the powers a^b, k^a, a^k.
#include <cmath>
#include <cstring>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

namespace {

constexpr int max_terms = da_lno + 1;

// The 26 names in the order they are compared.
constexpr const char* keys[] = {"SQR ", "INV ", "SQRT", "ISRT", "EXP ", "LOG ", "SIN ", "COS ", "SIRX",
                                "CORX", "SIDX", "TAN ", "COT ", "ASIN", "ACOS", "ATAN", "ACOT", "SINH",
                                "COSH", "TANH", "COTH", "ASNH", "ACSH", "ATNH", "ACTH", "ERF "};

[[noreturn]] void domain_error(const FixedText<4>& name, int a, double a0) {
  io::fwrite(6, "(\"ERROR IN DAFUN, \",A4,\" DOES NOT EXIST FOR VECTOR \",I10,\"CONST TERM  = \",E12.5)",
             name, a, a0);
  dadeb(31, "ERR DAFUN ", 1);
}

// Coefficients of the fifteen functions given in closed form up to order 5. The derivatives are
// written in the function's own values at a0 (sin and cos for TAN, (1 - a0^2)^(-1/2) for ASIN,
// ...); powers by repeated multiplication.
void closed_form(int key, double x, double* f) {
  switch (key) {
    case 11: {  // TAN
      const double s = std::sin(x), c = std::cos(x);
      const double t = s / c, p = 1.0 / (c * c), t2 = t * t;
      f[0] = t;
      f[1] = p;
      f[2] = t * p;
      f[3] = p * (3.0 * t2 + 1.0) / 3.0;
      f[4] = t * (3.0 * t2 + 2.0) * p / 3.0;
      f[5] = p * (15.0 * t2 * t2 + 15.0 * t2 + 2.0) / 15.0;
      break;
    }
    case 12: {  // COT
      const double s = std::sin(x), c = std::cos(x);
      const double u = c / s, q = 1.0 / (s * s), u2 = u * u;
      f[0] = u;
      f[1] = -q;
      f[2] = u * q;
      f[3] = -q * (3.0 * u2 + 1.0) / 3.0;
      f[4] = u * (3.0 * u2 + 2.0) * q / 3.0;
      f[5] = -q * (15.0 * u2 * u2 + 15.0 * u2 + 2.0) / 15.0;
      break;
    }
    case 13:    // ASIN
    case 14: {  // ACOS
      const double r = 1.0 / std::sqrt(1.0 - x * x), r2 = r * r, x2 = x * x;
      const double r3 = r * r2, r5 = r3 * r2, r7 = r5 * r2, r9 = r7 * r2;
      const double sg = key == 13 ? 1.0 : -1.0;
      f[0] = key == 13 ? std::asin(x) : std::acos(x);
      f[1] = sg * r;
      f[2] = sg * x * r3 / 2.0;
      f[3] = sg * (2.0 * x2 + 1.0) * r5 / 6.0;
      f[4] = sg * x * (2.0 * x2 + 3.0) * r7 / 8.0;
      f[5] = sg * (8.0 * x2 * x2 + 24.0 * x2 + 3.0) * r9 / 40.0;
      break;
    }
    case 15:    // ATAN
    case 16: {  // ACOT
      const double q = 1.0 / (1.0 + x * x), x2 = x * x;
      const double q2 = q * q, q3 = q2 * q, q4 = q3 * q, q5 = q4 * q;
      const double sg = key == 15 ? 1.0 : -1.0;
      f[0] = key == 15 ? std::atan(x) : 2.0 * std::atan(1.0) - std::atan(x);
      f[1] = sg * q;
      f[2] = -sg * x * q2;
      f[3] = sg * (3.0 * x2 - 1.0) * q3 / 3.0;
      f[4] = -sg * x * (x2 - 1.0) * q4;
      f[5] = sg * (5.0 * x2 * x2 - 10.0 * x2 + 1.0) * q5 / 5.0;
      break;
    }
    case 17:    // SINH
    case 18: {  // COSH
      const double sh = std::sinh(x), ch = std::cosh(x);
      const double e = key == 17 ? sh : ch, o = key == 17 ? ch : sh;
      f[0] = e;
      f[1] = o;
      f[2] = e / 2.0;
      f[3] = o / 6.0;
      f[4] = e / 24.0;
      f[5] = o / 120.0;
      break;
    }
    case 19: {  // TANH
      const double sh = std::sinh(x), ch = std::cosh(x);
      const double t = sh / ch, p = 1.0 / (ch * ch), t2 = t * t;
      f[0] = t;
      f[1] = p;
      f[2] = -t * p;
      f[3] = p * (3.0 * t2 - 1.0) / 3.0;
      f[4] = t * (2.0 - 3.0 * t2) * p / 3.0;
      f[5] = p * (15.0 * t2 * t2 - 15.0 * t2 + 2.0) / 15.0;
      break;
    }
    case 20: {  // COTH
      const double sh = std::sinh(x), ch = std::cosh(x);
      const double u = ch / sh, q = 1.0 / (sh * sh), u2 = u * u;
      f[0] = u;
      f[1] = -q;
      f[2] = u * q;
      f[3] = -q * (3.0 * u2 - 1.0) / 3.0;
      f[4] = u * q * (3.0 * u2 - 2.0) / 3.0;
      f[5] = -q * (15.0 * u2 * u2 - 15.0 * u2 + 2.0) / 15.0;
      break;
    }
    case 21:    // ASNH
    case 22: {  // ACSH
      // r = (a0^2 + 1)^(-1/2) for ASNH and (a0^2 - 1)^(-1/2) for ACSH; sg is the sign of the
      // constant under the root.
      const double sg = key == 21 ? 1.0 : -1.0;
      const double x2 = x * x;
      const double r = 1.0 / std::sqrt(x2 + sg), r2 = r * r;
      const double r3 = r * r2, r5 = r3 * r2, r7 = r5 * r2, r9 = r7 * r2;
      f[0] = std::log(x + std::sqrt(x2 + sg));
      f[1] = r;
      f[2] = -x * r3 / 2.0;
      f[3] = (2.0 * x2 - sg) * r5 / 6.0;
      f[4] = -x * (2.0 * x2 - 3.0 * sg) * r7 / 8.0;
      f[5] = (8.0 * x2 * x2 - 24.0 * sg * x2 + 3.0) * r9 / 40.0;
      break;
    }
    case 23:    // ATNH
    case 24: {  // ACTH
      // Both have the derivative 1/(1 - a0^2); q is 1/(1 - a0^2) for ATNH and 1/(a0^2 - 1) for
      // ACTH, so the odd powers of q change sign.
      const bool at = key == 23;
      const double x2 = x * x;
      const double q = at ? 1.0 / (1.0 - x2) : 1.0 / (x2 - 1.0);
      const double q2 = q * q, q3 = q2 * q, q4 = q3 * q, q5 = q4 * q;
      const double sg = at ? 1.0 : -1.0;
      f[0] = at ? std::log((1.0 + x) / (1.0 - x)) / 2.0 : std::log((x + 1.0) / (x - 1.0)) / 2.0;
      f[1] = sg * q;
      f[2] = x * q2;
      f[3] = sg * (3.0 * x2 + 1.0) * q3 / 3.0;
      f[4] = x * (x2 + 1.0) * q4;
      f[5] = sg * (5.0 * x2 * x2 + 10.0 * x2 + 1.0) * q5 / 5.0;
      break;
    }
    case 25: {  // ERF
      // f(0) is the rational approximation of Abramowitz and Stegun 7.1.26 (absolute error
      // below 1.5e-7), which holds for a0 >= 0 only; erf is odd, so a negative a0 takes the
      // value at |a0| with its sign turned (the one-sided form would be wrong there and meets
      // 1/0 at a0 = -1/0.3275911).
      const double e = std::exp(-x * x);
      const double ax = std::fabs(x);
      const double t = 1.0 / (1.0 + 0.3275911 * ax);
      const double f0 =
          1.0 -
          t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429)))) *
              e;
      f[0] = x < 0.0 ? -f0 : f0;
      const double d = 2.0 * e / std::sqrt(std::acos(-1.0));
      const double x2 = x * x;
      f[1] = d;
      f[2] = -x * d;
      f[3] = (2.0 * x2 - 1.0) * d / 3.0;
      f[4] = -x * (2.0 * x2 - 3.0) * d / 6.0;
      f[5] = (4.0 * x2 * x2 - 12.0 * x2 + 3.0) * d / 30.0;
      break;
    }
    default:
      break;
  }
}

// Domain test of the key on a0; true when the function exists there.
bool in_domain(int key, double x) {
  const double g = da.round_guard;
  switch (key) {
    case 1:
      return x != 0.0;  // INV
    case 2:
    case 3:
    case 5:
      return x > 0.0;  // SQRT, ISRT, LOG
    case 8:
    case 9:
    case 10:
      return x == 0.0;  // SIRX, CORX, SIDX
    case 11:
      return !(std::abs(std::cos(x)) < g);  // TAN
    case 12:
      return !(std::abs(std::sin(x)) < g);  // COT
    case 13:
    case 14:
      // ASIN, ACOS: at |a0| = 1 the derivative is infinite and the series does not exist.
      return std::abs(x) < 1.0;
    case 20:
      return !(std::abs(std::sinh(x)) < g);  // COTH
    case 22:
      return x > 1.0;  // ACSH
    case 23:
      return std::abs(x) < 1.0;  // ATNH
    case 24:
      return std::abs(x) > 1.0;  // ACTH
    default:
      return true;
  }
}

// Coefficients f(0..n) of the recurrence functions.
void recurrence(int key, double x, int n, double* f) {
  switch (key) {
    case 1:  // INV
      f[0] = 1.0 / x;
      for (int k = 1; k <= n; ++k) f[k] = -f[k - 1] / x;
      break;
    case 2:  // SQRT
      f[0] = std::sqrt(x);
      for (int k = 1; k <= n; ++k) f[k] = -f[k - 1] * (2 * k - 3) / (2 * k * x);
      break;
    case 3:  // ISRT
      f[0] = 1.0 / std::sqrt(x);
      for (int k = 1; k <= n; ++k) f[k] = -f[k - 1] * (2 * k - 1) / (2 * k * x);
      break;
    case 4:  // EXP
      f[0] = std::exp(x);
      for (int k = 1; k <= n; ++k) f[k] = f[k - 1] / k;
      break;
    case 5:  // LOG
      f[0] = std::log(x);
      if (n >= 1) f[1] = 1.0 / x;
      for (int k = 2; k <= n; ++k) f[k] = -f[k - 1] * (k - 1) / (k * x);
      break;
    case 6:  // SIN
    case 7:  // COS
      f[0] = key == 6 ? std::sin(x) : std::cos(x);
      if (n >= 1) f[1] = key == 6 ? std::cos(x) : -std::sin(x);
      for (int k = 2; k <= n; ++k) f[k] = -f[k - 2] / (k * (k - 1));
      break;
    case 8:  // SIRX
      f[0] = 1.0;
      for (int k = 1; k <= n; ++k) f[k] = -f[k - 1] / ((2 * k) * (2 * k + 1));
      break;
    case 9:  // CORX
      f[0] = 1.0;
      for (int k = 1; k <= n; ++k) f[k] = -f[k - 1] / ((2 * k - 1) * (2 * k));
      break;
    case 10:  // SIDX
      f[0] = 1.0;
      if (n >= 1) f[1] = 0.0;
      for (int k = 2; k <= n; ++k) f[k] = -f[k - 2] / (k * (k + 1));
      break;
    default:
      break;
  }
}

// c := f(a) for c distinct from a.
void dafunt(FixedText<4>& name, int a, int c) {
  if (name[0] == ' ') name = "    ";
  for (int i = 0; i < 4; ++i)
    if (name[i] >= 'a' && name[i] <= 'z') name[i] = static_cast<char>(name[i] - 'a' + 'A');

  if (name == "SQR ") {
    dasqr(a, c);
    return;
  }
  const Desc A = desc(a);
  const Desc C = desc(c);
  std::int32_t t1 = 0, t2 = 0, t3 = 0;
  daall(&t1, 1, "$$DAFUN1$$", C.order, C.nvar);
  daall(&t2, 1, "$$DAFUN2$$", C.order, C.nvar);
  daall(&t3, 1, "$$DAFUN3$$", C.order, C.nvar);
  DaExp j0;
  j0.fill(0);
  double a0;
  dapek(a, j0, a0);
  int n = dai.nocut;
  if (A.order < n) n = A.order;
  if (C.order < n) n = C.order;

  int key = -1;
  for (int k = 1; k < 26; ++k)
    if (name == keys[k]) {
      key = k;
      break;
    }
  if (key < 0) {
    io::lwrite(6, "ERROR, UNSOPPORTED FUNCTION ", name);
    dadeb(31, "ERR DAFUN ", 1);
  }
  if (!in_domain(key, a0)) domain_error(name, a, a0);
  double f[max_terms] = {};
  if (key <= 10) {
    recurrence(key, a0, n, f);
  } else {
    if (n > 5) {
      io::lwrite(6, "ERROR IN DAFUN, ", name, " ONLY UP TO NO = 5");
      if (key == 13) stop_direct();
      dadeb(31, "ERR DAFUN ", 1);
    }
    closed_form(key, a0, f);
  }

  dacon(c, f[0]);
  dacop(a, t2);
  dapok(t2, j0, 0.0);
  dacon(t1, 1.0);
  for (int k = 1; k <= n; ++k) {
    damul(t2, t1, t3);
    dacop(t3, t1);
    dacma(c, t1, f[k], c);
  }
  dadal(&t3, 1);
  dadal(&t2, 1);
  dadal(&t1, 1);
}

}  // namespace

void dafun(FixedText<4>& name, int a, int c) {
  through_temp(c, c == a, "$$DAJUNK$$", [&](int r) { dafunt(name, a, r); });
}

void dafun(std::string_view name, int a, int c) {
  FixedText<4> nm(name);
  dafun(nm, a, c);
}

namespace {

// c := a^b for c distinct from a and b.
void daexxt(int a, int b, int c) {
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, "$$DAEXX $$", C.order, C.nvar);
  dafun("LOG ", a, c);
  damul(b, c, t);
  dafun("EXP ", t, c);
  dadal(&t, 1);
}

void dacext(int a, double k, int c) {
  if (k <= 0.0) {
    io::lwrite(6, "ERROR IN DACEX, CKON NOT POSITIVE");
    stop_direct();
  }
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, "$$DACEX $$", C.order, C.nvar);
  dacmu(a, std::log(k), t);
  dafun("EXP ", t, c);
  dadal(&t, 1);
}

void daexct(int a, double k, int c) {
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, "$$DAEXC $$", C.order, C.nvar);
  if (k >= 0.0 && std::abs(k - std::trunc(k)) <= da.eps) {
    // Integer powers by repeated products: no logarithm, any constant part.
    dacon(t, 1.0);
    const int m = static_cast<int>(std::trunc(k));
    for (int i = 1; i <= m; ++i) damul(t, a, t);
    dacop(t, c);
  } else {
    dafun("LOG ", a, c);
    dacmu(c, k, t);
    dafun("EXP ", t, c);
  }
  dadal(&t, 1);
}

}  // namespace

void daexx(int a, int b, int c) {
  io::lwrite(6, "daexx");
  if (c != a && c != b) {
    daexxt(a, b, c);
    return;
  }
  const Desc A = desc(a);
  const Desc B = desc(b);
  std::int32_t ta = 0, tb = 0;
  daall(&ta, 1, "$$DAADD $$", A.order, A.nvar);
  daall(&tb, 1, "$$DAADD $$", B.order, B.nvar);
  dacop(a, ta);
  dacop(b, tb);
  daexxt(ta, tb, c);
  // Freed in the order of allocation: the first slot stays below the top as a free slot.
  dadal(&ta, 1);
  dadal(&tb, 1);
}

void dacex(int a, double k, int c) {
  io::lwrite(6, "dacex");
  through_temp(c, c == a, "$$DAJUNK$$", [&](int r) { dacext(a, k, r); });
}

void daexc(int a, double k, int c) {
  through_temp(c, c == a, "$$DAJUNK$$", [&](int r) { daexct(a, k, r); });
}

}  // namespace zk

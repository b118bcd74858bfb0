// Coefficient utilities: norms, coefficient-wise transforms, lowering or zeroing one variable's
// exponent, exchanging variables, recoding between packages, random vectors and term iterators.
#include <cmath>

#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

void daabs(int a, double& norm) {
  const Desc A = desc(a);
  norm = 0.0;
  for (int i = A.start; i < A.start + A.len; ++i) norm = norm + std::abs(da.pool(i));
}

// The distance between a and b: their difference goes into a temporary shaped like a, and daabs
// sums its absolute coefficients. Neither input is written.
void dacom(int a, int b, double& norm) {
  const Desc A = desc(a);
  std::int32_t t = 0;
  daall(&t, 1, "$$DACOM $$", A.order, A.nvar);
  dasub(a, b, t);
  daabs(t, norm);
  dadal(&t, 1);
}

namespace {

// The terms go to r, the target that through_temp hands over, rather than straight to b. The flag
// a == b tells it that source and destination are the same vector.
template <class F>
void transform_via_temp(int a, int b, F&& f, const char* msg, const char* tag) {
  through_temp(b, a == b, "$$DAJUNK$$", [&](int r) { copy_terms(a, r, f, msg, tag); });
}

// Weight and half-code position of variable i.
struct VarDigit {
  bool first;  // in the first half-code
  int w;       // B^(position - 1)
};
VarDigit var_digit(int i) {
  const int s = split();
  // Positions restart in the second half-code: with s = 3, variable 4 has weight base_power(0).
  return i <= s ? VarDigit{true, base_power(i - 1)} : VarDigit{false, base_power(i - s - 1)};
}

void check_variable(int i, const char* who) {
  if (i < 1 || i > dai.nvmax) {
    io::lwrite(6, who, i, " OUTSIDE 1 ..", dai.nvmax);
    dadeb(31, "ERR DAVAR ", 1);
  }
}

}  // namespace

void dapos(int a, int b) {
  copy_terms(
      a, b, [](double c) { return std::abs(c); }, "ERROR IN DAPOS ", "ERR DAPOS ");
}

void danorm2(int a, int b) {
  transform_via_temp(
      a, b, [](double c) { return c * c; }, "ERROR IN DANORM", "ERR DANOR1");
}

// Coefficients must not be negative, since the square root would then store a NaN.
void danormr(int a, int b) {
  transform_via_temp(
      a, b, [](double c) { return std::sqrt(c); }, "ERROR IN DANORM ", "ERR DANOR2");
}

// Divides by variable i: terms without it are dropped, the others lose one power and keep their
// coefficient, so 3 x^2 y + 5 y becomes 3 x y for x. The write position never passes the read
// position, so c may be a itself.
void datra(int i, int a, int c) {
  // At maximum order 1 an exponent is 0 or 1, so differentiating multiplies by 1 and gives the
  // same result as the division.
  if (dai.nomax == 1) {
    dader(i, a, c);
    return;
  }
  check_variable(i, "ERROR IN DATRA, VARIABLE ");
  const Desc A = desc(a);
  const Desc C = desc(c);
  const VarDigit v = var_digit(i);
  const int b = dai.nomax + 1;
  int l = 0;
  for (int k = A.start; k < A.start + A.len; ++k) {
    const int code = v.first ? dai.term_code1(k) : dai.term_code2(k);
    // A zero digit must be skipped, because subtracting v.w from it would borrow from the
    // neighbouring variable's digit.
    if ((code / v.w) % b == 0) continue;
    if (l >= C.cap) {
      io::lwrite(6, "ERROR IN DADTRA");
      dadeb(31, "ERR DADTRA", 1);
    }
    const int at = C.start + l;
    // Coefficient and codes are read before anything is written, since at and k can be the same
    // cell.
    const double cf = da.pool(k);
    const int c1 = dai.term_code1(k), c2 = dai.term_code2(k);
    da.pool(at) = cf;
    dai.term_code1(at) = v.first ? c1 - v.w : c1;
    dai.term_code2(at) = v.first ? c2 : c2 - v.w;
    term_number(at) = mono(dai.term_code1(at), dai.term_code2(at));
    ++l;
  }
  dai.idall(c) = l;
}

void datrash(int i, int a, int b) {
  check_variable(i, "ERROR IN DATRASH, VARIABLE ");
  const Desc A = desc(a);
  const Desc B = desc(b);
  const VarDigit v = var_digit(i);
  int l = 0;
  for (int k = A.start; k < A.start + A.len; ++k) {
    DaExp j;
    dancd(dai.term_code1(k), dai.term_code2(k), j);
    if (l >= B.cap) {
      io::lwrite(6, "ERROR IN DATRASH ");
      dadeb(31, "ERR DATRAS", 1);
    }
    const int at = B.start + l;
    const double cf = da.pool(k);
    const int c1 = dai.term_code1(k), c2 = dai.term_code2(k);
    da.pool(at) = cf;
    // Removing the digit times its weight clears this exponent alone: with weight 4, code 9 holds
    // exponent 2 and becomes 9 - 2 * 4 = 1.
    dai.term_code1(at) = v.first ? c1 - j(i) * v.w : c1;
    dai.term_code2(at) = v.first ? c2 : c2 - j(i) * v.w;
    term_number(at) = mono(dai.term_code1(at), dai.term_code2(at));
    ++l;
  }
  dai.idall(b) = l;
}

void datrashn(int i, int a, int b) {
  check_variable(i, "ERROR IN DATRASHN, VARIABLE ");
  through_temp(b, a == b, "$$DAADD $$", [&](int r) {
    const Desc R = desc(r);
    // The whole capacity is cleared, not just the current length, because dapok is called below
    // for nonzero coefficients only.
    for (int k = 0; k < R.cap; ++k) da.pool(R.start + k) = 0.0;
    const Desc A = desc(a);
    for (int k = 0; k < A.len; ++k) {
      DaExp j;
      // In this layout the position itself names the monomial: cell 0 is the constant and cell k
      // is variable k to the first power, so no codes are decoded.
      if (dai.nomax == 1 || A.nvar == 0) {
        j.fill(0);
        if (k > 0) j(k) = 1;
      } else {
        dancd(dai.term_code1(A.start + k), dai.term_code2(A.start + k), j);
      }
      double c;
      dapek(a, j, c);
      // The exponent is cleared only after dapek has used the full monomial to find the
      // coefficient.
      j(i) = 0;
      if (std::abs(c) > 0.0) dapok(r, j, c);
    }
  });
}

void daswap(int j1, int j2, int a) {
  check_variable(j1, "ERROR IN DASWAP, VARIABLE ");
  check_variable(j2, "ERROR IN DASWAP, VARIABLE ");
  const Desc A = desc(a);
  // The swapped terms are gathered in the work array, indexed by monomial number, and dapac
  // rebuilds a from it. Swapping two exponents maps distinct monomials to distinct monomials, so
  // no term overwrites another.
  clear_work();
  for (int k = A.start; k < A.start + A.len; ++k) {
    DaExp j;
    dancd(dai.term_code1(k), dai.term_code2(k), j);
    const int e = j(j1);
    j(j1) = j(j2);
    j(j2) = e;
    int c1, c2;
    dadcd(j, c1, c2);
    work()[mono(c1, c2) - 1] = da.pool(k);
  }
  dapac(a);
}

void hash(int no, int nv, const DaExp& j, int& code1, int& code2) {
  encode(no, nv, j, code1, code2);
}

void dehash(int no, int nv, int code1, int code2, DaExp& j) {
  // This writes shared state, so a call changes more than j.
  da.round_guard = 1.0e-7;
  decode(no, nv, code1, code2, j);
}

// Moves a monomial from the packing for (no1, nv1) to the one for (no2, nv2). If it uses a
// variable above nv2 or its order exceeds no2, d1 is -1, which callers must test before using the
// codes. For example, x1^2 x2 has order 3 and is refused when no2 = 2.
void etred(int no1, int nv1, int c1, int c2, int no2, int nv2, int& d1, int& d2) {
  if (nv1 > da_lnv || nv2 > da_lnv) {
    io::lwrite(6, " ERROR IN RECODING ");
    io::flush_all();
    stop(123);
  }
  DaExp j;
  dehash(no1, nv1, c1, c2, j);
  int sum = 0;
  for (int i = 1; i <= nv2; ++i) sum += j(i);
  bool beyond = false;
  for (int i = nv2 + 1; i <= nv1; ++i) beyond = beyond || j(i) > 0;
  if (beyond || sum > no2) {
    d1 = -1;
    d2 = 0;
    return;
  }
  hash(no2, nv2, j, d1, d2);
}

// Sums over all pairs of terms the product of their coefficients and, for each of the first n
// variables, the moment of the combined exponent. 2 x times 3 x adds 6 * moment(2). Variables
// above n contribute a factor of 1.
void dagauss(int a, int b, int n, double& s) {
  const Desc A = desc(a);
  const Desc B = desc(b);
  s = 0.0;
  for (int i = A.start; i < A.start + A.len; ++i) {
    DaExp ji;
    dancd(dai.term_code1(i), dai.term_code2(i), ji);
    for (int k = B.start; k < B.start + B.len; ++k) {
      DaExp jk;
      dancd(dai.term_code1(k), dai.term_code2(k), jk);
      double f = da.pool(i) * da.pool(k);
      for (int v = 1; v <= n && v <= da_lnv; ++v) {
        const int e = ji(v) + jk(v);
        // Two exponents can add up to more than the moment table is read for; such a pair then
        // contributes zero.
        f = f * (e <= da_lno ? factor.moment(e) : 0.0);
      }
      s = s + f;
    }
  }
}

// Returns the fractional part of 10 |sin(seed)|, in [0, 1), and advances the seed, so equal seeds
// repeat the sequence. A seed of 9995 would step to 10005 and wraps to 5.876953125 instead.
double bran(double& seed) {
  const double next = seed + 10.0;
  seed = next <= 10000.0 ? next : seed + 10.0 - 9999.123046875;
  const double x = 10.0 * std::abs(std::sin(seed));
  return x - std::trunc(x);
}

void daran(int a, double density, double& seed) {
  const Desc A = desc(a);
  // A positive density keeps draws up to that value and zeroes the rest. A negative one draws
  // whole numbers from 1 to 10 and keeps those up to -10 * density, so -0.5 keeps 1 to 5. Zero
  // leaves v unchanged.
  auto draw = [&](double& v) {
    if (density > 0.0) {
      const double r = bran(seed);
      v = r <= density ? r : 0.0;
    } else if (density < 0.0) {
      const double r = std::trunc(10.0 * bran(seed) + 1.0);
      v = r <= -10.0 * density ? r : 0.0;
    }
  };
  if (dai.nomax == 1 || A.nvar == 0) {
    // Coefficients are drawn straight into storage here, and the length becomes the full capacity,
    // zeros included.
    for (int k = 0; k < A.cap; ++k) draw(da.pool(A.start + k));
    dai.idall(a) = A.cap;
    return;
  }
  // The general path draws a value for every monomial of the full set, so the vector must have the
  // full order and variable count.
  if (A.order != dai.nomax || A.nvar != dai.nvmax) {
    io::lwrite(6, "ERROR IN DARAN, ONLY VECTORS WITH NO = NOMAX AND NV = NVMAX ALLOWED");
    dadeb(31, "ERR DARAN1", 1);
  }
  clear_work();
  for (int n = 1; n <= dai.mono_count; ++n) {
    if (density == 0.0) {
      io::lwrite(6, "ERROR IN ROUTINE DARAN");
      dadeb(31, "ERR DARAN2", 1);
    }
    draw(work()[n - 1]);
  }
  dapac(a);
}

// Called with n = 0 it only returns the number of terms in n; with n from 1 to that count it
// returns the term's exponents and coefficient and makes b that single term. Sharing one vector is
// refused because writing b would overwrite the first term and length of a.
void damono(int a, DaExp& j, double& c, int& n, int b) {
  if (a == b) {
    io::lwrite(6, " USE DIFFERENT POWER SERIES IN DAMONO");
    io::flush_all();
    stop(999);
  }
  const Desc A = desc(a);
  if (n == 0) {
    n = A.len;
    return;
  }
  if (n < 1 || n > A.len) {
    io::lwrite(6, "ERROR IN DAMONO, TERM ", n, " OUTSIDE 1 ..", A.len);
    dadeb(31, "ERR DAMONO", 1);
  }
  const Desc B = desc(b);
  if (B.cap < 1) {
    io::lwrite(6, "ERROR IN DAMONO");
    dadeb(31, "ERR DAMONO", 1);
  }
  const int k = A.start + n - 1;
  dancd(dai.term_code1(k), dai.term_code2(k), j);
  c = da.pool(k);
  da.pool(B.start) = c;
  dai.term_code1(B.start) = dai.term_code1(k);
  dai.term_code2(B.start) = dai.term_code2(k);
  term_number(B.start) = term_number(k);
  dai.idall(b) = 1;
}

// Steps through the terms of a with n as the caller's cursor: start at 0 and stop after length
// calls, as the cursor wraps round. An empty vector gives a zero term and leaves n alone.
void dacycle(int a, int& n, double& c, DaExp& j, int& length) {
  if (!valid(a)) {
    io::lwrite(6, "ERROR IN DAPRI, INA = ", a);
    stop_direct();
  }
  const Desc A = desc(a);
  length = A.len;
  if (A.len == 0) {
    c = 0.0;
    j.fill(0);
    return;
  }
  // With three terms, n = 0 goes to 1 and n = 3 wraps to 1; a negative n also restarts at 1.
  n = n + 1 > A.len || n < 0 ? 1 : n + 1;
  const int k = A.start + n - 1;
  dancd(dai.term_code1(k), dai.term_code2(k), j);
  c = da.pool(k);
}

}  // namespace zk

// Map inversion (linear part by LU decomposition, nonlinear part by fixed-point iteration order by
// order), partial inversion, the derivative, the Poisson bracket and the coefficient filter.
#include <cmath>
#include <vector>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

// ---- LU decomposition -------------------------------------------------------------------------

namespace {

// A zero pivot is replaced by 1e-20 held in single precision.
const double tiny_pivot = static_cast<double>(1.0e-20f);

}  // namespace

// Factors a in place, column by column, into a unit lower triangle L (diagonal not stored) and an
// upper triangle U. Storage is column-major with leading dimension np. indx(j) records the row
// swapped with row j, which lubksb needs to replay, and d is the sign of the permutation. n may
// not exceed 400, the size of vv.
void ludcmp(double* a, int n, int np, int* indx, double& d, int& ier) {
  auto A = [&](int i, int j) -> double& { return a[(i - 1) + (j - 1) * np]; };
  double vv[400];
  ier = 0;
  d = 1.0;
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j)
      if (std::abs(A(i, j)) > big) big = std::abs(A(i, j));
    // A row of zeros is the only singular case reported through ier, and it is found before a is
    // changed.
    if (big == 0.0) {
      ier = 132;
      return;
    }
    // Row scales make the pivot choice relative: a row multiplied by a large factor gains no
    // preference.
    vv[i - 1] = 1.0 / big;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < i; ++k) sum = sum - A(i, k) * A(k, j);
      A(i, j) = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i <= n; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < j; ++k) sum = sum - A(i, k) * A(k, j);
      A(i, j) = sum;
      const double dum = vv[i - 1] * std::abs(sum);
      // On a tie the later row wins.
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; ++k) {
        const double t = A(imax, k);
        A(imax, k) = A(j, k);
        A(j, k) = t;
      }
      d = -d;
      // Row j's old scale follows it to row imax. The pivot row's own scale is not read again, so
      // it need not be kept.
      vv[imax - 1] = vv[j - 1];
    }
    indx[j - 1] = imax;
    if (j != n) {
      // Keeps the division below finite. A dependent set of rows therefore passes without an error
      // code, and dainvt finds it by multiplying the inverse back.
      if (A(j, j) == 0.0) A(j, j) = tiny_pivot;
      for (int i = j + 1; i <= n; ++i) A(i, j) = A(i, j) / A(j, j);
    }
  }
  // The loop skips this test for the last column, which has nothing below it to divide, but lubksb
  // divides by the last pivot too.
  if (A(n, n) == 0.0) A(n, n) = tiny_pivot;
}

// Solves with the factors from ludcmp, overwriting b with the solution: forward substitution
// through L while undoing the row swaps, then back substitution through U.
void lubksb(const double* a, int n, int np, const int* indx, double* b) {
  auto A = [&](int i, int j) { return a[(i - 1) + (j - 1) * np]; };
  // First row with a non-zero right-hand side, 0 until one is met. Sums start there, so for the
  // third unit vector without swaps rows 1 and 2 cost nothing.
  int ii = 0;
  for (int i = 1; i <= n; ++i) {
    const int ip = indx[i - 1];
    double sum = b[ip - 1];
    b[ip - 1] = b[i - 1];
    if (ii != 0) {
      for (int j = ii; j < i; ++j) sum = sum - A(i, j) * b[j - 1];
    } else if (sum != 0.0) {
      ii = i;
    }
    b[i - 1] = sum;
  }
  for (int i = n; i >= 1; --i) {
    double sum = b[i - 1];
    for (int j = i + 1; j <= n; ++j) sum = sum - A(i, j) * b[j - 1];
    b[i - 1] = sum / A(i, i);
  }
}

// Inverts by solving for each column of the identity in place in ai. a is left unchanged, since
// the factorization works on a compact n by n copy, while a and ai have leading dimension nmx. On
// ier 132 ai does not hold an inverse.
void matinv(const double* a, double* ai, int n, int nmx, int& ier) {
  constexpr int ld = 400;
  // Private copy of n rows (the program passes at most 40).
  if (n < 1 || n > ld || n > nmx) {
    ier = 132;
    return;
  }
  std::vector<double> w(std::size_t(n) * n);
  std::vector<int> indx(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      w[i + j * n] = a[i + j * nmx];
      ai[i + j * nmx] = i == j ? 1.0 : 0.0;
    }
  double d;
  ludcmp(w.data(), n, n, indx.data(), d, ier);
  if (ier == 132) return;
  for (int j = 0; j < n; ++j) lubksb(w.data(), n, n, indx.data(), ai + j * nmx);
}

// ---- inversion ----------------------------------------------------------------------------------

namespace {

// Exponents of variable j alone; j = 0 gives the constant term.
DaExp unit_exp(int j) {
  DaExp e;
  e.fill(0);
  if (j > 0) e(j) = 1;
  return e;
}

double peek(int h, const DaExp& j) {
  double c;
  dapek(h, j, c);
  return c;
}

// Must run before the fixed arrays of da_lnv entries are filled with one item per component.
void check_map_size(int ia, int ib) {
  if (ia < 1 || ib < 1 || ia > da_lnv || ib > da_lnv) {
    io::lwrite(6, "ERROR IN DAINV, IA.NE.INVA.OR.IB.NE.INVB");
    dadeb(31, "ERR DAINV2", 1);
  }
}

// mb := inverse of ma, whose constant parts are zero; mb distinct from ma.
void dainvt(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib) {
  const Desc A = desc(ma[0]);
  const Desc B = desc(mb[0]);
  damch(ma, ia);
  damch(mb, ib);
  // The inverse is built by poking single coefficients, so mb must start with no other terms.
  for (int i = 0; i < ib; ++i) dacon(mb[i], 0.0);
  if (ia != ib) {
    io::lwrite(6, "ERROR IN DAINV, IA .NE. IB");
    dadeb(31, "ERR DAINV1", 1);
  }
  if (ia != A.nvar || ib != B.nvar) {
    io::lwrite(6, "ERROR IN DAINV, IA.NE.INVA.OR.IB.NE.INVB");
    dadeb(31, "ERR DAINV2", 1);
  }
  std::int32_t ml[da_lnv] = {}, mi[da_lnv] = {};
  daall(ml, ia, "$$INV   $$", A.order, A.nvar);
  daall(mi, ia, "$$INVL  $$", A.order, A.nvar);

  // Split off the linear part: ma then holds -N, N the nonlinear rest.
  double lin[da_lnv * da_lnv] = {}, inv[da_lnv * da_lnv] = {};
  constexpr int ld = da_lnv;
  for (int i = 1; i <= ia; ++i) {
    for (int j = 1; j <= ib; ++j) {
      const DaExp e = unit_exp(j);
      const double c = peek(ma[i - 1], e);
      lin[(i - 1) + (j - 1) * ld] = c;
      if (std::abs(c) > da.eps) dapok(ma[i - 1], e, 0.0);
    }
    // With the sign turned here, composing ma with mb gives -N o mb directly in each pass.
    dacmu(ma[i - 1], -1.0, ma[i - 1]);
  }
  int ier = 0;
  matinv(lin, inv, ia, ld, ier);
  if (ier == 132) {
    io::lwrite(6, "ERROR IN ROUTINE DAINV");
    dadeb(31, "ERR DAINV3", 1);
  }
  for (int i = 1; i <= ia; ++i) {
    for (int j = 1; j <= ib; ++j) {
      double prod = 0.0;
      for (int k = 1; k <= ib; ++k) prod = prod + lin[(i - 1) + (k - 1) * ld] * inv[(k - 1) + (j - 1) * ld];
      if (i == j) prod = prod - 1.0;
      // lin is still the original matrix, so this tests the computed inverse itself, including one
      // obtained through a replaced pivot.
      if (std::abs(prod) > 100.0 * da.round_guard) {
        io::lwrite(6, "ERROR IN DAINV, INVERSION DID NOT WORK,I,J,PROD = ", i, j, prod, da.round_guard,
                   da.eps);
        dadeb(31, "ERR DAINV4", 1);
      }
      const double c = inv[(i - 1) + (j - 1) * ld];
      // L^-1 is the starting value of mb, right through order 1; mi keeps a second copy because mb
      // is overwritten in each pass.
      dapok(mb[i - 1], unit_exp(j), c);
      dapok(mi[i - 1], unit_exp(j), c);
    }
  }

  // Fixed point mb = L^-1 o (id - N o mb), exact through one more order per pass.
  const int nocut = dai.nocut;
  // N starts at order 2, so an mb right through order m - 1 gives N o mb right through order m,
  // and lower passes can run at a lower truncation. For x + x^2: mb = x, then x - x^2 at m = 2,
  // then x - x^2 + 2x^3 at m = 3.
  for (int m = 2; m <= nocut; ++m) {
    danot(m);
    dacct(ma, ia, mb, ib, ml, ia);
    for (int i = 1; i <= ia; ++i) {
      const DaExp e = unit_exp(i);
      dapok(ml[i - 1], e, peek(ml[i - 1], e) + 1.0);
    }
    dacct(mi, ia, ml, ia, mb, ib);
  }
  // The caller's truncation order must be back in force before ma is rebuilt, and for whatever
  // runs afterwards.
  danot(nocut);

  for (int i = 1; i <= ia; ++i) {
    dacmu(ma[i - 1], -1.0, ma[i - 1]);
    for (int j = 1; j <= ib; ++j) dapok(ma[i - 1], unit_exp(j), lin[(i - 1) + (j - 1) * ld]);
  }
  dadal(mi, ia);
  dadal(ml, ia);
}

}  // namespace

namespace {

// Runs an inversion kernel(r) on ma with its constant parts set to zero. When mb aliases ma the
// result goes through a temporary map and the constants stay zero; otherwise r = mb and the
// constants of ma are put back afterwards.
template <class K>
void without_constants(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, K&& kernel) {
  check_map_size(ia, ib);
  const DaExp zero = unit_exp(0);
  // Aliasing is judged by the first components alone.
  if (mb[0] == ma[0]) {
    for (int i = 0; i < ia; ++i) dapok(ma[i], zero, 0.0);
    through_temp_map(mb, ib, true, kernel);
    return;
  }
  double c0[da_lnv];
  for (int i = 0; i < ia; ++i) {
    c0[i] = peek(ma[i], zero);
    dapok(ma[i], zero, 0.0);
  }
  kernel(mb);
  for (int i = 0; i < ia; ++i) dapok(ma[i], zero, c0[i]);
}

}  // namespace

void dainv(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib) {
  without_constants(ma, ia, mb, ib, [&](const std::int32_t* r) { dainvt(ma, ia, r, ib); });
}

namespace {

// Partial inversion of ma (constant parts zero) into mb distinct from ma.
void dapint(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* jx) {
  const Desc A = desc(ma[0]);
  std::int32_t p1[da_lnv] = {}, p2[da_lnv] = {}, p3[da_lnv] = {};
  daall(p1, ia, "$$PIN1  $$", A.order, A.nvar);
  daall(p2, ia, "$$PIN2  $$", A.order, A.nvar);
  daall(p3, ia, "$$PIN3  $$", A.order, A.nvar);
  for (int i = 1; i <= ia; ++i) {
    davar(p3[i - 1], 0.0, i);
    if (jx[i - 1] == 0)
      davar(p1[i - 1], 0.0, i);
    else
      dacop(ma[i - 1], p1[i - 1]);
  }
  dainv(p1, ia, p2, ia);
  // p3 was filled with the identity above; only the components not inverted take their series from
  // ma.
  for (int i = 1; i <= ia; ++i)
    if (jx[i - 1] == 0) dacop(ma[i - 1], p3[i - 1]);
  dacct(p3, ia, p2, ia, mb, ib);
  dadal(p3, ia);
  dadal(p2, ia);
  dadal(p1, ia);
}

}  // namespace

void dapin(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* jx) {
  without_constants(ma, ia, mb, ib, [&](const std::int32_t* r) { dapint(ma, ia, r, ib, jx); });
}

// ---- derivative, Poisson bracket, filter -------------------------------------------------------

namespace {

void dadert(int idif, int ina, int inc) {
  const Desc A = desc(ina);
  const Desc C = desc(inc);
  if (idif < 1 || idif > dai.nvmax) {
    io::lwrite(6, "ERROR IN DADER, VARIABLE ", idif, " OUTSIDE 1 ..", dai.nvmax);
    dadeb(31, "ERR DADER1", 1);
  }
  // At order 1 a vector is dense, with the constant in its first slot and variable idif's
  // coefficient idif slots later; that coefficient is the whole derivative.
  if (dai.nomax == 1) {
    dacon(inc, da.pool(A.start + idif));
    return;
  }
  const int b = dai.nomax + 1;
  const int h = split();
  const bool first = idif <= h;
  // Weight of the variable's digit in its half-code. With nomax 3 and nvmax 4 the base is 4 and
  // variable 2 has w = 4 in code1. For x1 x2^2, code1 is 1 + 2 * 4 = 9, so e = 9 / 4 % 4 = 2; the
  // result has code1 9 - 4 = 5, which is x1 x2, and twice the coefficient.
  const int w = base_power(first ? idif - 1 : idif - h - 1);
  int l = 0;
  for (int k = A.start; k < A.start + A.len; ++k) {
    const int c1 = dai.term_code1(k), c2 = dai.term_code2(k);
    const int e = ((first ? c1 : c2) / w) % b;
    if (e == 0) continue;
    if (l >= C.cap) {
      io::lwrite(6, "ERROR IN DADER ");
      dadeb(31, "ERR DADER2", 1);
    }
    const int at = C.start + l;
    da.pool(at) = e * da.pool(k);
    dai.term_code1(at) = first ? c1 - w : c1;
    dai.term_code2(at) = first ? c2 : c2 - w;
    // The monomial has changed, so its number must be recomputed from the new codes.
    term_number(at) = mono(dai.term_code1(at), dai.term_code2(at));
    ++l;
  }
  dai.idall(inc) = l;
}

void dacfut(int ina, DaCfu cfu, int inc) {
  const Desc A = desc(ina);
  const Desc C = desc(inc);
  if (dai.nomax == 1) {
    // Dense vectors keep their positions, so no coefficient is dropped here, however small.
    for (int k = 0; k <= dai.nvmax && k < A.len && k < C.cap; ++k)
      da.pool(C.start + k) = cfu(unit_exp(k)) * da.pool(A.start + k);
    return;
  }
  int l = 0;
  for (int k = A.start; k < A.start + A.len; ++k) {
    DaExp j;
    dancd(dai.term_code1(k), dai.term_code2(k), j);
    const double c = da.pool(k);
    const double wgt = cfu(j) * c;
    // Both values must reach the tolerance: with eps 1e-10, a coefficient of 1e-12 weighted by 1e6
    // is still dropped although the product would pass.
    if (std::abs(wgt) < da.eps || std::abs(c) < da.eps) continue;
    if (l >= C.cap) {
      io::lwrite(6, "ERROR IN DACFU ");
      dadeb(31, "ERR DACFU ", 1);
    }
    const int at = C.start + l;
    const int c1 = dai.term_code1(k), c2 = dai.term_code2(k);
    da.pool(at) = wgt;
    dai.term_code1(at) = c1;
    dai.term_code2(at) = c2;
    term_number(at) = term_number(k);
    ++l;
  }
  dai.idall(inc) = l;
}

}  // namespace

void dader(int idif, int ina, int inc) {
  through_temp(inc, ina == inc, "$$DAJUNK$$", [&](int r) { dadert(idif, ina, r); });
}

// Sums over n pairs of variables (2i - 1, 2i) the product da/dx(2i-1) db/dx(2i) minus da/dx(2i)
// db/dx(2i-1); a = x1 and b = x2 give 1. Variables up to 2n are differentiated, so 2n must not
// exceed nvmax or dader stops.
void dapoi(int ina, int inb, int inc, int n) {
  std::int32_t t[4] = {};
  daall(t, 4, "$$DAPOI $$", dai.nomax, dai.nvmax);
  dacon(t[3], 0.0);
  for (int i = 1; i <= n; ++i) {
    dader(2 * i - 1, ina, t[0]);
    dader(2 * i, inb, t[1]);
    damul(t[0], t[1], t[2]);
    daadd(t[3], t[2], t[3]);
    dader(2 * i, ina, t[0]);
    dader(2 * i - 1, inb, t[1]);
    damul(t[0], t[1], t[2]);
    dasub(t[3], t[2], t[3]);
  }
  // inc is written only after the last read of ina and inb, so it may be either of them.
  dacop(t[3], inc);
  dadal(t, 4);
}

void dacfu(int ina, DaCfu cfu, int inc) {
  through_temp(inc, ina == inc, "$$DAJUNK$$", [&](int r) { dacfut(ina, cfu, r); });
}

}  // namespace zk

// Access to single vectors: constants and variables, single coefficients, copy, and the two
// controls of every computation (truncation order and drop tolerance).
#include <cmath>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

void davar(int a, double k, int i) {
  const Desc d = desc(a);
  if (i > d.nvar || i < 1) {
    io::lwrite(6, "ERROR IN DAVAR, I = ", i, " EXCEEDS INVA = ", d.nvar);
    dadeb(31, "ERR DAVAR ", 1);
  }
  if (dai.nomax == 1) {
    for (int n = 0; n < d.cap; ++n) da.pool(d.start + n) = 0.0;
    da.pool(d.start) = k;
    da.pool(d.start + i) = 1.0;
    return;
  }
  const int s = split();
  const int c1 = i <= s ? base_power(i - 1) : 0;
  const int c2 = i <= s ? 0 : base_power(i - s - 1);
  int p = d.start;
  if (std::abs(k) > da.eps) {
    da.pool(p) = k;
    dai.term_code1(p) = 0;
    dai.term_code2(p) = 0;
    term_number(p) = mono(0, 0);
    ++p;
  }
  da.pool(p) = 1.0;
  dai.term_code1(p) = c1;
  dai.term_code2(p) = c2;
  term_number(p) = mono(c1, c2);
  dai.idall(a) = p - d.start + 1;
}

void dacon(int a, double k) {
  const Desc d = desc(a);
  if (dai.nomax == 1) {
    for (int n = 0; n < d.cap; ++n) da.pool(d.start + n) = 0.0;
    da.pool(d.start) = k;
    return;
  }
  da.pool(d.start) = k;
  dai.term_code1(d.start) = 0;
  dai.term_code2(d.start) = 0;
  term_number(d.start) = mono(0, 0);
  dai.idall(a) = std::abs(k) >= da.eps ? 1 : 0;
}

void danot(int order) {
  if (order > dai.nomax) {
    io::lwrite(6, "ERROR, NOCUT = ", order, " EXCEEDS NOMAX = ", dai.nomax);
    dadeb(31, "ERR DANOT ", 1);
  }
  dai.nocut = order;
}

void getdanot(int& order) {
  if (order > dai.nomax) {
    io::lwrite(6, "ERROR, NOCUT = ", order, " EXCEEDS NOMAX = ", dai.nomax);
    dadeb(31, "ERR DANOT ", 1);
  }
  order = dai.nocut;
}

void daeps(double& e) {
  if (e >= 0.0)
    da.eps = e;
  else
    e = da.eps;
}

namespace {

// Validates an exponent vector of the sparse form: every exponent a digit and the total order
// at most the maximum order, so that its codes name exactly one monomial. Anything else would
// read outside the numbering tables or alias another monomial.
bool exponents_ok(const DaExp& j) {
  int sum = 0;
  for (int i = 1; i <= dai.nvmax; ++i) {
    if (j(i) < 0 || j(i) > dai.nomax) return false;
    sum += j(i);
  }
  return sum <= dai.nomax;
}

[[noreturn]] void disaster(const char* who, const char* tag, int a, const DaExp& j) {
  int c1 = 0, c2 = 0;
  bool digits = true;
  for (int i = 1; i <= dai.nvmax; ++i) digits = digits && j(i) >= 0 && j(i) <= dai.nomax;
  if (digits) dadcd(j, c1, c2);
  io::lwrite(6, who, a);
  io::lwrite(6, c1, c2, io::items(j.data(), da_lnv));
  dadeb(31, tag, 1);
}

// Dense position (0-based offset from the start) of an exponent vector: the slot of the
// largest variable whose exponent is exactly 1, else the constant.
int dense_slot(const DaExp& j, int len) {
  int slot = 0;
  for (int i = 1; i <= len - 1 && i <= da_lnv; ++i)
    if (j(i) == 1) slot = i;
  return slot;
}

// Result of the sorted search: the pool index of the term, or the insertion point.
struct Found {
  bool hit;
  int at;
};

// Bisection over the sorted terms p..p+l-1 for monomial number n.
Found find_term(int p, int l, int n) {
  if (l == 0) return {false, p};
  const int first = term_number(p);
  const int last = term_number(p + l - 1);
  if (n == first) return {true, p};
  if (n == last) return {true, p + l - 1};
  if (n < first) return {false, p};
  if (n > last) return {false, p + l};
  int lo = p, hi = p + l - 1;  // numbers at lo < n < numbers at hi
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    const int nm = term_number(mid);
    if (nm == n) return {true, mid};
    if (nm < n)
      lo = mid;
    else
      hi = mid;
  }
  return {false, hi};
}

}  // namespace

void dapek(int a, const DaExp& j, double& c) {
  const Desc d = desc(a);
  if (d.len == 0) {
    c = 0.0;
    return;
  }
  if (d.nvar == 0) {
    const int jj = j(1);
    if (jj < 1 || jj > d.len) {
      io::lwrite(6, "ERROR IN DAPEK, INDEX OUTSIDE RANGE, JJ(1) = ", jj);
      dadeb(31, "ERR DAPEK ", 1);
    }
    c = da.pool(d.start + jj - 1);
    return;
  }
  if (dai.nomax == 1) {
    c = da.pool(d.start + dense_slot(j, d.len));
    return;
  }
  if (!exponents_ok(j)) disaster("DISASTER IN DAPEK, INA= ", "ERR DAPEK ", a, j);
  int c1, c2;
  dadcd(j, c1, c2);
  const Found f = find_term(d.start, d.len, mono(c1, c2));
  c = f.hit ? da.pool(f.at) : 0.0;
}

void dapok(int a, const DaExp& j, double c) {
  const Desc d = desc(a);
  // A dense vector (no variables, or a first-order package) is written by position.
  if (d.nvar == 0) {
    const int jj = j(1);
    if (jj < 1 || jj > d.len) {
      io::lwrite(6, "ERROR IN DAPOK, INDEX OUTSIDE RANGE, JJ(1) = ", jj);
      dadeb(31, "ERR DAPOK ", 1);
    }
    da.pool(d.start + jj - 1) = c;
    return;
  }
  if (dai.nomax == 1) {
    da.pool(d.start + dense_slot(j, d.len)) = c;
    return;
  }
  if (!exponents_ok(j)) disaster("DISASTER IN DAPOK, INA= ", "ERR DAPOK ", a, j);
  int c1, c2;
  dadcd(j, c1, c2);
  const Found f = find_term(d.start, d.len, mono(c1, c2));
  const int end = d.start + d.len;
  if (f.hit) {
    da.pool(f.at) = c;
    if (std::abs(c) < da.eps) {
      for (int i = f.at; i < end - 1; ++i) {
        da.pool(i) = da.pool(i + 1);
        dai.term_code1(i) = dai.term_code1(i + 1);
        dai.term_code2(i) = dai.term_code2(i + 1);
        term_number(i) = term_number(i + 1);
      }
      dai.idall(a) = d.len - 1;
    }
    return;
  }
  if (std::abs(c) < da.eps) return;
  if (d.len + 1 > d.cap) {
    io::lwrite(6, "ERROR IN DAPOK ");
    dadeb(31, "ERR DAPOK ", 1);
  }
  for (int i = end; i > f.at; --i) {
    da.pool(i) = da.pool(i - 1);
    dai.term_code1(i) = dai.term_code1(i - 1);
    dai.term_code2(i) = dai.term_code2(i - 1);
    term_number(i) = term_number(i - 1);
  }
  da.pool(f.at) = c;
  dai.term_code1(f.at) = c1;
  dai.term_code2(f.at) = c2;
  term_number(f.at) = mono(c1, c2);
  dai.idall(a) = d.len + 1;
}

void daclr(int a) {
  const Desc d = desc(a);
  for (int n = 0; n < d.cap; ++n) da.pool(d.start + n) = 0.0;
}

void dacop(int a, int b) {
  const Desc A = desc(a);
  // Stored terms never exceed the package order: at that truncation every term is kept.
  if (dai.nomax == 1 || A.nvar == 0 || dai.nocut >= dai.nomax) {
    put_terms(b, da.pool.data() + A.start - 1, dai.term_code1.data() + A.start - 1,
              dai.term_code2.data() + A.start - 1, term_number.data() + A.start - 1, A.len);
    return;
  }
  copy_terms(
      a, b, [](double c) { return c; }, "ERROR IN DACOP", "ERR DACOP ");
}

double dare(int a) {
  const Desc d = desc(a);
  if (dai.nomax == 1) return da.pool(d.start);
  if (d.len > 0 && dai.term_code1(d.start) == 0 && dai.term_code2(d.start) == 0) return da.pool(d.start);
  return 0.0;
}

void dapri6(int a, double& r, int p, int v) {
  r = 0.0;
  if (!valid(a)) {
    io::lwrite(6, "ERROR IN DAPRI6, INA = ", a);
    stop_direct();
  }
  const Desc d = desc(a);
  if (v < 4 || v > 6 || v > dai.nvmax) return;
  if (dai.nomax == 1) {
    if (p == 1) r = da.pool(d.start);
    if (p == 2) r = da.pool(d.start + v);
    return;
  }
  DaExp j;
  for (int k = 0; k <= d.order; ++k) {
    for (int i = d.start; i < d.start + d.len; ++i) {
      if (term_order(i) != k) continue;
      dancd(dai.term_code1(i), dai.term_code2(i), j);
      bool lower_zero = true;
      for (int m = 1; m < v; ++m) lower_zero = lower_zero && j(m) == 0;
      if (lower_zero && j(v) == p - 1) {
        r = da.pool(i);
        return;
      }
    }
  }
}

void darea6(int a, const double* c, int v) {
  if (!valid(a)) {
    io::lwrite(6, "ERROR IN DAREA6, INA = ", a);
    stop_direct();
  }
  const Desc d = desc(a);
  if (v < 1 || v > d.nvar) {
    // Outside the contract: the series cannot be stored, the vector is left as it is.
    io::lwrite(6, "WARNING IN DAREA6, FILE ", "CONTAINS MORE VARIABLES THAN VECTOR");
    return;
  }
  if (dai.nomax == 1) {
    da.pool(d.start) = c[0];
    da.pool(d.start + v) = c[1];
    return;
  }
  // x_v^k: the one digit k of variable v in its half-code. Its monomial number rises with k, so
  // the terms are written in their stored order, those below the tolerance dropped.
  const bool first_half = v <= split();
  const int step = base_power(first_half ? v - 1 : v - split() - 1);
  const double eps = da.eps;
  int l = 0;
  for (int k = 0; k <= d.order; ++k) {
    if (!(std::abs(c[k]) >= eps)) continue;
    if (l >= d.cap) {
      io::lwrite(6, "ERROR IN DAPAC ");
      dadeb(31, "ERR DAPAC ", 1);
    }
    const int c1 = first_half ? k * step : 0, c2 = first_half ? 0 : k * step;
    da.pool(d.start + l) = c[k];
    dai.term_code1(d.start + l) = c1;
    dai.term_code2(d.start + l) = c2;
    term_number(d.start + l) = mono(c1, c2);
    ++l;
  }
  dai.idall(a) = l;
}

}  // namespace zk

// Arithmetic of truncated power series: linear combinations (a merge of two sorted term lists),
// products and squares (accumulated into the dense work area by adding monomial codes), and the
// operations with a constant. Every result is truncated at the truncation order in force.
#include <cmath>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

namespace {

int min3(int a, int b, int c) {
  return a < b ? (a < c ? a : c) : (b < c ? b : c);
}

// Terms written by a merge: coefficients, half-codes and monomial numbers from slot 0, room for
// cap of them.
struct TermsOut {
  double* c;
  std::int32_t* c1;
  std::int32_t* c2;
  std::int32_t* num;
  int cap;
};

// x a + y b as a merge of the two sorted term lists into out; returns the number of terms.
// Coefficients below the tolerance and terms above the truncation order are dropped.
int merge_terms(const Desc& A, double x, const Desc& B, double y, TermsOut out) {
  const double eps = da.eps;
  const int nocut = dai.nocut;
  const bool cut = nocut < dai.nomax;  // stored terms never exceed the package order
  const double* pa = da.pool.data() + A.start - 1;
  const double* pb = da.pool.data() + B.start - 1;
  const std::int32_t* a1 = dai.term_code1.data() + A.start - 1;
  const std::int32_t* a2 = dai.term_code2.data() + A.start - 1;
  const std::int32_t* b1 = dai.term_code1.data() + B.start - 1;
  const std::int32_t* b2 = dai.term_code2.data() + B.start - 1;
  const std::int32_t* an = term_number.data() + A.start - 1;
  const std::int32_t* bn = term_number.data() + B.start - 1;
  const std::int32_t* ieo = dai.ieo.data();  // ieo[n - 1] is the order of monomial n
  int l = 0;
  auto put = [&](double v, int c1, int c2, int n) {
    if (std::abs(v) < eps || (cut && ieo[n - 1] > nocut)) return;
    if (l >= out.cap) {
      io::lwrite(6, "ERROR IN DALIN, RESULT HAS TOO MANY TERMS ");
      dadeb(31, "ERR DALIN ", 1);
    }
    out.c[l] = v;
    out.c1[l] = c1;
    out.c2[l] = c2;
    out.num[l] = n;
    ++l;
  };
  int ia = 0, ib = 0;
  const int ea = A.len, eb = B.len;
  while (ia < ea && ib < eb) {
    const int na = an[ia], nb = bn[ib];
    if (na == nb) {
      put(y * pb[ib] + x * pa[ia], a1[ia], a2[ia], na);
      ++ia;
      ++ib;
    } else if (na < nb) {
      put(x * pa[ia], a1[ia], a2[ia], na);
      ++ia;
    } else {
      put(y * pb[ib], b1[ib], b2[ib], nb);
      ++ib;
    }
  }
  for (; ia < ea; ++ia) put(x * pa[ia], a1[ia], a2[ia], an[ia]);
  for (; ib < eb; ++ib) put(y * pb[ib], b1[ib], b2[ib], bn[ib]);
  return l;
}

// c := x a + y b for distinct handles (any handles at the first order).
void dalint(int a, double x, int b, double y, int c) {
  const Desc A = desc(a);
  const Desc B = desc(b);
  const Desc C = desc(c);
  if (dai.nomax == 1) {
    const int m = min3(A.nvar, B.nvar, C.nvar);
    for (int i = 0; i <= m; ++i) da.pool(C.start + i) = y * da.pool(B.start + i) + x * da.pool(A.start + i);
    for (int i = m + 1; i <= C.nvar; ++i) da.pool(C.start + i) = 0.0;
    return;
  }
  dai.idall(c) =
      merge_terms(A, x, B, y,
                  TermsOut{da.pool.data() + C.start - 1, dai.term_code1.data() + C.start - 1,
                           dai.term_code2.data() + C.start - 1, term_number.data() + C.start - 1, C.cap});
}

// c := x a + y b where c is a or b: the merge goes to the accumulator's term area (room for every
// monomial, as a temporary vector has) and is copied into c as dacop copies.
void dalint_aliased(int a, double x, int b, double y, int c) {
  const Desc A = desc(a);
  const Desc B = desc(b);
  const int n = merge_terms(A, x, B, y,
                            TermsOut{acc.merge_c.data(), acc.merge_c1.data(), acc.merge_c2.data(),
                                     acc.merge_n.data(), dai.mono_count});
  put_terms(c, acc.merge_c.data(), acc.merge_c1.data(), acc.merge_c2.data(), acc.merge_n.data(), n);
}

// Sorts the terms of v by order into the per-order work vectors (handles 2 + k).
void group_by_order(const Desc& V) {
  int count[da_lno + 1];
  int start[da_lno + 1];
  for (int k = 0; k <= dai.nomax; ++k) {
    count[k] = 0;
    start[k] = dai.vec_start(2 + k);
  }
  double* pool = da.pool.data();  // pool[i - 1] is pool index i
  std::int32_t* c1 = dai.term_code1.data();
  std::int32_t* c2 = dai.term_code2.data();
  std::int32_t* num = term_number.data();
  const std::int32_t* ieo = dai.ieo.data();
  for (int i = V.start - 1; i < V.start - 1 + V.len; ++i) {
    const int o = ieo[num[i] - 1];
    const int at = start[o] - 1 + count[o]++;
    pool[at] = pool[i];
    c1[at] = c1[i];
    c2[at] = c2[i];
    num[at] = num[i];
  }
  for (int k = 0; k <= dai.nomax; ++k) dai.idall(2 + k) = count[k];
}

// c := a b, c possibly a or b (both are read whole first). Each coefficient of c is summed over the terms of
// a in their stored order (one term of b at most pairs with a term of a into a given monomial), so either way
// of visiting the pairs gives the same bits. Dense factors walk the pair table against b laid out by monomial
// number; sparse ones pair the stored terms directly.
void damult(int a, int b, int c) {
  const Desc A = desc(a);
  const Desc B = desc(b);
  const Desc C = desc(c);
  if (dai.nomax == 1) {
    const int m = min3(A.nvar, B.nvar, C.nvar);
    const double a0 = da.pool(A.start), b0 = da.pool(B.start);
    da.pool(C.start) = a0 * b0;
    for (int i = 1; i <= m; ++i) da.pool(C.start + i) = b0 * da.pool(A.start + i) + a0 * da.pool(B.start + i);
    for (int i = m + 1; i <= C.nvar; ++i) da.pool(C.start + i) = 0.0;
    return;
  }
  const int m = dai.nocut < C.order ? dai.nocut : C.order;
  const std::int32_t* ia1 = dai.ia1.data();
  const std::int32_t* ia2 = dai.ia2.data();
  const std::int32_t* ieo = dai.ieo.data();  // ieo[n - 1] is the order of monomial n
  const double* ca = &da.pool(A.start);
  const std::int32_t* p1 = &dai.term_code1(A.start);
  const std::int32_t* p2 = &dai.term_code2(A.start);
  const std::int32_t* pn = &term_number(A.start);
  const double* cb = &da.pool(B.start);
  const std::int32_t* q1 = &dai.term_code1(B.start);
  const std::int32_t* q2 = &dai.term_code2(B.start);
  const std::int32_t* qn = &term_number(B.start);
  if (int(acc.number_b.size()) < B.len) {
    acc.number_b.resize(B.len);
    acc.order_b.resize(B.len);
  }
  std::int32_t* nb = acc.number_b.data();  // monomial numbers (from 0) and orders of b's terms
  std::int32_t* ob = acc.order_b.data();
  bool b_orders = false;
  // The pairs of one term of a with the stored terms of b.
  auto stored_pairs = [&](int i, int oa) {
    if (!b_orders) {
      for (int k = 0; k < B.len; ++k) ob[k] = ieo[qn[k] - 1];
      b_orders = true;
    }
    const std::int32_t* __restrict s1 = ia1 + p1[i];  // numbering tables shifted by a's codes
    const std::int32_t* __restrict s2 = ia2 + p2[i];
    const int room = m - oa;
    for (int k = 0; k < B.len; ++k)
      if (ob[k] <= room) acc.add(s1[q1[k]] + s2[q2[k]], ca[i] * cb[k]);
  };
  // Pairing the stored terms costs |a| |b|; the pair table about |a| times the mean pairs of a
  // monomial, plus laying b out and packing every monomial.
  if (long(A.len) * B.len <= long(A.len) * pairs.mean + dai.mono_count) {
    for (int i = 0; i < A.len; ++i) {
      const int oa = ieo[pn[i] - 1];
      if (oa <= m) stored_pairs(i, oa);
    }
    pack_touched(c);
    return;
  }
  // b by monomial number; a monomial b lacks contributes an exact zero, which changes no sum. A
  // term of a that is not finite would turn those zeros into NaN: it pairs the stored terms.
  // Terms are stored by rising monomial number, so a series holding every monomial is its own
  // dense lay-out, term k being monomial k + 1.
  const int nn = dai.mono_count;
  const bool b_full = B.len == nn;
  double* __restrict bd = acc.factor.data();
  if (b_full)
    bd = const_cast<double*>(cb);
  else
    for (int k = 0; k < B.len; ++k) {
      nb[k] = qn[k] - 1;
      bd[nb[k]] = cb[k];
    }
  double* __restrict w = acc.c.data();  // w[n - 1] is monomial n
  const std::int32_t* __restrict factor = pairs.factor.data();
  const std::int32_t* __restrict product = pairs.product.data();
  const std::int32_t* __restrict firsts = pairs.firsts.data();
  const std::int32_t* __restrict ends = pairs.cut_ends.data() + std::size_t(m) * nn;  // empty above m
  const bool a_full = A.len == nn;
  bool a_finite = a_full;
  for (int i = 0; a_finite && i < nn; ++i) a_finite = std::isfinite(ca[i]);
  if (a_finite) {
    // Every monomial of a, all finite: each coefficient of c is summed in a register over its
    // pairs by rising monomial of a, the order in which the walk below adds them up.
    const std::int32_t* __restrict gather_first = pairs.gather_first.data();
    const std::uint16_t* __restrict gather_a = pairs.gather_a.data();
    const std::uint16_t* __restrict gather_b = pairs.gather_b.data();
    for (int k = 0; k < nn; ++k) {
      if (ieo[k] > m) continue;
      double sum = 0.0;
      for (int p = gather_first[k]; p < gather_first[k + 1]; ++p) sum += ca[gather_a[p]] * bd[gather_b[p]];
      w[k] = sum;
    }
  } else {
    for (int i = 0; i < A.len; ++i) {
      const int na = pn[i] - 1;
      const double x = ca[i];
      if (!std::isfinite(x)) {
        if (ieo[na] <= m) stored_pairs(i, ieo[na]);
        continue;
      }
      const int to = ends[na];
      for (int p = firsts[na]; p < to; ++p) w[product[p]] += x * bd[factor[p]];
    }
  }
  if (!b_full)
    for (int k = 0; k < B.len; ++k) bd[nb[k]] = 0.0;
  // A factor holding every monomial, times a series with a constant, touches every monomial.
  pack_all(c, a_full || b_full);
}

// c := a^2.
void dasqrt(int a, int c) {
  const Desc A = desc(a);
  const Desc C = desc(c);
  if (A.nvar == 0 && C.nvar == 0) {
    if (A.len > C.cap) {
      io::lwrite(6, "ERROR IN DASQR ");
      dadeb(31, "ERR DASQR ", 1);
    }
    for (int i = 0; i < A.len; ++i) {
      const double v = da.pool(A.start + i);
      da.pool(C.start + i) = v * v;
    }
    dai.idall(c) = A.len;
    return;
  }
  if (dai.nomax == 1) {
    const int m = A.nvar < C.nvar ? A.nvar : C.nvar;
    const double a0 = da.pool(A.start);
    da.pool(C.start) = a0 * a0;
    for (int i = 1; i <= m; ++i) da.pool(C.start + i) = 2.0 * a0 * da.pool(A.start + i);
    for (int i = m + 1; i <= C.nvar; ++i) da.pool(C.start + i) = 0.0;
    return;
  }
  group_by_order(A);
  clear_work();
  const int m = dai.nocut < C.order ? dai.nocut : C.order;
  double* w = work();
  const std::int32_t* ia1 = dai.ia1.data();
  const std::int32_t* ia2 = dai.ia2.data();
  for (int oa = 0; oa <= m / 2; ++oa) {
    const int ha = 2 + oa;
    const int pa = dai.vec_start(ha);
    for (int jj = pa; jj < pa + dai.idall(ha); ++jj) {
      const double cj = da.pool(jj);
      const int p1 = dai.term_code1(jj), p2 = dai.term_code2(jj);
      w[ia1[2 * p1] + ia2[2 * p2] - 1] += cj * cj;
      const double c2 = 2.0 * cj;
      const std::int32_t* s1 = ia1 + p1;
      const std::int32_t* s2 = ia2 + p2;
      for (int ob = oa; ob <= m - oa; ++ob) {
        const int hb = 2 + ob;
        const int qb = dai.vec_start(hb);
        const int from = ob == oa ? jj + 1 : qb;
        for (int k = from; k < qb + dai.idall(hb); ++k)
          w[s1[dai.term_code1(k)] + s2[dai.term_code2(k)] - 1] += c2 * da.pool(k);
      }
    }
  }
  dapac(c);
}

// c := k a (the products are not tested against the tolerance).
void dacmut(int a, double k, int c) {
  const Desc A = desc(a);
  const Desc C = desc(c);
  if (dai.nomax == 1) {
    const int m = A.nvar < C.nvar ? A.nvar : C.nvar;
    for (int i = 0; i <= m; ++i) da.pool(C.start + i) = k * da.pool(A.start + i);
    for (int i = m + 1; i <= C.nvar; ++i) da.pool(C.start + i) = 0.0;
    return;
  }
  if (std::abs(k) < da.eps) {
    dai.idall(c) = 0;
    return;
  }
  int l = 0;
  for (int i = A.start; i < A.start + A.len; ++i) {
    if (term_order(i) > dai.nocut) continue;
    if (l >= C.cap) {
      io::lwrite(6, "ERROR IN DACMU ");
      dadeb(31, "ERR DACMU ", 1);
    }
    da.pool(C.start + l) = k * da.pool(i);
    dai.term_code1(C.start + l) = dai.term_code1(i);
    dai.term_code2(C.start + l) = dai.term_code2(i);
    term_number(C.start + l) = term_number(i);
    ++l;
  }
  dai.idall(c) = l;
}

}  // namespace

// At the first order each coefficient is formed from the same position of the inputs, so the
// result may be an input; above it the merge could overrun terms not read yet.
void dalin(int a, double x, int b, double y, int c) {
  if ((c != a && c != b) || dai.nomax == 1)
    dalint(a, x, b, y, c);
  else
    dalint_aliased(a, x, b, y, c);
}

// dalin takes care of a result that aliases an input itself.
void daadd(int a, int b, int c) {
  dalin(a, 1.0, b, 1.0, c);
}

void dasub(int a, int b, int c) {
  dalin(a, 1.0, b, -1.0, c);
}

void dacma(int a, int b, double y, int c) {
  const Desc C = desc(c);
  if (C.cap >= dai.mono_count) {  // room for any result: no copy through a temporary
    dalin(a, 1.0, b, y, c);
    return;
  }
  std::int32_t t = 0;
  daall(&t, 1, "$$DACMA $$", C.order, C.nvar);
  dalin(a, 1.0, b, y, t);
  dacop(t, c);
  dadal(&t, 1);
}

// The product reads both factors whole before it writes its result (at the first order each
// position after the constants it reads), so a result that is a factor needs no temporary.
void damul(int a, int b, int c) {
  damult(a, b, c);
}

// The square sorts its factor into the per-order work vectors (at the first order it reads each
// position before it writes it) before it writes its result.
void dasqr(int a, int c) {
  dasqrt(a, c);
}

// Each term is scaled into a slot at or before its own, so the result may be the factor.
void dacmu(int a, double k, int c) {
  dacmut(a, k, c);
}

void damulin(int a, int b, double x, int c, int d, double y, int e) {
  const Desc E = desc(e);
  std::int32_t t = 0;
  daall(&t, 1, "$$DAJUNK$$", E.order, E.nvar);
  damul(a, b, t);
  damul(c, d, e);
  dalin(t, x, e, y, e);
  dadal(&t, 1);
}

void dadiv(int a, int b, int c) {
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, "$$DADIV $$", C.order, C.nvar);
  dafun("INV ", b, t);
  damul(a, t, c);
  dadal(&t, 1);
}

namespace {

// c := a + k (or a - k), the constant read and rewritten in place.
void add_constant(int a, double k, int c, bool subtract) {
  auto shifted = [&](double c0) { return subtract ? c0 - k : c0 + k; };
  dacop(a, c);
  if (dai.nomax == 1) {
    const Desc C = desc(c);
    da.pool(C.start) = shifted(da.pool(C.start));
    return;
  }
  DaExp j;
  j.fill(0);
  double c0;
  dapek(c, j, c0);
  dapok(c, j, shifted(c0));
}

}  // namespace

void dacad(int a, double k, int c) {
  add_constant(a, k, c, false);
}

void dacsu(int a, double k, int c) {
  add_constant(a, k, c, true);
}

void dasuc(int a, double k, int c) {
  dacsu(a, k, c);
  dacmu(c, -1.0, c);
}

void dacdi(int a, double k, int c) {
  if (k == 0.0) {
    io::lwrite(6, "ERROR IN DACDI, CKON IS ZERO");
    dadeb(31, "ERR DACDI ", 1);
  }
  dacmu(a, 1.0 / k, c);
}

void dadic(int a, double k, int c) {
  if (std::abs(k) < da.eps) {
    dacon(c, 0.0);
    return;
  }
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, "$$DADIC $$", C.order, C.nvar);
  if (k == 0.0) {
    io::lwrite(6, "ERROR IN DACDI and DADIC, CKON IS ZERO");
    dadeb(31, "ERR DACDI ", 1);
  }
  dacdi(a, k, t);
  dafun("INV ", t, c);
  dadal(&t, 1);
}

}  // namespace zk

// Helpers shared by the library's own files: descriptor lookup with the handle check, monomial
// numbers from half-codes, and the direct stop of messages that end without a tag line.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/io.h"
#include "tpsa/blocks.h"
#include "tpsa/tpsa.h"

namespace zk::da_detail {

// Exit status of every fatal stop of the library.
inline constexpr int fatal_status = 1;

// Ends the run without a tag line (the stops of damch, dacex, the ASIN order limit, ...).
[[noreturn]] void stop_direct();

// Descriptors of a vector.
struct Desc {
  int order;
  int nvar;
  int start;  // pool index of the first slot
  int cap;
  int len;
};

// True when h names an allocated vector.
inline bool valid(int h) {
  return h >= 1 && h <= fordes.nda && alloc.in_use(h) != 0;
}

// The stop of a handle that is not allocated ("ERROR IN DAINF").
[[noreturn]] void bad_handle(int h);

// Descriptors of handle h; a handle that is not allocated is fatal.
inline Desc desc(int h) {
  if (!valid(h)) bad_handle(h);
  return Desc{dai.vec_order(h), dai.vec_nvar(h), dai.vec_start(h), dai.vec_capacity(h), dai.idall(h)};
}

// Highest pool index whose monomial codes may have been written since daini cleared them.
inline int codes_written = 0;

// Lowest handle that may be free: every handle below it is allocated, so a new vector is
// looked for from here instead of from handle 1.
inline int lowest_free = 1;

// Monomial number of a pair of half-codes.
inline int mono(int c1, int c2) {
  return dai.ia1(c1) + dai.ia2(c2);
}

// The monomial number of each stored term beside its half-codes (pool index i): every writer of
// codes writes it, so that merges, products and truncations need no look-up of the codes.
inline Vec<std::int32_t, da_lst> term_number{};

// Total order of the stored term at pool index i.
inline int term_order(int i) {
  return dai.ieo(term_number(i));
}

// Base B^k of the half-codes.
inline int base_power(int k) {
  int w = 1;
  for (int i = 0; i < k; ++i) w *= dai.nomax + 1;
  return w;
}

// Number of variables in the first half-code.
inline int split() {
  return (dai.nvmax + 1) / 2;
}

// Half-codes of an exponent vector in a package of order no in nv variables: the exponents are
// digits of base no + 1, the first (nv + 1) / 2 variables in code1, the rest in code2, the lower
// variable the less significant digit.
inline void encode(int no, int nv, const DaExp& j, int& code1, int& code2) {
  const int b = no + 1;
  const int s = (nv + 1) / 2;
  code1 = 0;
  code2 = 0;
  for (int i = s; i >= 1; --i) code1 = code1 * b + j(i);
  for (int i = nv; i >= s + 1; --i) code2 = code2 * b + j(i);
}

// The exponent vector of a pair of half-codes, zero beyond variable nv. Digit extraction by
// integer division: equal to the guarded floating split for every code the tables hold.
inline void decode(int no, int nv, int code1, int code2, DaExp& j) {
  const int b = no + 1;
  const int s = (nv + 1) / 2;
  for (int i = 1; i <= s; ++i) {
    j(i) = code1 % b;
    code1 /= b;
  }
  for (int i = s + 1; i <= nv; ++i) {
    j(i) = code2 % b;
    code2 /= b;
  }
  for (int i = nv + 1; i <= da_lnv; ++i) j(i) = 0;
}

// The work area (handle 1): pool entries 1..mono_count, indexed by monomial number.
inline double* work() {
  return da.pool.data();
}  // work()[n - 1] is monomial n
inline void clear_work() {
  double* w = work();
  for (int n = 0; n < dai.mono_count; ++n) w[n] = 0.0;
}

// Products by monomial number, built once per package (order, variables) at daini. For each
// monomial i (from 0), pairs [first(i), end(i, o)) hold the monomials j of order up to o with
// i j within the package, by rising order of j: factor(p) is j and product(p) is i j (both from
// 0).
struct PairTable {
  int order = -1, nvar = -1;
  std::vector<std::int32_t> factor, product;
  std::vector<std::int32_t> ends;  // ends[i * (order + 1) + o]
  std::vector<std::int32_t> firsts;
  // cut_ends[m * n + i]: the end of i's pairs within the truncation order m, first(i) where i
  // itself lies above m (n monomials).
  std::vector<std::int32_t> cut_ends;
  double mean = 0.0;  // pairs per monomial
  // The same pairs gathered by product: those of monomial k (from 0) are [gather_first[k],
  // gather_first[k + 1]), each (gather_a, gather_b) = (i, j) with i j = k, by rising i.
  std::vector<std::int32_t> gather_first;
  std::vector<std::uint16_t> gather_a, gather_b;
  int first(int i) const { return firsts[i]; }
  int end(int i, int o) const { return ends[i * (order + 1) + o]; }
};
inline PairTable pairs;

// A result built by monomial number outside the work area: the coefficients, zero outside the
// building of a result, and a bit per monomial touched, so that packing visits only those.
struct Accumulator {
  std::vector<double> c;  // c[n - 1] is monomial n
  std::vector<std::uint64_t> touched;
  std::vector<double> factor;                   // a factor by monomial number, zero outside a product
  std::vector<std::int32_t> number_b, order_b;  // monomial numbers and orders of b's terms
  std::vector<double> merge_c;                  // a merged series whose result aliases a factor
  std::vector<std::int32_t> merge_c1, merge_c2, merge_n;
  std::vector<double> tree;  // the source components of an evaluation tree by monomial number
  void add(int n, double x) {
    c[n - 1] += x;
    touched[(n - 1) >> 6] |= std::uint64_t(1) << ((n - 1) & 63);
  }
};
inline Accumulator acc;

// Builds the pair table and sizes the accumulator for the package in force.
void product_tables();
// Packs the touched monomials of the accumulator into h as dapac packs the work area (rising
// monomial number, coefficients below the tolerance dropped) and clears them.
void pack_touched(int h);
// The same after a result that may have written any monomial: every one is visited. dense says
// that most of them are expected non-zero.
void pack_all(int h, bool dense);

// Copies n terms (coefficients, half-codes and monomial numbers) into h as dacop copies, with
// its stop when h has no room.
void put_terms(int h, const double* c, const std::int32_t* c1, const std::int32_t* c2,
               const std::int32_t* num, int n);

// b := f(a) coefficient by coefficient, terms above the truncation order dropped (a dense vector
// keeps every position); msg and tag are the stop when b has no room.
template <class F>
void copy_terms(int a, int b, F&& f, const char* msg, const char* tag) {
  const Desc A = desc(a);
  const Desc B = desc(b);
  // Stored terms never exceed the package order: at that truncation every term is kept.
  const bool all = dai.nomax == 1 || A.nvar == 0 || dai.nocut >= dai.nomax;
  if (all) {  // every term: the room is known before the copy
    if (A.len > B.cap) {
      io::lwrite(6, msg);
      dadeb(31, tag, 1);
    }
    for (int i = 0; i < A.len; ++i) {
      da.pool(B.start + i) = f(da.pool(A.start + i));
      dai.term_code1(B.start + i) = dai.term_code1(A.start + i);
      dai.term_code2(B.start + i) = dai.term_code2(A.start + i);
      term_number(B.start + i) = term_number(A.start + i);
    }
    dai.idall(b) = A.len;
    return;
  }
  const int nocut = dai.nocut;
  // When every term fits there is no test per term; b may be a, each term lands at or before its
  // own slot.
  if (A.len <= B.cap) {
    const double* ac = da.pool.data() + A.start - 1;
    const std::int32_t* a1 = dai.term_code1.data() + A.start - 1;
    const std::int32_t* a2 = dai.term_code2.data() + A.start - 1;
    const std::int32_t* an = term_number.data() + A.start - 1;
    double* bc = da.pool.data() + B.start - 1;
    std::int32_t* b1 = dai.term_code1.data() + B.start - 1;
    std::int32_t* b2 = dai.term_code2.data() + B.start - 1;
    std::int32_t* bn = term_number.data() + B.start - 1;
    const std::int32_t* ieo = dai.ieo.data();  // ieo[n - 1] is the order of monomial n
    int l = 0;
    for (int i = 0; i < A.len; ++i) {
      const int n = an[i];
      if (ieo[n - 1] > nocut) continue;
      const double c = f(ac[i]);
      b1[l] = a1[i];
      b2[l] = a2[i];
      bn[l] = n;
      bc[l] = c;
      ++l;
    }
    dai.idall(b) = l;
    return;
  }
  int l = 0;
  for (int i = A.start; i < A.start + A.len; ++i) {
    if (term_order(i) > nocut) continue;
    if (l >= B.cap) {
      io::lwrite(6, msg);
      dadeb(31, tag, 1);
    }
    const int k = B.start + l;
    const double c = f(da.pool(i));
    dai.term_code1(k) = dai.term_code1(i);
    dai.term_code2(k) = dai.term_code2(i);
    term_number(k) = term_number(i);
    da.pool(k) = c;
    ++l;
  }
  dai.idall(b) = l;
}

// Runs kernel(r) with r = c, or, when the result aliases an input, with r a temporary "name" of
// c's order copied into c afterwards.
template <class K>
void through_temp(int c, bool alias, const char* name, K&& kernel) {
  if (!alias) {
    kernel(c);
    return;
  }
  const Desc C = desc(c);
  std::int32_t t = 0;
  daall(&t, 1, name, C.order, C.nvar);
  kernel(t);
  dacop(t, c);
  dadal(&t, 1);
}

// The same for a map of ic components: kernel(r) with r = mc, or a temporary map copied into mc.
template <class K>
void through_temp_map(const std::int32_t* mc, int ic, bool alias, K&& kernel) {
  if (!alias) {
    kernel(mc);
    return;
  }
  const Desc C = desc(mc[0]);
  std::int32_t t[da_lnv] = {};
  daall(t, ic, "$$DAJUNK$$", C.order, C.nvar);
  kernel(static_cast<const std::int32_t*>(t));
  for (int i = 0; i < ic; ++i) dacop(t[i], mc[i]);
  dadal(t, ic);
}

}  // namespace zk::da_detail

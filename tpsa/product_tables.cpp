// The pair table of the products and the accumulator they build their results in. The table
// lists, for every monomial, the monomials it may multiply without leaving the package, by
// rising order, with the monomial of the product: a product then visits only pairs within its
// truncation order and never looks up a code.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk::da_detail {

void product_tables() {
  const int no = dai.nomax, nn = dai.mono_count;
  acc.c.assign(nn, 0.0);
  acc.touched.assign((nn + 63) / 64, 0);
  acc.factor.assign(nn, 0.0);
  acc.merge_c.resize(nn);
  acc.merge_c1.resize(nn);
  acc.merge_c2.resize(nn);
  acc.merge_n.resize(nn);
  if (pairs.order == no && pairs.nvar == dai.nvmax && int(pairs.firsts.size()) == nn) return;
  pairs.order = no;
  pairs.nvar = dai.nvmax;
  pairs.factor.clear();
  pairs.product.clear();
  pairs.firsts.assign(nn, 0);
  pairs.ends.assign(std::size_t(nn) * (no + 1), 0);
  // Monomials by order, in rising number within an order.
  std::vector<std::vector<int>> by_order(no + 1);
  for (int n = 1; n <= nn; ++n) by_order[dai.ieo(n)].push_back(n);
  for (int i = 1; i <= nn; ++i) {
    const int oi = dai.ieo(i);
    pairs.firsts[i - 1] = int(pairs.factor.size());
    for (int o = 0; o <= no; ++o) {
      if (oi + o <= no) {
        for (const int j : by_order[o]) {
          pairs.factor.push_back(j - 1);
          pairs.product.push_back(mono(dai.ie1(i) + dai.ie1(j), dai.ie2(i) + dai.ie2(j)) - 1);
        }
      }
      pairs.ends[std::size_t(i - 1) * (no + 1) + o] = int(pairs.factor.size());
    }
  }
  pairs.cut_ends.assign(std::size_t(nn) * (no + 1), 0);
  for (int m = 0; m <= no; ++m)
    for (int i = 1; i <= nn; ++i) {
      const int oi = dai.ieo(i);
      pairs.cut_ends[std::size_t(m) * nn + i - 1] = oi <= m ? pairs.end(i - 1, m - oi) : pairs.first(i - 1);
    }
  pairs.mean = double(pairs.factor.size()) / nn;
  // Gathered by product: a counting sort of the pairs, which visits i by rising number.
  static_assert(da_lea <= 1 << 16, "a monomial number (from 0) fits in 16 bits");
  pairs.gather_first.assign(std::size_t(nn) + 1, 0);
  for (const std::int32_t k : pairs.product) ++pairs.gather_first[std::size_t(k) + 1];
  for (int k = 0; k < nn; ++k) pairs.gather_first[k + 1] += pairs.gather_first[k];
  pairs.gather_a.assign(pairs.product.size(), 0);
  pairs.gather_b.assign(pairs.product.size(), 0);
  std::vector<std::int32_t> at(pairs.gather_first.begin(), pairs.gather_first.end() - 1);
  for (int i = 0; i < nn; ++i)
    for (int p = pairs.first(i); p < pairs.end(i, no); ++p) {
      const std::size_t to = std::size_t(at[pairs.product[p]]++);
      pairs.gather_a[to] = std::uint16_t(i);
      pairs.gather_b[to] = std::uint16_t(pairs.factor[p]);
    }
}

namespace {

// Appends coefficient c of monomial n to h's terms at slot l, with the stop of a full vector.
// The accumulator is cleared before the stop, so that a caught stop leaves it usable.
inline void put_term(const Desc& d, int& l, int n, double c) {
  if (l >= d.cap) {
    std::fill(acc.c.begin(), acc.c.end(), 0.0);
    std::fill(acc.touched.begin(), acc.touched.end(), 0);
    io::lwrite(6, "ERROR IN DAPAC ");
    dadeb(31, "ERR DAPAC ", 1);
  }
  da.pool(d.start + l) = c;
  dai.term_code1(d.start + l) = dai.ie1(n);
  dai.term_code2(d.start + l) = dai.ie2(n);
  term_number(d.start + l) = n;
  ++l;
}

}  // namespace

// Term arrays of h from its first slot.
struct Slots {
  double* c;
  std::int32_t* c1;
  std::int32_t* c2;
  std::int32_t* num;
  // Coefficient v of monomial n (from 0) at slot l.
  void put(int l, int n, double v) const {
    c[l] = v;
    c1[l] = dai.ie1.data()[n];
    c2[l] = dai.ie2.data()[n];
    num[l] = n + 1;
  }
};
inline Slots slots(const Desc& d) {
  return Slots{da.pool.data() + d.start - 1, dai.term_code1.data() + d.start - 1,
               dai.term_code2.data() + d.start - 1, term_number.data() + d.start - 1};
}

void pack_touched(int h) {
  const Desc d = desc(h);
  const double eps = da.eps;
  double* c = acc.c.data();
  int l = 0;
  if (d.cap >= dai.mono_count) {  // room for every monomial: no test per term
    const Slots out = slots(d);
    for (std::size_t w = 0; w < acc.touched.size(); ++w) {
      for (std::uint64_t bits = acc.touched[w]; bits != 0; bits &= bits - 1) {
        const int n = int(w * 64) + std::countr_zero(bits);  // from 0
        const double v = c[n];
        c[n] = 0.0;
        if (std::abs(v) >= eps) out.put(l++, n, v);
      }
      acc.touched[w] = 0;
    }
    dai.idall(h) = l;
    return;
  }
  for (std::size_t w = 0; w < acc.touched.size(); ++w) {
    for (std::uint64_t bits = acc.touched[w]; bits != 0; bits &= bits - 1) {
      const int n = int(w * 64) + std::countr_zero(bits) + 1;
      const double v = c[n - 1];
      c[n - 1] = 0.0;
      if (std::abs(v) >= eps) put_term(d, l, n, v);
    }
    acc.touched[w] = 0;
  }
  dai.idall(h) = l;
}

void put_terms(int h, const double* c, const std::int32_t* c1, const std::int32_t* c2,
               const std::int32_t* num, int n) {
  const Desc d = desc(h);
  if (n > d.cap) {
    io::lwrite(6, "ERROR IN DACOP");
    dadeb(31, "ERR DACOP ", 1);
  }
  // memmove: a copy of a vector onto itself is the same slots.
  std::memmove(da.pool.data() + d.start - 1, c, sizeof(double) * n);
  std::memmove(dai.term_code1.data() + d.start - 1, c1, sizeof(std::int32_t) * n);
  std::memmove(dai.term_code2.data() + d.start - 1, c2, sizeof(std::int32_t) * n);
  std::memmove(term_number.data() + d.start - 1, num, sizeof(std::int32_t) * n);
  dai.idall(h) = n;
}

void pack_all(int h, bool dense) {
  const Desc d = desc(h);
  const double eps = da.eps;
  double* c = acc.c.data();
  const int nn = dai.mono_count;
  int l = 0;
  if (d.cap >= nn && dense) {  // room for every monomial: each one written, kept or not
    const Slots out = slots(d);
    auto write_every = [&](auto keep) {
      // When every monomial is kept the terms are the accumulator and the numbering tables
      // themselves, copied whole.
      bool all = true;
      for (int n = 0; n < nn; ++n) all &= keep(c[n]);
      if (all) {
        const std::int32_t* ie1 = dai.ie1.data();
        const std::int32_t* ie2 = dai.ie2.data();
        for (int n = 0; n < nn; ++n) {
          out.c[n] = c[n];
          c[n] = 0.0;
          out.c1[n] = ie1[n];
          out.c2[n] = ie2[n];
          out.num[n] = n + 1;
        }
        l = nn;
        return;
      }
      for (int n = 0; n < nn; ++n) {
        const double v = c[n];
        c[n] = 0.0;
        out.put(l, n, v);
        l += keep(v);
      }
    };
    // A tolerance of 0 keeps every non-zero coefficient, a positive one implies it.
    if (eps > 0.0)
      write_every([eps](double v) { return std::abs(v) >= eps; });
    else
      write_every([eps](double v) { return v != 0.0 && std::abs(v) >= eps; });
  } else if (d.cap >= nn) {  // no test per term, zeros skipped
    const Slots out = slots(d);
    for (int n = 0; n < nn; ++n) {
      const double v = c[n];
      if (v == 0.0) continue;
      c[n] = 0.0;
      if (std::abs(v) >= eps) out.put(l++, n, v);
    }
  } else {
    for (int n = 1; n <= nn; ++n) {
      const double v = c[n - 1];
      if (v == 0.0) continue;
      c[n - 1] = 0.0;
      if (std::abs(v) >= eps) put_term(d, l, n, v);
    }
  }
  std::fill(acc.touched.begin(), acc.touched.end(), 0);
  dai.idall(h) = l;
}

}  // namespace zk::da_detail

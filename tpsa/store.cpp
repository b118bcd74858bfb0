// The vector store: package start-up, monomial numbering, allocation as a stack, packing of the
// dense work area, and the library's fatal exit.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

namespace da_detail {

void stop_direct() {
  io::flush_all();
  stop(fatal_status);
}

void bad_handle(int h) {
  io::lwrite(6, "ERROR IN DAINF, DA VECTOR ", h, " NOT FOUND ");
  dadeb(31, "ERR DAINF ", 1);
}

}  // namespace da_detail

void dadeb(int /*unit*/, std::string_view tag, int /*flag*/) {
  std::string line = "  ";
  line += tag;
  io::write_line(6, line);
  io::flush_all();
  stop(fatal_status);
}

void danum(int order, int nv, int& count) {
  // C(order + nv, nv) as a product of exact integer quotients.
  const int lo = order < nv ? order : nv;
  const int hi = order < nv ? nv : order;
  long long n = 1;
  for (int i = 1; i <= lo; ++i) n = n * (hi + i) / i;
  count = static_cast<int>(n);
}

void dadcd(const DaExp& j, int& code1, int& code2) {
  encode(dai.nomax, dai.nvmax, j, code1, code2);
}

void dancd(int code1, int code2, DaExp& j) {
  decode(dai.nomax, dai.nvmax, code1, code2, j);
}

namespace {

// Calls f(exponents, code) for every tuple of total order k over g variables, ranked by the
// exponent of the last variable (smaller first), then the last but one, ...; the first variable
// takes the rest. Exponents are digits of base b, the first variable least significant.
template <class F>
void for_each_tuple(int g, int k, int b, F&& f) {
  int e[da_lnv + 1] = {};
  // Recursive descent from the last variable down.
  auto rec = [&](auto&& self, int var, int rest) -> void {
    if (var == 1) {
      e[1] = rest;
      int code = 0;
      for (int i = g; i >= 1; --i) code = code * b + e[i];
      f(code);
      return;
    }
    for (int x = 0; x <= rest; ++x) {
      e[var] = x;
      self(self, var - 1, rest - x);
    }
  };
  if (g == 0) {
    if (k == 0) f(0);
    return;
  }
  rec(rec, g, k);
}

}  // namespace

void daini(int order, int nv, int iunit) {
  if (da.eps <= 0.0) da.eps = 1.0e-38;
  da.round_guard = 1.0e-7;
  if (nv == 0) return;

  fordes.nda_high = 0;
  alloc.in_use.fill(0);
  lowest_free = 1;
  fordes.nda = 0;
  dai.nst = 0;
  dai.nomax = order;
  dai.nvmax = nv;
  dai.nocut = order;
  dai.ia1.fill(0);
  dai.ia2.fill(0);
  // Codes are written only inside the slots of vectors: above the highest pool fill they are
  // still zero.
  for (int i = 1; i <= codes_written; ++i) {
    dai.term_code1(i) = 0;
    dai.term_code2(i) = 0;
  }
  codes_written = 0;

  if (nv > da_lnv || order > da_lno || nv < 0 || order < 0) {
    io::lwrite(6, "ERROR IN SUBROUTINE DAINI, NO, NV = ", order, nv);
    dadeb(31, "ERR DAINI ", 1);
  }
  float lia = 1.0f;
  for (int i = 0; i < (nv + 1) / 2; ++i) lia *= static_cast<float>(order + 1);
  if (lia > 10000.0f) {
    io::lwrite(6, "ERROR, NO = ", order, ", NV = ", nv, " TOO LARGE FOR", " LIA = ", da_lia);
    dadeb(31, "ERR DAINI ", 1);
  }
  danum(order, nv, dai.mono_count);
  // The monomial count is checked before the tables are filled.
  if (dai.mono_count > da_lea) {
    io::lwrite(6, "ERROR IN DAINI, NN = ", dai.mono_count, " EXCEEDS LEA");
    dadeb(31, "ERR DAINI ", 1);
  }

  const int b = order + 1;
  const int s = (nv + 1) / 2;
  int n = 0;
  for (int kb = 0; kb <= order; ++kb) {
    for_each_tuple(nv - s, kb, b, [&](int code2) {
      dai.ia2(code2) = n;
      for (int ka = 0; ka <= order - kb; ++ka) {
        for_each_tuple(s, ka, b, [&](int code1) {
          ++n;
          dai.ie1(n) = code1;
          dai.ie2(n) = code2;
          dai.ieo(n) = ka + kb;
          dai.term_code1(n) = code1;
          dai.term_code2(n) = code2;
          term_number(n) = n;
          if (code2 == 0 && kb == 0) dai.ia1(code1) = n;
        });
      }
    });
  }

  std::int32_t h = 0;
  daall(&h, 1, "$$UNPACK$$", order, nv);
  for (int i = 0; i <= order; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "$$MUL%5d", i);
    h = 0;
    daall(&h, 1, name, order, nv);
  }
  dai.idall(1) = dai.mono_count;

  for (int m = 1; m <= dai.mono_count; ++m) {
    if (mono(dai.ie1(m), dai.ie2(m)) != m) {
      io::lwrite(6, "ERROR IN DAINI IN ARRAYS IE1,IE2,IA1,IA2 AT I = ", m);
      dadeb(31, "ERR DAINI ", 1);
    }
  }
  product_tables();

  if (iunit != 0) {
    // Table listing for inspection; the program itself always passes 0.
    io::lwrite(6, "ARRAY SETUP DONE, BEGIN PRINTING");
    const int u = 32;
    io::open(u, io::Form::formatted, "DAINI.DAT");
    io::write_line(u, "");
    io::write_line(u, " ARRAYS I1 THROUGH I20, IE1,IE2,IEO");
    io::write_line(u, " **********************************");
    int maxcode = 0;
    for (int m = 1; m <= dai.mono_count; ++m) {
      DaExp j;
      dancd(dai.ie1(m), dai.ie2(m), j);
      io::fwrite(u, "(1X,I5,2X,4(5I2,1X),3I6)", m, io::items(j.data(), 20), dai.ie1(m), dai.ie2(m),
                 dai.ieo(m));
      if (dai.ie1(m) > maxcode) maxcode = dai.ie1(m);
      if (dai.ie2(m) > maxcode) maxcode = dai.ie2(m);
    }
    io::write_line(u, "");
    io::write_line(u, " ARRAYS IA1,IA2");
    io::write_line(u, " **************");
    for (int c = 0; c <= maxcode; ++c) io::fwrite(u, "(3I10)", c, dai.ia1(c), dai.ia2(c));
    io::close(u);
  }
}

void daexter() {
  alloc.in_use.fill(0);
  lowest_free = 1;
}

namespace {

// The index i of a vector of an array into name characters 6-10: the first five characters of
// i right-justified in five.
void put_index(FixedText<10>& nm, int i) {
  char digits[12];
  int n = 0;
  for (int v = i; v > 0; v /= 10) digits[n++] = char('0' + v % 10);
  char num[16];
  int w = 0;
  for (int k = n; k < 5; ++k) num[w++] = ' ';
  while (n > 0) num[w++] = digits[--n];
  for (int k = 0; k < 5; ++k) nm[5 + k] = num[k];
}

void daall_impl(std::int32_t* h, int count, std::string_view name, int order, int nv, bool count_top) {
  int search = lowest_free;
  for (int i = 1; i <= count; ++i) {
    std::int32_t& hi = h[i - 1];
    if (hi >= 1 && hi <= fordes.nda) {
      // A handle naming a vector in use is left alone. One that names a free slot or a work
      // vector of the library is stale or foreign: sharing it would alias two vectors.
      if (alloc.in_use(hi) != 0 && hi > dai.nomax + 2) continue;
      io::lwrite(6, "ERROR IN DAALL, VECTOR ", name, " HAS A STALE HANDLE ", hi);
      dadeb(31, "ERR DAALL ", 1);
    }
    if (nv != 0 && (order > dai.nomax || nv > dai.nvmax)) {
      io::lwrite(6, "ERROR IN DAALL, VECTOR ", name, " HAS NO, NV = ", order, nv,
                 " NOMAX, NVMAX = ", dai.nomax, dai.nvmax);
      dadeb(31, "ERR DAALL ", 1);
    }
    while (search <= da_lda && alloc.in_use(search) != 0) ++search;
    const int j = search;
    const bool new_top = j > fordes.nda;
    if (new_top) {
      if (j > da_lda) {
        io::lwrite(6, "ERROR IN DAALL, MAX NUMBER OF DA VECTORS EXHAUSTED");
        dadeb(31, "ERR DAALL ", 1);
      }
      fordes.nda = j;
      if (count_top) alloctot.nda_copy = fordes.nda;
    }
    alloc.in_use(j) = 1;
    lowest_free = j + 1;
    hi = j;
    int n = order;
    if (nv != 0) danum(order, nv, n);
    FixedText<10> nm(name);
    if (count != 1) put_index(nm, i);
    daname.names(j) = nm;
    if (new_top) {
      if (j > dai.nomax + 2) {
        dai.vec_order(j) = dai.nomax;
        dai.vec_nvar(j) = dai.nvmax;
        dai.vec_capacity(j) = dai.mono_count;
      } else {
        dai.vec_order(j) = order;
        dai.vec_nvar(j) = nv;
        dai.vec_capacity(j) = n;
      }
      dai.vec_start(j) = dai.nst + 1;
      dai.idall(j) = 0;
      dai.nst += dai.vec_capacity(j);
      if (dai.nst > codes_written) codes_written = dai.nst < da_lst ? dai.nst : da_lst;
    }
    if (dai.nst > da_lst) {
      io::lwrite(6, "ERROR IN DAALL, STACK EXHAUSTED ");
      io::lwrite(6, " NST,LST ");
      io::lwrite(6, dai.nst, da_lst);
      io::lwrite(6, " NDA,NDANUM,NDA*NDANUM ");
      io::lwrite(6, fordes.nda, n, fordes.nda * n);
      dadeb(31, "ERR DAALL ", 1);
    }
    if (nv == 0 || dai.nomax == 1) {
      const int p = dai.vec_start(j);
      for (int k = 0; k < dai.vec_capacity(j); ++k) da.pool(p + k) = 0.0;
      // Above the first order these slots are terms: their numbers follow their codes.
      if (dai.nomax != 1)
        for (int k = 0; k < dai.vec_capacity(j); ++k)
          term_number(p + k) = mono(dai.term_code1(p + k), dai.term_code2(p + k));
      dai.idall(j) = dai.vec_capacity(j);
    }
  }
  if (fordes.nda > fordes.nda_high) fordes.nda_high = fordes.nda;
}

}  // namespace

void daall(std::int32_t* h, int count, std::string_view name, int order, int nv) {
  daall_impl(h, count, name, order, nv, true);
}

void daall(std::int32_t& h, std::string_view name, int order, int nv) {
  daall_impl(&h, 1, name, order, nv, true);
}

void daallno(std::int32_t* h, int count, std::string_view name) {
  daall_impl(h, count, name, dai.nomax, dai.nvmax, false);
}

void dadal(std::int32_t* h, int count) {
  for (int i = count; i >= 1; --i) {
    const int j = h[i - 1];
    // A handle freed twice (a hole below the top) is rejected like a foreign one.
    if (j <= dai.nomax + 2 || j > fordes.nda || alloc.in_use(j) == 0) {
      io::lwrite(6, "ERROR IN ROUTINE DADAL, IDAL(I),NDA = ", j, fordes.nda);
      dadeb(31, "ERR DADAL ", 1);
    }
    if (j == fordes.nda) {
      dai.nst = dai.vec_start(j) - 1;
      fordes.nda = j - 1;
    }
    alloc.in_use(j) = 0;
    if (j < lowest_free) lowest_free = j;
    h[i - 1] = 0;
    dai.idall(j) = 0;
  }
}

void dadal(std::int32_t& h) {
  dadal(&h, 1);
}

void dallsta(int& count) {
  count = 0;
  for (int i = 1; i <= fordes.nda; ++i)
    if (alloc.in_use(i) != 0) ++count;
  io::lwrite(6, " ALLOCATED ", count);
}

void dainf(int h, int& order, int& nvar, int& start, int& capacity, int& length) {
  const Desc d = desc(h);
  order = d.order;
  nvar = d.nvar;
  start = d.start;
  capacity = d.cap;
  length = d.len;
}

void dapac(int h) {
  const Desc d = desc(h);
  const double* w = work();
  double* pool = &da.pool(d.start);
  std::int32_t* c1 = &dai.term_code1(d.start);
  std::int32_t* c2 = &dai.term_code2(d.start);
  const double eps = da.eps;
  int l = 0;
  for (int n = 1; n <= dai.mono_count; ++n) {
    const double c = w[n - 1];
    if (std::abs(c) >= eps) {
      if (l >= d.cap) {
        io::lwrite(6, "ERROR IN DAPAC ");
        dadeb(31, "ERR DAPAC ", 1);
      }
      pool[l] = c;
      c1[l] = dai.ie1(n);
      c2[l] = dai.ie2(n);
      term_number(d.start + l) = n;
      ++l;
    }
  }
  dai.idall(h) = l;
}

void damch(const std::int32_t* h, int count) {
  const Desc d0 = desc(h[0]);
  for (int i = 2; i <= count; ++i) {
    const Desc di = desc(h[i - 1]);
    if (di.order != d0.order || di.nvar != d0.nvar) {
      io::lwrite(6, "ERROR IN DAMCH, VECTORS ", h[0], " AND ", h[i - 1], " ARE INCOMPATIBLE ");
      stop_direct();
    }
  }
}

}  // namespace zk

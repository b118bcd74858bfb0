// Composition of maps through an evaluation tree: every monomial of the source map is the
// product of an earlier monomial (its parent) and one variable, so each is formed with one
// truncated product and shared by all components.
#include <cmath>

#include "platform/io.h"
#include "tpsa/internal.h"
#include "tpsa/tpsa.h"

namespace zk {

using namespace da_detail;

namespace {

// Coefficient of the monomial with half-codes (c1, c2) in vector h (0 when absent).
double coefficient(int h, const DaExp& j) {
  double c;
  dapek(h, j, c);
  return c;
}

// Half-codes of one unit of each variable: an exponent vector's codes are the sums of its
// exponents times these, so a step of one exponent moves the codes by one unit.
struct Units {
  int w1[da_lnv + 1] = {}, w2[da_lnv + 1] = {};
  Units() {
    const int s = split();
    for (int i = 1; i <= dai.nvmax; ++i) {
      w1[i] = i <= s ? base_power(i - 1) : 0;
      w2[i] = i <= s ? 0 : base_power(i - s - 1);
    }
  }
};

}  // namespace

void mtree(const std::int32_t* mb, int ib, const std::int32_t* mc, int ic) {
  const Desc B = desc(mb[0]);
  const int inob = B.order;
  const int invb = B.nvar;
  damch(mb, ib);
  damch(mc, ic);
  if (ib != ic) {
    io::lwrite(6, "ERROR IN MTREE, IB .NE. IC");
    dadeb(31, "ERR MTREE1", 1);
  }
  std::int32_t ichk = 0;
  daall(&ichk, 1, "$$MTREE $$", dai.nomax, dai.nvmax);
  // The work area holds the marks by monomial number: 1 to be placed, -1 placed.
  double* mark = work();
  daclr(1);
  mark[0] = 1.0;

  // Mark every monomial that occurs in a component.
  if (dai.nomax == 1) {
    for (int n = 2; n <= dai.mono_count; ++n) mark[n - 1] = 1.0;
  } else {
    for (int i = 0; i < ib; ++i) {
      const Desc Bi = desc(mb[i]);
      for (int k = Bi.start; k < Bi.start + Bi.len; ++k) {
        const int n = term_number(k);
        if (dai.ieo(n) <= inob) mark[n - 1] = 1.0;
      }
    }
  }

  // Close the set under parents: a marked monomial without a marked parent gets the parent
  // obtained by lowering its highest-numbered variable.
  const Units u;
  for (int pass = 1; pass <= inob; ++pass) {
    for (int n = 2; n <= dai.mono_count; ++n) {
      if (mark[n - 1] < 0.5) continue;
      DaExp j;
      dancd(dai.ie1(n), dai.ie2(n), j);
      const int c1 = dai.ie1(n), c2 = dai.ie2(n);
      int last = 0;
      bool settled = false;
      for (int i = 1; i <= invb && !settled; ++i) {
        if (j(i) <= 0) continue;
        last = i;
        if (mark[mono(c1 - u.w1[i], c2 - u.w2[i]) - 1] >= 0.5) settled = true;
      }
      if (!settled && last > 0) mark[mono(c1 - u.w1[last], c2 - u.w2[last]) - 1] = 1.0;
    }
  }
  dapac(ichk);
  const int ntermf = dai.idall(ichk);

  // Term 1: the constant of each component.
  DaExp j;
  j.fill(0);
  for (int i = 0; i < ic; ++i) {
    const Desc Ci = desc(mc[i]);
    da.pool(Ci.start) = coefficient(mb[i], j);
    dai.term_code1(Ci.start) = 0;
    dai.term_code2(Ci.start) = 0;
    term_number(Ci.start) = mono(0, 0);
  }
  if (!(mark[0] > 0.5)) {
    io::lwrite(6, "ERROR IN MTREE, ZEROTH ORDER TERM OF ICHK IS ZERO");
    dadeb(31, "ERR MTREE2", 1);
  }
  mark[0] = -1.0;

  // The coefficients of the source components by monomial number, laid out once, unless a
  // source is also a result (then each is read as the traversal has left it) or the package is
  // of the first order.
  bool laid_out = dai.nomax != 1;
  for (int i = 0; i < ib && laid_out; ++i)
    for (int k = 0; k < ic; ++k) laid_out = laid_out && mb[i] != mc[k];
  const int nn = dai.mono_count;
  if (laid_out) {
    acc.tree.assign(std::size_t(ib) * nn, 0.0);
    for (int i = 0; i < ib; ++i) {
      const Desc Bi = desc(mb[i]);
      for (int k = Bi.start; k < Bi.start + Bi.len; ++k)
        acc.tree[std::size_t(i) * nn + term_number(k) - 1] = da.pool(k);
    }
  }

  // Depth-first traversal: descend from a monomial only when it has just been placed.
  const int cap = desc(mc[0]).cap;
  int nterm = 1;
  int jv[da_lno + 2] = {};
  int d = 0;
  bool placed = true;
  bool descend = true;
  int c1 = 0, c2 = 0;  // half-codes of j
  auto step = [&](int v, int by) {
    j(v) += by;
    c1 += by * u.w1[v];
    c2 += by * u.w2[v];
  };
  for (;;) {
    if (descend && d < inob && placed) {
      ++d;
      jv[d] = 1;
      step(1, 1);
    } else {
      // Sibling step, climbing while the last variable is exhausted.
      while (d > 0 && jv[d] == invb) {
        step(invb, -1);
        jv[d] = 0;
        --d;
      }
      if (d == 0) break;
      step(jv[d], -1);
      ++jv[d];
      step(jv[d], 1);
    }
    // Examine j.
    const int n = mono(c1, c2);
    placed = mark[n - 1] > 0.5;
    descend = placed;
    if (placed) {
      ++nterm;
      if (nterm > cap) {
        io::lwrite(6, "ERROR IN MTREE, NTERM TOO LARGE");
        dadeb(31, "ERR MTREE3", 1);
      }
      mark[n - 1] = -1.0;
      for (int i = 0; i < ic; ++i) {
        const int at = dai.vec_start(mc[i]) + nterm - 1;
        da.pool(at) = laid_out ? acc.tree[std::size_t(i) * nn + n - 1] : coefficient(mb[i], j);
        // Tree terms hold the depth and the variable, not a monomial.
        dai.term_code1(at) = d;
        dai.term_code2(at) = jv[d];
        term_number(at) = mono(d, jv[d]);
      }
    }
  }

  for (int i = 0; i < ic; ++i) dai.idall(mc[i]) = nterm;
  if (nterm != ntermf || nterm != dai.idall(ichk)) {
    io::lwrite(6, "ERROR IN MTREE, NTERM, NTERMF, IDALL(ICHK) =  ", nterm, ntermf, dai.idall(ichk));
    dadeb(31, "ERR MTREE4", 1);
  }
  for (int n = 1; n <= dai.mono_count; ++n) {
    if (mark[n - 1] != 0.0 && std::abs(mark[n - 1] + 1.0) > da.round_guard) {
      io::lwrite(6, "ERROR IN MTREE, NOT ALL TERMS IN ICHK ARE -1");
      dadeb(31, "ERR MTREE5", 1);
    }
  }
  dadal(&ichk, 1);
}

namespace {

// mc := ma o mb for mc distinct from ma and mb.
void dacctt(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* mc, int ic) {
  const Desc A = desc(ma[0]);
  const Desc B = desc(mb[0]);
  damch(mc, ic);
  damch(ma, ia);
  if (ia != ic) {
    io::lwrite(6, "ERROR IN DACCT, IA .NE. IB");
    dadeb(31, "ERR DACCT1", 1);
  }
  if (ib != A.nvar) {
    io::lwrite(6, "ERROR IN DACCT, IC.NE.INVB");
    dadeb(31, "ERR DACCT2", 1);
  }
  std::int32_t tree[da_lnv] = {};
  std::int32_t mon[da_lno + 1] = {};
  daall(tree, ia, "$$DACCT $$", dai.nomax, dai.nvmax);
  daall(mon, dai.nomax + 1, "$$DAMON $$", B.order, B.nvar);
  mtree(ma, ia, tree, ia);
  for (int i = 0; i < ic; ++i) dacon(mc[i], da.pool(dai.vec_start(tree[i])));
  dacon(mon[0], 1.0);
  const int nterm = dai.idall(tree[0]);
  for (int k = 2; k <= nterm; ++k) {
    const int at = dai.vec_start(tree[0]) + k - 1;
    const int d = dai.term_code1(at);
    const int v = dai.term_code2(at);
    damul(mon[d - 1], mb[v - 1], mon[d]);
    for (int i = 0; i < ic; ++i) {
      const double c = da.pool(dai.vec_start(tree[i]) + k - 1);
      if (std::abs(c) > da.eps) dacma(mc[i], mon[d], c, mc[i]);
    }
  }
  dadal(mon, dai.nomax + 1);
  dadal(tree, ia);
}

// Stops when a map has more components than the library's variable limit.
void check_count(int n, const char* tag) {
  if (n < 1 || n > da_lnv) {
    io::lwrite(6, "ERROR IN DACCT, MAP WITH ", n, " COMPONENTS");
    dadeb(31, tag, 1);
  }
}

}  // namespace

void dacct(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* mc, int ic) {
  check_count(ia, "ERR DACCT1");
  check_count(ib, "ERR DACCT2");
  check_count(ic, "ERR DACCT1");
  through_temp_map(mc, ic, mc[0] == ma[0] || mc[0] == mb[0],
                   [&](const std::int32_t* r) { dacctt(ma, ia, mb, ib, r, ic); });
}

void ppush(const std::int32_t* mc, int ic, const double* xi, double* xf) {
  double x[da_lnv] = {};
  for (int i = 0; i < ic && i < da_lnv; ++i) x[i] = xi[i];
  for (int i = 0; i < ic; ++i) xf[i] = da.pool(dai.vec_start(mc[i]));
  double monv[da_lno + 1];
  monv[0] = 1.0;
  const int nterm = dai.idall(mc[0]);
  for (int k = 2; k <= nterm; ++k) {
    const int at = dai.vec_start(mc[0]) + k - 1;
    const int d = dai.term_code1(at);
    const int v = dai.term_code2(at);
    monv[d] = monv[d - 1] * x[v - 1];
    for (int i = 0; i < ic; ++i) xf[i] = xf[i] + da.pool(dai.vec_start(mc[i]) + k - 1) * monv[d];
  }
}

void ppush1(int mc, const double* xi, double& xf) {
  const int p = dai.vec_start(mc);
  xf = da.pool(p);
  double monv[da_lno + 1];
  monv[0] = 1.0;
  for (int k = 2; k <= dai.idall(mc); ++k) {
    const int at = p + k - 1;
    const int d = dai.term_code1(at);
    const int v = dai.term_code2(at);
    monv[d] = monv[d - 1] * xi[v - 1];
    xf = xf + da.pool(at) * monv[d];
  }
}

void ppushpri(const std::int32_t* mc, int ic, int iunit, int& line, std::string_view name) {
  if (iunit <= 0) return;
  io::lwrite(iunit, 0, 0, line + 1, 0, name);
  for (int i = 0; i < ic; ++i) {
    ++line;
    io::lwrite(iunit, line, 0, 0, da.pool(dai.vec_start(mc[i])));
  }
  const int nterm = dai.idall(mc[0]);
  for (int k = 2; k <= nterm; ++k) {
    for (int i = 0; i < ic; ++i) {
      ++line;
      const int at = dai.vec_start(mc[i]) + k - 1;
      io::lwrite(iunit, line, dai.term_code1(at), dai.term_code2(at), da.pool(at));
    }
  }
}

}  // namespace zk

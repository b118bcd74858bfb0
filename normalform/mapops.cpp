// Map operations of the Lie library: composition and inversion with the parameters carried as
// identity components, transport of a vector field, similarity transformation, point evaluation
// through evaluation trees, homogeneous parts, component-wise clear, copy, scaling and linear
// combination, the complex coefficient filter and the reading and writing of whole maps.
#include <algorithm>
#include <span>

#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {

namespace {

// Map extended to one component per variable: the 2 nd given components followed by the
// parameter identities x_(nd2+1) .. x_NV held in scratch vectors named `name`.
struct Extended {
  std::int32_t h[da_lnv]{};
  std::int32_t ie[da_lnv]{};
  int np = 0;

  Extended(const std::int32_t* y, std::string_view name) {
    const int nd2 = ii.phase_space_dim;
    np = ii.variable_count - nd2;
    for (int i = 0; i < nd2; ++i) h[i] = y[i];
    if (np > 0) {
      etallnom(ie, np, name);
      for (int k = 1; k <= np; ++k) {
        davar(ie[k - 1], 0.0, nd2 + k);
        h[nd2 + k - 1] = ie[k - 1];
      }
    }
  }
  void release() {
    if (np > 0) dadal(ie, np);
  }
};

double constant_part(int h) {
  DaExp j;
  j.fill(0);
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

// Runs op(in, out) on all NV components: with parameters, x extended by their identities and y
// followed by scratch components that take the parameter part of the result.
template <class Op>
void on_extended(const std::int32_t* x, const std::int32_t* y, Op op) {
  const int nd2 = ii.phase_space_dim;
  const int np = ii.variable_count - nd2;
  if (np <= 0) {
    op(x, y);
    return;
  }
  Extended in(x, "IE1");
  std::int32_t ie2[da_lnv]{}, out[da_lnv]{};
  etallnom(ie2, np, "IE2");
  for (int i = 0; i < nd2; ++i) out[i] = y[i];
  for (int k = 0; k < np; ++k) out[nd2 + k] = ie2[k];
  op(in.h, out);
  dadal(ie2, np);
  in.release();
}

// The first n coordinates of xi (the others zero) pushed through the map x; the first n of the
// image into xff (which may be xi).
void push_point(const std::int32_t* x, const double* xi, double* xff, int n) {
  double p[da_lnv]{}, f[da_lnv]{};
  for (int i = 0; i < n; ++i) p[i] = xi[i];
  ppush(x, ii.variable_count, p, f);
  for (int i = 0; i < n; ++i) xff[i] = f[i];
}

}  // namespace

void etcct(const std::int32_t* x, const std::int32_t* y, const std::int32_t* z) {
  Extended e(y, "IE");
  dacct(x, ii.phase_space_dim, e.h, ii.variable_count, z, ii.phase_space_dim);
  e.release();
}

void trx(int h, int rh, const std::int32_t* y) {
  Extended e(y, "IE");
  const std::int32_t hh = h, rr = rh;
  dacct(&hh, 1, e.h, ii.variable_count, &rr, 1);
  e.release();
}

void trxflo(const std::int32_t* h, const std::int32_t* rh, const std::int32_t* y) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t yi[6], ht[6], b1 = 0, b2 = 0;
  etallnom(yi, nd2, "YI");
  etallnom(ht, nd2, "HT");
  etallnom(&b1, 1, "B1");
  etallnom(&b2, 1, "B2");
  etinv(y, yi);
  etcct(h, y, ht);
  daclrd(rh);
  // RH_j = sum_k (d YI_j / d x_k at Y) (H_k at Y).
  for (int j = 0; j < nd2; ++j) {
    for (int k = 1; k <= nd2; ++k) {
      dader(k, yi[j], b1);
      trx(b1, b2, y);
      damul(b2, ht[k - 1], b1);
      daadd(b1, rh[j], rh[j]);
    }
  }
  dadal(&b2, 1);
  dadal(&b1, 1);
  dadal(ht, nd2);
  dadal(yi, nd2);
}

void simil(const std::int32_t* a, const std::int32_t* x, const std::int32_t* ai, const std::int32_t* y) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t w[6], v[6];
  etallnom(w, nd2, "W");
  etallnom(v, nd2, "V");
  etcct(a, x, w);
  etcct(w, ai, v);
  dacopd(v, y);
  dadal(v, nd2);
  dadal(w, nd2);
}

void etini(const std::int32_t* x) {
  for (int i = 1; i <= ii.phase_space_dim; ++i) davar(x[i - 1], 0.0, i);
}

void etinv(const std::int32_t* x, const std::int32_t* y) {
  const int nv = ii.variable_count;
  on_extended(x, y, [nv](const std::int32_t* a, const std::int32_t* b) { dainv(a, nv, b, nv); });
}

void etpin(const std::int32_t* x, const std::int32_t* y, const std::int32_t* jj) {
  const int nv = ii.variable_count;
  on_extended(x, y, [nv, jj](const std::int32_t* a, const std::int32_t* b) { dapin(a, nv, b, nv, jj); });
}

void etmtree(const std::int32_t* y, const std::int32_t* x) {
  Extended e(y, "IE");
  mtree(e.h, ii.variable_count, x, ii.variable_count);
  e.release();
}

void etppush(const std::int32_t* x, double* xi) {
  push_point(x, xi, xi, ii.phase_space_dim);
}

void etppush2(const std::int32_t* x, const double* xi, double* xff) {
  push_point(x, xi, xff, ii.phase_space_dim);
}

void ppushlnv(const std::int32_t* x, const double* xi, double* xff, int nd1) {
  push_point(x, xi, xff, std::min(nd1, da_lnv));
}

void etppulnv(const std::int32_t* x, const double* xi, double* xff) {
  push_point(x, xi, xff, ii.variable_count);
}

void dapek0(const std::int32_t* v, double* x, int n) {
  for (int i = 0; i < n; ++i) x[i] = constant_part(v[i]);
}

void dapok0(const std::int32_t* v, const double* x, int n) {
  DaExp j;
  j.fill(0);
  for (int i = 0; i < n; ++i) dapok(v[i], j, x[i]);
}

void dapokzer(const std::int32_t* v, int n) {
  DaExp j;
  j.fill(0);
  for (int i = 0; i < n; ++i) dapok(v[i], j, 0.0);
}

void davar0(const std::int32_t* v, const double* x, int n) {
  for (int i = 0; i < n; ++i) davar(v[i], x[i], i + 1);
}

void comcfu(const std::int32_t* b, DaCfu f1, DaCfu f2, const std::int32_t* c) {
  std::int32_t t[4];
  etall(t, 4);
  dacfu(b[0], f1, t[0]);
  dacfu(b[0], f2, t[1]);
  dacfu(b[1], f1, t[2]);
  dacfu(b[1], f2, t[3]);
  dasub(t[0], t[3], c[0]);
  daadd(t[1], t[2], c[1]);
  dadal(t, 4);
}

void take(int h, int m, int ht) {
  std::int32_t b1 = 0, b2 = 0, b3 = 0;
  etallnom(&b1, 1, "B1");
  etallnom(&b2, 1, "B2");
  etallnom(&b3, 1, "B3");
  if (ii.order < 2) {
    // Order 1: the parts are read coefficient by coefficient.
    if (m == 0) {
      dacon(ht, constant_part(h));
    } else if (m == 1) {
      dacon(b3, 0.0);
      DaExp j;
      j.fill(0);
      for (int i = 1; i <= ii.variable_count; ++i) {
        j(i) = 1;
        double c = 0.0;
        dapek(h, j, c);
        dapok(b3, j, c);
        j(i) = 0;
      }
      dacop(b3, ht);
    } else {
      dacon(ht, 0.0);
    }
  } else if (m == 0) {
    dacon(ht, constant_part(h));
  } else {
    // Orders up to m minus orders up to m - 1; leaves the truncation at the full order.
    danot(m);
    dacop(h, b1);
    danot(m - 1);
    dacop(b1, b2);
    danot(ii.order);
    dasub(b1, b2, b3);
    dacop(b3, ht);
  }
  dadal(&b3, 1);
  dadal(&b2, 1);
  dadal(&b1, 1);
}

void taked(const std::int32_t* h, int m, const std::int32_t* ht) {
  for (int i = 0; i < ii.phase_space_dim; ++i) take(h[i], m, ht[i]);
}

void daclrd(const std::int32_t* h) {
  for (int i = 0; i < ii.phase_space_dim; ++i) daclr(h[i]);
}

void dacopd(const std::int32_t* h, const std::int32_t* ht) {
  for (int i = 0; i < ii.phase_space_dim; ++i) dacop(h[i], ht[i]);
}

void dacmud(const std::int32_t* h, double c, const std::int32_t* ht) {
  for (int i = 0; i < ii.phase_space_dim; ++i) dacmu(h[i], c, ht[i]);
}

void dalind(const std::int32_t* h, double rh1, const std::int32_t* ht, double rh2, const std::int32_t* hr) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b[6];
  etallnom(b, nd2, "B");
  for (int i = 0; i < nd2; ++i) dalin(h[i], rh1, ht[i], rh2, b[i]);
  dacopd(b, hr);
  dadal(b, nd2);
}

void daread(std::span<const std::int32_t> h, int n, int iunit, double fac) {
  // The map holds h.size() components; reading more would run past it.
  if (n < 0 || static_cast<std::size_t>(n) > h.size()) {
    io::lwrite(6, " ERROR IN DAREAD: ", n, " COMPONENTS REQUESTED, MAP HOLDS ", static_cast<int>(h.size()));
    io::flush_all();
    stop(1);
  }
  DaExp j;
  j.fill(0);
  for (int i = 0; i < n; ++i) {
    darea(h[i], iunit);
    const double c = constant_part(h[i]);
    dapok(h[i], j, fac * c);
  }
}

void daprid(std::span<const std::int32_t> h, int i1, int i2, int iunit) {
  if (iunit <= 0) return;
  if (i1 < 1 || (i2 >= i1 && static_cast<std::size_t>(i2) > h.size())) {
    io::lwrite(6, " ERROR IN DAPRID: COMPONENTS ", i1, i2, " OUTSIDE THE MAP OF ",
               static_cast<int>(h.size()));
    io::flush_all();
    stop(1);
  }
  for (int i = i1; i <= i2; ++i) dapri(h[i - 1], iunit);
}

}  // namespace zk

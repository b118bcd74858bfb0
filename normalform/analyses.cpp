// Analyses on the normal form: the phase average of a function in the normalised coordinates of
// a map (beam sizes from the one-turn map), a linear-coupling model of a map, the exponential of
// one function applied to another, and a map with its parameters fixed.
#include <numbers>

#include "normalform/normalform.h"
#include "platform/io.h"

namespace zk {

namespace {

int oscillating_planes() {
  return ii.degrees_of_freedom - coast.coasting;
}

}  // namespace

double avepol(const DaExp& j) {
  for (int i = 1; i <= oscillating_planes(); ++i)
    if (j(2 * i - 1) != j(2 * i)) return 0.0;
  return 1.0;
}

double planar(const DaExp& j) {
  for (int i = 1; i <= oscillating_planes(); ++i)
    if (j(2 * i - 1) == j(2 * i) || j(2 * i - 1) == 2 || j(2 * i) == 2) return 1.0;
  return 0.0;
}

double killnonl(const DaExp& j) {
  int s = 0;
  for (int k = 1; k <= ii.phase_space_dim - coast.coasting_dim; ++k) s += j(k);
  return s < 2 && j(ii.variable_count) == 0 ? 1.0 : 0.0;
}

void averaged(int f, const std::int32_t* m, int mode, int g) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t fr = 0, fi = 0;
  etallnom(&fr, 1, "FR");
  etallnom(&fi, 1, "FI");
  std::int32_t gen[6], a2[6], a1[6], xy[6], hf[6];
  etallnom(gen, nd2, "GEN");
  etallnom(a2, nd2, "A2");
  etallnom(a1, nd2, "A1");
  etallnom(xy, nd2, "XY");
  etallnom(hf, nd2, "HF");

  if (mode == 0) {
    trx(f, f, m);
  } else {
    mapnormf(m, gen, a2, a1, xy, hf, 1, 0);
    // Normalised to map coordinates: the nonlinear flows, the linear map, the fixed point.
    etcct(a1, a2, a1);
    facflod(gen, a1, a2, 2, ii.order, 1.0, -1);
    trx(f, f, a2);
  }
  // In complex coordinates a term's phase factor depends only on the exponent differences; the
  // terms with equal exponents in every plane are the angle average.
  ctor(f, fr, fi);
  dacfu(fr, avepol, g);

  // Released in allocation order.
  dadal(&fr, 1);
  dadal(&fi, 1);
  dadal(gen, nd2);
  dadal(a2, nd2);
  dadal(a1, nd2);
  dadal(xy, nd2);
  dadal(hf, nd2);
}

void couplean(const std::int32_t* map1, const Vec<double, 3>& tune, const std::int32_t* t,
              const std::int32_t* model) {
  const int nd2 = ii.phase_space_dim;
  const int nd = ii.degrees_of_freedom;
  const int nv = ii.variable_count;
  std::int32_t h = 0, hp = 0, p = 0, c = 0, xl = 0, fgen = 0, hnf = 0;
  etallnom(&h, 1, "H");
  etallnom(&hp, 1, "HP");
  etallnom(&p, 1, "P");
  etallnom(&c, 1, "C");
  etallnom(&xl, 1, "XL");
  etallnom(&fgen, 1, "F");
  etallnom(&hnf, 1, "HNF");
  std::int32_t l[6], li[6], id[6], a2[6], a1[6], xy[6], e[6];
  etallnom(l, nd2, "L");
  etallnom(li, nd2, "LI");
  etallnom(id, nd2, "ID");
  etallnom(a2, nd2, "A2");
  etallnom(a1, nd2, "A1");
  etallnom(xy, nd2, "XY");
  etallnom(e, nd2, "E");

  // The linear part of the map without the small parameter.
  for (int k = 0; k < nd2; ++k) dacfu(map1[k], killnonl, l[k]);
  // Rotation generator of the tunes, seen through the linear map.
  dacon(h, 0.0);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    DaExp j;
    j.fill(0);
    j(2 * i - 1) = 2;
    double v = 0.0;
    dapek(h, j, v);
    dapok(h, j, v - std::numbers::pi * tune(i));
    j(2 * i - 1) = 0;
    j(2 * i) = 2;
    dapek(h, j, v);
    dapok(h, j, v - std::numbers::pi * tune(i));
  }
  etinv(l, li);
  trx(h, hp, li);
  // The non-planar (coupling) part enters at first order in the last variable.
  dacfu(hp, planar, p);
  dasub(hp, p, c);
  davar(xl, 0.0, nv);
  damul(xl, c, c);
  daadd(p, c, hp);
  etini(id);
  expnd2(hp, id, model, 1e-9, 1000);

  mapnorm(model, fgen, a2, a1, xy, hnf, 1);
  Vec<double, 3> tunes{}, damping{};
  gettura(tunes, damping);
  io::lwrite(6, io::items(&tunes(1), static_cast<std::size_t>(nd)));

  etini(e);
  fexpo(fgen, e, e, 3, ii.order, 1.0, -1);
  etcct(a2, e, t);
  etcct(a1, t, t);

  dadal(e, nd2);
  dadal(xy, nd2);
  dadal(a1, nd2);
  dadal(a2, nd2);
  dadal(id, nd2);
  dadal(li, nd2);
  dadal(l, nd2);
  dadal(&hnf, 1);
  dadal(&fgen, 1);
  dadal(&xl, 1);
  dadal(&c, 1);
  dadal(&p, 1);
  dadal(&hp, 1);
  dadal(&h, 1);
}

void fexpo1(int h, int x, int w, int nrmin, int nrmax, double sca, int ifac) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6];
  etallnom(v, nd2, "V");
  difd(h, v, -1.0);
  facflo(v, x, w, nrmin - 1, nrmax - 1, sca, ifac);
  dadal(v, nd2);
}

void etcctpar(const std::int32_t* x, int n, const double* p, const std::int32_t* z) {
  const int nd2 = ii.phase_space_dim;
  const int nv = ii.variable_count;
  std::int32_t ie[da_lnv]{};
  etallnom(ie, nv, "IE");
  for (int k = 1; k <= nd2; ++k) davar(ie[k - 1], 0.0, k);
  for (int k = nd2 + 1; k <= nv; ++k) dacon(ie[k - 1], p[k - nd2 - 1]);
  dacct(x, n, ie, nv, z, n);
  dadal(ie, nv);
}

}  // namespace zk

// Normal form of a one-turn map. The map is moved to its fixed point (a series in the
// parameters), its linear part is brought to rotations, and the nonlinear terms are removed
// order by order with Lie generators, keeping only the terms that commute with the rotation
// (zero frequency) or that sit on a listed resonance. What remains is the normal-form vector
// field: the rotation plus the amplitude- and parameter-dependent tune shifts.
#include <cmath>
#include <numbers>

#include "normalform/normalform.h"
#include "platform/io.h"

namespace zk {

namespace {

constexpr double pi = std::numbers::pi;
// Square of the smallest |1 - turn factor| that a generator divides by.
constexpr double resonance_guard = 1e-20;

int oscillating_planes() {
  return ii.degrees_of_freedom - coast.coasting;
}

DaExp unit_exponent(int k) {
  DaExp j;
  j.fill(0);
  j(k) = 1;
  return j;
}

// Frequency e(i) and degree s(i) per plane of a term of the current field component: the
// component's own variable counts against its plane.
void term_frequency(const DaExp& j, Vec<int, 3>& e, Vec<int, 3>& s) {
  const int k = vecflow.component;
  for (int i = 1; i <= 3; ++i) {
    e(i) = 0;
    s(i) = 0;
  }
  for (int i = 1; i <= oscillating_planes(); ++i) {
    e(i) = j(2 * i - 1) - j(2 * i);
    s(i) = j(2 * i - 1) + j(2 * i);
    if (k == 2 * i - 1 || k == 2 * i) {
      e(i) += k % 2 == 0 ? 1 : -1;
      s(i) -= 1;
    }
  }
}

// Exponent x_r + i x_i of the factor by which one turn multiplies the term.
void term_phase(const DaExp& j, double& xr, double& xi) {
  Vec<int, 3> e, s;
  term_frequency(j, e, s);
  xr = 0.0;
  xi = 0.0;
  for (int i = 1; i <= oscillating_planes(); ++i) {
    xr += stable.instability(i) * e(i) * stable.angles(i) - stable.decrements(i) * s(i);
    xi += stable.stability(i) * e(i) * stable.angles(i);
  }
}

// |1 - exp(x_r + i x_i)|^2 = 4 E (sinh^2(x_r/2) + sin^2(x_i/2)), E = exp(x_r): the common
// denominator of the generator factors.
double small_denominator(double xr, double xi, double e) {
  const double sh = std::sinh(xr / 2.0);
  const double sn = std::sin(xi / 2.0);
  return 4.0 * e * (sh * sh + sn * sn);
}

}  // namespace

void hyper(double a, double& ch, double& sh) {
  const double e = std::exp(a);
  ch = (e + 1.0 / e) / 2.0;
  sh = (e - 1.0 / e) / 2.0;
}

void gettura(Vec<double, 3>& psq, Vec<double, 3>& radsq) {
  for (int i = 1; i <= ii.degrees_of_freedom; ++i) {
    psq(i) = tunerad.tunes(i);
    radsq(i) = tunerad.damping(i);
  }
}

double filt(const DaExp& j) {
  Vec<int, 3> e, s;
  term_frequency(j, e, s);
  const int nt = oscillating_planes();
  int ic = 0;
  for (int i = 1; i <= nt; ++i) ic += std::abs(e(i));
  if (ic == 0 && vecflow.filter_all == 0) return 1.0;
  for (int r = 1; r <= reson.count; ++r) {
    bool plus = true, minus = true;
    for (int i = 1; i <= nt; ++i) {
      if (e(i) != reson.resonances(r, i)) plus = false;
      if (e(i) != -reson.resonances(r, i)) minus = false;
    }
    if (plus || minus) return 1.0;
  }
  // A term whose turn factor is 1 to rounding (an undamped zero frequency, or tunes on the
  // resonance, as with equal tunes whose angles differ in the last bits) cannot be removed: the
  // generator would get 1/(1 - factor), inf or 1e16-sized coefficients. Below |1 - factor| =
  // 1e-10 the term stays in the normal form, as a listed resonance would.
  double xr = 0.0, xi = 0.0;
  term_phase(j, xr, xi);
  if (small_denominator(xr, xi, std::exp(xr)) < resonance_guard) return 1.0;
  return 0.0;
}

double dfilt(const DaExp& j) {
  return filt(j) > 0.5 ? 0.0 : 1.0;
}

double xgam(const DaExp& j) {
  double xr = 0.0, xi = 0.0;
  term_phase(j, xr, xi);
  const double e = std::exp(xr);
  const double sn = std::sin(xi / 2.0);
  return 2.0 * (sn * sn * e - std::sinh(xr / 2.0) * std::exp(xr / 2.0)) / small_denominator(xr, xi, e);
}

double xgbm(const DaExp& j) {
  double xr = 0.0, xi = 0.0;
  term_phase(j, xr, xi);
  const double e = std::exp(xr);
  return e * std::sin(xi) / small_denominator(xr, xi, e);
}

double transver(const DaExp& j) {
  int s = 0;
  for (int k = 1; k <= ii.phase_space_dim - coast.coasting_dim; ++k) s += j(k);
  return s == 1 ? 1.0 : 0.0;
}

void h2pluflo(const std::int32_t* h, const Vec<double, 3>& angle, const Vec<double, 3>& damping) {
  const int nd2 = ii.phase_space_dim;
  for (int i = 1; i <= oscillating_planes(); ++i) {
    const double sign = 2.0 * stable.stability(i) - 1.0;
    dapok(h[2 * i - 2], unit_exponent(2 * i - 1), damping(i));
    dapok(h[2 * i - 2], unit_exponent(2 * i), sign * angle(i));
    dapok(h[2 * i - 1], unit_exponent(2 * i - 1), -angle(i));
    dapok(h[2 * i - 1], unit_exponent(2 * i), damping(i));
  }
  if (coast.coasting != 0) {
    const int nd = ii.degrees_of_freedom;
    const int t = coast.time_variable, p = coast.momentum_variable;
    if (p == nd2 - 1) dapok(h[t - 1], unit_exponent(p), angle(nd));
    if (p == nd2) dapok(h[t - 1], unit_exponent(p), -angle(nd));
  }
}

namespace {

// The rotation (inverse = false) or its inverse, per plane; the coasting plane drifts.
void linear_rotation(const std::int32_t* r, const Vec<double, 3>& angle, const Vec<double, 3>& damping,
                     bool inverse) {
  const int nd2 = ii.phase_space_dim;
  const double off = inverse ? -1.0 : 1.0;
  for (int k = 0; k < nd2; ++k) dacon(r[k], 0.0);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    const double f = std::exp(inverse ? -damping(i) : damping(i));
    const int a = 2 * i - 1, b = 2 * i;
    double c = 0.0, s = 0.0, lower = 0.0;
    if (istable.stable_flags(i) == 1) {
      c = f * std::cos(angle(i));
      s = f * std::sin(angle(i));
      lower = -off * s;
    } else {
      double ch = 0.0, sh = 0.0;
      hyper(angle(i), ch, sh);
      c = f * ch;
      s = -f * sh;
      lower = off * s;
    }
    dapok(r[a - 1], unit_exponent(a), c);
    dapok(r[a - 1], unit_exponent(b), off * s);
    dapok(r[b - 1], unit_exponent(a), lower);
    dapok(r[b - 1], unit_exponent(b), c);
  }
  if (coast.coasting != 0) {
    const int t = coast.time_variable, p = coast.momentum_variable;
    dapok(r[t - 1], unit_exponent(t), 1.0);
    dapok(r[t - 1], unit_exponent(p), off * angle(ii.degrees_of_freedom));
    dapok(r[p - 1], unit_exponent(p), 1.0);
  }
}

}  // namespace

void rotflo(const std::int32_t* r, const Vec<double, 3>& angle, const Vec<double, 3>& damping) {
  linear_rotation(r, angle, damping, false);
}

void rotiflo(const std::int32_t* r, const Vec<double, 3>& angle, const Vec<double, 3>& damping) {
  linear_rotation(r, angle, damping, true);
}

void gofix(const std::int32_t* xy, const std::int32_t* a1, const std::int32_t* a1i, int nord) {
  const int nd2 = ii.phase_space_dim;
  const int ntr = nd2 - coast.coasting_dim;
  std::int32_t x[6], w[6], v[6], rel[6];
  etallnom(x, nd2, "X");
  etallnom(w, nd2, "W");
  etallnom(v, nd2, "V");
  etallnom(rel, nd2, "REL");

  etini(rel);
  danot(nord);
  etini(v);
  for (int k = 0; k < ntr; ++k) {
    dacop(xy[k], x[k]);
    dalin(x[k], 1.0, rel[k], -1.0, v[k]);
  }
  // The fixed point solves (M - id)(x) = 0: the inverse of M - id at the origin of the phase
  // space, as a series in the parameters (and the coasting momentum).
  etinv(v, w);
  for (int k = 0; k < nd2; ++k) dacon(x[k], 0.0);
  if (coast.momentum_variable != 0) davar(x[coast.momentum_variable - 1], 0.0, coast.momentum_variable);
  etcct(w, x, v);
  if (coast.coasting != 0) {
    dacon(v[nd2 - 1], 0.0);
    dacon(v[nd2 - 2], 0.0);
  }
  dalind(rel, 1.0, v, 1.0, a1);
  dalind(rel, 1.0, v, -1.0, a1i);

  if (coast.momentum_variable != 0) {
    // With a coasting momentum the shift to the fixed point is completed to a symplectic map:
    // the time-like variable receives the matching path-length term.
    const int nt = oscillating_planes();
    const int tv = coast.time_variable;
    for (int k = 0; k < nd2; ++k) {
      dacon(w[k], 0.0);
      dacon(v[k], 0.0);
      dacon(x[k], 0.0);
    }
    for (int k = 0; k < ntr; ++k) dasub(a1[k], rel[k], w[k]);
    dacopd(w, a1);
    for (int k = 0; k < nd2; ++k) dader(coast.momentum_variable, w[k], w[k]);
    for (int i = 1; i <= nt; ++i) {
      dacop(w[2 * i - 1], v[2 * i - 2]);
      dacmu(w[2 * i - 2], -1.0, v[2 * i - 1]);
    }
    for (int k = 0; k < ntr; ++k) {
      damul(v[k], rel[k], x[0]);
      daadd(w[tv - 1], x[0], w[tv - 1]);
      dacop(a1[k], w[k]);
    }
    dacon(x[0], 0.0);
    if (tv % 2 != 0) dacmu(w[tv - 1], -1.0, w[tv - 1]);
    expflod(w, rel, a1, 1e-7, 10000);
    etinv(a1, a1i);
  }

  danot(ii.order);
  dadal(rel, nd2);
  dadal(v, nd2);
  dadal(w, nd2);
  dadal(x, nd2);
}

void nuanaflo(const std::int32_t* h, const std::int32_t* ht) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t br[6], bi[6], c[6], ci[6];
  etallnom(br, nd2, "BR");
  etallnom(bi, nd2, "BI");
  etallnom(c, nd2, "C");
  etallnom(ci, nd2, "CI");

  ctorflo(h, br, bi);
  for (int k = 1; k <= nd2; ++k) {
    vecflow.component = k;
    dacfu(br[k - 1], filt, c[k - 1]);
    dacfu(bi[k - 1], filt, ci[k - 1]);
  }
  rtocflo(c, ci, h);
  for (int k = 1; k <= nd2; ++k) {
    vecflow.component = k;
    dacfu(br[k - 1], dfilt, br[k - 1]);
    dacfu(bi[k - 1], dfilt, bi[k - 1]);
  }
  // Each removable term is divided by (1 - its turn factor): the generator whose flow, conjugated
  // with the rotation, cancels it.
  for (int k = 1; k <= nd2; ++k) {
    vecflow.component = k;
    const std::int32_t b[2] = {br[k - 1], bi[k - 1]};
    const std::int32_t r[2] = {c[k - 1], ci[k - 1]};
    comcfu(b, xgam, xgbm, r);
  }
  rtocflo(c, ci, ht);

  // Released in allocation order (the store reuses the holes).
  dadal(br, nd2);
  dadal(bi, nd2);
  dadal(c, nd2);
  dadal(ci, nd2);
}

void orderflo(const std::int32_t* h, const std::int32_t* w, const std::int32_t* x,
              const Vec<double, 3>& angle, const Vec<double, 3>& damping) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t ww[6], v[6], rel[6], roi[6], b1[6], b5[6], b6[6], b9[6];
  etallnom(ww, nd2, "W");
  etallnom(v, nd2, "V");
  etallnom(rel, nd2, "REL");
  etallnom(roi, nd2, "ROI");
  etallnom(b1, nd2, "B1");
  etallnom(b5, nd2, "B5");
  etallnom(b6, nd2, "B6");
  etallnom(b9, nd2, "B9");

  rotiflo(roi, angle, damping);
  etini(rel);
  for (int k = 0; k < nd2; ++k) {
    dacon(h[k], 0.0);
    dacon(w[k], 0.0);
  }
  etcct(x, roi, x);

  for (int k = 2; k <= ii.order; ++k) {
    facflod(h, x, v, 2, k - 1, -1.0, -1);
    taked(v, k, ww);
    dacopd(ww, b5);
    nuanaflo(b5, b6);
    dalind(h, 1.0, b5, 1.0, h);
    trxflo(b6, b9, roi);
    facflod(b6, rel, v, k, k, -1.0, 1);
    etcct(v, x, ww);
    if (printing.level >= 0) io::lwrite(6, " ORDERFLO K= ", k);
    facflod(b9, ww, x, k, k, 1.0, 1);
    dalind(w, 1.0, b6, 1.0, w);
  }

  dadal(b9, nd2);
  dadal(b6, nd2);
  dadal(b5, nd2);
  dadal(b1, nd2);
  dadal(roi, nd2);
  dadal(rel, nd2);
  dadal(v, nd2);
  dadal(ww, nd2);
}

void mapnormf(const std::int32_t* m1, const std::int32_t* h, const std::int32_t* a2, const std::int32_t* a1,
              const std::int32_t* xy, const std::int32_t* hf, int nord, int isi) {
  const int nd2 = ii.phase_space_dim;
  const int nd = ii.degrees_of_freedom;
  const int nt = oscillating_planes();
  std::int32_t a1i[6], a2i[6];
  etallnom(a1i, nd2, "A1I");
  etallnom(a2i, nd2, "A2I");
  Vec<double, 3> angle{}, damping{}, st{}, tune{};
  for (int i = 1; i <= 3; ++i) {
    tunerad.tunes(i) = 0.0;
    tunerad.damping(i) = 0.0;
  }
  vecflow.filter_all = isi;

  // The map about its fixed point.
  dacopd(m1, xy);
  gofix(xy, a1, a1i, nord);
  simil(a1i, xy, a1, xy);

  midbflo(xy, a2, a2i, angle, damping, st);
  for (int i = 1; i <= nt; ++i) tune(i) = angle(i) * (st(i) * (1.0 / (2.0 * pi) - 1.0) + 1.0);
  if (coast.coasting != 0) tune(nd) = angle(nd);
  if (printing.level >= 0) {
    io::lwrite(6, "tune    ", io::items(&tune(1), static_cast<std::size_t>(nd)));
    io::lwrite(6, "damping ", io::items(&damping(1), static_cast<std::size_t>(nd)));
  }
  for (int i = 1; i <= nd; ++i) {
    tunerad.tunes(i) = tune(i);
    tunerad.damping(i) = damping(i);
  }
  initpert(st, angle, damping);

  // Linear part now the rotations; the nonlinear part is removed order by order.
  simil(a2i, xy, a2, xy);
  dacopd(xy, a2i);
  orderflo(hf, h, xy, angle, damping);
  h2pluflo(hf, angle, damping);
  // The rotation taken out by orderflo goes back into the normal-form map.
  taked(a2i, 1, a1i);
  etcct(xy, a1i, xy);

  dadal(a2i, nd2);
  dadal(a1i, nd2);
}

void mapnorm(const std::int32_t* m1, int h, const std::int32_t* a2, const std::int32_t* a1,
             const std::int32_t* xy, int hf, int nord) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t hv[6], hfv[6];
  etallnom(hv, nd2, "HV");
  etallnom(hfv, nd2, "HFV");
  mapnormf(m1, hv, a2, a1, xy, hfv, nord, 0);
  intd(hfv, hf, -1.0);
  intd(hv, h, -1.0);
  // Released in allocation order.
  dadal(hv, nd2);
  dadal(hfv, nd2);
}

void dhdj(int h, const std::int32_t* t) {
  const int nd = ii.degrees_of_freedom;
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1 = 0, b2 = 0, bb1 = 0, bb2 = 0;
  etallnom(&b1, 1, "B1");
  etallnom(&b2, 1, "B2");
  etallnom(&bb1, 1, "BB1");
  etallnom(&bb2, 1, "BB2");

  // In complex coordinates the normal-form function depends on X1 X2 = x^2 + p^2 per plane;
  // the derivative by X1 with X2 lowered once is dH/du, and the tune is -(1/pi) dH/du.
  ctor(h, b1, b2);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    dader(2 * i - 1, b1, b2);
    datra(2 * i, b2, bb2);
    dacmu(bb2, -1.0 / pi, t[nd + i - 1]);
    dacon(b2, 0.0);
    rtoc(t[nd + i - 1], b2, t[i - 1]);
  }
  const int p = coast.momentum_variable;
  if (p != 0 && p == nd2) {
    dader(p, h, t[nd - 1]);
    dacmu(t[nd - 1], -1.0, t[nd - 1]);
    dader(p, b1, t[nd2 - 1]);
    dacmu(t[nd2 - 1], -1.0, t[nd2 - 1]);
  } else if (p != 0 && coast.time_variable == nd2) {
    dader(p, h, t[nd - 1]);
    dader(p, b1, t[nd2 - 1]);
  }

  dadal(&bb2, 1);
  dadal(&bb1, 1);
  dadal(&b2, 1);
  dadal(&b1, 1);
}

void dhdjflo(const std::int32_t* hv, const std::int32_t* t) {
  const int nd = ii.degrees_of_freedom;
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1[6], b2[6], zero = 0;
  etallnom(b1, nd2, "B1");
  etallnom(b2, nd2, "B2");
  etallnom(&zero, 1, "B3");
  ctorflo(hv, b1, b2);
  dacon(zero, 0.0);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    datra(2 * i, b2[2 * i - 1], t[nd + i - 1]);
    dacmu(t[nd + i - 1], 1.0 / (2.0 * pi), t[nd + i - 1]);
    rtoc(t[nd + i - 1], zero, t[i - 1]);
  }
  if (coast.momentum_variable != 0) {
    dacop(hv[coast.time_variable - 1], t[nd - 1]);
    dacop(b1[coast.time_variable - 1], t[nd2 - 1]);
  }
  dadal(&zero, 1);
  dadal(b2, nd2);
  dadal(b1, nd2);
}

}  // namespace zk

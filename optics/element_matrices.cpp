// Linear transfer matrices of the thick elements and their products over the linear blocks.
//
// Per plane an element carries the 2x2 map of (u mm, u' mrad) and two dispersion terms d1 (m),
// d2 (rad) per unit of 1000 dp: u_out = a11 u + a12 u' + d1 1000 dp, u'_out likewise with d2.
// Bends scale with s = sqrt(1 + dp), gradients with 1 + dp. A positive gradient defocuses in
// the horizontal plane (hyperbolic there, trigonometric vertically).
#include <cmath>

#include "optics/blocks.h"
#include "optics/element_map.h"
#include "optics/optics.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {
namespace {

enum Entry { a11 = 1, a12 = 2, a21 = 3, a22 = 4, d1 = 5, d2 = 6 };

void set_drift(PlaneMaps& m, int l, double len) {
  m[l - 1][a11 - 1] = 1.0;
  m[l - 1][a12 - 1] = len;
  m[l - 1][a21 - 1] = 0.0;
  m[l - 1][a22 - 1] = 1.0;
}

// Hyperbolic (defocusing) plane: phase phi = L w.
void set_hyp(PlaneMaps& m, int l, double phi, double w) {
  const double ch = std::cosh(phi), sh = std::sinh(phi);
  m[l - 1][a11 - 1] = ch;
  m[l - 1][a12 - 1] = sh / w;
  m[l - 1][a21 - 1] = w * sh;
  m[l - 1][a22 - 1] = ch;
}

// Trigonometric (focusing) plane.
void set_trig(PlaneMaps& m, int l, double phi, double w) {
  const double c = std::cos(phi), sn = std::sin(phi);
  m[l - 1][a11 - 1] = c;
  m[l - 1][a12 - 1] = sn / w;
  m[l - 1][a21 - 1] = -w * sn;
  m[l - 1][a22 - 1] = c;
}

}  // namespace

BendBody bend_body(double len, double h, double dp, bool edge) {
  BendBody b;
  b.s = std::sqrt(1.0 + dp);
  b.phi = len * h / b.s;
  b.r = b.s / h;
  b.c = std::cos(b.phi);
  b.sn = std::sin(b.phi);
  b.tan_half = edge ? std::tan(b.phi / 2.0) : 0.0;
  return b;
}

bool element_map(int e, double dp, double k, double gq, PlaneMaps& m) {
  const int t = ell.typ(e);
  if (!is_bend(t) || std::fabs(ell.length(e)) <= pic) return element_map(e, dp, k, gq, m, BendBody{});
  return element_map(e, dp, k, gq, m,
                     bend_body(ell.length(e), ell.inverse_radius(e), dp, is_rectangular_bend(t)));
}

bool element_map(int e, double dp, double k, double gq, PlaneMaps& m, const BendBody& body) {
  for (int l = 1; l <= 2; ++l)
    for (int j = 1; j <= 6; ++j) m[l - 1][j - 1] = 0.0;
  const double len = ell.length(e);
  if (std::fabs(len) <= pic) return false;
  const double h = ell.inverse_radius(e);
  const int t = ell.typ(e);
  // sqrt(1 + dp) of the bends (their body carries it) and of the combined-function magnets and
  // edges; drifts and quadrupoles do not scale with it.
  const double s = is_bend(t) ? body.s : t >= 6 && t <= 8 ? std::sqrt(1.0 + dp) : 0.0;
  switch (t) {
    case 0:
      set_drift(m, 1, len);
      set_drift(m, 2, len);
      break;
    case 1:
    case 4: {  // rectangular bend: sector body with its two edges
      const int p = t == 1 ? 1 : 2, q = 3 - p;
      if (std::fabs(body.phi) <= pic) {
        set_drift(m, 1, len);
        set_drift(m, 2, len);
        break;
      }
      const double r = body.r;
      const double tau = body.tan_half;
      m[p - 1][a11 - 1] = 1.0;
      m[p - 1][a12 - 1] = r * body.sn;
      m[p - 1][a21 - 1] = 0.0;
      m[p - 1][a22 - 1] = 1.0;
      m[p - 1][d1 - 1] = -r * (1.0 - body.c) / s;
      m[p - 1][d2 - 1] = -2.0 * tau / s;
      const double edge = 1.0 - len * tau / r;
      m[q - 1][a11 - 1] = edge;
      m[q - 1][a12 - 1] = len;
      m[q - 1][a21 - 1] = -(tau / r) * (2.0 - len * tau / r);
      m[q - 1][a22 - 1] = edge;
      break;
    }
    case 2: {  // quadrupole
      const double g = gq;
      if (std::fabs(g) <= pic) {
        set_drift(m, 1, len);
        set_drift(m, 2, len);
        break;
      }
      const double w = std::sqrt(std::fabs(g));
      const double phi = len * w;
      if (g > 0.0) {
        set_hyp(m, 1, phi, w);
        set_trig(m, 2, phi, w);
      } else {
        set_trig(m, 1, phi, w);
        set_hyp(m, 2, phi, w);
      }
      break;
    }
    case 3:
    case 5: {  // sector bend
      const int p = t == 3 ? 1 : 2, q = 3 - p;
      if (std::fabs(body.phi) <= pic) {
        set_drift(m, 1, len);
        set_drift(m, 2, len);
        break;
      }
      const double r = body.r;
      const double c = body.c, sn = body.sn;
      m[p - 1][a11 - 1] = c;
      m[p - 1][a12 - 1] = r * sn;
      m[p - 1][a21 - 1] = -sn / r;
      m[p - 1][a22 - 1] = c;
      m[p - 1][d1 - 1] = -r * (1.0 - c) / s;
      m[p - 1][d2 - 1] = -sn / s;
      set_drift(m, q, len);
      break;
    }
    case 6:
    case 7: {  // combined-function magnet: gradient minus the bend's weak focusing
      const int p = t == 6 ? 1 : 2, q = 3 - p;
      const double kk = t == 6 ? k : -k;
      const double b = h / s;
      const double g = kk / (1.0 + dp) - b * b;
      if (std::fabs(g) <= pic) {
        set_drift(m, 1, len);
        set_drift(m, 2, len);
        break;
      }
      const double w = std::sqrt(std::fabs(g));
      const double phi = len * w;
      const double wq = std::sqrt(std::fabs(k) / (1.0 + dp));
      if (g > 0.0) {
        set_hyp(m, p, phi, w);
        m[p - 1][d1 - 1] = (1.0 - std::cosh(phi)) * b / (std::fabs(g) * s);
        m[p - 1][d2 - 1] = -(b / w) * std::sinh(phi) / s;
        set_trig(m, q, len * wq, wq);
      } else {
        set_trig(m, p, phi, w);
        m[p - 1][d1 - 1] = -(1.0 - std::cos(phi)) * b / (std::fabs(g) * s);
        m[p - 1][d2 - 1] = -(b / w) * std::sin(phi) / s;
        const double ph = len * wq;
        m[q - 1][a11 - 1] = std::cosh(ph);
        m[q - 1][a21 - 1] = wq * std::sinh(ph);
        m[q - 1][a12 - 1] = wq > pic ? std::sinh(ph) / wq : len;
        m[q - 1][a22 - 1] = std::cosh(ph);
      }
      break;
    }
    case 8: {  // thin edge focusing of a bend; its length field carries the bend length
      const double eps = (h / s) * std::tan(len * h / (2.0 * s));
      m[1 - 1][a11 - 1] = 1.0;
      m[1 - 1][a12 - 1] = 0.0;
      m[1 - 1][a21 - 1] = eps;
      m[1 - 1][a22 - 1] = 1.0;
      m[2 - 1][a11 - 1] = 1.0;
      m[2 - 1][a12 - 1] = 0.0;
      m[2 - 1][a21 - 1] = -eps;
      m[2 - 1][a22 - 1] = 1.0;
      break;
    }
    default:  // -1 and unknown types build no matrix
      break;
  }
  return true;
}

namespace {

// Matrix of element e at dp into em; returns false for a thin element (nothing built).
bool element_matrix(int e, double dp, ElementMatrices& em) {
  const double k = ell.strength(e);
  PlaneMaps m;
  const bool thick = element_map(e, dp, k, k / (1.0 + dp), m);
  for (int l = 1; l <= 2; ++l)
    for (int j = 1; j <= 6; ++j) em(e, l, j) = m[l - 1][j - 1];
  return thick;
}

// Product E o X of an element E (entries e) and an accumulated map X, one plane.
void compose(const double* e, double* x) {
  const double y11 = e[0] * x[0] + e[1] * x[2];
  const double y12 = e[0] * x[1] + e[1] * x[3];
  const double y21 = e[2] * x[0] + e[3] * x[2];
  const double y22 = e[2] * x[1] + e[3] * x[3];
  const double yd1 = e[0] * x[4] + e[1] * x[5] + e[4];
  const double yd2 = e[2] * x[4] + e[3] * x[5] + e[5];
  x[0] = y11;
  x[1] = y12;
  x[2] = y21;
  x[3] = y22;
  x[4] = yd1;
  x[5] = yd2;
}

void load(const ElementMatrices& em, int e, int l, double* x) {
  for (int k = 1; k <= 6; ++k) x[k - 1] = em(e, l, k);
}

}  // namespace

void blockdis(const ElementMatrices& em, BlockMatrices& fwd, BlockMatrices& bwd) {
  for (int b = 1; b <= str.block_count; ++b) {
    const int n = str2.member_count(b);
    for (int l = 1; l <= 2; ++l) {
      double f[6], r[6];
      if (n < 1) {
        // A block without members maps nothing: the unit matrix.
        const double unit[6] = {1.0, 0.0, 0.0, 1.0, 0.0, 0.0};
        for (int k = 0; k < 6; ++k) f[k] = r[k] = unit[k];
      } else {
        load(em, str2.member(b, 1), l, f);
        load(em, str2.member(b, n), l, r);
        for (int j = 2; j <= n; ++j) {
          double e[6];
          load(em, str2.member(b, j), l, e);
          compose(e, f);
          load(em, str2.member(b, n + 1 - j), l, e);
          compose(e, r);
        }
      }
      for (int k = 1; k <= 6; ++k) {
        fwd(b, l, k) = f[k - 1];
        bwd(b, l, k) = r[k - 1];
      }
    }
  }
}

void block() {
  blockdis(mat.element_matrix, mat.block_matrix, mat.block_matrix_reversed);
}

void envar(double dp) {
  for (int e = 1; e <= str.single_element_count; ++e) {
    if (!element_matrix(e, dp, mat.element_matrix)) ell.thin_strength(e) = ell.inverse_radius(e);
  }
  block();
}

void envardis(double dp, ElementMatrices& em, BlockMatrices& fwd, BlockMatrices& bwd) {
  for (int e = 1; e <= str.single_element_count; ++e) element_matrix(e, dp, em);
  blockdis(em, fwd, bwd);
}

}  // namespace zk

// A thick FODO ring with sector bends, built in the blocks, and its periodic solution from
// textbook matrices multiplied out here (independent of the element-matrix code).
#pragma once

#include <cmath>

#include "lattice_fixture.h"

namespace zk::test {

// 3x3 map of (u, u', 1000 dp) for one plane, row-major.
struct M3 {
  double a[3][3];
};
inline M3 unit3() {
  return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}
inline M3 mul3(const M3& x, const M3& y) {  // x after y
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r.a[i][j] += x.a[i][k] * y.a[k][j];
  return r;
}
inline M3 drift3(double l) {
  return {{{1, l, 0}, {0, 1, 0}, {0, 0, 1}}};
}
// Quadrupole of gradient g (1/m^2) in the focusing sense for this plane (g > 0 focuses).
inline M3 quad3(double g, double l) {
  const double w = std::sqrt(std::fabs(g)), p = w * l;
  if (g > 0) return {{{std::cos(p), std::sin(p) / w, 0}, {-w * std::sin(p), std::cos(p), 0}, {0, 0, 1}}};
  return {{{std::cosh(p), std::sinh(p) / w, 0}, {w * std::sinh(p), std::cosh(p), 0}, {0, 0, 1}}};
}
// Sector bend of radius rho and angle theta in its own plane. Dispersion per unit of 1000 dp
// in m and rad, with the sign of this code's bends: R16 = -rho (1 - cos), R26 = -sin.
inline M3 bend3(double rho, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  return {{{c, rho * s, -rho * (1 - c)}, {-s / rho, c, -s}, {0, 0, 1}}};
}

struct ThickRing {
  int ncell;
  double kq, lq, ld, h, lb;
};

// Builds the ring in the blocks: one block per cell QF/2 D B D QD D B D QF/2, ncell times.
inline void build(const ThickRing& r) {
  const int qfh = add_element(2, 0.0, -r.kq, r.lq / 2.0);
  const int qd = add_element(2, 0.0, r.kq, r.lq);
  const int d = add_element(0, 0.0, 0.0, r.ld);
  const int b = add_element(3, r.h, 0.0, r.lb);
  const int cell = add_block({qfh, d, b, d, qd, d, b, d, qfh});
  for (int c = 0; c < r.ncell; ++c) append(cell);
}

// The cell map of plane l built here, in traversal order.
inline M3 cell_map(const ThickRing& r, int l) {
  const double g = l == 1 ? r.kq : -r.kq;  // QF focuses x
  const M3 b = l == 1 ? bend3(1.0 / r.h, r.h * r.lb) : drift3(r.lb);
  const M3 seq[] = {quad3(g, r.lq / 2), drift3(r.ld),      b, drift3(r.ld), quad3(-g, r.lq), drift3(r.ld), b,
                    drift3(r.ld),       quad3(g, r.lq / 2)};
  M3 m = unit3();
  for (const M3& e : seq) m = mul3(e, m);
  return m;
}

struct Periodic {
  double mu, beta, alpha, d, dp;  // dispersion in mm and mrad per unit of dp
};
inline Periodic periodic(const M3& m) {
  Periodic p;
  const double c = (m.a[0][0] + m.a[1][1]) / 2.0;
  p.mu = std::acos(c);
  const double s = std::sin(p.mu);  // m12 > 0 for the cells used here
  p.beta = m.a[0][1] / s;
  p.alpha = (m.a[0][0] - m.a[1][1]) / (2.0 * s);
  // Fixed point of (u, u') -> A (u, u') + d: (I - A) D = d.
  const double a11 = 1 - m.a[0][0], a12 = -m.a[0][1], a21 = -m.a[1][0], a22 = 1 - m.a[1][1];
  const double det = a11 * a22 - a12 * a21;
  p.d = 1000.0 * (a22 * m.a[0][2] - a12 * m.a[1][2]) / det;
  p.dp = 1000.0 * (-a21 * m.a[0][2] + a11 * m.a[1][2]) / det;
  return p;
}

}  // namespace zk::test

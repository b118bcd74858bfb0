// Thin kicks: normal and skew multipoles of order 1..10 and the multipole block with its dipole
// terms, in the element frame turned by the position's tilt. Strengths of order n are scaled by
// 10^(3(2-n)) so that the kicks come out in mrad for offsets in mm.
#include "optics/thin_kick.h"

#include <cmath>

#include "optics/complex_terms.h"
#include "optics/element_coefficients.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {
namespace {

using namespace cx;

void kick_orbit(RaySet& r, Cx k) {
  r.slope(1, 1) = r.slope(1, 1) + k.re;
  r.slope(1, 2) = r.slope(1, 2) + k.im;
}

// Linear coefficient G on the tangent rays: x' += Re G x + Im G y, y' += Im G x - Re G y.
void kick_tangent(RaySet& r, Cx g) {
  for (int j = 2; j <= r.nray; ++j) {
    const double x = r.pos(j, 1), y = r.pos(j, 2);
    r.slope(j, 1) = r.slope(j, 1) + (g.re * x + g.im * y);
    r.slope(j, 2) = r.slope(j, 2) + (g.im * x - g.re * y);
  }
}

}  // namespace

void thin_kick(int i, int e, double dp, int& n_run, RaySet r, KickRecord* rec) {
  if (rec != nullptr) *rec = KickRecord{};
  if (rand0.orga_count < 0) rand0.random_start(i) = n_run;
  const int n = rand0.random_start(i);
  auto R = [](int q) { return rand0.random_numbers(q); };
  n_run = n + pool_numbers_per_element;

  const double k = (ell.thin_strength(e) + ell.strength(e) * R(n + 1)) / (1.0 + dp);
  const double xd = r.pos(1, 1) - (pla.x_offset(e) + pla.x_rms(e) * R(n + 2));
  const double yd = r.pos(1, 2) - (pla.y_offset(e) + pla.y_rms(e) * R(n + 3));
  const double c = rand1.tilt_cos(i), s = rand1.tilt_sin(i);
  const double X = c * xd + s * yd;
  const double Y = c * yd - s * xd;
  const Cx zb{X, -Y};  // conj(z)
  const Cx w{c, s};
  const Cx w2{c * c - s * s, 2.0 * c * s};
  const int t = ell.typ(e);

  if (t >= -10 && t <= 10 && t != 0) {
    const int order = t > 0 ? t : -t;
    const double kn = k * order_scale[order];
    Cx kick = mul(scale(kn, w), power(zb, order - 1));
    if (t < 0) kick = times_i(kick);
    kick_orbit(r, kick);
    if (rec != nullptr) {
      rec->kn = kn;
      rec->dkick_x = -kick.re / (1.0 + dp);
      rec->dkick_y = -kick.im / (1.0 + dp);
    }
    if (order >= 2) {
      Cx g = mul(scale((order - 1) * kn, w2), power(zb, order - 2));
      if (t < 0) g = times_i(g);
      kick_tangent(r, g);
    }
    return;
  }
  if (t != 11) return;  // no kick; the three numbers are taken all the same

  // Multipole block: dipole terms (plain kicks, or bends with their weak focusing) ...
  const double dh = dkic.dipole_kick(e, 1), dv = dkic.dipole_kick(e, 2);
  const double lb = dkic.dipole_kick(e, 3);
  if (std::fabs(dh) > pic) {
    const double k1 = 1000.0 * dh / (1.0 + dp);
    const double kd1 = k1 * dp;
    if (std::fabs(lb) <= pic) {
      r.slope(1, 1) = r.slope(1, 1) + ((1.0 - c) * k1 - kd1 * c);
      r.slope(1, 2) = r.slope(1, 2) + (k1 * s - kd1 * s);
      if (rec != nullptr) {
        rec->dkick_x -= k1 / (1.0 + dp);
        rec->dkick_y -= 2.0 * s * k1 / (1.0 + dp);
      }
    } else {
      const double g = -(dh * dh) / (lb * (1.0 + dp));
      const double u = g * X - kd1;
      r.slope(1, 1) = r.slope(1, 1) + ((1.0 - c) * k1 + u * c);
      r.slope(1, 2) = r.slope(1, 2) + (k1 * s + u * s);
      if (rec != nullptr) {
        rec->dkick_x -= (c * (g * X + k1) + (1.0 - c) * k1) / (1.0 + dp);
        rec->dkick_y -= s * (g * X + 2.0 * k1) / (1.0 + dp);
      }
      for (int j = 2; j <= r.nray; ++j) {
        r.slope(j, 1) = r.slope(j, 1) + g * c * r.pos(j, 1);
        r.slope(j, 2) = r.slope(j, 2) + g * s * r.pos(j, 2);
      }
    }
  }
  if (std::fabs(dv) > pic) {
    const double k2 = 1000.0 * dv / (1.0 + dp);
    const double kd2 = k2 * dp;
    if (std::fabs(lb) <= pic) {
      r.slope(1, 1) = r.slope(1, 1) + (k2 * s - kd2 * s);
      r.slope(1, 2) = r.slope(1, 2) + (kd2 * c - (1.0 - c) * k2);
      if (rec != nullptr) {
        rec->dkick_x -= 2.0 * s * k2 / (1.0 + dp);
        rec->dkick_y += k2 / (1.0 + dp);
      }
    } else {
      const double g = dv * dv / (lb * (1.0 + dp));
      const double u = g * Y - kd2;
      r.slope(1, 1) = r.slope(1, 1) + (k2 * s + u * s);
      r.slope(1, 2) = r.slope(1, 2) + (-u * c - (1.0 - c) * k2);
      if (rec != nullptr) {
        rec->dkick_x -= s * (g * Y + 2.0 * k2) / (1.0 + dp);
        rec->dkick_y += (c * (g * Y + k2) + (1.0 - c) * k2) / (1.0 + dp);
      }
      for (int j = 2; j <= r.nray; ++j) {
        r.slope(j, 1) = r.slope(j, 1) + g * s * r.pos(j, 1);
        r.slope(j, 2) = r.slope(j, 2) - g * c * r.pos(j, 2);
      }
    }
  }
  // ... then the multipole coefficients, 22 numbers reserved whatever the order count.
  const double r0 = ell.strength(e);
  if (std::fabs(r0) <= pic) return;
  const int norder = mult1.order_count(e);
  n_run = n + pool_numbers_per_element + pool_numbers_per_block;
  if (norder == 0) return;
  Vec<double, mmul> skew, normal;
  block_coefficients(e, n, ell.inverse_radius(e) / (1.0 + dp), norder, skew, normal);
  Cx sum_k{0.0, 0.0}, sum_g{0.0, 0.0};
  for (int j = 1; j <= norder; ++j) {
    const double aj = skew(j), bj = normal(j);
    if (rec != nullptr) {
      rec->a[j] = aj;
      rec->b[j] = bj;
    }
    const Cx cj{bj, aj};
    sum_k = add(sum_k, j == 1 ? cj : mul(cj, power(zb, j - 1)));
    if (j >= 2) {
      const Cx gj = scale(double(j - 1), cj);
      sum_g = add(sum_g, j == 2 ? gj : mul(gj, power(zb, j - 2)));
    }
  }
  const Cx kick = mul(w, sum_k);
  kick_orbit(r, kick);
  kick_tangent(r, mul(conj(w2), sum_g));
  if (rec != nullptr) {
    rec->order_count = norder;
    rec->dkick_x -= kick.re / (1.0 + dp);
    rec->dkick_y -= kick.im / (1.0 + dp);
  }
}

}  // namespace zk

// Per-particle maps of the thick elements for tracking: for every live slot and element the
// 2x2 map of each plane at the slot's own momentum deviation, its two momentum terms already
// multiplied by 1000 dp, and the path-length change of the longitudinal coordinate sigma to
// second order in the entry coordinates.
//
// The path coefficients are -rv/2 10^-3 times the integral of u'^2 along the element, written
// in the entry coordinates (s4 u u' + s5 u^2 + s6 u'^2), plus the velocity term
// 1000 (1 - rv) L and, in bends, the terms of the momentum deviation.
#include <cmath>
#include <cstring>

#include "optics/blocks.h"
#include "optics/element_map.h"
#include "optics/optics.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {
namespace {

// Path coefficients s1..s6 of the two planes of one slot and element.
using Path = double[2][6];
static_assert(sizeof(PlaneMaps) == 12 * sizeof(double) && sizeof(Path) == 12 * sizeof(double));

void path_drift(Path& s, double len, double rv) {
  s[0][0] = 1000.0 * (1.0 - rv) * len;
  s[0][5] = -0.0005 * rv * len;
  s[1][5] = -0.0005 * rv * len;
}

// Sector bend body in plane p (index 0 or 1), the other plane a drift without velocity term.
void path_sector(Path& s, int p, double len, double dp, double rv, const BendBody& body) {
  const double pp = 1.0 + dp, q = body.s;
  const double r = body.r;
  const double c = body.c, sn = body.sn;
  const double dd1 = (1.0 - c) * r / q, dd2 = sn / q;
  const double a = len - r * sn * c, b = -(sn * sn);
  s[p][0] = 1000.0 * ((1.0 - rv) * len - rv * ((len - r * sn) * dp + dp * dp * a / (4.0 * pp)));
  s[p][1] = -rv * (dp * a / (2.0 * r * q) - pp * dd2);
  s[p][2] = -rv * (dp * r * b / (2.0 * q) - pp * dd1);
  s[p][3] = -0.0005 * rv * b;
  s[p][4] = -rv * a / (4000.0 * r * r);
  s[p][5] = -0.00025 * rv * (r * sn * c + len);
  s[1 - p][5] = -0.0005 * rv * len;
}

// Rectangular bend: the sector body with its entry edge folded into the entry coordinates;
// the other plane sees the two edge lenses around a drift.
void path_rectangular(Path& s, int p, double len, double dp, double rv, const BendBody& body) {
  path_sector(s, p, len, dp, rv, body);
  const double tau = body.tan_half / body.r;
  const double s3 = s[p][2], s4 = s[p][3], s6 = s[p][5];
  s[p][1] = s[p][1] + tau * s3;
  s[p][3] = s4 + 2.0 * tau * s6;
  s[p][4] = s[p][4] + tau * s4 + tau * tau * s6;
  s[1 - p][3] = 0.001 * rv * len * tau;
  s[1 - p][4] = -0.0005 * rv * len * tau * tau;
  s[1 - p][5] = -0.0005 * rv * len;
}

// Quadrupole of gradient g: the velocity term sits in the focusing (trigonometric) plane.
void path_quadrupole(Path& s, const PlaneMaps& m, double len, double g, double rv) {
  const int trig = g > 0.0 ? 1 : 0;
  for (int l = 0; l < 2; ++l) {
    const double t1 = m[l][0], t2 = m[l][1], t3 = m[l][2];
    const double sign = l == trig ? -1.0 : 1.0;
    if (l == trig) s[l][0] = 1000.0 * (1.0 - rv) * len;
    s[l][3] = -0.0005 * rv * t2 * t3;
    s[l][4] = sign * 0.00025 * rv * std::fabs(g) * (len - t1 * t2);
    s[l][5] = -0.00025 * rv * (len + t1 * t2);
  }
}

// Combined-function magnet bending in plane p with gradient kk (the strength, of opposite sign
// for the vertical magnet) and strength magnitude |k|. False when it acts as a drift.
bool path_combined(Path& s, const PlaneMaps& m, int p, double len, double h, double kk, double k, double dp,
                   double rv) {
  const double pp = 1.0 + dp, q = std::sqrt(pp);
  const double b = h / q;
  const double g = kk / pp - b * b;
  if (std::fabs(g) <= pic) return false;
  const double ag = std::fabs(g), w = std::sqrt(ag), phi = len * w;
  const double wq = std::sqrt(std::fabs(k) / pp);
  const double nu = g > 0.0 ? 1.0 : -1.0;
  const double t1 = m[p][0], t2 = m[p][1], t3 = m[p][2];
  const double sphi = g > 0.0 ? std::sinh(phi) : std::sin(phi);
  const double dd1 = (1.0 - t1) * b / (ag * q), dd2 = b * sphi / (w * q);
  const double a = len - t1 * t2, bb = t2 * t3;
  s[p][0] =
      1000.0 * ((1.0 - rv) * len + nu * rv * (b * b / ag) * ((len - t2) * dp + dp * dp * a / (4.0 * pp)));
  s[p][1] = -rv * (dp * b * a / (2.0 * q) - pp * dd2);
  s[p][2] = nu * rv * (dp * h * bb / (2.0 * ag * pp) - pp * dd1);
  s[p][3] = -0.0005 * rv * bb;
  s[p][4] = nu * 0.00025 * rv * ag * a;
  s[p][5] = -0.00025 * rv * (len + t1 * t2);
  const int o = 1 - p;
  const double u1 = m[o][0], u2 = m[o][1], u3 = m[o][2];
  s[o][3] = -0.0005 * rv * u2 * u3;
  s[o][4] = -nu * 0.00025 * rv * wq * wq * (len - u1 * u2);
  s[o][5] = -0.00025 * rv * (len + u1 * u2);
  return true;
}

}  // namespace

void envarsv_element(int e, const Vec<double, npart>& dp, const Vec<double, npart>& inverse_one_plus_dp,
                     const Vec<double, npart>& velocity_ratio, const Mat<double, npart, nele>& strength) {
  // What the slots share: the element's kind, length and bend. The functions of its angle
  // (L sqrt(k / (1 + dp)), L h / sqrt(1 + dp)) depend on each slot's own deviation.
  const double len = ell.length(e);
  const double h = ell.inverse_radius(e);
  const int t = ell.typ(e);
  const bool thick = std::fabs(len) > pic && t >= 0 && t <= 8;
  const bool bend = is_bend(t), edge = is_rectangular_bend(t);
  const bool drift_path = t == 0 || (bend && std::fabs(len * h) <= pic);
  const int p = t == 1 || t == 3 || t == 6 ? 0 : 1;  // the bending plane
  double* transfer = &syos.transfer_coeffs(1, 1, 1, e);
  double* path = &syos.path_length_coeffs(1, 1, 1, e);
  const int n = tra1.live_particle_count;
  for (int j = 1; j <= n; ++j) {
    // (t1..t6, plane) of a slot are 12 neighbours in syos, as PlaneMaps and Path hold them.
    PlaneMaps& m = *reinterpret_cast<PlaneMaps*>(transfer + 12 * (j - 1));
    Path& s = *reinterpret_cast<Path*>(path + 12 * (j - 1));
    std::memset(s, 0, sizeof s);
    if (!thick) {
      std::memset(m, 0, sizeof m);
      continue;
    }
    const double d = dp(j), rv = velocity_ratio(j), k = strength(j, e);
    const double gq = inverse_one_plus_dp(j) * k;
    // The map and the path length of a bend share the functions of its angle.
    const BendBody body = bend ? bend_body(len, h, d, edge) : BendBody{};
    element_map(e, d, k, gq, m, body);
    if (drift_path) {
      path_drift(s, len, rv);
    } else if (t == 3 || t == 5) {
      path_sector(s, p, len, d, rv, body);
    } else if (edge) {
      path_rectangular(s, p, len, d, rv, body);
    } else if (t == 2) {
      path_quadrupole(s, m, len, gq, rv);
    } else if (t == 6 || t == 7) {
      if (!path_combined(s, m, p, len, h, t == 6 ? k : -k, k, d, rv)) path_drift(s, len, rv);
    }
    // The momentum terms of the slot: per unit of 1000 dp in the element map.
    const double e1000 = 1000.0 * d;
    for (int l = 0; l < 2; ++l) {
      m[l][4] = e1000 * m[l][4];
      m[l][5] = e1000 * m[l][5];
    }
  }
}

void envarsv(const Vec<double, npart>& dp, const Vec<double, npart>& inverse_one_plus_dp,
             const Vec<double, npart>& velocity_ratio, const Mat<double, npart, nele>& strength) {
  for (int e = 1; e <= str.single_element_count; ++e)
    envarsv_element(e, dp, inverse_one_plus_dp, velocity_ratio, strength);
}

}  // namespace zk

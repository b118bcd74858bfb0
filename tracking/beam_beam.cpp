// The 4D beam-beam kick: the collision with the opposite bunch as a thin transverse kick from
// the field of a two-dimensional Gaussian charge at the particle's separation from it.
//
// Round opposite beam of size s: E = S (1 - exp(-r^2 / 2 s^2)) / r^2 times the separation, s^2
// the mean of the two squared sizes (round_beam decides which beams are round).
// Elliptic beam wider in x (Bassetti-Erskine), with r = sqrt(2 (sx^2 - sy^2)):
//   Ey + i Ex = sqrt(pi) S / r [W((x + iy) / r) - exp(-x^2/2sx^2 - y^2/2sy^2) W((x sy/sx + iy sx/sy) / r)]
// evaluated in the first quadrant and signed by the separation (the field is odd in x and in
// y); a beam wider in y is the same with the planes exchanged. Separations are taken from the
// opposite beam's axis (the closed orbit at the slot plus the element's separations), turned
// into the beam's uncoupled frame when the BEAM block asks for it, and the kick is turned back.
#include <cmath>
#include <cstdint>

#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tracking/blocks.h"
#include "tracking/complex_error_function.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// The opposite beam at a slot and the element's separations, read once per action.
struct Opposite {
  int kind;         //!< 41 round, 42 wider in x, 43 wider in y
  double strength;  //!< S, mrad mm
  double sxx, syy;  //!< squared sizes, mm^2 (a round beam: sxx, the mean)
  double rxy, ryx;  //!< size ratios sx/sy and sy/sx
  double ox, oy;    //!< closed orbit at the slot, mm
  double dx, dy;    //!< element separations, mm
  bool rotate;      //!< turn into the beam's uncoupled frame
  double c, d;      //!< cosine and sine of that frame
  double kick_x;    //!< closed-orbit kick subtracted, mrad
  double kick_y;
  bool fast;  //!< W from the table
};

Opposite opposite(int i, int ix, int kind) {
  const int s = beam_beam_slot(i);
  Opposite o;
  o.kind = kind;
  o.strength = track.kick_strength(i);
  o.sxx = beam.sigma_squared(1, s);
  o.syy = beam.sigma_squared(2, s);
  o.rxy = beam.sigma_ratio(1, s);
  o.ryx = beam.sigma_ratio(2, s);
  o.ox = beam.slot_orbit(1, s);
  o.oy = beam.slot_orbit(2, s);
  o.dx = ell.inverse_radius(ix);
  o.dy = ell.strength(ix);
  o.rotate = beam.coupled_rotation == 1;
  o.c = bb6d.strong_beam_table(s, 11);
  o.d = bb6d.strong_beam_table(s, 12);
  o.kick_x = beam.slot_orbit_kick(4, s);
  o.kick_y = beam.slot_orbit_kick(5, s);
  o.fast = beam.fast_kick == 1;
  return o;
}

inline double sgn(double v) {
  return v < 0.0 ? -1.0 : 1.0;
}

// W at n points: the table in two batch calls, or the direct evaluation point by point.
void evaluate_w(bool fast, int n, const double* u, const double* v, double* wr, double* wi) {
  if (fast) {
    wzsubv(n, u, v, wr, wi);
    return;
  }
  for (int j = 0; j < n; ++j) errf(u[j], v[j], wr[j], wi[j]);
}

// Field (ex, ey) of the opposite beam at the n separations (sx, sy) in its frame; on[j] is
// false where a particle sits exactly on the axis of a round beam and gets no kick at all.
void field(const Opposite& o, int n, const double* sx, const double* sy, double* ex, double* ey, bool* on) {
  if (o.kind == tracking_kind::beam_beam_round) {
    for (int j = 0; j < n; ++j) {
      const double r2 = sx[j] * sx[j] + sy[j] * sy[j];
      on[j] = r2 > pic;
      if (!on[j]) {
        ex[j] = ey[j] = 0.0;
        continue;
      }
      const double g = (1.0 - std::exp(-r2 / (2.0 * o.sxx))) * o.strength / r2;
      ex[j] = g * sx[j];
      ey[j] = g * sy[j];
    }
    return;
  }
  const bool wide_x = o.kind == tracking_kind::beam_beam_flat_x;
  const double r = std::sqrt(2.0 * (wide_x ? o.sxx - o.syy : o.syy - o.sxx));
  const double f = kons.sqrt_pi * o.strength / r;
  alignas(64) double u1[npart], v1[npart], u2[npart], v2[npart];
  alignas(64) double w1r[npart], w1i[npart], w2r[npart], w2i[npart];
  for (int j = 0; j < n; ++j) {
    const double a = std::fabs(sx[j]) / r, b = std::fabs(sy[j]) / r;
    if (wide_x) {
      u1[j] = a, v1[j] = b;
      u2[j] = a * o.ryx, v2[j] = b * o.rxy;
    } else {
      u1[j] = b, v1[j] = a;
      u2[j] = b * o.rxy, v2[j] = a * o.ryx;
    }
  }
  evaluate_w(o.fast, n, u1, v1, w1r, w1i);
  evaluate_w(o.fast, n, u2, v2, w2r, w2i);
  for (int j = 0; j < n; ++j) {
    const double e = std::exp(-(sx[j] * sx[j] / o.sxx + sy[j] * sy[j] / o.syy) / 2.0);
    const double gx = sgn(sx[j]) * f, gy = sgn(sy[j]) * f;
    if (wide_x) {
      ex[j] = gx * (w1i[j] - e * w2i[j]);
      ey[j] = gy * (w1r[j] - e * w2r[j]);
    } else {
      ex[j] = gx * (w1r[j] - e * w2r[j]);
      ey[j] = gy * (w1i[j] - e * w2i[j]);
    }
    on[j] = true;
  }
}

// Separation (ux, uy) in the beam's frame.
inline void to_frame(const Opposite& o, double ux, double uy, double& sx, double& sy) {
  if (o.rotate) {
    sx = o.c * ux + o.d * uy;
    sy = o.c * uy - o.d * ux;
  } else {
    sx = ux;
    sy = uy;
  }
}

// Shape of a slot from the sizes of its opposite beam.
int shape_of(double sx, double sy) {
  if (round_beam(sx * sx, sy * sy)) return 1;
  return sy < sx ? 2 : 3;
}

}  // namespace

int beam_beam_slot(int i) {
  const int s = bb6d.slot_of_position(i);
  if (s < 1 || s > nbb)
    deck_error("BEAM-BEAM ELEMENT AT STRUCTURE POSITION WITHOUT A BEAM-BEAM SLOT (NO BEAM-BEAM OPTICS PASS)");
  return s;
}

void beam_beam_shapes(Vec<std::int32_t, nbb>& shape) {
  shape.fill(0);
  if (beam.beam_beam_on < 1) return;
  for (int i = 1; i <= str.structure_length; ++i) {
    const int e = str.structure(i);
    if (e <= nblo) continue;
    const int ix = e - nblo;
    if (ell.typ(ix) != 20 || beam.element_params(ix, 2) != 0.0) continue;
    const int s = beam_beam_slot(i);
    const double sx = beam.sigma(1, s), sy = beam.sigma(2, s);
    // A beam of no size has no field the formulas can give.
    if (!(sx > pic) || !(sy > pic)) prror(88);
    const int k = shape_of(sx, sy);
    if (shape(s) != 0 && shape(s) != k) prror(89);
    shape(s) = k;
    if (k == 1) {
      beam.sigma_squared(1, s) = round_size_squared(sx, sy);
      continue;
    }
    beam.sigma_squared(1, s) = sx * sx;
    beam.sigma_squared(2, s) = sy * sy;
    beam.sigma_ratio(1, s) = sx / sy;
    beam.sigma_ratio(2, s) = sy / sx;
  }
}

bool beam_beam_field(double sig_x, double sig_y, double s, double sx, double sy, bool fast, double& ex,
                     double& ey) {
  Opposite o{};
  o.kind = tracking_kind::beam_beam_round - 1 + shape_of(sig_x, sig_y);
  o.strength = s;
  o.sxx = o.kind == tracking_kind::beam_beam_round ? round_size_squared(sig_x, sig_y) : sig_x * sig_x;
  o.syy = sig_y * sig_y;
  o.rxy = sig_x / sig_y;
  o.ryx = sig_y / sig_x;
  o.fast = fast;
  bool on;
  field(o, 1, &sx, &sy, &ex, &ey, &on);
  return on;
}

void beam_beam_orbit_kick(int i, int ix, int kind) {
  if (beam.orbit_kick_mode != 1 || tra1.live_particle_count < 1) return;
  const int s = beam_beam_slot(i);
  const Opposite o = opposite(i, ix, kind);
  double sx, sy, ex, ey;
  bool on;
  to_frame(o, o.dx, o.dy, sx, sy);
  field(o, 1, &sx, &sy, &ex, &ey, &on);
  // On the axis of a round beam the kick keeps its previous value.
  if (!on) return;
  beam.slot_orbit_kick(4, s) = ex;
  beam.slot_orbit_kick(5, s) = ey;
}

void kick_beam_beam(int i, int ix, int kind) {
  const Opposite o = opposite(i, ix, kind);
  const int n = slots.n;
  alignas(64) double sx[npart], sy[npart], ex[npart], ey[npart];
  bool on[npart];
  for (int j = 0; j < n; ++j)
    to_frame(o, (slots.x[j] - o.ox) + o.dx, (slots.y[j] - o.oy) + o.dy, sx[j], sy[j]);
  field(o, n, sx, sy, ex, ey, on);
  double* __restrict xp = slots.xp;
  double* __restrict yp = slots.yp;
  const double* __restrict g = slots.g;
  for (int j = 0; j < n; ++j) {
    if (!on[j]) continue;
    const double kx = ex[j] - o.kick_x, ky = ey[j] - o.kick_y;
    if (o.rotate) {
      xp[j] = xp[j] + (o.c * kx - o.d * ky) * g[j];
      yp[j] = yp[j] + (o.d * kx + o.c * ky) * g[j];
    } else {
      xp[j] = xp[j] + kx * g[j];
      yp[j] = yp[j] + ky * g[j];
    }
  }
}

}  // namespace zk

// The slot loops of the thin drift and multipole kicks, written once. They are inline templates
// forced into their caller, so that a function built for AVX2 and for the base instruction set
// (ZK_SLOT_LOOP) carries its own copy of each loop for its instruction set: the entry points in
// kicks.cpp (kick_drift, kick_multipole, ...) and the thin walks over the position records
// (thin_walk.cpp) instantiate the same loops.
//
// Element frame of a position: xe = (x - dx) c + (y - dy) s, ye = (y - dy) c - (x - dx) s with
// the displacements dx, dy (mm) and the tilt cosine and sine c, s of the position. The complex
// power R_n + i I_n = (xe + i ye)^(n-1) is built by repeated multiplication from R_1 = 1,
// I_1 = 0, in that order, so every lane gives the bits of the scalar recursion.
#pragma once

#include <cmath>
#include <cstdint>

#include "control/blocks.h"
#include "tracking/slots.h"

// The slot loops are built twice, for the base instruction set and for AVX2, and the loader
// picks the one the processor runs. Both do the same IEEE operations per lane (no fused
// multiply-add: contraction is off), so the results are the same bits.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZK_SLOT_LOOP __attribute__((target_clones("avx2", "default")))
#define ZK_SLOT_KERNEL inline __attribute__((always_inline))
#else
#define ZK_SLOT_LOOP
#define ZK_SLOT_KERNEL inline
#endif

namespace zk {

struct Frame {
  double dx, dy, c, s;  //!< displacements (mm), tilt cosine and sine
};

inline Frame frame_of(int i) {
  return {main1.position_offset_x(i), main1.position_offset_y(i), rand1.tilt_cos(i), rand1.tilt_sin(i)};
}

// A position without displacement and tilt: the element frame of the general formula with
// dx = dy = 0, c = 1, s = 0 reduces exactly to xe = x + y 0, ye = y - x 0 (x - 0 and x 1 are x;
// the products with 0 stay, for the sign of an exact zero and for inf and NaN).
inline bool plain(const Frame& fr) {
  return fr.dx == 0.0 && fr.dy == 0.0 && fr.c == 1.0 && fr.s == 0.0;
}

// The loops run over the first n slots of the working copy: slots.n, or in the thin walks the
// live slots padded to a whole number of vector lanes (thin_walk.cpp).

// Drift over l metres: x += l x', y += l y'.
ZK_SLOT_KERNEL void drift_loop(int n, double l) {
  double* __restrict x = slots.x;
  double* __restrict y = slots.y;
  const double* __restrict xp = slots.xp;
  const double* __restrict yp = slots.yp;
  for (int j = 0; j < n; ++j) {
    x[j] = x[j] + l * xp[j];
    y[j] = y[j] + l * yp[j];
  }
}

// The drift of the 6D loops: the drift, and the path length relative to the reference
// particle, sigma += l (1000 - rv (1000 + (x'^2 + y'^2) / 2000)) in mm for slopes in mrad.
ZK_SLOT_KERNEL void drift_6d_loop(int n, double l) {
  double* __restrict x = slots.x;
  double* __restrict y = slots.y;
  double* __restrict s = slots.s;
  const double* __restrict xp = slots.xp;
  const double* __restrict yp = slots.yp;
  const double* __restrict rv = slots.rv;
  for (int j = 0; j < n; ++j) {
    x[j] = x[j] + l * xp[j];
    y[j] = y[j] + l * yp[j];
    s[j] = s[j] + l * (1000.0 - rv[j] * (1000.0 + 0.0005 * (xp[j] * xp[j] + yp[j] * yp[j])));
  }
}

// 1 when a slot at x, y is strictly beyond the global aperture ax, ay (plain comparisons: a
// coordinate that is not a number does not count here). The flag is 64 bits wide, as the
// coordinates, so the test stays in the vector lanes of the loop that makes it.
ZK_SLOT_KERNEL std::int64_t beyond_aperture(double x, double y, double ax, double ay) {
  return std::int64_t(std::fabs(x) > ax) | std::int64_t(std::fabs(y) > ay);
}

// True when a live slot is beyond the global aperture.
ZK_SLOT_KERNEL bool outside_aperture_loop(int n, double ax, double ay) {
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) hit |= beyond_aperture(x[j], y[j], ax, ay);
  return hit != 0;
}

// Normal (skew = false) or skew dipole with the tilted strengths kc, ks; it takes no element
// frame (displacements do not enter). The kick moves no position, so the global aperture test of
// the check point that follows is made on its loads: true when a slot is beyond it.
template <bool Skew>
ZK_SLOT_KERNEL bool dipole_loop(int n, double kc, double ks, double ax, double ay) {
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  double* __restrict xp = slots.xp;
  double* __restrict yp = slots.yp;
  const double* __restrict g = slots.g;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) {
    hit |= beyond_aperture(x[j], y[j], ax, ay);
    if constexpr (Skew) {
      xp[j] = xp[j] - ks * g[j];
      yp[j] = yp[j] + kc * g[j];
    } else {
      xp[j] = xp[j] + kc * g[j];
      yp[j] = yp[j] + ks * g[j];
    }
  }
  return hit != 0;
}

// Normal (skew = false) or skew multipole of order N >= 2 with the tilted strengths kc, ks;
// Plain: the position has no displacement and no tilt (fr is not read). The aperture test as in
// the dipole.
template <int N, bool Skew, bool Plain>
ZK_SLOT_KERNEL bool multipole_loop(int n, const Frame& fr, double kc, double ks, double ax, double ay) {
  double* __restrict x = slots.x;
  double* __restrict xp = slots.xp;
  double* __restrict y = slots.y;
  double* __restrict yp = slots.yp;
  const double* __restrict g = slots.g;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) {
    hit |= beyond_aperture(x[j], y[j], ax, ay);
    const double xe = Plain ? x[j] + y[j] * 0.0 : (x[j] - fr.dx) * fr.c + (y[j] - fr.dy) * fr.s;
    const double ye = Plain ? y[j] - x[j] * 0.0 : (y[j] - fr.dy) * fr.c - (x[j] - fr.dx) * fr.s;
    double r = 1.0;
    double im = 0.0;
    for (int m = 1; m < N; ++m) {
      const double rn = xe * r - ye * im;
      im = xe * im + ye * r;
      r = rn;
    }
    if constexpr (Skew) {
      xp[j] = xp[j] + (kc * im - ks * r) * g[j];
      yp[j] = yp[j] + (ks * im + kc * r) * g[j];
    } else {
      xp[j] = xp[j] + (kc * r + ks * im) * g[j];
      yp[j] = yp[j] + (ks * r - kc * im) * g[j];
    }
  }
  return hit != 0;
}

}  // namespace zk

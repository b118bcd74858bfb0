// The slot loops of the thin drift, multipole, multipole-block and dipole-term kicks, written
// once. They are inline templates forced into their caller, so that a function built for AVX2
// and for the base instruction set (ZK_SLOT_LOOP) carries its own copy of each loop for its
// instruction set: the entry points in kicks.cpp (kick_multipole, kick_drift_6d, ...) and the
// thin walks over the position records (thin_walk.cpp) instantiate the same loops.
//
// Element frame of a position: xe = (x - dx) c + (y - dy) s, ye = (y - dy) c - (x - dx) s with
// the displacements dx, dy (mm) and the tilt cosine and sine c, s of the position. The complex
// power R_n + i I_n = (xe + i ye)^(n-1) is built by repeated multiplication from R_1 = 1,
// I_1 = 0, in that order, so every lane gives the bits of the scalar recursion.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/limits.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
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

// The element frame of a slot at x, y; Plain: the reduced form of a plain position (fr is not
// read).
template <bool Plain>
ZK_SLOT_KERNEL double frame_x(const Frame& fr, double x, double y) {
  return Plain ? x + y * 0.0 : (x - fr.dx) * fr.c + (y - fr.dy) * fr.s;
}
template <bool Plain>
ZK_SLOT_KERNEL double frame_y(const Frame& fr, double x, double y) {
  return Plain ? y - x * 0.0 : (y - fr.dy) * fr.c - (x - fr.dx) * fr.s;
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

// 1 when a slot at x, y is not within the half widths ax, ay (|x| <= ax and |y| <= ay; a
// coordinate that is not a number is not within), 64 bits wide as beyond_aperture below.
ZK_SLOT_KERNEL std::int64_t not_within(double x, double y, double ax, double ay) {
  return std::int64_t(!(std::fabs(x) <= ax)) | std::int64_t(!(std::fabs(y) <= ay));
}

// The drift with the aperture test of the positions it reaches: true when every slot ends
// within the half widths ax, ay (not_within). The kicks that follow and move no position need
// no test of their own then.
ZK_SLOT_KERNEL bool drift_within_loop(int n, double l, double ax, double ay) {
  double* __restrict x = slots.x;
  double* __restrict y = slots.y;
  const double* __restrict xp = slots.xp;
  const double* __restrict yp = slots.yp;
  std::int64_t out = 0;
  for (int j = 0; j < n; ++j) {
    const double xn = x[j] + l * xp[j];
    const double yn = y[j] + l * yp[j];
    x[j] = xn;
    y[j] = yn;
    out |= not_within(xn, yn, ax, ay);
  }
  return out == 0;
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

// 1 when a slot at x, y is strictly beyond the half widths ax, ay of the check point (the global
// aperture or the element's own limits; plain comparisons: a coordinate that is not a number
// does not count here). The flag is 64 bits wide, as the
// coordinates, so the test stays in the vector lanes of the loop that makes it.
ZK_SLOT_KERNEL std::int64_t beyond_aperture(double x, double y, double ax, double ay) {
  return std::int64_t(std::fabs(x) > ax) | std::int64_t(std::fabs(y) > ay);
}

// True when a live slot is beyond ax, ay.
ZK_SLOT_KERNEL bool outside_aperture_loop(int n, double ax, double ay) {
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) hit |= beyond_aperture(x[j], y[j], ax, ay);
  return hit != 0;
}

// Normal (skew = false) or skew dipole with the tilted strengths kc, ks; it takes no element
// frame (displacements do not enter). The kick moves no position, so the aperture test of the
// check point that follows is made on its loads: true when a slot is beyond ax, ay.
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
    const double xe = frame_x<Plain>(fr, x[j], y[j]);
    const double ye = frame_y<Plain>(fr, x[j], y[j]);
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

// Normal multipole of order N >= 2 with strength k at a position without displacement, tilt
// and skew part, on momentum (every 1/(1+dp) is 1), with every slot within the aperture: the
// kick of multipole_loop without the terms that are zero there. The power starts at (x, y)
// in place of (1, 0) and its first step, the skew strength k sin(tilt) = 0 and the factor
// 1/(1+dp) = 1 are not applied, and the element frame is the slot's own x, y. Each of these
// gives the bits of the full form except for the sign of an exact zero (x + 0 y is x, and
// 0 r + k im is k im, up to that sign); the full form, not this one, runs where a slot is
// beyond the aperture or not a number, whose kicks differ in more.
template <int N>
ZK_SLOT_KERNEL void multipole_on_momentum_loop(int n, double k) {
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  double* __restrict xp = slots.xp;
  double* __restrict yp = slots.yp;
  for (int j = 0; j < n; ++j) {
    const double xe = x[j], ye = y[j];
    double r = xe;
    double im = ye;
    for (int m = 2; m < N; ++m) {
      const double rn = xe * r - ye * im;
      im = xe * im + ye * r;
      r = rn;
    }
    xp[j] = xp[j] + k * r;
    yp[j] = yp[j] - k * im;
  }
}

// One order k of a multipole block on one slot: a + i b gains (n_k + i s_k) conj(R + i I) with
// R + i I = (xe + i ye)^(k-1), which then steps to the next power.
ZK_SLOT_KERNEL void block_order(double nk, double sk, double xe, double ye, double& r, double& im, double& a,
                                double& b) {
  a = a + (nk * r + sk * im);
  b = b + (sk * r - nk * im);
  const double rn = xe * r - ye * im;
  im = xe * im + ye * r;
  r = rn;
}

// The coefficient set of a multipole block with m >= 2 orders at position i (the order count,
// at most mmul): a + i b = sum over k = 1..m of the orders (block_order), summed in that order
// from zero, then the kick rotated back by the tilt: x' += (a c - b s) g, y' += (a s + b c) g.
// Plain: the position has no displacement and no tilt (fr holds c = 1, s = 0). Orders outer,
// slots inner, so that the slots' chains of dependent operations overlap; the first order is
// fused into the frame loop and the last into the kick. The block moves no position: the
// aperture test as in the dipole. The block with the dipole order only is a dipole
// (dipole_loop) with the strengths rotated by the tilt.
template <bool Plain>
ZK_SLOT_KERNEL bool block_loop(int n, int i, int m, const Frame& fr, double ax, double ay) {
  const int top = m < mmul ? m : mmul;
  const double c = fr.c, s = fr.s;
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  double* __restrict xp = slots.xp;
  double* __restrict yp = slots.yp;
  const double* __restrict g = slots.g;
  alignas(64) double xe[npart], ye[npart], r[npart], im[npart], a[npart], b[npart];
  std::int64_t hit = 0;
  {
    const double n1 = main1.multipole_normal(1, i), s1 = main1.multipole_skew(1, i);
    for (int j = 0; j < n; ++j) {
      hit |= beyond_aperture(x[j], y[j], ax, ay);
      xe[j] = frame_x<Plain>(fr, x[j], y[j]);
      ye[j] = frame_y<Plain>(fr, x[j], y[j]);
      double rj = 1.0, imj = 0.0, aj = 0.0, bj = 0.0;
      block_order(n1, s1, xe[j], ye[j], rj, imj, aj, bj);
      r[j] = rj;
      im[j] = imj;
      a[j] = aj;
      b[j] = bj;
    }
  }
  // The middle orders two at a time (one pass over the slots per pair).
  int k = 2;
  for (; k + 1 < top; k += 2) {
    const double nk = main1.multipole_normal(k, i), sk = main1.multipole_skew(k, i);
    const double nl = main1.multipole_normal(k + 1, i), sl = main1.multipole_skew(k + 1, i);
    for (int j = 0; j < n; ++j) {
      double rj = r[j], imj = im[j], aj = a[j], bj = b[j];
      block_order(nk, sk, xe[j], ye[j], rj, imj, aj, bj);
      block_order(nl, sl, xe[j], ye[j], rj, imj, aj, bj);
      r[j] = rj;
      im[j] = imj;
      a[j] = aj;
      b[j] = bj;
    }
  }
  if (k < top) {
    const double nk = main1.multipole_normal(k, i), sk = main1.multipole_skew(k, i);
    for (int j = 0; j < n; ++j) block_order(nk, sk, xe[j], ye[j], r[j], im[j], a[j], b[j]);
  }
  const double nm = main1.multipole_normal(top, i), sm = main1.multipole_skew(top, i);
  for (int j = 0; j < n; ++j) {
    double rj = r[j], imj = im[j], aj = a[j], bj = b[j];
    block_order(nm, sm, xe[j], ye[j], rj, imj, aj, bj);
    xp[j] = xp[j] + (aj * c - bj * s) * g[j];
    yp[j] = yp[j] + (aj * s + bj * c) * g[j];
  }
  return hit != 0;
}

// The strengths of a block with the dipole order only at position i, rotated by the tilt: the
// kick x' += kx g, y' += ky g (displacements do not enter).
struct BlockDipole {
  double kx, ky;
};
inline BlockDipole block_dipole_of(int i, const Frame& fr) {
  const double n1 = main1.multipole_normal(1, i), s1 = main1.multipole_skew(1, i);
  return {n1 * fr.c - s1 * fr.s, n1 * fr.s + s1 * fr.c};
}

// A multipole block of m orders at position i: the dipole order only, or block_loop.
template <bool Plain>
ZK_SLOT_KERNEL bool block_kick(int n, int i, int m, const Frame& fr, double ax, double ay) {
  if (m <= 1) {
    const BlockDipole d = block_dipole_of(i, fr);
    return dipole_loop<false>(n, d.kx, d.ky, ax, ay);
  }
  return block_loop<Plain>(n, i, m, fr, ax, ay);
}

// The constants of a dipole term: the kick strength k (Dh or Dv, over the bending length when
// curved), its tilted parts kc = k c, ks = k s, and the dipole kick d (Dh or Dv).
struct DipoleTerm {
  double k, kc, ks, d;
};

// The dipole term of kind 33..40 (horizontal up to 36) at position i, element row ix.
inline DipoleTerm dipole_term_of(int i, int ix, bool horizontal) {
  return {track.kick_strength(i), track.kick_strength_cos(i), track.kick_strength_sin(i),
          dkic.dipole_kick(ix, horizontal ? 1 : 2)};
}

// The dipole term of a multipole block, horizontal (Dh) or vertical (Dv), curved (a bending
// length given: the feed-down of the curvature, in the element frame) or not, with the tilt
// cosine and sine c, s of fr. Sigma: the path-length row of the 6D loops, sigma += Dh rv xe or
// sigma -= Dv rv ye, in the element frame (made before the kick; it reads no slope). Kick: the
// transverse kick on the slopes. Test: the aperture test as in the dipole (the term moves no
// position).
template <bool Horizontal, bool Curved, bool Sigma, bool Kick, bool Test>
ZK_SLOT_KERNEL bool dipole_term_loop(int n, const Frame& fr, const DipoleTerm& t, double ax, double ay) {
  const double c = fr.c, s = fr.s;
  const double k = t.k, kc = t.kc, ks = t.ks, d = t.d;
  const double* __restrict x = slots.x;
  const double* __restrict y = slots.y;
  double* __restrict xp = slots.xp;
  double* __restrict yp = slots.yp;
  double* __restrict sg = slots.s;
  const double* __restrict g = slots.g;
  const double* __restrict f = slots.f;
  const double* __restrict rv = slots.rv;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) {
    if constexpr (Test) hit |= beyond_aperture(x[j], y[j], ax, ay);
    const double xe = frame_x<false>(fr, x[j], y[j]);
    const double ye = frame_y<false>(fr, x[j], y[j]);
    if constexpr (Sigma) {
      if constexpr (Horizontal)
        sg[j] = sg[j] + d * rv[j] * xe;
      else
        sg[j] = sg[j] - d * rv[j] * ye;
    }
    if constexpr (Kick) {
      const double w = 1000.0 * d * g[j];
      if constexpr (Horizontal && Curved) {
        const double u = (xe * k * g[j] + f[j]) * d;
        xp[j] = xp[j] - c * u + (1.0 - c) * w;
        yp[j] = yp[j] - s * u + s * w;
      } else if constexpr (Horizontal) {
        xp[j] = xp[j] + (1.0 - c) * w - kc * f[j];
        yp[j] = yp[j] + s * w - ks * f[j];
      } else if constexpr (Curved) {
        const double u = (ye * k * g[j] - f[j]) * d;
        xp[j] = xp[j] + s * w + s * u;
        yp[j] = yp[j] - c * u - (1.0 - c) * w;
      } else {
        xp[j] = xp[j] + s * w - ks * f[j];
        yp[j] = yp[j] + kc * f[j] - (1.0 - c) * w;
      }
    }
  }
  return hit != 0;
}

}  // namespace zk

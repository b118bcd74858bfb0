// Resonance driving terms: one walk of the closed orbit and the eigenvector rays round the
// ring. At every thin multipole and multipole block the field seen on the closed orbit (its
// own order and the orders that the orbit offset feeds down) is summed, with the beta powers
// and the resonance phase, into a cosine and a sine table per resonance (n, ny), exciting order
// m and term l; after the walk the sums are scaled by the emittances into resonance widths.
#include <cmath>
#include <cstdlib>

#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/complex_terms.h"
#include "optics/element_coefficients.h"
#include "optics/optics.h"
#include "platform/farray.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

using namespace cx;

// After step i the product is itself a binomial coefficient, so the divisions leave whole numbers:
// for n = 5 and k = 2 it runs 4, then 4 * 5 / 2 = 10.
double binomial(int n, int k) {
  double c = 1.0;
  for (int i = 1; i <= k; ++i) c = c * double(n - k + i) / double(i);
  return c;
}

// Integer factorials 0!..9!, exact in a double.
double factorial(int n) {
  long f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return double(f);
}

// The result lies between -pi/2 and pi/2, so callers have to repair the jump of pi between
// branches. The caller also picks the value for a vanishing denominator.
double principal(double num, double den, double zero_value) {
  if (std::fabs(den) <= pic) return zero_value;
  return std::atan(num / den);
}

// Carries the state of one walk. Ray 1 is the closed orbit and rays 2 to 5 are the eigenvector
// rays; b, a and marker belong to the current thin element and are reset by element_kick.
struct Walker {
  DrivingWalk& w;
  DrivingRays& r;
  double dp;
  double two_pi;
  int counter;  //!< running random-number start without an ORGA block
  Vec<double, 10> b, a;
  int marker;  //!< order marker M of the element, 0 none

  bool analysis() const { return w.mode == DrivingMode::analysis; }

  // Analysis keeps phases in turns and the other modes in radians; accumulate multiplies by 2 pi
  // in analysis to match, so the two places must change together.
  void add_phase(double& phi, double d) {
    if (analysis())
      phi = phi + d / two_pi;
    else
      phi = phi + d;
  }
  // Beta is the sum of squares of two rays, 2 and 3 for the horizontal plane and 4 and 5 for the
  // vertical. Alpha is refreshed in analysis only and is stale in the other modes.
  void form_optics() {
    w.betx = r.x[2] * r.x[2] + r.x[3] * r.x[3];
    w.bety = r.y[4] * r.y[4] + r.y[5] * r.y[5];
    if (analysis()) {
      w.alfx = -(r.x[2] * r.xp[2] + r.x[3] * r.xp[3]);
      w.alfy = -(r.y[4] * r.yp[4] + r.y[5] * r.yp[5]);
    }
  }

  // Phase of the reference rays of one plane.
  double plane_phase(int plane) {
    const double* u = plane == 1 ? r.x : r.y;
    const int i0 = plane == 1 ? 2 : 4;
    return principal(u[i0 + 1], u[i0], 0.0);
  }

  // The five rays of one plane through a 2x2 map with momentum column (a5, a6).
  void map_rays(int plane, double a11, double a12, double a21, double a22, double a5, double a6) {
    double* u = plane == 1 ? r.x : r.y;
    double* up = plane == 1 ? r.xp : r.yp;
    for (int k = 1; k <= 5; ++k) {
      // Both old components are saved because the second output line still needs the old position.
      const double x = u[k], xp = up[k];
      // The momentum column acts through delta, which driving_walk sets for ray 1 alone, so
      // dispersion moves the orbit but not the eigenvector rays.
      u[k] = a11 * x + a12 * xp + r.delta[k] * a5;
      up[k] = a21 * x + a22 * xp + r.delta[k] * a6;
    }
  }

  // New optics and the phase advance of one plane since phb; at thick elements and trombones a
  // vanishing reference component counts as phase 0, only the thin edge (type 8) may turn back.
  void advance_plane(int plane, double phb, bool edge) {
    form_optics();
    double d = plane_phase(plane) - phb;
    // Phase runs forward, so a negative difference means the arctangent changed branch: from 1.5
    // to -1.5 the difference is -3.0, and adding pi gives about 0.14.
    if (!edge && d < -pic) d = d + kons.pi;
    add_phase(plane == 1 ? w.phix : w.phiy, d);
  }

  void plane_map(int plane, double a11, double a12, double a21, double a22, double a5, double a6, bool edge) {
    // The old phase has to be read before the rays are overwritten by the map.
    const double phb = plane_phase(plane);
    map_rays(plane, a11, a12, a21, a22, a5, a6);
    advance_plane(plane, phb, edge);
  }

  void thick_member(int e) {
    const bool edge = ell.typ(e) == 8;
    // An edge acts at a point, so it turns the rays without moving s.
    if (!edge) w.s = w.s + ell.length(e);
    for (int l = 1; l <= 2; ++l)
      plane_map(l, mat.element_matrix(e, l, 1), mat.element_matrix(e, l, 2), mat.element_matrix(e, l, 3),
                mat.element_matrix(e, l, 4), mat.element_matrix(e, l, 5), mat.element_matrix(e, l, 6), edge);
  }

  void drift(double len) {
    w.s = w.s + len;
    // Here a vanishing reference component counts as pi/2, the limit the arctangent reaches just
    // before it changes branch. The phases are taken before the rays move.
    const double bx = principal(r.x[3], r.x[2], kons.half_pi);
    const double by = principal(r.y[5], r.y[4], kons.half_pi);
    for (int k = 1; k <= 5; ++k) {
      r.x[k] = r.x[k] + r.xp[k] * len;
      r.y[k] = r.y[k] + r.yp[k] * len;
    }
    form_optics();
    double dx = principal(r.x[3], r.x[2], kons.half_pi) - bx;
    double dy = principal(r.y[5], r.y[4], kons.half_pi) - by;
    if (dx < -pic) dx = dx + kons.pi;
    if (dy < -pic) dy = dy + kons.pi;
    add_phase(w.phix, dx);
    add_phase(w.phiy, dy);
  }

  void trombone(int t) {
    ZK_EXPECT(t >= 1 && t <= ntr);  // a TROM line's number, given to every trombone of the ring
    for (int l = 1; l <= 2; ++l) {
      // Plane 1 uses rows and columns 1 and 2 of the trombone matrix, plane 2 uses 3 and 4; column
      // 6 holds the momentum part.
      const int q = 2 * l - 1;
      const double phb = plane_phase(l);
      map_rays(l, trom.matrix(t, q, q), trom.matrix(t, q, q + 1), trom.matrix(t, q + 1, q),
               trom.matrix(t, q + 1, q + 1), trom.matrix(t, q, 6), trom.matrix(t, q + 1, 6));
      double* u = l == 1 ? r.x : r.y;
      double* up = l == 1 ? r.xp : r.yp;
      // The constant offset shifts the orbit only; the eigenvector rays are differences from it
      // and see just the linear map.
      u[1] = u[1] + trom.offset(t, q);
      up[1] = up[1] + trom.offset(t, q + 1);
      advance_plane(l, phb, false);
    }
  }

  // Orbit kick c1 and quadrupole pair (Gn, Gs) of a thin kick on the five rays.
  void kick(Cx c1, double gn, double gs) {
    // The orbit takes the whole field at its own position, while rays 2 to 5 take the gradient
    // there. Positions do not change, so beta and phase survive a thin kick.
    r.xp[1] = r.xp[1] + c1.re;
    r.yp[1] = r.yp[1] + c1.im;
    for (int k = 2; k <= 5; ++k) {
      const double x = r.x[k], y = r.y[k];
      r.xp[k] = r.xp[k] + gn * x - gs * y;
      r.yp[k] = r.yp[k] + (-gn * y - gs * x);
    }
  }

  void detune_call(int iv, double d) {
    Vec<double, 2> em, be;
    em(1) = w.ex;
    em(2) = w.ey;
    be(1) = w.betx;
    be(2) = w.bety;
    // Built on the first call and shared by all later ones.
    static VecB<double, 0, 9> fact = [] {
      VecB<double, 0, 9> f;
      for (int i = 0; i <= 9; ++i) f(i) = factorial(i);
      return f;
    }();
    detune(iv, d, em, be, w.tune_shift, w.coeff, fact);
  }

  void single(int p, int e);
  bool element_kick(int p, int e, bool& block_short);
  void thin_multipole(int n, bool skew_type, double k, Cx zc, Cx wt);
  void multipole_block(int e, int c, Cx zr, Cx wt, double ct, double st, double xr, double yr);
  void accumulate();
};

void Walker::thin_multipole(int n, bool skew_type, double k, Cx zc, Cx wt) {
  const double kn = k * order_scale[n];
  // A tilt by t turns an order n field by n * t, hence the n-th power of wt. A skew element has
  // its strength multiplied by i, a quarter turn.
  const Cx wn = power(wt, n);
  const Cx kk = skew_type ? Cx{-kn * wn.im, kn * wn.re} : scale(kn, wn);
  // c_m = C(n-1, m-1) K conj(Z)^(n-m)
  Cx c[11];
  // Expands the field about the closed orbit. For n = 3 this gives c1 = K conj(Z)^2, c2 = 2 K
  // conj(Z) and c3 = K: a kick, a gradient and the element's own sextupole term.
  for (int m = 1; m <= n; ++m) c[m] = scale(binomial(n - 1, m - 1), mul(kk, power(zc, n - m)));
  const Cx c2 = n >= 2 ? c[2] : Cx{0.0, 0.0};
  if (n == 2) {
    b(2) = c[2].re;
    a(2) = c[2].im;
    if (skew_type) marker = 2;  // only the skew quadrupole drives
  } else if (n >= 3 && n <= 9) {
    for (int m = 2; m <= n; ++m) {
      b(m) = c[m].re;
      a(m) = c[m].im;
    }
    if (skew_type) {  // own order of a skew element: k sin(nt), k cos(nt)
      b(n) = kn * wn.im;
      a(n) = kn * wn.re;
    }
    // Orders 1 and 10, and a normal quadrupole, leave marker at 0: they still kick the rays but
    // add nothing to the driving tables.
    marker = n;
  }
  // Expanding c2 * (x - iy) gives c2.re * x + c2.im * y horizontally, so kick, which subtracts gs
  // * y, needs gs = -c2.im.
  kick(c[1], c2.re, -c2.im);

  if (analysis()) {
    // first-order detuning of the even orders, own order of a normal 8-, 12-, 16-pole untilted
    auto d = [&](int m) { return c[m].re; };
    // The first argument of detune_call is half the field order: an order 9 element makes calls 2,
    // 3 and 4 with the orders 4, 6 and 8 that the orbit feeds down.
    if (n == 10) {
      detune_call(5, d(10));
      detune_call(4, d(8));
      detune_call(3, d(6));
      detune_call(2, d(4));
    } else if (n >= 4) {
      if (n == 4) {
        if (!skew_type) detune_call(2, kn);
      } else {
        detune_call(2, d(4));
      }
      if (n == 6 && !skew_type) detune_call(3, kn);
      if (n >= 7) detune_call(3, d(6));
      if (n == 8 && !skew_type) detune_call(4, kn);
      if (n == 9) detune_call(4, d(8));
    }
  }
}

void Walker::multipole_block(int e, int c, Cx zr, Cx wt, double ct, double st, double xr, double yr) {
  const double opd = 1.0 + dp;
  // dipole terms, the third column marking a bend with curvature
  const double d3 = dkic.dipole_kick(e, 3);
  if (std::fabs(dkic.dipole_kick(e, 1)) > pic) {
    const double dd = dkic.dipole_kick(e, 1);
    const double h = 1000.0 * dd / opd;
    // Without curvature the dipole moves the orbit alone. With it, g = dd^2 / (d3 * opd) also acts
    // as a gradient on the eigenvector rays: dd = 0.01, d3 = 2 and dp = 0 give 0.00005.
    if (std::fabs(d3) <= pic) {
      r.xp[1] = r.xp[1] + ((1.0 - ct) * h - h * dp * ct);
      r.yp[1] = r.yp[1] + (h * st - h * dp * st);
    } else {
      const double g = dd * dd / (d3 * opd);
      const double u = -g * xr - h * dp;
      r.xp[1] = r.xp[1] + ((1.0 - ct) * h + u * ct);
      r.yp[1] = r.yp[1] + (h * st + u * st);
      for (int k = 2; k <= 5; ++k) {
        r.xp[k] = r.xp[k] - g * r.x[k] * ct;
        r.yp[k] = r.yp[k] - g * r.y[k] * st;
      }
    }
  }
  if (std::fabs(dkic.dipole_kick(e, 2)) > pic) {
    const double dd = dkic.dipole_kick(e, 2);
    const double h = 1000.0 * dd / opd;
    if (std::fabs(d3) <= pic) {
      r.xp[1] = r.xp[1] + (h * st - h * dp * st);
      r.yp[1] = r.yp[1] + (h * dp * ct - (1.0 - ct) * h);
    } else {
      const double g = dd * dd / (d3 * opd);
      const double v = g * yr - h * dp;
      r.xp[1] = r.xp[1] + (h * st + v * st);
      r.yp[1] = r.yp[1] + (-v * ct - (1.0 - ct) * h);
      for (int k = 2; k <= 5; ++k) {
        r.xp[k] = r.xp[k] + g * r.x[k] * st;
        r.yp[k] = r.yp[k] - g * r.y[k] * ct;
      }
    }
  }
  // A block without strength ends after its dipole part, with marker still 0 and no block random
  // numbers taken.
  if (std::fabs(ell.strength(e)) <= pic) return;
  const int kmax = mult1.order_count(e);
  // Must precede the test for an empty block, which still uses up its share of random numbers;
  // otherwise later elements would start at another place in the sequence.
  counter = c + pool_numbers_per_element + pool_numbers_per_block;
  if (kmax == 0) return;
  Vec<double, mmul> skew, normal;
  block_coefficients(e, c, ell.inverse_radius(e) / opd, kmax, skew, normal);
  Cx bk[mmul + 1];
  for (int k = 1; k <= kmax; ++k) bk[k] = {normal(k), skew(k)};
  const Cx czr = conj(zr);
  Cx c1u{0.0, 0.0};
  double gnu = 0.0, gsu = 0.0;
  for (int k = 1; k <= kmax; ++k) {
    // Sums the kick of all block orders at the orbit, while gnu and gsu collect its derivative: an
    // order 3 term adds b3 conj(z)^2 to the kick and 2 b3 conj(z) to the gradient.
    c1u = add(c1u, mul(bk[k], power(czr, k - 1)));
    if (k >= 2) {
      const Cx pq = power(zr, k - 2);
      gnu = gnu + double(k - 1) * (bk[k].re * pq.re + bk[k].im * pq.im);
      gsu = gsu + double(k - 1) * (bk[k].re * pq.im - bk[k].im * pq.re);
    }
  }
  // The sum was formed in the tilted frame; one factor of wt turns the kick back to the ring axes.
  const Cx c1 = mul(wt, c1u);
  const Cx w2 = mul(wt, wt);
  const double gn = w2.re * gnu - w2.im * gsu;
  const double gs = w2.im * gnu + w2.re * gsu;
  kick(c1, gn, gs);

  // untilted coefficient of order m fed by the block orders m..top
  auto coefficient = [&](int m, int top) {
    Cx s{0.0, 0.0};
    for (int j = m; j <= top; ++j) s = add(s, scale(binomial(j - 1, m - 1), mul(bk[j], power(czr, j - m))));
    return s;
  };
  const int top = kmax < 9 ? kmax : 9;
  for (int m = 3; m <= top; ++m) {
    if (m < subres.lowest_order) continue;
    const Cx s = coefficient(m, kmax);
    b(m) = s.re;
    a(m) = s.im;
  }
  // At order 2 only the skew part is stored, so b(2) stays 0, as for a thin normal quadrupole's
  // exclusion from driving.
  if (subres.lowest_order <= 2 && kmax >= 2) a(2) = coefficient(2, kmax).im;
  // Orders above kmax were cleared beforehand and add zeros, so 9 serves for every block with more
  // than a dipole order.
  marker = kmax <= 1 ? 0 : 9;

  if (analysis()) {
    const int kd = kmax < 10 ? kmax : 10;
    for (int iv = 2; iv <= 5; ++iv) {
      const int m = 2 * iv;
      // Orders beyond the block are still passed on, with a coefficient of zero.
      const double d = m <= kd ? mul(power(wt, m), coefficient(m, kd)).re : 0.0;
      detune_call(iv, d);
    }
  }
}

void Walker::single(int p, int e) {
  if (ell.role(e) == 6) return;
  if (ell.typ(e) == 22) {
    if (trom.element_trombone(e) >= 1) trombone(trom.element_trombone(e));
    return;
  }
  bool block_short = false;
  if (!element_kick(p, e, block_short)) return;
  // A thin kick alters slopes, so alpha has to be formed again; only analysis uses it.
  if (analysis()) form_optics();
  // The kick has already acted on the rays, so leaving here drops only the driving terms and the
  // count.
  if (marker == 0 || block_short || marker < subres.lowest_order) return;
  if (analysis()) w.count = w.count + 1;
  if (marker > subres.highest_order) marker = subres.highest_order;
  accumulate();
}

// Kick of a thin multipole or multipole block on the rays, with its resonance coefficients b, a
// and order marker; false (no kick, the position's random numbers still taken) for other kinds.
bool Walker::element_kick(int p, int e, bool& block_short) {
  const int t = ell.typ(e);
  if (t == 0 || t == 20) return false;
  // Without an ORGA block the running counter fixes where this position starts in the random
  // sequence, and the start is stored for the position.
  if (rand0.orga_count < 0) rand0.random_start(p) = counter;
  const int c = rand0.random_start(p);
  // Advanced before the kind is checked further down, so kinds that give no kick still consume
  // their numbers.
  counter = c + pool_numbers_per_element;
  const auto& rn = rand0.random_numbers;
  const double k = (ell.strength(e) * rn(c + 1) + ell.thin_strength(e)) / (1.0 + dp);
  // Each misalignment is a mean plus an rms part: offset 0.5, rms 0.1 and random number -2 give
  // 0.3.
  const double dx = pla.x_offset(e) + pla.x_rms(e) * rn(c + 2);
  const double dy = pla.y_offset(e) + pla.y_rms(e) * rn(c + 3);
  const double xx = r.x[1] - dx, yy = r.y[1] - dy;
  const double ct = rand1.tilt_cos(p), st = rand1.tilt_sin(p);
  const double xr = xx * ct + yy * st, yr = yy * ct - xx * st;
  // Thin multipoles take the unrotated position and put the tilt into their strength; blocks take
  // the rotated position zr instead.
  const Cx zc{xx, -yy};  // conj(Z)
  const Cx zr{xr, yr};
  const Cx wt{ct, st};
  if (t > 11 || t < -10) return false;
  // Cleared for each element, because the multipole code fills only some orders and accumulate
  // would read leftovers.
  b.fill(0.0);
  a.fill(0.0);
  marker = 0;
  if (t == 11) {
    multipole_block(e, c, zr, wt, ct, st, xr, yr);
    block_short = std::fabs(ell.strength(e)) <= pic || mult1.order_count(e) <= 1;
  } else {
    thin_multipole(std::abs(t), t < 0, k, zc, wt);
  }
  return true;
}

// Builds the beta and phase tables once per element, then adds every term from the lowest order to
// marker. It relies on marker being at most 9, the size of its local tables.
void Walker::accumulate() {
  const int mm = marker;
  // beta powers betx^(a/2) bety^(b/2), a + b <= M
  double sx[10], sy[10];
  sx[0] = sy[0] = 1.0;
  const double rbx = std::sqrt(w.betx), rby = std::sqrt(w.bety);
  for (int i = 1; i <= mm; ++i) {
    sx[i] = sx[i - 1] * rbx;
    sy[i] = sy[i - 1] * rby;
  }
  // phase tables
  double cs[10][19], sn[10][19];
  for (int n = 1; n <= mm; ++n) {
    // The column n + ny runs from 1 to 2n, at most 18. The case ny = -n is left out, as it is the
    // resonance ny = n with the sign reversed.
    for (int ny = -(n - 1); ny <= n; ++ny) {
      const int nx = n - std::abs(ny);
      const double e0 = double(nx) * subres.tune_x + double(ny) * subres.tune_y;
      int sh = 0;
      if (w.mode == DrivingMode::compensation) {
        // Unlisted ny values get a shift of 0, and when an ny is listed twice the last entry wins.
        for (int i = 1; i <= secom1.resonance_count; ++i)
          if (secom1.ny(i) == ny) sh = secom.p_change(i);
        subres.p_shift = sh;
      } else if (w.mode == DrivingMode::search) {
        sh = subres.p_shift;
      } else {
        sh = w.pass_shift;
      }
      int pp;
      if (e0 >= -pic)
        pp = int(e0 + 0.5) + sh;
      else
        pp = -int(std::fabs(e0) + 0.5) - sh;
      w.p_value(n, n + ny) = pp;
      const double rr = subres.machine_length / (2.0 * kons.pi);
      double arg;
      if (analysis()) {
        const double ee = e0 - double(pp);
        w.e_value(n, n + ny) = ee;
        arg = 2.0 * kons.pi * (double(nx) * w.phix + double(ny) * w.phiy) - ee * w.s / rr;
      } else {
        // Subtracting the distance from the resonance makes the phase close after a turn: with e0
        // = 7.3 and p = 7, the advance 2 pi * 7.3 loses 2 pi * 0.3 and ends at 2 pi * 7.
        arg = double(nx) * w.phix + double(ny) * w.phiy - (e0 - double(pp)) * w.s / rr;
      }
      cs[n][n + ny] = std::cos(arg);
      sn[n][n + ny] = std::sin(arg);
    }
  }
  for (int m = subres.lowest_order; m <= mm; ++m) {
    for (int n = m; n > 0; n -= 2) {
      const int lv = (m - n) / 2 + 1;
      for (int l = 1; l <= lv; ++l) {
        for (int ny = -(n - 1); ny <= n; ++ny) {
          const int nx = n - std::abs(ny);
          // Splits the order between the planes: for m = 4, n = 2 and ny = 0, l = 1 gives powers 2
          // and 2, and l = 2 gives 4 and 0. The vertical power equals |ny| + 2(lv - l), so it is
          // not negative.
          const int ia = nx + 2 * (l - 1), ib = m - ia;
          // Even vertical orders are driven by the normal coefficient, odd ones by the skew
          // coefficient.
          const double coef = std::abs(ny) % 2 == 0 ? b(m) : a(m);
          const double tt = coef * (sx[ia] * sy[ib]);
          secom.driving_cos(n, n + ny, m, l) = secom.driving_cos(n, n + ny, m, l) + tt * cs[n][n + ny];
          secom.driving_sin(n, n + ny, m, l) = secom.driving_sin(n, n + ny, m, l) + tt * sn[n][n + ny];
        }
      }
    }
  }
}

}  // namespace

// Moves the caller's rays through one thin element without adding driving terms. The scratch walk
// has zero betas and emittances, so its mode must not be analysis, which would pass them on to
// detune.
void driving_element_kick(int p, int e, double dp, DrivingRays& r) {
  if (ell.role(e) == 6 || ell.typ(e) == 22) return;
  DrivingWalk w{};
  w.mode = DrivingMode::compensation;
  Walker k{w, r, dp, 2.0 * kons.pi, 0, {}, {}, 0};
  bool block_short = false;
  k.element_kick(p, e, block_short);
}

// Starts from the closed orbit in tra and the eigenvectors in beo, so both must be current. It
// adds to the driving tables without clearing them and leaves the final orbit in w for the caller.
void driving_walk(double dp, DrivingWalk& w) {
  DrivingRays rays{};
  Walker k{w, rays, dp, 2.0 * kons.pi, 0, {}, {}, 0};
  w.s = w.phix = w.phiy = 0.0;
  w.count = 0;
  w.betx = tra.bet0(1);
  w.bety = tra.bet0(2);
  w.alfx = tra.alf0(1);
  w.alfy = tra.alf0(2);
  k.r.x[1] = tra.clo(1);
  k.r.xp[1] = tra.clop(1);
  k.r.y[1] = tra.clo(2);
  k.r.yp[1] = tra.clop(2);
  for (int j = 1; j <= 4; ++j) {
    k.r.x[j + 1] = beo.eigenvectors(1, j);
    k.r.xp[j + 1] = beo.eigenvectors(2, j);
    k.r.y[j + 1] = beo.eigenvectors(3, j);
    k.r.yp[j + 1] = beo.eigenvectors(4, j);
  }
  // Only the orbit ray carries the momentum deviation, on the same factor of 1000 as the dipole
  // kicks.
  for (int j = 1; j <= 5; ++j) k.r.delta[j] = 0.0;
  k.r.delta[1] = 1000.0 * dp;
  // Turns the amplitude at the starting point into an emittance: amplitude 4 and beta 20 give 16 /
  // 20 = 0.8.
  w.ex = subres.amplitude_x * subres.amplitude_x / w.betx;
  w.ey = subres.amplitude_y * subres.amplitude_y / w.bety;

  const bool thick = tit.thick_flag == 1;
  for (int p = 1; p <= str.structure_length; ++p) {
    const int entry = str.structure(p);
    // Entries up to 400 name blocks and larger ones single elements, so 405 is element 5. A
    // negative entry runs its block backwards: -3 with four members begins at member 4.
    if (entry <= 400) {
      const int ib = entry < 0 ? -entry : entry;
      const int nm = str2.member_count(ib);
      for (int jm = 1; jm <= nm; ++jm) {
        const int e = str2.member(ib, entry < 0 ? nm + 1 - jm : jm);
        if (ell.typ(e) != 0 && !thick) break;
        if (w.mode == DrivingMode::analysis) w.count = w.count + 1;
        if (ell.typ(e) != 0) {
          k.thick_member(e);
        } else {
          k.drift(ell.length(e));
        }
      }
      continue;
    }
    k.single(p, entry - 400);
  }
  w.orbit(1) = k.r.x[1];
  w.orbit(2) = k.r.xp[1];
  w.orbit(3) = k.r.y[1];
  w.orbit(4) = k.r.yp[1];
}

// Multiplies the tables in place, so it must run exactly once after each walk.
void driving_scale(const DrivingWalk& w, int lo, int hi) {
  // emittance powers ex^(i/2) ey^(j/2); the exact form below avoids 0 x infinity when an
  // amplitude is zero
  const double rx = std::sqrt(w.ex), ry = std::sqrt(w.ey);
  // Negative exponents divide, giving infinity for a zero emittance, while an exponent of 0 gives
  // 1 whatever the emittance.
  auto ep = [&](int i, int j) {
    double v = 1.0;
    for (int q = 0; q < std::abs(i); ++q) v = i > 0 ? v * rx : v / rx;
    for (int q = 0; q < std::abs(j); ++q) v = j > 0 ? v * ry : v / ry;
    return v;
  };
  // Written as a negated comparison so that a NaN emittance also takes this branch.
  const bool zero_emittance = !(w.ex > 0.0) || !(w.ey > 0.0);
  for (int m = lo; m <= hi; ++m) {
    for (int n = m; n > 0; n -= 2) {
      const int lv = (m - n) / 2 + 1;
      for (int l = 1; l <= lv; ++l) {
        for (int ny = -(n - 1); ny <= n; ++ny) {
          const int nx = n - std::abs(ny), any = std::abs(ny);
          const int ia = nx + 2 * (l - 1), ib = m - ia;
          const double fac =
              factorial(any + lv - l) * factorial(lv - l) * factorial(nx + l - 1) * factorial(l - 1);
          const double g0 = factorial(m - 1) / (kons.pi * double(1 << (m - 1)));
          const double hx = ny >= 0 ? double(ia * nx) : double(nx);
          const double hy = ny >= 0 ? double(ib * ny) : double(any);
          double gh;
          if (!zero_emittance) {
            const double g = g0 * ep(ia - 2, ib - 2) / fac;
            const double h = w.ey * hx + w.ex * hy;
            gh = g * h;
          } else {
            // ey ex^((a-2)/2) ey^((b-2)/2) = ex^((a-2)/2) ey^(b/2), and so on
            double s = 0.0;
            // A zero factor must skip its term, since its power may be infinite and the product
            // NaN. With m = n = ny = 3, hx is 0 and only hy = 9 counts.
            if (hx != 0.0) s = s + hx * ep(ia - 2, ib);
            if (hy != 0.0) s = s + hy * ep(ia, ib - 2);
            gh = g0 * s / fac;
          }
          // a width that diverges at zero amplitude stays infinite, an empty entry stays 0
          auto& c = secom.driving_cos(n, n + ny, m, l);
          auto& sn = secom.driving_sin(n, n + ny, m, l);
          if (std::isfinite(gh) || c != 0.0) c = c * gh;
          if (std::isfinite(gh) || sn != 0.0) sn = sn * gh;
        }
      }
    }
  }
}

namespace {

// Shared by every engine run and reset at the start of each, so results must be read before the
// next one.
DrivingWalk engine_state;

void engine(double dp, DrivingMode mode) {
  // The walk only adds, so the sums of an earlier run have to be cleared first.
  secom.driving_cos.fill(0.0);
  secom.driving_sin.fill(0.0);
  DrivingWalk& w = engine_state;
  w = DrivingWalk{};
  w.mode = mode;
  if (mode == DrivingMode::search)
    clorb2(dp);
  else
    clorb(dp);
  Vec<double, 2> q;
  betalf(dp, q);
  // Checked before the walk, which would otherwise start from optics that betalf reported as
  // failed.
  if (erro.status != 0) prror(22 + erro.status);
  envar(dp);
  driving_walk(dp, w);
  driving_scale(w, subres.lowest_order, subres.highest_order);
}

}  // namespace

// Runs a compensation walk and reduces the scaled tables to one cosine and one sine value per
// requested resonance, which rmod reads as its equations.
void resex(double dp) {
  engine(dp, DrivingMode::compensation);
  const int nn = secom1.resonance_order;
  int f[4] = {0, 0, 0, 0};
  for (int j = 1; j <= secom1.subresonance_count && j <= 3; ++j)
    for (int i = 1; i <= secom1.subresonance_count; ++i)
      if (secom1.subresonance_order(i) == nn + 2 * j) f[j] = 1;
  for (int i = 1; i <= secom1.resonance_count; ++i) {
    const int jy = nn + secom1.ny(i);
    for (int part = 0; part <= 1; ++part) {
      const auto& t = part == 0 ? secom.driving_cos : secom.driving_sin;
      double v = t(nn, jy, nn, 1);
      // Higher orders drive the same resonance through several l terms, which join with
      // alternating signs.
      if (f[1] == 1) v = v + (t(nn, jy, nn + 2, 2) - t(nn, jy, nn + 2, 1));
      if (f[2] == 1) v = v + (t(nn, jy, nn + 4, 1) - t(nn, jy, nn + 4, 2) + t(nn, jy, nn + 4, 3));
      // For nn = 4 this reads order 10; from nn = 5 on the order would be 11 or more and is
      // skipped.
      if (f[3] == 1 && nn + 6 <= 10)
        v = v + (t(nn, jy, nn + 6, 2) - t(nn, jy, nn + 6, 1) - t(nn, jy, nn + 6, 3) + t(nn, jy, nn + 6, 4));
      secom1.driving_term(2 * i - 1 + part) = v;
    }
  }
}

// Leaves its results in the driving tables and does not form driving_term; the shift of p comes
// from subres.p_shift.
void subsea(double dp) {
  engine(dp, DrivingMode::search);
}

}  // namespace zk

// The 6D beam-beam kick (synchro-beam mapping): the opposite bunch, crossing at an angle phi in
// a plane tilted by alpha, is cut into slices of equal charge; the particles are boosted into
// the head-on frame, every slice kicks every particle at their common collision point with the
// field of an elliptic Gaussian whose sizes are carried to that point, together with the
// energy change that the size variation along the slice implies, and the particles are boosted
// back. Coordinates of the batch: x, px, y, py, z, delta in m and rad.
//
// The slice frame diagonalises the opposite beam's moments seen mirrored (its x-y correlation
// changes sign), the frame the 4D kick uses too, so one slice at zero crossing angle gives the
// 4D kick.
#include <cmath>
#include <cstdint>

#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/stop.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tracking/blocks.h"
#include "tracking/complex_error_function.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

inline double sgn(double v) {
  return v < 0.0 ? -1.0 : 1.0;
}

inline void w_of(bool fast, double x, double y, double& wr, double& wi) {
  if (fast)
    wzsub(x, y, wr, wi);
  else
    errf(x, y, wr, wi);
}

}  // namespace

double gauinv(const double& p) {
  const double x = p - 0.5;
  if (std::fabs(x) < 0.334624883253) {
    const double z = x * x;
    return x * (((45.585614 * z + 2.1635544) * z + 2.7724523) * z + 2.505024);
  }
  const double t = 0.5 - std::fabs(x);
  if (!(t > 0.0)) {
    io::write_line(6, " (FUNC.GAUINV) INVALID INPUT ARGUMENT ");
    io::fwrite(6, "(1P,D20.13)", p);
    close_end_units();
    stop(1);
  }
  double r;
  if (t > 0.015645650215) {
    struct Range {
      double above, a, b, c, d, e;
    };
    static constexpr Range ranges[] = {
        {0.090230446775, 403.14354, -277.13713, 79.731883, -14.946512, 2.2157257},
        {0.049905685242, 4139.4487, -1558.5873, 246.48581, -24.719139, 2.4335936},
        {0.027852994157, 40895.693, -8540.0893, 749.42805, -41.028898, 2.6346872},
        {0.015645650215, 393991.34, -46004.775, 2256.6998, -68.317697, 2.8224654},
    };
    const Range* k = ranges;
    while (!(t > k->above)) ++k;
    r = (((k->a * t + k->b) * t + k->c) * t + k->d) * t + k->e;
  } else {
    const double w = std::sqrt(-2.0 * std::log(t));
    r = -2.8358733 / (w + 1.4902469) + w - 0.081807613;
  }
  return x < 0.0 ? -r : r;
}

void stsld(Mat<double, 3, mbea>& star, double cphi, double sphi, double sigz, int n, double calpha,
           double salpha) {
  const double pi = 4.0 * std::atan(1.0);
  double up = 8.0;
  for (int k = n; k >= 1; --k) {
    const double low = k == 1 ? -8.0 : gauinv(double(k - 1) / double(n));
    // As specified: the head slice (k = n) gets a negative centroid; the symplectic map does
    // not depend on it, the centroid positions do.
    star(3, k) =
        (std::exp(-up * up / 2.0) - std::exp(-low * low / 2.0)) * n / std::sqrt(2.0 * pi) * sigz / cphi;
    star(1, k) = star(3, k) * sphi * calpha;
    star(2, k) = star(3, k) * sphi * salpha;
    up = low;
  }
}

void boost(int np, double sphi, double cphi, double tphi, double salpha, double calpha,
           Mat<double, 6, npart>& c) {
  for (int j = 1; j <= np; ++j) {
    double &x = c(1, j), &px = c(2, j), &y = c(3, j), &py = c(4, j), &z = c(5, j), &d = c(6, j);
    const double h = (1.0 + d - std::sqrt((1.0 + d) * (1.0 + d) - px * px - py * py)) * tphi;
    d = d - px * tphi * calpha - py * tphi * salpha + h * tphi;
    px = (px - h * calpha) / cphi;
    py = (py - h * salpha) / cphi;
    const double ps = std::sqrt((1.0 + d) * (1.0 + d) - px * px - py * py);
    const double hx = px / ps, hy = py / ps, hs = 1.0 - (1.0 + d) / ps;
    const double x0 = x, y0 = y, z0 = z;
    z = z0 / cphi + hs * (sphi * calpha * x0 + sphi * salpha * y0);
    x = (1.0 + hx * calpha * sphi) * x0 + hx * salpha * sphi * y0 + tphi * calpha * z0;
    y = hy * calpha * sphi * x0 + (1.0 + hy * salpha * sphi) * y0 + tphi * salpha * z0;
  }
}

void boosti(int np, double sphi, double cphi, double tphi, double salpha, double calpha,
            Mat<double, 6, npart>& c) {
  for (int j = 1; j <= np; ++j) {
    double &x = c(1, j), &px = c(2, j), &y = c(3, j), &py = c(4, j), &z = c(5, j), &d = c(6, j);
    const double ps = std::sqrt((1.0 + d) * (1.0 + d) - px * px - py * py);
    const double hx = px / ps, hy = py / ps, hs = 1.0 - (1.0 + d) / ps;
    // In the boosted frame 1 + delta - ps is h / cos^2(phi) of the boost (h its value before):
    // the momenta come back with that value itself; a further cos^2(phi) here would leave
    // px short by (1 - cos^2(phi)) h tan(phi) cos(alpha).
    const double h = 1.0 + d - ps;
    const double det = 1.0 / cphi + tphi * (hx * calpha + hy * salpha - hs * sphi);
    const double x0 = x, y0 = y, z0 = z;
    x = (x0 * (1.0 / cphi + salpha * tphi * (hy - hs * salpha * sphi)) +
         y0 * salpha * tphi * (hs * calpha * sphi - hx) -
         z0 * tphi * (calpha + hy * calpha * salpha * sphi - hx * salpha * salpha * sphi)) /
        det;
    y = (y0 * (1.0 / cphi + calpha * tphi * (hx - hs * calpha * sphi)) +
         x0 * calpha * tphi * (hs * salpha * sphi - hy) -
         z0 * tphi * (salpha + hx * calpha * salpha * sphi - hy * calpha * calpha * sphi)) /
        det;
    z = (z0 * (1.0 + hx * calpha * sphi + hy * salpha * sphi) - hs * sphi * (calpha * x0 + salpha * y0)) /
        det;
    const double px0 = px, py0 = py;
    d = d + calpha * sphi * px0 + salpha * sphi * py0;
    px = (px0 + calpha * sphi * h) * cphi;
    py = (py0 + salpha * sphi * h) * cphi;
  }
}

void bbf(double sepx, double sepy, double sigxx, double sigyy, double& bbfx, double& bbfy, double& bbgx,
         double& bbgy, int fast) {
  if (round_beam(sigxx, sigyy)) {
    const double r2 = sepx * sepx + sepy * sepy;
    const double sum = sigxx + sigyy;
    const double u = sum <= pic ? 0.0 : r2 / sum;
    const double e = std::exp(-u);
    if (r2 <= pic) {
      bbfx = bbfy = bbgx = bbgy = 0.0;
      return;
    }
    bbfx = 2.0 * sepx * (1.0 - e) / r2;
    bbfy = 2.0 * sepy * (1.0 - e) / r2;
    const double c = sepy * bbfy - sepx * bbfx;
    bbgx = (4.0 * sepx * sepx * u * e / r2 + c) / (2.0 * r2);
    bbgy = (4.0 * sepy * sepy * u * e / r2 - c) / (2.0 * r2);
    return;
  }
  const double a = sepx * sepx / sigxx + sepy * sepy / sigyy;
  const double d = 2.0 * std::fabs(sigxx - sigyy);
  const double q = std::sqrt(sigxx / sigyy);
  const double sd = std::sqrt(d);
  const double f = 3.544907701811032 / sd;  // 2 sqrt(pi) / sqrt(d)
  double w1r, w1i;
  w_of(fast == 1, std::fabs(sepx) / sd, std::fabs(sepy) / sd, w1r, w1i);
  if (a >= 100.0) {
    bbfx = sgn(sepx) * f * w1i;
    bbfy = sgn(sepy) * f * w1r;
    bbgx = -(sepx * bbfx + sepy * bbfy - 2.0) / d;
    bbgy = -bbgx;
    return;
  }
  const double e = std::exp(-a / 2.0);
  double w2r, w2i;
  w_of(fast == 1, std::fabs(sepx) / (sd * q), q * std::fabs(sepy) / sd, w2r, w2i);
  bbfx = sgn(sepx) * f * (w1i - e * w2i);
  bbfy = sgn(sepy) * f * (w1r - e * w2r);
  const double c = sepx * bbfx + sepy * bbfy;
  bbgx = -(2.0 * (e / q - 1.0) + c) / d;
  bbgy = (2.0 * (q * e - 1.0) + c) / d;
}

void sbc(int np, const Mat<double, 3, mbea>& star, double cphi, int n, double f, int fast, int slot,
         const Mat<double, nbb, 12>& table, Mat<double, 6, npart>& c, int coupled) {
  const auto T = [&](int k) { return table(slot, k); };
  const double S11 = T(1), S33 = T(2), S13 = T(3), S12 = T(4), S14 = T(5);
  const double S22 = T(6), S23 = T(7), S24 = T(8), S34 = T(9), S44 = T(10);
  for (int k = 1; k <= n; ++k) {
    for (int j = 1; j <= np; ++j) {
      double &x = c(1, j), &px = c(2, j), &y = c(3, j), &py = c(4, j), &z = c(5, j), &d = c(6, j);
      const double s = (z - star(3, k)) / 2.0;
      const double sp = s / cphi;
      // Moments of the slice at the collision point.
      const double s11 = S11 + 2.0 * S12 * sp + S22 * (sp * sp);
      const double s33 = S33 + 2.0 * S34 * sp + S44 * (sp * sp);
      const double s13 = S13 + (S14 + S23) * sp + S24 * (sp * sp);
      const double ds = s11 - s33;
      double c1 = 4.0 * s13 * s13 + ds * ds;
      const double sepx = x + s * px - star(1, k);
      const double sepy = y + s * py - star(2, k);
      const bool rotate = coupled == 1 && std::fabs(ds) > pic && std::fabs(c1) > pic;
      double sxx = s11, syy = s33, ux = sepx, uy = sepy;
      double g = 1.0, cost = 1.0, sint = 0.0;
      if (rotate) {
        c1 = std::sqrt(c1);
        g = ds >= 0.0 ? 1.0 : -1.0;
        const double cos2t = g * ds / c1;
        const double rc = (1.0 + cos2t) / 2.0, rs = (1.0 - cos2t) / 2.0;
        cost = rc <= pic ? 0.0 : std::sqrt(rc);
        sint = rs <= pic ? 0.0 : -g * std::sqrt(rs);
        if (s13 < 0.0) sint = -sint;
        sxx = (s11 + s33 + g * c1) / 2.0;
        syy = (s11 + s33 - g * c1) / 2.0;
        ux = sepx * cost + sepy * sint;
        uy = sepy * cost - sepx * sint;
      }
      double bbfx, bbfy, bbgx, bbgy;
      if (sxx <= syy)
        bbf(uy, ux, syy, sxx, bbfy, bbfx, bbgy, bbgx, fast);
      else
        bbf(ux, uy, sxx, syy, bbfx, bbfy, bbgx, bbgy, fast);
      bbfx = bbfx * f;
      bbfy = bbfy * f;
      bbgx = bbgx * f;
      bbgy = bbgy * f;
      if (!rotate) {
        d = d - ((sp * S44 + S34) * bbgy + (sp * S22 + S12) * bbgx) / cphi;
      } else {
        const double dsp = 2.0 * ((S22 - S44) * sp + S12 - S34);
        const double s13p = 2.0 * S24 * sp + S14 + S23;
        const double dc = (4.0 * s13 * s13p + ds * dsp) / (c1 * c1 * c1);
        const double dcos2t = g * (dsp / c1 - dc * ds);
        const double dsum = (S22 + S44) * sp + S12 + S34;
        const double dc1 = g * (2.0 * s13 * s13p + ds * dsp / 2.0) / c1;
        const double dcost = std::fabs(cost) <= pic ? 0.0 : dcos2t / (4.0 * cost);
        const double dsint = std::fabs(sint) <= pic ? 0.0 : -dcos2t / (4.0 * sint);
        d = d - ((dsum - dc1) * bbgy + (dsum + dc1) * bbgx + (sepy * dcost - sepx * dsint) * bbfy +
                 (sepy * dsint + sepx * dcost) * bbfx) /
                    (2.0 * cphi);
        const double fy0 = bbfy;
        bbfy = bbfy * cost + bbfx * sint;
        bbfx = bbfx * cost - fy0 * sint;
      }
      d = d - ((px - bbfx / 2.0) * bbfx + (py - bbfy / 2.0) * bbfy) / 2.0;
      x = x + s * bbfx;
      px = px - bbfx;
      y = y + s * bbfy;
      py = py - bbfy;
    }
  }
}

void beamint(int np, Mat<double, 6, npart>& coords, const Mat<double, nele, 4>& params, double sigz,
             const Mat<double, nbb, 12>& table, int slot, int ix, int fast, int coupled) {
  const double phi = params(ix, 1);
  const int n = static_cast<int>(params(ix, 2));
  const double alpha = params(ix, 3);
  const double f = params(ix, 4) / n;
  const double sphi = std::sin(phi), cphi = std::cos(phi), tphi = std::tan(phi);
  const double salpha = std::sin(alpha), calpha = std::cos(alpha);
  Mat<double, 3, mbea> star;
  stsld(star, cphi, sphi, sigz, n, calpha, salpha);
  boost(np, sphi, cphi, tphi, salpha, calpha, coords);
  sbc(np, star, cphi, n, f, fast, slot, table, coords, coupled);
  boosti(np, sphi, cphi, tphi, salpha, calpha, coords);
}

void beam_beam_6d_orbit_kick(int i, int ix) {
  if (beam.orbit_kick_mode != 1) return;
  const int s = beam_beam_slot(i);
  beam.coords_6d(1, 1) = 1e-3 * ell.inverse_radius(ix);
  beam.coords_6d(2, 1) = 0.0;
  beam.coords_6d(3, 1) = 1e-3 * ell.strength(ix);
  beam.coords_6d(4, 1) = 0.0;
  beam.coords_6d(5, 1) = 0.0;
  beam.coords_6d(6, 1) = 0.0;
  beamint(1, beam.coords_6d, beam.element_params, beam.bunch_length, bb6d.strong_beam_table, s, ix,
          beam.fast_kick, beam.coupled_rotation);
  beam.slot_orbit_kick(1, s) = 1000.0 * beam.coords_6d(1, 1);
  beam.slot_orbit_kick(2, s) = 1000.0 * beam.coords_6d(3, 1);
  beam.slot_orbit_kick(4, s) = 1000.0 * beam.coords_6d(2, 1);
  beam.slot_orbit_kick(5, s) = 1000.0 * beam.coords_6d(4, 1);
  beam.slot_orbit_kick(6, s) = beam.coords_6d(6, 1);
}

void kick_beam_beam_6d(int i, int ix) {
  const int s = beam_beam_slot(i);
  const int n = slots.n;
  const auto o = [s](int k) { return beam.slot_orbit(k, s); };
  const auto kick = [s](int k) { return beam.slot_orbit_kick(k, s); };
  const double sepx = ell.inverse_radius(ix), sepy = ell.strength(ix);
  Mat<double, 6, npart>& c = beam.coords_6d;
  for (int k = 0; k < n; ++k) {
    const int j = k + 1;
    c(1, j) = (slots.x[k] - o(1) + sepx) * 1e-3;
    c(2, j) = (slots.xp[k] / slots.g[k] - o(4)) * 1e-3;
    c(3, j) = (slots.y[k] - o(2) + sepy) * 1e-3;
    c(4, j) = (slots.yp[k] / slots.g[k] - o(5)) * 1e-3;
    c(5, j) = (slots.s[k] - o(3)) * 1e-3;
    c(6, j) = slots.dp[k] - o(6);
  }
  beamint(n, c, beam.element_params, beam.bunch_length, bb6d.strong_beam_table, s, ix, beam.fast_kick,
          beam.coupled_rotation);
  // Back to mm and mrad about the slot's orbit, less the closed-orbit kick: without it (mode 0)
  // every crossing of a separated element moves the particle by the separation. Sigma keeps
  // its value, and the chromatic factor stays as the last cavity left it.
  const double p0 = main4.reference_momentum, e0 = syn.reference_energy, m = syn.particle_mass;
  for (int k = 0; k < n; ++k) {
    const int j = k + 1;
    slots.x[k] = 1000.0 * c(1, j) + o(1) - kick(1);
    slots.y[k] = 1000.0 * c(3, j) + o(2) - kick(2);
    const double dp = c(6, j) + o(6) - kick(6);
    slots.dp[k] = dp;
    slots.e[k] = 1000.0 * dp;
    slots.g[k] = 1.0 / (1.0 + dp);
    slots.xp[k] = (1000.0 * c(2, j) + o(4) - kick(4)) / (1.0 + dp);
    slots.yp[k] = (1000.0 * c(4, j) + o(5) - kick(5)) / (1.0 + dp);
    slots.p[k] = p0 * (1.0 + dp);
    slots.en[k] = std::sqrt(m * m + slots.p[k] * slots.p[k]);
    slots.rv[k] = slots.en[k] * p0 / (e0 * slots.p[k]);
  }
  // Thick lattices: the per-slot element maps follow the new momenta.
  if (tit.thick_flag == 1) {
    store_slots_6d();
    synuthck();
    load_member_table();
  }
}

}  // namespace zk

// The wire and the AC dipole. Both evaluate transcendental functions per particle or per
// passage, so they are kept apart from the cheap multipole kicks.
#include <cmath>

#include "state/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Drift of one particle over d metres with the exact longitudinal slope q.
void wire_drift(double d, double pp, double& x, double& xp, double& y, double& yp) {
  const double q = std::sqrt(pp - xp * xp - yp * yp);
  x = x + d * xp / q;
  y = y + d * yp / q;
}

// Rotation of the reference frame by tx about the vertical axis.
void rotate_x(double tx, double pp, double& x, double& xp, double& y, double& yp) {
  const double q = std::sqrt(pp - xp * xp - yp * yp);
  const double phi = std::atan(xp / q);
  const double a = std::sqrt(pp - yp * yp);
  y = y - std::sin(tx) * x * yp / (a * std::cos(phi - tx));
  x = (std::cos(tx) - std::tan(phi - tx) * std::sin(tx)) * x;
  xp = a * std::sin(phi - tx);
}

// Rotation of the reference frame by ty about the horizontal axis.
void rotate_y(double ty, double pp, double& x, double& xp, double& y, double& yp) {
  const double q = std::sqrt(pp - xp * xp - yp * yp);
  const double b = std::sqrt(pp - xp * xp);
  const double psi = std::atan(yp / q);
  x = x - std::sin(ty) * y * xp / (b * std::cos(psi - ty));
  y = (std::cos(ty) - std::tan(psi - ty) * std::sin(ty)) * y;
  yp = b * std::sin(psi - ty);
}

}  // namespace

// The field of a straight wire of finite length carrying the current I, integrated along the
// particle's straight path in the wire frame (Biot-Savart): the particle is carried in m and
// rad to the wire frame (drift, two rotations), kicked, and carried back. For a wire of
// half-length lw and a path of half-length d at distance rho the integral of B is
// mu0 I / (4 pi) 2F / rho with F = sqrt(rho^2 + (lw + d)^2) - sqrt(rho^2 + (d - lw)^2) (each wire
// end gives one F), so Kw = 2 x 1e-7 I / (p/e). The reference momentum is formed with the
// proton mass whatever the particle.
void kick_wire(int ix) {
  const double current = ell.inverse_radius(ix);
  const double l = ell.strength(ix);
  const double lw = wireco.wire_parameter(ix);
  const double sx = pla.x_offset(ix), sy = pla.y_offset(ix);
  const double tx = pla.x_rms(ix), ty = pla.y_rms(ix);
  const double e0 = syn.reference_energy;
  const double p0 = std::sqrt(e0 * e0 - 938.271998 * 938.271998);
  const double kw = 2.0 * current * 1e-7 / (p0 * 1e6 * 3.3356409519815204e-09);
  const double a = std::cos(tx) * l / 2.0 + std::sin(tx) * sx;
  const double d = std::sin(ty) * sy + std::cos(ty) * a;
  const double x0 = std::cos(tx) * sx - std::sin(tx) * l / 2.0;
  const double y0 = std::cos(ty) * sy - std::sin(ty) * a;
  const double r = l / (std::cos(tx) * std::cos(ty)) - d;
  for (int j = 0; j < slots.n; ++j) {
    const double pp = (1.0 + slots.dp[j]) * (1.0 + slots.dp[j]);
    double x = slots.x[j] * 0.001, xp = slots.xp[j] * 0.001;
    double y = slots.y[j] * 0.001, yp = slots.yp[j] * 0.001;
    wire_drift(-l / 2.0, pp, x, xp, y, yp);
    rotate_x(tx, pp, x, xp, y, yp);
    rotate_y(ty, pp, x, xp, y, yp);
    wire_drift(d, pp, x, xp, y, yp);
    const double u = x - x0, v = y - y0;
    const double f =
        std::sqrt(u * u + (lw + d) * (lw + d) + v * v) - std::sqrt(u * u + (d - lw) * (d - lw) + v * v);
    xp = xp - kw * u * f / (u * u + v * v);
    yp = yp - kw * v * f / (u * u + v * v);
    wire_drift(r, pp, x, xp, y, yp);
    rotate_y(-ty, pp, x, xp, y, yp);
    rotate_x(-tx, pp, x, xp, y, yp);
    x = x + std::tan(tx) * l;
    y = y + std::tan(ty) * l / std::cos(tx);
    wire_drift(-l / 2.0, pp, x, xp, y, yp);
    slots.x[j] = x * 1000.0;
    slots.xp[j] = xp * 1000.0;
    slots.y[j] = y * 1000.0;
    slots.yp[j] = yp * 1000.0;
  }
}

// A dipole field oscillating at the tune Q, switched on after turn T0 with a linear ramp up,
// a flat top and a linear ramp down; the kick per particle scales with 1/p.
void kick_ac_dipole(int i, int ix, std::int32_t n, int kind) {
  const int t0 = acdipco.start_turn(ix);
  if (n <= t0) return;
  const int t = n - t0;
  const int nu = acdipco.ramp_up_turns(ix);
  const int nf = acdipco.flat_turns(ix);
  const int nd = acdipco.ramp_down_turns(ix);
  double env;
  if (t < nu)
    env = double(t) / double(nu);
  else if (t < nu + nf)
    env = 1.0;
  else if (t < nu + nf + nd)
    env = double(nu + nf + nd - t) / double(nd);
  else
    return;
  const double aac = 299792458.0 * ell.inverse_radius(ix) * 0.001;
  const double q = ell.strength(ix);
  const double ph = acdipco.phase(ix);
  const double sn = std::sin(2.0 * kons.pi * q * double(t) + ph);
  const double c = rand1.tilt_cos(i), s = rand1.tilt_sin(i);
  for (int j = 0; j < slots.n; ++j) {
    if (kind == tracking_kind::ac_dipole_h) {
      slots.xp[j] = slots.xp[j] + aac * c * env * sn / slots.p[j];
      slots.yp[j] = slots.yp[j] + aac * s * env * sn / slots.p[j];
    } else {
      slots.xp[j] = slots.xp[j] - aac * s * env * sn / slots.p[j];
      slots.yp[j] = slots.yp[j] + aac * c * env * sn / slots.p[j];
    }
  }
}

}  // namespace zk

// Jaw transport: free flights between point interactions, multiple Coulomb scattering along
// each flight, and the ionisation loss of the whole path applied at the end.
//
// Flight lengths are exponential with the interaction length of the material. Multiple
// scattering is Gaussian with theta0 = 13.6 MeV/p sqrt(L/X0) (no logarithmic correction, no
// single-scattering tail beyond the explicit Rutherford process). The energy loss is a constant
// dE/dx per metre (no straggling, no dependence on the momentum) and acts on the momentum only
// at the end of the traversal; single diffraction lowers it at the event.
#include "collimation/jaw.h"

#include <cmath>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/scattering.h"
#include "platform/farray.h"

namespace zk {

void jaw(Generator& rng, double& s, std::int32_t& nabs) {
  const double z = cjaw1.jaw_length;
  const int m = materia.material_index;
  ZK_EXPECT(m >= 1 && m <= nmat);  // the passes stop on a material code the table lacks
  const double p0 = nommom.p0;
  double p = (1.0 + phase.momentum_deviation) * p0;
  nabs = 0;
  if (m == 12) {  // black absorber
    nabs = 1;
    s = 0.0;
    return;
  }
  if (m == 11) {  // vacuum: a drift
    s = z;
    phase.x += z * phase.xp;
    phase.y += z * phase.yp;
    return;
  }
  double rlen = z;
  for (;;) {
    const double flight = -scatu2.interaction_length(m) * std::log(double(rndm4(rng)));
    cmcs1.step_length = flight;
    double s1;
    if (flight > rlen) {
      cmcs1.step_length = rlen;
      mcs(rng, s1);
      s = (z - rlen) + s1;
      break;
    }
    mcs(rng, s1);
    if (phase.x <= 0.0) {  // out through the surface
      s = (z - rlen) + s1;
      break;
    }
    const std::int32_t i = ichoix(rng, m);
    if (i == 1) {
      nabs = 1;
      s = (z - rlen) + flight;
      break;
    }
    const double p_before = p;
    const double t = gettran(rng, i, m, p);
    double tx, ty;
    tetat(rng, t, p, tx, ty);
    phase.xp += tx;
    phase.yp += ty;
    if (i == 4) {
      nabs = 4;
      sindif.theta_x = tx;
      sindif.theta_y = ty;
      sindif.momentum = p_before;
      phase.momentum_deviation = (p - p0) / p0;
    }
    rlen = rlen - flight;
  }
  phase.momentum_deviation = (p - s * cdpodx.energy_loss(m) - p0) / p0;
}

// The flight runs in reduced units (lengths in X0, angles in theta0), where the rms angle over a
// reduced length s is sqrt(s). The horizontal plane is stepped so that the particle cannot cross
// the surface unseen within a sub-step; the vertical plane, with no surface, goes in one step
// over the path actually flown.
void mcs(Generator& rng, double& s) {
  const double flight = cmcs1.step_length;
  const double x0 = scatu2.radiation_length(materia.material_index);
  const double theta0 = 0.0136 * (1.0 - phase.momentum_deviation) / nommom.p0;
  double xr = phase.x / (theta0 * x0);
  double xpr = phase.xp / theta0;
  double yr = phase.y / (theta0 * x0);
  double ypr = phase.yp / theta0;
  const double r0 = flight / x0;
  double rr = r0;
  double sig;
  for (;;) {
    const double a = 0.4330127019 * xr;
    const double b = 0.4330127019 * xpr;
    soln3(a, b, 0.0001, rr, sig);
    if (sig < 0.001) sig = 0.001;
    scamcs(rng, xr, xpr, sig);
    if (xr <= 0.0) {
      sig = (r0 - rr) + sig;
      break;
    }
    if (sig + 0.0001 >= rr) {
      sig = r0;
      break;
    }
    rr = rr - sig;
  }
  scamcs(rng, yr, ypr, sig);
  s = sig * x0;
  phase.x = theta0 * x0 * xr;
  phase.xp = theta0 * xpr;
  phase.y = theta0 * x0 * yr;
  phase.yp = theta0 * ypr;
}

// Correlated Gaussian step of position and angle: angle spread sqrt(s), position spread
// sqrt(s^3/3), correlation sqrt(3)/2, from two unit Gaussians of the polar Box-Muller method.
void scamcs(Generator& rng, double& u, double& up, double s) {
  double q1, q2, r2;
  do {
    q1 = 2.0 * double(rndm4(rng)) - 1.0;
    q2 = 2.0 * double(rndm4(rng)) - 1.0;
    r2 = q1 * q1 + q2 * q2;
  } while (r2 >= 1.0);
  const double a = std::sqrt(-2.0 * std::log(r2) / r2);
  const double z1 = q2 * a;
  const double z2 = q1 * a;
  const double ss = std::sqrt(s);
  u = u + s * (up + 0.5 * ss * (z1 + 0.577350269 * z2));
  up = up + ss * z1;
}

void soln3(double a, double b, double dh, double smax, double& s) {
  if (b == 0.0) {
    s = std::pow(a, 2.0 / 3.0);
    if (s > smax) s = smax;
    return;
  }
  if (a == 0.0) {
    s = b > 0.0 ? b * b : 0.0;
    if (s > smax) s = smax;
    return;
  }
  auto reaches = [a, b](double sx) {
    const double d = a + b * sx;
    return d * d < sx * sx * sx;
  };
  if (b > 0.0) {
    if (reaches(smax)) {
      s = smax / 2.0;
      iterat(a, b, dh, s);
    } else {
      s = smax;
    }
    return;
  }
  if (smax >= -a / b) {
    s = -a / (2.0 * b);
    iterat(a, b, dh, s);
  } else if (reaches(smax)) {
    s = smax / 2.0;
    iterat(a, b, dh, s);
  } else {
    s = smax;
  }
}

void iterat(double a, double b, double dh, double& s) {
  double ds = s;
  do {
    ds = ds / 2.0;
    const double d = a + b * s;
    if (s * s * s >= d * d)
      s = s - ds;
    else
      s = s + ds;
  } while (ds >= dh);
}

}  // namespace zk

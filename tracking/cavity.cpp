// The RF cavity kick of the 6D loops, on the working copy of the live slots.
//
// The energy gain V sin(k sigma + phase) is that of a thin cavity: the particle's energy changes
// at one point, the reference energy does not (the ramp changes it outside this routine). The
// transverse momenta are kept, so the slopes shrink by p_before/p_after (adiabatic damping).
#include <cmath>

#include "control/blocks.h"
#include "control/blocks_particles.h"
#include "platform/numbers.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk {

void kick_cavity(int i, int ix, double phase, double ratio, bool rescale_sigma) {
  const int n = slots.n;
  const double e0 = syn.reference_energy;
  const double p0 = main4.reference_momentum;
  const double m = syn.particle_mass;
  const bool offset = std::fabs(syn.momentum_offset) > pic;
  const double sigma_offset = syn.position_sigma_offset(i);
  // An individual cavity (type 12) has its own voltage, wave number and phase; any other
  // cavity position is the lumped cavity of the SYNC block.
  const bool own = ell.typ(ix) == 12;
  const double v = own ? ell.inverse_radius(ix) : syn.cavity_params(1);
  const double k = own ? syn.element_wave_number(ix) : syn.cavity_params(3);
  const double own_phase = own ? syn.element_phase(ix) : 0.0;
  for (int j = 0; j < n; ++j) {
    slots.pb[j] = slots.p[j];
    double s = slots.s[j];
    if (offset) s = s - sigma_offset;
    if (rescale_sigma && s < 0.0) s = ratio * s;
    if (own)
      slots.en[j] = slots.en[j] + v * std::sin(s * k + phase + own_phase);
    else
      slots.en[j] = slots.en[j] + v * std::sin(k * s + phase);
    const double e = slots.en[j];
    const double p = std::sqrt(e * e - m * m);
    slots.p[j] = p;
    slots.rv[j] = e * p0 / (e0 * p);
    const double dp = (p - p0) / p0;
    slots.dp[j] = dp;
    slots.e[j] = 1000.0 * dp;
    slots.g[j] = 1.0 / (1.0 + dp);
    slots.f[j] = rescale_sigma ? dp * 1000.0 * slots.g[j] : 1000.0 * dp / (1.0 + dp);
    if (rescale_sigma && s > 0.0) s = ratio * s;
    slots.s[j] = s;
    const double q = slots.pb[j] / p;
    slots.xp[j] = slots.xp[j] * q;
    slots.yp[j] = slots.yp[j] * q;
  }
}

}  // namespace zk

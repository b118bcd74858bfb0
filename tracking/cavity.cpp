// The RF cavity of the 6D loops and the energy ramp of the reference particle.
//
// At a cavity every particle gains the energy V sin(k sigma + phase), so its momentum, velocity
// ratio and momentum deviation follow, and its slopes shrink with the momentum gained (the
// transverse momentum is kept). In a ramp the reference particle gains V sin(phase) at every
// cavity passage; sigma, measured behind a reference that is now faster, is rescaled by the
// ratio of the reference velocities.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

std::uint64_t kick_cavity(int i, int ix, double phase, double ratio, bool rescale_sigma) {
  // Per-position values, formed once: the lumped cavity of the SYNC block or a type-12
  // element with its own voltage, wave number and phase.
  const bool own = ell.typ(ix) == 12;
  const double v = own ? ell.inverse_radius(ix) : syn.cavity_params(1);
  const double k = own ? syn.element_wave_number(ix) : syn.cavity_params(3);
  const double own_phase = syn.element_phase(ix);
  const bool offset = std::fabs(syn.momentum_offset) > pic;
  const double sigma_offset = syn.position_sigma_offset(i);
  const double e0 = syn.reference_energy, p0 = main4.reference_momentum, m = syn.particle_mass;
  const int n = slots.n;
  std::uint64_t fallen = 0;
  for (int j = 0; j < n; ++j) {
    slots.pb[j] = slots.p[j];
    double s = slots.s[j];
    if (offset) s = s - sigma_offset;
    if (rescale_sigma && s < 0.0) s = ratio * s;
    const double arg = own ? s * k + phase + own_phase : k * s + phase;
    const double en = slots.en[j] + v * std::sin(arg);
    if (!(en > m)) {
      fallen |= std::uint64_t(1) << j;
      continue;
    }
    const double p = std::sqrt(en * en - m * m);
    const double dp = (p - p0) / p0;
    const double g = 1.0 / (1.0 + dp);
    slots.en[j] = en;
    slots.p[j] = p;
    slots.rv[j] = en * p0 / (p * e0);
    slots.dp[j] = dp;
    slots.g[j] = g;
    slots.f[j] = rescale_sigma ? dp * 1000.0 * g : 1000.0 * dp / (1.0 + dp);
    slots.e[j] = 1000.0 * dp;
    if (rescale_sigma && s > 0.0) s = ratio * s;
    slots.s[j] = s;
    const double shrink = slots.pb[j] / p;
    slots.xp[j] = slots.xp[j] * shrink;
    slots.yp[j] = slots.yp[j] * shrink;
  }
  return fallen;
}

void write_fort98() {
  for (int j = 0; j < slots.n; ++j)
    io::fwrite(98, "(1P,6(2X,E25.18))", slots.x[j], slots.xp[j], slots.y[j], slots.yp[j], slots.s[j],
               slots.dp[j]);
}

bool in_ramp_window(std::int32_t n) {
  return n > tra1.ramp_window(1) && n <= tra1.ramp_window(2);
}

// Without acceleration the synchronous particle sits where sin vanishes; of the two crossings
// the stable one is on the side of the deck phase that the ramp used: 0 when cos(phase) > 0,
// pi when cos(phase) < 0 (the bucket of a ring run on the other sign of ITION).
double lumped_phase_at(std::int32_t n, double deck_phase) {
  if (in_ramp_window(n)) return deck_phase;
  return std::cos(deck_phase) < 0.0 ? std::numbers::pi : 0.0;
}

// The phase of the deck is kept at the first cavity passage of the run, once: later passages
// of turn 1 would otherwise keep the flat-bottom phase that the first one set.
void adia(std::int32_t n, double& p0) {
  if (track.ramp_phase_saved == 0) {
    syn.ramp_phase = syn.cavity_phase;
    track.ramp_phase_saved = 1;
  }
  syn.cavity_phase = lumped_phase_at(n, syn.ramp_phase);
  if (!in_ramp_window(n)) return;
  const double m = syn.particle_mass;
  syn.reference_energy = syn.reference_energy + syn.cavity_params(1) * std::sin(syn.ramp_phase);
  if (!(syn.reference_energy > m)) {
    io::write_line(6, "");
    io::fwrite(6, "(1X,A,I8,A,1P,E16.8,A,E16.8,A)", "ENERGY RAMP IN TURN ", n, ": REFERENCE ENERGY ",
               syn.reference_energy, " MEV AT OR BELOW THE PARTICLE MASS ", m, " MEV");
    io::write_line(6, "");
    stop(1);
  }
  p0 = std::sqrt(syn.reference_energy * syn.reference_energy - m * m);
}

std::uint64_t ramped_cavity(int i, int ix, std::int32_t n) {
  const double e0b = syn.reference_energy, p0b = main4.reference_momentum;
  adia(n, main4.reference_momentum);
  const double ratio = (e0b * main4.reference_momentum) / (p0b * syn.reference_energy);
  const std::uint64_t fallen = kick_cavity(i, ix, syn.cavity_phase, ratio, true);
  if (n == 1) write_fort98();
  return fallen;
}

}  // namespace zk

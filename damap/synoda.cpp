// Energy kick of an RF cavity on the power-series energy of the one-turn map.
#include <cmath>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "tpsa/tpsa.h"
#include "tracking/tracking.h"

namespace zk {

void synoda() {
  const int ic = syn.cavity_element;
  const int phase = scratch(11), t1 = scratch(12), t2 = scratch(13);
  // The phase the tracking adds at every cavity in its first turn. A ramp from turn 1 is seen
  // in its moving frame: the reference gains V sin(phase) at every cavity passage, V the lumped
  // voltage per cavity whatever the cavity, so the particle gains only the difference.
  const double lumped = lumped_phase_at(1, syn.cavity_phase);
  if (ell.typ(ic) == 12) {
    // Individual cavity: its own wave number, direction, phase and voltage on top of the
    // lumped phase.
    dacmu(daele.sigmda, syn.element_wave_number(ic), t1);
    dacdi(t1, 1000.0, t2);
    dacmu(t2, double(syn.element_direction(ic)), t1);
    dacad(t1, lumped, t2);
    dacad(t2, syn.element_phase(ic), phase);
    dafun("SIN ", phase, t1);
    dacma(daele.ej1, t1, ell.inverse_radius(ic), daele.ej1);
    if (in_ramp_window(1)) dacsu(daele.ej1, syn.cavity_params(1) * std::sin(lumped), daele.ej1);
  } else {
    // Lumped cavity of the SYNC block: the synchronous particle stays at sigma = 0.
    const double v = syn.cavity_params(1);
    dacmu(daele.sigmda, syn.cavity_params(3), t1);
    dacdi(t1, 1000.0, t2);
    dacmu(t2, double(syn.ition), t1);
    dacad(t1, lumped, phase);
    dafun("SIN ", phase, t1);
    if (in_ramp_window(1)) dacsu(t1, std::sin(lumped), t1);
    dacma(daele.ej1, t1, v, daele.ej1);
  }
  const double m = syn.particle_mass, p0 = main4.reference_momentum;
  damul(daele.ej1, daele.ej1, t1);
  dacsu(t1, m * m, t2);
  dafun("SQRT", t2, daele.ejf1);
  dacsu(daele.ejf1, p0, t1);
  dacdi(t1, p0, t2);
  dacmu(t2, 1000.0, daele.dpda1);
}

}  // namespace zk

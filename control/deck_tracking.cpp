// Tracking-control blocks: TRAC (turns, pairs, intervals, switches), INIT (the twin pair and
// the reference energy) and SYNC (the cavity and the synchrotron tune), and PRIN.
#include <cmath>
#include <string>

#include "control/deck.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

namespace {

using namespace deck_print;
// Both masses serve only the warning in deck_sync, which accepts a deviation of 0.1 MeV.
constexpr double proton_mass = 938.271998;     // MeV
constexpr double electron_mass = 0.510998902;  // MeV
// e^2/(4 pi eps0) in MeV m: the classical radius of a particle of mass m (MeV) is this / m.
constexpr double coulomb_mev_m = 1.4399643915365672e-15;

// Runs after each TRAC line, since the items it combines arrive on different lines. Repeating it
// is harmless: an iclo6 of 6 becomes 2 and sets the orbit-guess flag, and later calls find 2 and
// leave it. The same 2 turns an idfor of 0 into 1 and clears the map switch.
void trac_rules() {
  if (tra1.iclo6 == 5 || tra1.iclo6 == 6) {
    tra1.iclo6 -= 4;
    tra1.orbit_guess_from_file = 1;
  }
  if (tra1.iclo6 == 2 && tra1.idfor == 0) tra1.idfor = 1;
  if (tra1.iclo6 == 1 || tra1.iclo6 == 2) dial.map_switch = 0;
}

}  // namespace

void deck_trac() {
  read_items(next_fixed_line(), tra1.turn_count, tra1.reverse_turn_count, tra1.live_particle_count,
             tra.amplitude(1), qmodi.last_amplitude, tra1.trac_item6, tra1.momentum_variation_count,
             tra1.map_start_position, tra1.map_end_position);
  trac_rules();
  read_items(next_fixed_line(), syos.dcx, syos.dcy, tra1.idfor, tra1.trac_line2_item4, tra1.iclo6);
  // This is the call that sees the iclo6 just read; the one before it worked on the value from the
  // defaults or an earlier block.
  trac_rules();
  read_items(next_fixed_line(), tra1.ramp_window(1), tra1.ramp_window(2), tra1.write_interval(1),
             tra1.write_interval(2), tra1.write_interval(3), tra1.write_interval(4), tra1.twin_mode,
             tra1.dump_mode);
  trac_rules();
}

void deck_init() {
  read_items(next_fixed_line(), anf.particle_count, anf.start_angle, anf.angle_step, tra1.coupling_ratio,
             tra1.iver);
  if (anf.particle_count > 2) prror(40);
  // Each coordinate has its own line, the six of particle 1 first. With the first line and the
  // three energies, INIT takes 16 data lines.
  for (int p = 1; p <= 2; ++p)
    for (int c = 1; c <= 6; ++c) read_items(next_fixed_line(), anf.start_coord(p, c));
  read_items(next_fixed_line(), syn.reference_energy);
  read_items(next_fixed_line(), syn.twin_energy(1));
  read_items(next_fixed_line(), syn.twin_energy(2));
  anf.momentum_deviation = anf.start_coord(1, 6);
  if (tra1.iver != 0 && tra1.iver != 1) tra1.iver = 0;
}

void deck_sync() {
  read_items(next_fixed_line(), deck.sync_harmonic, deck.sync_alpha, deck.sync_voltage, deck.sync_phase,
             syn.machine_length, syn.particle_mass, syn.ition, syn.momentum_offset);
  read_items(next_fixed_line(), corcom.scale_momentum, corcom.scale_path_length);

  const double m = syn.particle_mass;
  if (!(std::abs(m - proton_mass) <= 0.1) && !(std::abs(m - electron_mass) <= 0.1)) {
    io::write_line(6, " ");
    io::lwrite(6, "Warning: Particle is neither proton nor electron");
    io::write_line(6, " ");
  }
  // Has to precede the division below, and turns away negative masses too.
  if (m < pic) prror(27);
  // For a proton this gives 1.44e-15 / 938.272, about 1.535e-18 m.
  syn.beam_beam_factor = coulomb_mev_m / m;
  if (std::abs(syn.machine_length) <= pic) prror(25);

  const double pi = kons.pi;
  const double length = syn.machine_length;
  if (deck.cavity_count == 0) {
    // Lumped cavity at the "CAV" entries of the structure.
    syn.cavity_count = deck.cav_count * str.superperiod_count;
    if (syn.cavity_count == 0) {
      syn.sync_on = 0;
      io::write_line(6, "");
      dashes();
      io::write_line(6, "");
      at(10, "NO CAVITIES SPECIFIED");
      io::write_line(6, "");
    } else {
      syn.sync_on = 1;
    }
    syn.cavity_phase = deck.sync_phase * kons.rad_per_degree;
    // The total voltage is shared equally: 2 CAV entries in 4 superperiods make 8 cavities with an
    // eighth each. Without cavities it stays undivided, which avoids a division by zero.
    syn.cavity_params(1) = syn.cavity_count != 0 ? deck.sync_voltage / syn.cavity_count : deck.sync_voltage;
    // Five variables force synchrotron motion on even without cavities. This must precede the tune
    // formula, which uses ition as a factor but takes the voltage from the deck, not the zero set
    // here.
    if (dial.variable_count == 5) {
      syn.sync_on = 1;
      syn.ition = 1;
      syn.cavity_params(1) = 0.0;
    }
    syn.cavity_params(3) = 2.0 * pi * deck.sync_harmonic / length;
    // The synchrotron tune needs the reference energy of INIT.
    const double e0 = syn.reference_energy;
    if (std::abs(e0) <= pic)
      deck_error("SYNC NEEDS THE REFERENCE ENERGY: PUT THE INIT BLOCK BEFORE THE SYNC BLOCK");
    // This is 1/gamma^2 of the reference particle.
    const double g = m * m / (e0 * e0);
    const double qs2 = -std::cos(syn.cavity_phase) * (g - deck.sync_alpha) * syn.ition * deck.sync_harmonic *
                       deck.sync_voltage / e0 / (2.0 * pi * (1.0 - g));
    // A negative square has no real root: the chosen phase gives no stable oscillation on this
    // side of transition.
    if (qs2 < 0.0) prror(28);
    syn.synchrotron_tune = std::sqrt(qs2);
  } else {
    // Individual cavities.
    syn.sync_on = 1;
    int entries = 0;
    for (int i = 1; i <= str.period_length; ++i) {
      // Structure entries above nblo stand for single elements, so the difference is an element
      // row; blocks give less than 1 and are passed over.
      const int e = str.structure(i) - nblo;
      if (e >= 1 && std::abs(ell.typ(e)) == 12) entries += 1;
    }
    syn.cavity_count = entries * str.superperiod_count;
    // Goes over element rows, not structure entries: an element placed twice counts twice above
    // but is set up once here. Its strength takes the place of the harmonic number.
    for (int ix = 1; ix <= str.single_element_count; ++ix) {
      if (std::abs(ell.typ(ix)) != 12) continue;
      syn.element_wave_number(ix) = 2.0 * pi * ell.strength(ix) / length;
      if (dial.variable_count == 5) {
        ell.inverse_radius(ix) = 0.0;
        syn.ition = 1;
      }
    }
  }
}

}  // namespace zk

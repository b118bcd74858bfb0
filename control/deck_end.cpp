// End of the deck: the reference-energy check, the beam-beam and emittance values derived
// from the deck, the slice cap of 6D beam-beam elements, wires without separation, cavity
// phases in radians, the particle limit, and the deck echo (PRIN).
#include <cmath>
#include <string>

#include "control/deck.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_map.h"

namespace zk {

namespace {

using namespace deck_print;

// Element rows of the echo and of the cavity conversion: the "CAV" marker row is not one.
int element_rows() {
  // Without type-12 cavities the last row is the marker, so 120 rows give 119 here. With such
  // cavities the full count is returned. A count of 0 gives -1, and the loops up to this value
  // then do not run. The count tested is the reader's own deck.cavity_count, not syn.cavity_count,
  // which the echo prints.
  return deck.cavity_count == 0 ? str.single_element_count - 1 : str.single_element_count;
}

// Has to run before deck_ende converts the cavities: until then the phases are still in degrees,
// and a cavity may still carry a negative type, which is why the test takes the absolute value.
void echo_elements() {
  blank(2);
  dashes();
  io::write_line(6, "");
  at(43, "*** RING PARAMETERS ***");
  io::write_line(6, "");
  at(30, "SINGLE ELEMENTS:");
  io::write_line(6,
                 "  NO   NAME  TYP      "
                 " 1/RHO          STRENGTH          LENGTH           X-POS     "
                 "     X-RMS            Y-PO          Y-RMS     ");
  dashes();
  for (int ix = 1; ix <= element_rows(); ++ix) {
    // Cavities show their phase in degrees in the LENGTH column.
    const bool cavity = std::abs(ell.typ(ix)) == 12;
    // The last four columns are the offset and rms pairs, first x and then y. Wires that deck_ende
    // has turned into markers already show type 0 and zero strengths here.
    io::fwrite(6,
               "(1X,I3,1X,A16,1X,I3,1X,D16.10,1X,D16.10,1X,D16.10,1X,D13.7,1X,D12.6,1X,D13.7,1X,"
               "D12.6)",
               ix, linop.name(ix), ell.typ(ix), ell.inverse_radius(ix), ell.strength(ix),
               cavity ? syn.element_phase(ix) : ell.length(ix), pla.x_offset(ix), pla.x_rms(ix),
               pla.y_offset(ix), pla.y_rms(ix));
  }
}

void echo_ring() {
  rule();
  io::write_line(6, "");
  at(30, "RINGSTRUCTURE:");
  blank(2);
  const int m = str.superperiod_count;
  // The heading line takes up to 15 symmetry numbers, and the rest follow one per line from number
  // 16. The repeat count in the format is built from this value but kept at 1 or more, as a repeat
  // of 0 is not a valid format; with no superperiods the item list is simply empty.
  const int first = m < 15 ? m : 15;
  io::fwrite(6, "(T10,A,T50,I3,3X," + std::to_string(first > 0 ? first : 1) + "I4,3X)",
             "NO. OF SUPERPERIODS AND SYMMETRY ", m, io::items(&str.period_symmetry(1), first));
  for (int k = 16; k <= m; ++k) io::fwrite(6, "(I4,3X)", str.period_symmetry(k));
  io::fwrite(6, "(T10,A,T50,I3)", "NUMBER OF DIFFERENT BLOCKS", str.block_count);
  io::fwrite(6, "(T10,A,T49,I5)", "BLOCKS PER PERIOD", str.period_length);
  blank(2);

  blank(2);
  dashes();
  io::write_line(6, "");
  at(30, "BLOCKSTRUCTURE:");
  at(30, "(BLOCKTYP--NO. OF SINGLE ELEMENTS--SINGLE ELEMENT TYPES)");
  blank(2);
  for (int b = 1; b <= str.block_count; ++b) {
    const int m_b = str2.member_count(b);
    const int head = m_b < 6 ? m_b : 6;
    // The member names are passed as a pointer and a count, which relies on the first index of
    // member_names running fastest in memory.
    io::fwrite(6, "(T4,I3,1X,A16,1X,I2,1X,6(1X,A16))", b, linop.block_name(b), m_b,
               io::items(&deck.member_names(1, b), head));
    // Continues in rows of six. A block of 14 members prints 1 to 6 on its first line, then 7 to
    // 12, then 13 and 14. T28 is the column where the names of the first line begin, so the rows
    // line up.
    for (int k = 7; k <= m_b; k += 6) {
      const int count = m_b - k + 1 < 6 ? m_b - k + 1 : 6;
      io::fwrite(6, "(T28,6(1X,A16))", io::items(&deck.member_names(k, b), count));
    }
  }

  blank(2);
  dashes();
  io::write_line(6, "");
  at(30, "BLOCKSTRUCTURE OF SUPERPERIOD:");
  blank(2);
  for (int i = 1; i <= str.period_length; i += 5) {
    // Created anew for each line, so a short last line cannot repeat names from the line before. A
    // period of 12 entries prints lines starting at 1, 6 and 11, the last with two names.
    FixedText<16> group[5];
    for (int j = 0; j < 5; ++j) {
      const int pos = i + j;
      if (pos > str.period_length) break;
      const int entry = str.structure(pos);
      // The structure holds two kinds of entry in one number: up to nblo it is a block number,
      // above that it is nblo plus an element row. Entry nblo + 7 therefore prints the name of
      // element row 7.
      group[j] = entry <= nblo ? linop.block_name(entry) : linop.name(entry - nblo);
    }
    io::fwrite(6, "(T3,I6,1X,5(A16,1X))", i, io::items(group, 5));
  }
  rule();
}

void echo_synchrotron() {
  // Leaves out the beam-beam values too, even when a BEAM block was read, since they are printed
  // as part of this section.
  if (syn.sync_on == 0) return;
  const bool with_beam_beam = beam.beam_beam_on >= 1;
  at(30, with_beam_beam ? "SYNCHROTRON OSCILLATIONS AND BEAM-BEAM" : "SYNCHROTRON OSCILLATIONS");
  io::write_line(6, "");
  io::fwrite(6, "(T10,A,T76,I4)", "NUMBER OF CAVITIES    ", syn.cavity_count);
  io::fwrite(6, "(T10,A,T66,F14.9)", "MOMENTUM AMPLITUDE DP/P ", anf.momentum_deviation);
  io::fwrite(6, "(T10,A,T66,F14.9)", "OFFSET MOMENTUM AMPLITUDE DP/P ", syn.momentum_offset);
  io::fwrite(6, "(T10,A,T63,F17.9)", "MACHINE LENGTH IN (M) ", syn.machine_length);
  io::fwrite(6, "(T10,A,T66,F14.9)", "PARTICLE MASS (MEV) ", syn.particle_mass);
  if (with_beam_beam) {
    io::fwrite(6, "(T10,A,T66,1P,E14.7)", "PARTICLE NUMBER ", std::abs(beam.particle_number));
    // The sign of the particle number carries the relative charge: zero or negative means opposite
    // charges. The line above therefore prints the magnitude only.
    at(10, beam.particle_number <= 0.0 ? "BEAMS HAVE OPPOSITE CHARGE" : "BEAMS HAVE SAME CHARGE");
    io::fwrite(6, "(T10,A,T66,1P,E14.7)", "BEAM-BEAM PARAMETER ", beam.beam_beam_parameter);
    io::fwrite(6, "(T10,A,T79,I1)",
               "CLOSED ORBIT DUE TO BEAM-BEAM KICK (0=LEFT,1=SUBTRACTED) : ", beam.orbit_kick_mode);
    io::fwrite(6, "(T10,A,T79,I1)", "FAST BEAM-BEAM KICK SWITCH (0=OFF,1=ON) : ", beam.fast_kick);
    io::fwrite(6, "(T10,A,T76,I4)", "Hirata 6D (1 => on/0 => off)  : ", bb6d.hirata_6d);
    io::fwrite(6, "(T10,A,T66,F14.9)", "BUNCH LENGTH               ", beam.bunch_length);
    io::fwrite(6, "(T10,A,T66,F14.9)", "ENERGY SPREAD              ", beam.energy_spread);
    io::fwrite(6, "(T10,A,T71,F9.4)", "NORMALIZED HORIZONTAL EMMITTANCE (mu-meter rad)", deck.beam_enx);
    io::fwrite(6, "(T10,A,T71,F9.4)", "NORMALIZED VERTICAL EMMITTANCE (mu-meter rad)", deck.beam_eny);
  }
  io::fwrite(6, "(T10,A,T66,F14.3)", "ENERGY IN (MEV)", syn.reference_energy);
  // These values describe the cavity given by the SYNC block, so they are printed only when there
  // are no individual type-12 cavities. With such cavities a single empty record takes their
  // place.
  if (deck.cavity_count == 0) {
    io::fwrite(6, "(T10,A,T74,F6.0)", "HARMONIC NUMBER", deck.sync_harmonic);
    io::fwrite(6, "(T10,A,T66,F14.9)", "CIRCUMF. VOLTAGE   (MV)", deck.sync_voltage);
    io::fwrite(6, "(T10,A,T66,F14.9)", "EQUILIBRIUM PHASE     (DEG)", deck.sync_phase);
    io::fwrite(6, "(T10,A,T66,F14.9)", "FREQUENCY (IN UNITS OF REVOLUTION-FREQ.) QS-LINEAR",
               syn.synchrotron_tune);
    io::fwrite(6, "(T10,A,T66,F14.9)", "MOMENTUM COMPACTION", deck.sync_alpha);
    io::write_line(6, "");
  } else {
    io::lwrite(6);
  }
  if (bb6d.hirata_6d == 1) {
    at(30, "HIRATA's 6D BEAM-BEAM ELEMENTS");
    at(30, std::string(30, '-'));
    io::write_line(6, "");
    at(10, "ELEMENT           #_OF_SLICES    CROSSING_ANGLE    CROSSING_PLANE    COUPLING_ANGLE");
    at(10, std::string(85, '-'));
    io::write_line(6, "");
    for (int ix = 1; ix <= str.single_element_count; ++ix) {
      // The heading depends on hirata_6d, but each row depends on the slice count, which deck_ende
      // has by now capped or set to zero. Elements with zero slices are treated as 4D and skipped.
      // The count is stored as a double, hence the truncation before it is printed as an integer.
      if (!(beam.element_params(ix, 2) > 0.0)) continue;
      io::fwrite(6, "(T10,A16,5X,I4,7X,D16.10,2X,D16.10)", linop.name(ix),
                 static_cast<std::int32_t>(std::trunc(beam.element_params(ix, 2))),
                 beam.element_params(ix, 1), beam.element_params(ix, 3));
    }
  }
  rule();
}

void echo_tracking() {
  blank(2);
  at(43, "*** TRACKING PARAMETERS ***");
  io::write_line(6, "");
  const int turns = tra1.turn_count;
  const int w1 = tra1.ramp_window(1);
  const int w2 = tra1.ramp_window(2);
  // Splits the turns at the two ramp windows. The first two results are turn numbers, the third is
  // a count. With windows 100 and 600, 1000 turns give flat bottom to 100, acceleration to 600 and
  // 400 turns of flat top. 500 turns give 100, 500 and 0, and 50 turns give 50, 0 and 0.
  int ac = turns, ft = 0;
  if (w2 < turns) {
    ac = w2;
    ft = turns - w2;
  }
  int fb = w1;
  if (turns <= w1) {
    fb = turns;
    ac = 0;
  }
  const char* const i8 = "(T10,A,T48,I8)";
  const char* const d93 = "(T10,A,T47,D9.3)";
  const char* const f73 = "(T10,A,T49,F7.3)";
  io::fwrite(6, i8, "NUMBER OF REVOLUTIONS  ", tra1.turn_count);
  io::fwrite(6, i8, "NUMBER OF REVERSE-REVOLUTIONS", tra1.reverse_turn_count);
  // Interval 4 belongs to the coordinate printout; intervals 1, 2 and 3 belong to flat bottom,
  // acceleration and flat top and are printed beneath the phase they apply to.
  io::fwrite(6, i8, "TURNS PER COOR.-PRINTOUT", tra1.write_interval(4));
  io::fwrite(6, i8, "FLAT BOTTOM UP TO TURN ", fb);
  io::fwrite(6, i8, "TURNS PER PRINT ON DATASET", tra1.write_interval(1));
  io::fwrite(6, i8, "ACCELERATION UP TO TURN", ac);
  io::fwrite(6, i8, "TURNS PER PRINT ON DATASET", tra1.write_interval(2));
  io::fwrite(6, i8, "FLAT TOP NUMBER OF TURNS", ft);
  io::fwrite(6, i8, "TURNS PER PRINT ON DATASET", tra1.write_interval(3));
  io::fwrite(6, i8, "TRACKING START AT ELEMENT NO.", str.start_position);
  io::fwrite(6, f73, "INITIAL AMPLITUDE-H IN (MM)", tra.amplitude(1));
  io::fwrite(6, f73, "COUPLING  EPS-Y/EPS-X", tra1.coupling_ratio);
  io::fwrite(6, i8, "NUMBER OF C.-O. ITERATIONS ", clo.itco);
  io::fwrite(6, d93, "PRECISION OF C.-O. DEVIATION", clo.orbit_position_precision);
  io::fwrite(6, d93, "PRECISION OF C.-O. SLOPE   ", clo.orbit_slope_precision);
  io::fwrite(6, i8, "NUMBER OF Q-ADJ. ITERATIONS", clo.tune_iterations);
  io::fwrite(6, d93, "CHANGE IN K-STRENGTH BY", clo.quad_strength_step);
  io::fwrite(6, d93, "PRECISION OF Q-ADJUSTEMENT", clo.tune_precision);
  io::fwrite(6, i8, "NUMBER OF CHROMAT.-ADJ. ITER.", clo.chroma_iterations);
  io::fwrite(6, d93, "CHANGE IN SEX.-STRENGTH BY", clo.sext_strength_step);
  io::fwrite(6, d93, "PRECISION OF CHROMAT.-ADJ.", clo.chroma_precision);
  io::fwrite(6, d93, "DP-INTERVAL F. CROMAT.-ADJ.", clo.chroma_dp_interval);
  io::fwrite(6, d93, "DP-INTERVAL FOR DISPERSION", clo.dispersion_dp_interval);
  io::fwrite(6, d93, "PRECISION FOR C.-O. RMS", clo.rms_precision);
  io::write_line(6, "");
}

void echo_ripple() {
  if (ripp.flag != 1) return;
  blank(2);
  dashes();
  io::write_line(6, "");
  at(10, "DATA BLOCK RIPPLE OF POWER SUPPLIES");
  io::write_line(6, "");
  at(10, "ELEMENT" + std::string(6, ' ') + "AMPLITUDE" + std::string(9, ' ') + "FREQUENCY" +
             std::string(9, ' ') + "STARTPHASE" + std::string(9, ' ') + "INI. TURNNUMBER");
  at(10, std::string(62, '-'));
  io::write_line(6, "");
  for (int k = 1; k <= ripp.count; ++k) {
    const int e = ripp.element(k);
    if (e < 1) continue;  // a ripple line that named no element
    // Amplitude, frequency and phase are stored per element, not per ripple line, so two lines
    // naming the same element both show the later values. The initial turn is one number shared by
    // all lines.
    io::fwrite(6, "(T10,A16,3(2X,D16.10),2X,I10)", linop.name(e), ripp.amplitude(e), ripp.frequency(e),
               ripp.startphase(e), ripp2.initial_turn);
  }
}

void echo_preprocessing_box() {
  rule();
  box("PREPROCESSING");
  rule();
}

}  // namespace

// Needs the whole deck read first and is meant for one call per deck: step 1 overwrites the
// beam-beam factor with a scaled one and step 5 converts phases in place, so a second call would
// apply both again. Steps 2 and 3 come before the echo so that it shows the values the run will
// use, and step 5 comes after it to keep the printed phases in degrees.
void deck_ende() {
  const double pi = kons.pi;
  // 1. Reference energy and the values derived from the beam.
  if (tra1.live_particle_count >= 1) {
    if (syn.reference_energy < pic || syn.reference_energy <= syn.particle_mass) prror(27);
    // Must come before the factor is rescaled below, as it needs the unscaled value. The condition
    // covers this one assignment only. It also guards the division: beam_enx starts at 0, and
    // deck_beam sets beam_beam_on only after testing the emittances against pic.
    if (beam.beam_beam_on >= 1)
      beam.beam_beam_parameter =
          -(syn.beam_beam_factor * beam.particle_number * 0.25 / pi / deck.beam_enx) * 1e6;
    // Rest mass over energy, both in MeV. For 938.272 and 450000 it is about 0.002085, so a
    // normalised emittance of 3.75 um rad becomes a geometric one of about 0.00782 um rad below.
    // With no live particles this step is skipped and the start value 1 remains.
    beam.inverse_gamma = syn.particle_mass / syn.reference_energy;
    syn.beam_beam_factor = 2.0 * syn.beam_beam_factor * beam.particle_number * beam.inverse_gamma * 1e6;
    beam.emittance_x = deck.beam_enx * beam.inverse_gamma;
    beam.emittance_y = deck.beam_eny * beam.inverse_gamma;
    remit.normalised_emittance_x = deck.beam_enx;
    remit.normalised_emittance_y = deck.beam_eny;
    remit.geometric_emittance_x = beam.emittance_x;
    remit.geometric_emittance_y = beam.emittance_y;
  }
  // 2. Slices of beam-beam elements: at most 15 in 6D, none (4D elements) otherwise.
  const bool six_d = syn.sync_on != 0 && syn.ition != 0 && beam.beam_beam_on >= 1;
  for (int ix = 1; ix <= str.single_element_count; ++ix) {
    if (!six_d) {
      // Zero slices is the mark of a 4D element, so any slice count from the BEAM block is dropped
      // unless synchrotron motion, a non-zero ition and beam-beam are all present.
      beam.element_params(ix, 2) = 0.0;
    } else if (beam.element_params(ix, 2) > static_cast<double>(mbea)) {
      beam.element_params(ix, 2) = static_cast<double>(mbea);
      io::fwrite(6, "(A48,I4,A29,I4)", "     WARNING: Number of slices set to maximum : ", mbea,
                 " for 6D beam-beam element #: ", ix);
    }
  }
  // 3. A wire without separation acts as a marker.
  for (int ix = 1; ix <= str.single_element_count; ++ix) {
    // Both offsets must be below pic in size; a wire displaced in one plane only stays a wire. The
    // field of a wire grows as one over the distance, so it has no finite value at zero
    // separation. The strengths and length are cleared with the type so that the marker keeps
    // nothing of the wire.
    if (ell.typ(ix) == 15 && std::abs(pla.x_offset(ix)) < pic && std::abs(pla.y_offset(ix)) < pic) {
      ell.typ(ix) = 0;
      ell.inverse_radius(ix) = 0.0;
      ell.strength(ix) = 0.0;
      ell.length(ix) = 0.0;
    }
  }
  // 4. The echo.
  if (clo.print_switch == 1) {
    echo_elements();
    echo_ring();
    echo_synchrotron();
    echo_tracking();
    echo_ripple();
    echo_preprocessing_box();
  }
  // 5. Individual cavities: positive type, phase in radians.
  for (int ix = 1; ix <= element_rows(); ++ix) {
    if (std::abs(ell.typ(ix)) != 12) continue;
    ell.typ(ix) = 12;
    // For example, 90 degrees becomes about 1.5708. The type test above skips other elements,
    // whose entries stay as they were.
    syn.element_phase(ix) = syn.element_phase(ix) * kons.rad_per_degree;
  }
  // 6. The particle slots.
  // Three 32-bit counts can overflow even 64 bits; in double the product is exact while it is
  // small and keeps its sign and size beyond, which is all the comparison with the limit needs.
  const double slots = 2.0 * rand0.seed_count * tra1.momentum_variation_count * tra1.live_particle_count;
  // The leading 2.0 makes the product double from its first multiplication. One seed, one momentum
  // variation and a live count of 30 give 60 slots; a product equal to npart still passes.
  if (slots > npart) prror(54);
  // 7. Every phase trombone of the structure needs its map from a TROM block.
  for (int i = 1; i <= str.period_length; ++i) {
    // Block entries give zero or less here and are skipped. That test has to stand first, because
    // such a number is no valid row for the lookups after it. Only trombones placed directly in
    // the structure are checked, so one that is defined but never placed needs no map.
    const int e = str.structure(i) - nblo;
    if (e < 1 || ell.typ(e) != 22 || trom.element_trombone(e) != 0) continue;
    deck_error("TROM: THE PHASE TROMBONE " + std::string(linop.name(e).trimmed()) +
               " HAS NO MAP IN A TROM BLOCK");
  }
}

}  // namespace zk

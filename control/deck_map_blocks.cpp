// Resonance and map request blocks of the deck: the driving-term analysis (SUBR), resonance
// compensation (RESO), the search for resonance-driving elements (SEAR), the one-turn power-
// series map (DIFF), its normal form (NORM) and the map-based correction set-up (CORR).
#include <cmath>
#include <string>

#include "control/deck.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

namespace {

using namespace deck_print;

// A map request: the map is computed for one particle at one momentum, without reverse turns.
void request_map() {
  dial.diff_switch = 1;
  tra1.reverse_turn_count = 0;
  tra1.live_particle_count = 1;
  tra1.momentum_variation_count = 1;
}

// Rules DIFF applies after each of its lines: the map switch needs 6 variables and no 6D
// orbit search; 5 variables mean longitudinal motion without cavity voltage.
void diff_line_rules() {
  if (tra1.iclo6 == 1 || tra1.iclo6 == 2) dial.map_switch = 0;
  if (dial.variable_count != 6) {
    dial.map_switch = 0;
    tra1.iclo6 = 0;
  }
  if (dial.variable_count == 5) {
    syn.sync_on = 1;
    syn.ition = 1;
    syn.cavity_params(1) = 0.0;
  }
}

// Extra parameters of the map: element strengths that become map variables. Each must be a
// thin element of type at most 10.
void set_extra_parameters(const FixedText<16>* name, int count) {
  for (int k = 1; k <= count; ++k) {
    const int e = first_element_row(name[k - 1]);
    if (e == 0) prror(66);
    if (!(ell.length(e) == 0.0 && ell.typ(e) <= 10)) prror(67);
    dial.extra_parameter(k) = e;
  }
}

// A list read straight from fort.3; it may run over several lines.
template <class... A>
void read_list_from_deck(A&&... a) {
  const int st = read_checked_list(deck_unit, "CORR", a...);
  if (st < 0) {
    erro.status = st;
    prror(42);
  }
  if (st > 0) conversion_error();
}

// The CORR groups, until "NEXT" in columns 1-4.
void corr_groups() {
  while (read_data_line(deck_unit, true)) {
    tcorr.corr_given = 1;
    read_items(numeric_record(deck.line.view()), tcorr.corr_item1, dial.extra_parameter_count);
    if (dial.extra_parameter_count > nextra) prror(65);
    if (dial.extra_parameter_count < 1) prror(70);
    read_raw_line();
    for (auto& n : tcorr.parameter_names) n.blank();
    read_items(intepr(names, 1, deck.line.view()),
               io::Items<FixedText<16>>{&tcorr.parameter_names(1),
                                        static_cast<std::size_t>(dial.extra_parameter_count)});
    set_extra_parameters(&tcorr.parameter_names(1), dial.extra_parameter_count);
    if (tcorr.corr_item1 == 0) {
      double unused[3] = {0.0, 0.0, 0.0};
      read_list_from_deck(tcorr.amplitude_order, tcorr.momentum_order, unused[0], unused[1], unused[2]);
      const int a = tcorr.amplitude_order, m = tcorr.momentum_order;
      if (a == 0 && m == 0) prror(71);
      if (a != 0 && m != 0) prror(72);
      if (a < 0 || a > 2) prror(73);
      if (m < 0 || m == 1 || m > 3) prror(74);
      dial.nord = (a == 1 || m == 2) ? 6 : 7;
    } else {
      read_list_from_deck(tcorr.minimum_order, tcorr.maximum_order, tcorr.value1, tcorr.value2, tcorr.value3);
      const int lo = tcorr.minimum_order, hi = tcorr.maximum_order;
      if (lo < 2 || lo > 3) prror(75);
      if (hi < lo) prror(76);
      if (hi < 2 || hi > 3) prror(77);
      dial.nord = (hi + 1) * 2;
    }
    request_map();
    dial.da_epsilon = 1e-38;
    dial.map_switch = 1;
    dial.phase_variables = 5;
    norf.normal_form_variables = dial.extra_parameter_count + 5;
    norf.norm_switch = 1;
    norf.normal_form_order = dial.nord + 1;
    dial.variable_count = norf.normal_form_variables;
  }
}

// The resonance phase divides by the mean radius, machine length / (2 pi).
void require_machine_length(const char* block) {
  if (std::fabs(subres.machine_length) <= pic)
    deck_error(std::string(block) + ": THE MACHINE LENGTH MUST NOT BE ZERO");
}

}  // namespace

void deck_subr() {
  read_items(next_fixed_line(), subres.lowest_order, subres.highest_order, subres.tune_x, subres.tune_y,
             subres.amplitude_x, subres.amplitude_y, subres.p_shift, subres.machine_length);
  if (subres.lowest_order < 2) prror(37);
  if (subres.highest_order < subres.lowest_order || subres.highest_order > 9) prror(37);
  require_machine_length("SUBR");
  subres.subres_switch = 1;
}

void deck_reso() {
  // Line 1: the resonances.
  std::string rec = next_fixed_line();
  read_items(rec, secom1.resonance_count);
  if (secom1.resonance_count != 0)
    read_items(rec, secom1.resonance_count, secom1.resonance_order, secom1.ny(1), secom1.ny(2), secom1.ny(3),
               secom.p_change(1), secom.p_change(2), secom.p_change(3));
  const int order = secom1.resonance_order;
  if (secom1.resonance_count != 0 && (order < 2 || order > 5)) prror(46);
  if (secom1.resonance_count < 0 || secom1.resonance_count > 3) prror(47);
  for (int k = 1; k <= 3; ++k)
    if (order < std::abs(secom1.ny(k))) prror(48);
  // Line 2: the sub-resonances.
  rec = next_fixed_line();
  read_items(rec, secom1.subresonance_count);
  if (secom1.subresonance_count != 0)
    read_items(rec, secom1.subresonance_count, secom1.subresonance_order(1), secom1.subresonance_order(2),
               secom1.subresonance_order(3));
  if (secom1.subresonance_count < 0 || secom1.subresonance_count > 3) prror(49);
  for (int k = 1; k <= 3; ++k)
    if (secom1.subresonance_order(k) > 9 || secom1.subresonance_order(k) < 0) prror(50);
  // Line 3: machine and tunes.
  read_items(next_fixed_line(), subres.machine_length, subres.tune_x, subres.tune_y, subres.amplitude_x,
             subres.amplitude_y);
  require_machine_length("RESO");
  // Lines 4-6: the families, two per resonance, then sextupoles and quadrupoles. Names a line
  // does not give are blank, never left over from an earlier block.
  Vec<FixedText<16>, 10> name;
  read_data_line(deck_unit, false);
  read_items(intepr(names, 1, deck.line.view()), io::Items<FixedText<16>>{&name(1), 6});
  read_data_line(deck_unit, false);
  rec = intepr(value_then_names, 1, deck.line.view());
  read_items(rec, secom1.chroma_switch);
  if (secom1.chroma_switch != 0) read_items(rec, secom1.chroma_switch, name(7), name(8));
  read_data_line(deck_unit, false);
  rec = intepr(value_two_names_then_values, 1, deck.line.view());
  read_items(rec, secom1.tune_switch);
  if (secom1.tune_switch != 0)
    read_items(rec, secom1.tune_switch, name(9), name(10), qmodi.target_tune(1), qmodi.target_tune(2),
               qmodi.target_tune(3));

  for (int k = 1; k <= 10; ++k) {
    const int e = first_element_row(name(k));
    const bool required = k <= 2 * secom1.resonance_count ||
                          ((k == 7 || k == 8) && secom1.chroma_switch == 1) ||
                          ((k == 9 || k == 10) && secom1.tune_switch == 1);
    if (required) {
      if (e == 0) prror(3);
      if (k <= 6 && std::abs(ell.typ(e)) != secom1.resonance_order) prror(39);
      if ((k == 7 || k == 8) && ell.typ(e) != 3) prror(11);
      if ((k == 9 || k == 10) && ell.typ(e) != 2) prror(8);
    }
    // Any other non-zero switch also turns its compensation on, which varies the strengths of
    // the two family rows: they must exist even though their types are not tested.
    const bool varied =
        ((k == 7 || k == 8) && secom1.chroma_switch != 0) || ((k == 9 || k == 10) && secom1.tune_switch != 0);
    if (varied && e == 0) prror(3);
    if (e != 0) secom.family(k) = e;
  }
  secom.reso_switch = 1;
}

void deck_sear() {
  read_items(next_fixed_line(), subres.tune_x, subres.tune_y, subres.amplitude_x, subres.amplitude_y,
             subres.machine_length);
  require_machine_length("SEAR");
  read_items(next_fixed_line(), seacom.candidate_count, seacom.resonance_order, seacom.ny1, seacom.ny2,
             seacom.ny3, seacom.p_change1, seacom.p_change2, seacom.p_change3);
  const int order = seacom.resonance_order;
  if (order < 2 || order > 9) prror(37);
  if (std::abs(seacom.ny1) > order || std::abs(seacom.ny2) > order || std::abs(seacom.ny3) > order) prror(48);
  seacom.search_switch = 1;
  int c = 0;
  for (;;) {
    read_data_line(deck_unit, false);
    read_names(names);
    if (deck.name_buffer(1) == "NEXT") return;
    for (const auto& n : deck.name_buffer) {
      c += 1;
      if (c > nele) prror(2);
      // The announced number of candidates is complete: the dispatcher reads on.
      if (c > seacom.candidate_count) return;
      if (n.trimmed().empty()) {
        c -= 1;
        break;
      }
      const int e = first_element_row(n);
      if (e == 0) prror(3);
      if (std::abs(ell.typ(e)) != order) prror(39);
      seacom.candidate(c) = e;
    }
  }
}

void deck_diff() {
  if (!read_data_line(deck_unit, true)) return;
  request_map();
  read_items(numeric_record(deck.line.view()), dial.nord, dial.variable_count, dial.da_epsilon,
             dial.map_switch, dial.extra_parameter_count);
  if (dial.variable_count < 5) syn.ition = 0;
  if (dial.nord < 1 || dial.variable_count < 1) prror(91);
  diff_line_rules();
  if (dial.map_switch != 1) dial.map_switch = 0;
  if (dial.nord > nda_order) prror(52);
  dial.phase_variables = dial.variable_count;

  if (!read_data_line(deck_unit, true)) {
    // No names line: a count without names would point the map at element row 0.
    dial.extra_parameter_count = 0;
    return;
  }
  if (dial.extra_parameter_count > nextra) prror(65);
  read_names(names);
  diff_line_rules();
  if (dial.extra_parameter_count < 1) {
    dial.extra_parameter_count = 0;
    io::write_line(6, " ");
    io::lwrite(6, "NO EXTRA PARAMETERS FOR THE MAP SPECIFIED");
    io::write_line(6, " ");
  } else {
    set_extra_parameters(&deck.name_buffer(1), dial.extra_parameter_count);
  }
  dial.variable_count = dial.phase_variables + dial.extra_parameter_count;
}

void deck_norm() {
  if (!read_data_line(deck_unit, true)) return;
  if (dial.diff_switch == 0 && tra1.turn_count != 0) {
    rule();
    blank();
    prror(78);
  }
  norf.norm_switch = 1;
  read_items(numeric_record(deck.line.view()), norf.normal_form_order, norf.normal_form_variables,
             norf.map_flag, norf.norm_option);
  if (dial.nord != 0 && dial.nord + 1 < norf.normal_form_order) norf.order_too_high = 1;
  if (dial.variable_count != 0 && dial.variable_count < norf.normal_form_variables) {
    norf.normal_form_variables = dial.variable_count;
    norf.variables_cut = 1;
  }
  if (norf.norm_option < 0 || norf.norm_option > 6) norf.norm_option = 0;
  corr_groups();
}

void deck_corr() {
  corr_groups();
}

}  // namespace zk

// Optics and correction request blocks of the deck: iteration limits (ITER), tune adjustment
// (TUNE), chromaticity correction (CHRO), orbit correction (ORBI), the linear-optics printout
// (LINE), decoupling (DECO) and the comment line (COMM). The reader stores the requests; the
// corrections run after the deck.
#include <cmath>
#include <string>

#include "control/deck.h"
#include "platform/numbers.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

namespace {

using namespace deck_print;

// Family of a name: the last element row bearing it; no row leaves the family unchanged. The
// corrections vary the strength of a family row, numerically or in the power-series map: a
// family that is still no row stops the reading.
void set_family(std::int32_t& family, const FixedText<16>& name, const char* block, const char* kind) {
  const int e = last_element_row(name);
  if (e != 0) family = e;
  if (family != 0) return;
  deck_error(std::string(block) + ": THE " + kind + " FAMILY " + std::string(name.trimmed()) +
             " IS NOT A SINGLE ELEMENT");
}

void tune_ignored() {
  at(10, "DESIRED TUNE TO ADJUST IS ZERO");
  at(10, "DATA BLOCK TUNE ADJUSTMENT  IGNORED");
  qmodi.tune_switch = 0;
  qmodi.da_tune_switch = 0;
}

}  // namespace

void deck_iter() {
  std::int32_t* count[4] = {&clo.itco, &clo.tune_iterations, &clo.chroma_iterations, nullptr};
  double* first[4] = {&clo.orbit_position_precision, &clo.quad_strength_step, &clo.sext_strength_step,
                      &clo.chroma_dp_interval};
  double* second[4] = {&clo.orbit_slope_precision, &clo.tune_precision, &clo.chroma_precision,
                       &clo.dispersion_dp_interval};
  for (int k = 0; k < 4; ++k) {
    if (!read_data_line(deck_unit, true)) break;
    const std::string rec = numeric_record(deck.line.view());
    if (k < 3)
      read_items(rec, *count[k], *first[k], *second[k]);
    else
      read_items(rec, *first[k], *second[k], clo.rms_precision);
  }
  // The start dispersion is a difference quotient over this step: zero would divide by zero.
  if (std::abs(clo.dispersion_dp_interval) <= pic)
    deck_error("ITER: THE DP-INTERVAL FOR DISPERSION MUST NOT BE ZERO");
}

void deck_tune() {
  qmodi.tune_switch = 1;
  Vec<FixedText<16>, 3> name;
  int lines = 0;
  for (int k = 1; k <= 3; ++k) {
    if (!read_data_line(deck_unit, true)) break;
    const std::string rec = intepr(name_then_values, 1, deck.line.view());
    if (k == 1) {
      read_items(rec, name(1), qmodi.target_tune(1), qmodi.da_tune_switch);
      // 1: numeric only, 2: map only, 3: both.
      if (qmodi.da_tune_switch == 1) {
        qmodi.da_tune_switch = 0;
      } else if (qmodi.da_tune_switch == 2) {
        qmodi.da_tune_switch = 1;
        qmodi.tune_switch = 0;
      } else if (qmodi.da_tune_switch == 3) {
        qmodi.da_tune_switch = 1;
      }
    } else {
      read_items(rec, name(k), qmodi.target_tune(k));
    }
    lines = k;
  }
  const auto zero = [](int k) { return std::abs(qmodi.target_tune(k)) <= pic; };
  if (lines < 3) {
    if (zero(1) || zero(2)) {
      tune_ignored();
      return;
    }
    for (int k = 1; k <= 2; ++k) set_family(qmodi.family(k), name(k), "TUNE", "QUADRUPOLE");
    return;
  }
  // Three families: the next line names the two markers of the partial tune, "NEXT" or not.
  read_data_line(deck_unit, false);
  FixedText<16> marker1, marker2;
  read_items(intepr(two_names, 1, deck.line.view()), marker1, marker2);
  if (zero(1) || zero(2) || zero(3)) {
    tune_ignored();
    return;
  }
  for (int k = 1; k <= 3; ++k) set_family(qmodi.family(k), name(k), "TUNE", "QUADRUPOLE");
  for_each_element_row(marker1, [](int e) { qmodi.partial_tune_marker(e) = 1; });
  for_each_element_row(marker2, [](int e) { qmodi.partial_tune_marker(e) = 2; });
}

void deck_chro() {
  chrom.chroma_switch = 1;
  std::int32_t switch_item = 0;
  FixedText<16> name1, name2;
  read_data_line(deck_unit, false);
  read_items(intepr(name_then_values, 1, deck.line.view()), name1, chrom.target_chromaticity(1), switch_item);
  read_data_line(deck_unit, false);
  read_items(intepr(name_then_values, 1, deck.line.view()), name2, chrom.target_chromaticity(2));
  set_family(chrom.family(1), name1, "CHRO", "SEXTUPOLE");
  set_family(chrom.family(2), name2, "CHRO", "SEXTUPOLE");
  if (switch_item >= 1 && switch_item <= 3) chrom.chroma_switch = switch_item;
}

void deck_orbi() {
  read_items(next_fixed_line(), clos.rms_goal(1), clos.rms_goal(2), clos.corrector_count,
             clos.correction_iterations);
  clos.correction_switch = 1;
  for (;;) {
    read_token_line(deck_unit, false);  // no "NEXT" test: the word column holds it
    FixedText<16> word, name;
    read_items(intepr(two_names, 1, deck.line.view()), word, name);
    if (word == "NEXT") return;
    // Roles: 4 / -4 horizontal / vertical corrector, 3 / -3 horizontal / vertical monitor. An
    // element may be named twice with the same word, never given two of these roles.
    int new_role = 0, conflict[3] = {0, 0, 0};
    int corrector_typ = 0;  // type a corrector must have besides a multipole block (11)
    if (word == "HCOR=") {
      new_role = 4, conflict[0] = -4, conflict[1] = 3, conflict[2] = -3, corrector_typ = 1;
    } else if (word == "VCOR=") {
      new_role = -4, conflict[0] = 4, conflict[1] = 3, conflict[2] = -3, corrector_typ = -1;
    } else if (word == "HMON=") {
      new_role = 3, conflict[0] = 4, conflict[1] = -4, conflict[2] = -3;
    } else if (word == "VMON=") {
      new_role = -3, conflict[0] = 4, conflict[1] = -4, conflict[2] = 3;
    } else {
      prror(44);
    }
    for_each_element_row(name, [&](int e) {
      for (int c : conflict)
        if (ell.role(e) == c) prror(83);
      if (corrector_typ != 0 && ell.typ(e) != corrector_typ && ell.typ(e) != 11) prror(82);
      ell.role(e) = new_role;
    });
  }
}

void deck_line() {
  if (!read_data_line(deck_unit, true)) return;
  FixedText<16> word;
  std::int32_t mode = 1;
  read_items(intepr(name_then_values, 1, deck.line.view()), word, linop.print_positions, mode,
             linop.cpltwis_interval, linop.cpltwis_factor_1, linop.cpltwis_factor_2);
  linop.per_block = 0;
  if (word == "BLOCK")
    linop.per_block = 1;
  else if (!(word == "ELEMENT"))
    prror(45);
  linop.optics_mode = mode >= 1 && mode <= 3 ? mode : 1;
  while (read_data_line(deck_unit, true)) {
    read_names(block_definition);
    for (const auto& n : deck.name_buffer) {
      if (n.trimmed().empty()) continue;
      if (linop.print_count >= nele) prror(81);
      linop.print_count += 1;
      linop.print_name(linop.print_count) = n;
    }
  }
}

void deck_deco() {
  skew.decoupling_mode = 1;
  // The families are those of this block: a repeated block may order them differently.
  skew.family.fill(0);
  Vec<FixedText<16>, 6> name;
  read_data_line(deck_unit, false);
  read_items(intepr(names, 1, deck.line.view()), name(1), name(2), name(3), name(4));
  if (name(1) == "NEXT") {
    skew.decoupling_mode = 0;
    return;
  }
  for (int k = 1; k <= 2; ++k) {
    if (!read_data_line(deck_unit, true)) {
      skew.decoupling_mode = 2;  // decouple only
      break;
    }
    read_items(intepr(name_then_values, 1, deck.line.view()), name(4 + k), skew.target_tune(k));
  }
  const int families = skew.decoupling_mode == 2 ? 4 : 6;
  for (int k = 1; k <= families; ++k) {
    for_each_element_row(name(k), [&](int e) {
      if (k <= 4 && ell.typ(e) != -2) prror(62);
      if (k >= 5 && ell.typ(e) != 2) prror(8);
      for (int i = 1; i <= 6; ++i)
        if (i != k && skew.family(i) == e) prror(63);
      skew.family(k) = e;
    });
  }
}

void deck_comm() {
  read_data_line(deck_unit, false);
  tit.comment = deck.line;
  if (deck.line.view().substr(0, 4) == "NEXT") tit.comment.blank();
}

}  // namespace zk

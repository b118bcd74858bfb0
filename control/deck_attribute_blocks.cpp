// Element-attribute blocks of the deck: apertures (LIMI), power-supply ripple (RIPP), phase
// trombones (TROM), strength combinations (COMB) and the beam-beam interaction (BEAM).
#include <cmath>
#include <string>
#include <vector>

#include "control/deck.h"
#include "platform/numbers.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tracking/complex_error_function.h"

namespace zk {

namespace {

using namespace deck_print;

}  // namespace

void deck_limi() {
  blank(2);
  dashes();
  blank();
  at(10, "DATA BLOCK APERTURE LIMITATIONS");
  blank();
  io::fwrite(6, "(T10,A,T20,A,T30,A,T40,A)", "TYP", "FORM", "APERT-H", "APERT-V");
  FixedText<16> name, form;
  for (;;) {
    read_token_line(deck_unit, false);
    double h = 0.0, v = 0.0;
    read_items(intepr(two_names_then_values, 1, deck.line.view()), name, form, h, v);
    if (name == "NEXT") return;
    // "RE" is a rectangle, "EL" an ellipse (role 3, the role of a horizontal monitor); any
    // other form word keeps the global aperture only.
    const int role = form == "RE" ? 2 : form == "EL" ? 3 : 1;
    for_each_element_row(name, [&](int e) {
      ell.role(e) = role;
      apert.apert_h(e) = h;
      apert.apert_v(e) = v;
      // The ellipse follows the LIMI half axes, so an element that turns into a horizontal
      // monitor later keeps the aperture given here instead of the 1000 mm default.
      apert.ellipse(1, e) = v * v;
      apert.ellipse(2, e) = h * h;
      apert.ellipse(3, e) = h * h * v * v;
      io::fwrite(6, "(T8,A16,T18,A2,T30,F8.2,T40,F8.2)", linop.name(e), std::string(form.view().substr(0, 2)),
                 h, v);
    });
  }
}

void deck_ripp() {
  ripp.flag = 1;
  FixedText<16> name;
  double amplitude = 0.0, frequency = 0.0, startphase = 0.0;
  while (read_token_line(deck_unit, true)) {
    if (ripp.count >= nele) prror(51);
    ripp.count += 1;
    read_items(intepr(name_then_values, 1, deck.line.view()), name, amplitude, frequency, startphase,
               ripp2.initial_turn);
    const int j = first_element_row(name);
    ripp.element(ripp.count) = j;
    if (j == 0) continue;
    ripp.amplitude(j) = amplitude;
    ripp.frequency(j) = frequency;
    ripp.startphase(j) = startphase;
  }
}

void deck_trom() {
  while (read_data_line(deck_unit, true)) {
    FixedText<16> name;
    read_items(intepr(name_then_values, 1, deck.line.view()), name);
    if (deck.trombone_count >= ntr) prror(100);
    const int n = ++deck.trombone_count;
    const int j = first_element_row(name);
    if (j == 0) prror(98);
    trom.element_trombone(j) = n;
    if (n == 1) {
      rule();
      at(10, "DATA BLOCK TROMBONE ELEMENT");
      at(10, "TROMBONE #      NAME");
      blank();
    }
    io::fwrite(6, "(T22,I4,5X,A16)", n, name);
    // Six constant terms on two lines, then the 6x6 map, half a row per line.
    auto values = [](double& a, double& b, double& c) {
      if (!read_data_line(deck_unit, true)) prror(99);
      read_items(numeric_record(deck.line.view()), a, b, c);
    };
    values(trom.offset(n, 1), trom.offset(n, 2), trom.offset(n, 3));
    values(trom.offset(n, 4), trom.offset(n, 5), trom.offset(n, 6));
    for (int r = 1; r <= 6; ++r) {
      values(trom.matrix(n, r, 1), trom.matrix(n, r, 2), trom.matrix(n, r, 3));
      values(trom.matrix(n, r, 4), trom.matrix(n, r, 5), trom.matrix(n, r, 6));
    }
  }
}

void deck_comb() {
  // Partner names as read, (combination, partner).
  Mat<FixedText<16>, ncomb, ncomb_partner> partner_names;
  for (auto& n : partner_names) n.blank();
  blank(2);
  dashes();
  blank();
  at(10, "DATA BLOCK COMBINATION OF ELEMENTS  THE FOLLOWING ELEMENTS ARE RELATED IN STRENGTHS--->");
  at(10, "ELEMENT RELATED TO ELEMENT BY THE RATIO");
  blank();
  for (int k = 1; k <= ncomb; ++k) {
    if (!read_token_line(deck_unit, true)) return;
    combin.count = k;
    // A combination line of a repeated block starts without the partners of the earlier one.
    combin.master(k) = 0;
    for (int j = 1; j <= ncomb_partner; ++j) combin.partner(k, j) = 0;
    FixedText<16> master_name;
    std::vector<io::InItem> items = io::detail::in_list(master_name);
    for (int j = 1; j <= ncomb_partner; ++j) {
      io::detail::add_in(items, combin.ratio(k, j));
      io::detail::add_in(items, partner_names(k, j));
    }
    read_record(intepr(name_value_pairs, 1, deck.line.view()), items);

    for (int e = 1; e <= str.single_element_count; ++e) {
      const FixedText<16>& name = linop.name(e);
      if (name == master_name) {
        ell.role(e) = 5;
        combin.master(k) = e;
        combin.element_ratio(e) = 1.0;
      }
      for (int j = 1; j <= ncomb_partner; ++j) {
        if (partner_names(k, j).trimmed().empty() || !(name == partner_names(k, j))) continue;
        combin.partner(k, j) = e;
        combin.element_ratio(e) = combin.ratio(k, j);
      }
    }

    const int m = combin.master(k);
    if (m == 0) continue;
    for (int j = 1; j <= ncomb_partner; ++j) {
      const int p = combin.partner(k, j);
      if (p == m) prror(92);
      if (p == 0) continue;
      io::fwrite(6, "(T10,A16,10X,A16,6X,F20.15)", linop.name(m), linop.name(p), combin.ratio(k, j));
      combin.element_master(p) = m;
      // A thick element is driven by its focusing strength, a thin one by its kick.
      const double value = ell.length(m) > pic ? ell.strength(m) : ell.inverse_radius(m);
      if (ell.length(p) > pic)
        ell.strength(p) = combin.ratio(k, j) * value;
      else
        ell.inverse_radius(p) = combin.ratio(k, j) * value;
    }
  }
  io::fwrite(6, "(T10,A,I5,A)", "MORE THAN ", ncomb, " COMBINATIONS SPECIFIED");
  blank();
}

void deck_beam() {
  if (!read_data_line(deck_unit, true)) return;
  read_items(numeric_record(deck.line.view()), beam.particle_number, deck.beam_enx, deck.beam_eny,
             beam.bunch_length, beam.energy_spread, beam.orbit_kick_mode, beam.fast_kick, beam.swap_planes,
             beam.coupled_rotation);
  if (deck.beam_enx <= pic || deck.beam_eny <= pic) prror(88);
  if (beam.orbit_kick_mode != 0 && beam.orbit_kick_mode != 1) beam.orbit_kick_mode = 1;
  if (beam.fast_kick != 0 && beam.fast_kick != 1) beam.fast_kick = 0;
  if (beam.swap_planes != 0 && beam.swap_planes != 1) beam.swap_planes = 1;
  if (beam.coupled_rotation != 0 && beam.coupled_rotation != 1) beam.coupled_rotation = 0;
  beam.beam_beam_on = 1;
  if (beam.fast_kick == 1) wzset();

  FixedText<16> name;
  std::int32_t slices = 0;
  double angle = 0.0, plane_angle = 0.0;
  while (read_token_line(deck_unit, true)) {
    read_items(intepr(name_then_values, 1, deck.line.view()), name, slices, angle, plane_angle);
    if (slices < 0) slices = 0;
    for (int j = 1; j <= str.single_element_count; ++j) {
      if (!(linop.name(j) == name) || ell.typ(j) != 20) continue;
      beam.element_params(j, 2) = slices;
      beam.element_params(j, 1) = angle;
      beam.element_params(j, 3) = plane_angle;
      bb6d.hirata_6d = 1;
      break;
    }
  }
}

}  // namespace zk

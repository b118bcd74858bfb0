// The machine description: single elements (SING), linear blocks with the super-period
// symmetry (BLOC) and the structure of one super-period (STRU), in fort.3 (FREE) or in
// fort.2 (GEOM).
#include <cmath>
#include <cstdint>
#include <string>

#include "control/deck.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

namespace {

constexpr int max_period_entries = 14998;  // entries of one super-period as read

// First block 1..block_count with this name, 0 when none.
int block_number(const FixedText<16>& name) {
  for (int b = 1; b <= str.block_count; ++b)
    if (linop.block_name(b) == name) return b;
  return 0;
}

// Rules of the element types, applied to row ix as it is read.
void element_type_rules(int ix) {
  int& typ = ell.typ(ix);
  double& r = ell.inverse_radius(ix);
  double& s = ell.strength(ix);
  double& l = ell.length(ix);
  const int at = std::abs(typ);  // the reader refuses the one integer without a magnitude
  // Vertical bends: the curvature is stored with the sign the matrices expect.
  if ((typ == 4 || typ == 5) && std::abs(l) > pic) r = -r;
  // A multipole block given with length -1 or -2 carries a horizontal or vertical dipole kick.
  if (typ == 11) {
    int col = 0;
    if (std::abs(l + 1.0) <= pic)
      col = 1;
    else if (std::abs(l + 2.0) <= pic)
      col = 2;
    if (col != 0) {
      dkic.dipole_kick(ix, col) = r;
      dkic.dipole_kick(ix, 3) = s;
      r = 1.0;
      s = 1.0;
      l = 0.0;
    }
  }
  // RF cavity: voltage and harmonic number; the length field holds the phase in degrees.
  if (at == 12) {
    if (std::abs(r) > pic && std::abs(s) > pic) {
      deck.cavity_count += 1;
      syn.element_direction(ix) = typ > 0 ? 1 : -1;
      ell.role(ix) = 6;
    }
    syn.element_phase(ix) = l;
    l = 0.0;
  }
  // Wire: current, strength and a positive length field, or it is a marker.
  if (at == 15) {
    if (std::abs(l * r) > pic && l > pic && s > pic) {
      wireco.wire_parameter(ix) = l;
      l = 0.0;
    } else {
      typ = 0;
      r = s = l = 0.0;
    }
  }
  // AC dipole: amplitude and tune; the length field holds its phase.
  if (at == 16) {
    if (std::abs(r) > pic && s > pic) {
      acdipco.phase(ix) = l;
      l = 0.0;
    } else {
      typ = 0;
      r = s = l = 0.0;
    }
  }
  // Beam-beam element: the length field holds its strength value.
  if (typ == 20) {
    beam.element_strength_value(ix) = l;
    l = 0.0;
  }
  if (std::abs(l) > pic && typ != 0) tit.thick_flag = 1;
}

}  // namespace

void deck_sing(int unit) {
  int ix = 1;
  // A line without any token defines no element.
  while (read_token_line(unit, true)) {
    FixedText<16> name = linop.name(ix);
    read_items(intepr(name_then_values, 1, deck.line.view()), name, ell.typ(ix), ell.inverse_radius(ix),
               ell.strength(ix), ell.length(ix));
    element_type_rules(ix);
    if (ix > nele - 1) prror(16);
    if (std::abs(ell.typ(ix)) != 12) ell.role(ix) = 0;
    linop.name(ix) = name;
    if (deck.cavity_count == 0) {
      // The lumped cavity "CAV" follows the last element as long as no cavity was read; the
      // next element line fills this row.
      ix += 1;
      str.single_element_count = ix;
      linop.name(ix) = "CAV";
      ell.role(ix) = 6;
    } else {
      str.single_element_count = ix;
      ix += 1;
    }
  }
  // In GEOM mode a machine block on fort.2 is followed there by the next one.
  if (deck.input_mode == 2) {
    expect_geom_block("BLOC");
    deck_bloc(geom_unit);
  }
}

void deck_bloc(int unit) {
  // Line 1: the super-period count and the symmetry of each super-period.
  read_data_line(unit, false);
  const std::string first = numeric_record(deck.line.view());
  std::int32_t periods = str.superperiod_count;
  read_items(first, periods);
  if (periods > nper) prror(17);
  if (periods < 1) deck_error("NO. OF SUPERPERIODS MUST BE AT LEAST 1");
  str.superperiod_count = periods;
  // Each super-period is run forwards (+1) or mirrored (-1); a missing value reads as 0.
  for (int p = 1; p <= periods; ++p) str.period_symmetry(p) = 0;
  read_items(first, periods, io::items(&str.period_symmetry(1), periods));
  for (int p = 1; p <= periods; ++p) {
    const std::int32_t sym = str.period_symmetry(p);
    if (sym == 1 || sym == -1) continue;
    const std::string which = "BLOC: THE SYMMETRY OF SUPERPERIOD " + std::to_string(p);
    deck_error(sym == 0 ? which + " IS MISSING (1 NORMAL, -1 MIRRORED)"
                        : which + " MUST BE 1 (NORMAL) OR -1 (MIRRORED), NOT " + std::to_string(sym));
  }

  int b = 0;
  int k = 0;
  while (read_data_line(unit, true)) {
    for (auto& n : deck.name_buffer) n.blank();
    FixedText<16> block_name;
    read_items(intepr(block_definition, 1, deck.line.view()), block_name,
               io::items(&deck.name_buffer(1), 40));
    if (block_name == "") {
      // Continuation: the members go on after the last member of the current block.
      if (b == 0) deck_error("BLOCK CONTINUATION LINE BEFORE THE FIRST BLOCK NAME");
      k = str2.member_count(b);
    } else {
      b += 1;
      if (b > nblo - 1) prror(18);
      linop.block_name(b) = block_name;
      str.block_count = b;
      str2.member_count(b) = 0;
      linop.block_length(b) = 0.0;
      k = 0;
    }
    for (int i = 1; i <= 40; ++i) {
      const FixedText<16>& name = deck.name_buffer(i);
      if (name == "") break;
      k += 1;
      if (k > nelb) prror(26);
      str2.member_count(b) = k;
      deck.member_names(k, b) = name;
      const int row = first_element_row(name);
      if (row == 0) {
        erro.name = name;
        prror(19);
      }
      str2.member(b, k) = row;
      if (ell.typ(row) != 8) linop.block_length(b) += ell.length(row);
    }
  }
  if (deck.input_mode == 2) {
    expect_geom_block("STRU");
    deck_stru(geom_unit);
  }
}

void deck_stru(int unit) {
  int n = 0;
  int g = 0;  // entries before the open group
  int r = 0;  // extra copies of the group
  bool group_open = false;
  while (read_data_line(unit, true)) {
    const std::string_view line = deck.line.view();
    const std::size_t k = line.find_first_of("()");
    int first_column = 1;
    if (k != std::string_view::npos && line[k] == '(') {
      if (group_open) deck_error("A REPETITION GROUP OPENS INSIDE ANOTHER IN THE STRUCTURE INPUT");
      std::int32_t count = 1;
      const std::string_view before = line.substr(0, k);
      if (before.find_first_not_of(' ') != std::string_view::npos)
        read_items(std::string(before) + " / ", count);
      if (count < 1) deck_error("REPETITION COUNT OF A STRUCTURE GROUP MUST BE AT LEAST 1");
      g = n;
      r = count - 1;
      group_open = true;
      first_column = static_cast<int>(k) + 2;
    } else if (k != std::string_view::npos) {
      // ")" closes the group: its entries are appended r more times. A ")" without an open
      // group repeats nothing (a closed group is not repeated twice).
      if (group_open && r > 0) {
        const int size = n - g;
        // In 64 bits: a repeat count near the integer limit must not wrap past the test.
        if (std::int64_t(n) + std::int64_t(r) * size > max_period_entries) prror(21);
        for (int copy = 1; copy <= r; ++copy)
          for (int j = 1; j <= size; ++j) str.structure(n + (copy - 1) * size + j) = str.structure(g + j);
        n += r * size;
      }
      str.period_length = n;
      group_open = false;
      r = 0;
      continue;
    }
    read_names(names, first_column);
    for (int i = 1; i <= 40; ++i) {
      const FixedText<16>& name = deck.name_buffer(i);
      if (name == "") continue;
      if (name == "GO") {
        str.start_position = n + 1;
        continue;
      }
      if (n + 1 > max_period_entries) prror(21);
      n += 1;
      const int b = block_number(name);
      if (b != 0) {
        str.structure(n) = b;
        continue;
      }
      const int row = first_element_row(name);
      if (row == 0) {
        erro.name = name;
        prror(20);
      }
      str.structure(n) = row + nblo;
      if (name == "CAV") deck.cav_count += 1;
    }
    str.period_length = n;
  }
}

}  // namespace zk

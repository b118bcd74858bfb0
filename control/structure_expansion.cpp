// Structure expansion: the ring is built from its super-periods, rotated so that the GO
// position comes first, and every error-taking position is given the start of its random
// numbers in the pool; errors read from the external files are put into the pool slots
// that the per-position error loop reads.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "control/deck.h"
#include "control/machine_errors.h"
#include "optics/error_rules.h"
#include "platform/limits.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

using namespace error_rules;

namespace {

// Working tables of one call; static so that no call allocates.
struct OrgaLine {
  int first_element;   //!< element row named in column 1 (0 none)
  int first_type;      //!< its type
  int second_element;  //!< element row named in column 2 (0 none)
  int second_type;     //!< its type
  int next_start;      //!< next free start of the line's reserved range
  int range_end;       //!< end of the reserved range (exclusive offset)
  int used;            //!< positions that drew from the range
};
struct OrdWork {
  Vec<int, nele> element_start;        //!< last random-number start given to an element row
  Vec<OrgaLine, norga> line;           //!< per ORGA line
  Vec<bool, nele> external_alignment;  //!< row received alignment errors from a file
};
OrdWork work;

// Adds `need` numbers at the ordinary counter; the ordinary numbers stay below 280000.
void advance_ordinary(int& c, int need) {
  c += need;
  if (c > ordinary_pool_end) prror(30);
}

void expand() {
  const int periods = str.superperiod_count;
  const int length = str.period_length;
  if (periods < 1) deck_error("THE NUMBER OF SUPERPERIODS MUST BE AT LEAST 1");
  if (periods > nper) prror(17);
  if (length < 0 || static_cast<long>(periods) * length > nblz) prror(21);
  for (int p = 2; p <= periods; ++p) {
    const int sym = str.period_symmetry(p);
    for (int j = 1; j <= length; ++j) {
      const int source = sym > 0 ? j : length - j + 1;
      const int v = str.structure(source) * sym;
      // Mirrored: single elements keep their positive entry, blocks are traversed inverted.
      str.structure((p - 1) * length + j) = v < -400 ? -v : v;
    }
  }
  str.structure_length = periods * length;
}

void clamp_map_positions() {
  int& a = tra1.map_start_position;
  int& b = tra1.map_end_position;
  const int n = str.structure_length;
  // The magnitudes in 64 bits: the most negative position has no 32-bit magnitude.
  const std::int64_t first = std::abs(std::int64_t(a));
  const std::int64_t last = std::abs(std::int64_t(b));
  a = first == 0 || first > n ? 1 : static_cast<int>(first);
  b = last == 0 || last > n ? n : static_cast<int>(last);
}

// The ORGA lines: their elements, types and reserved ranges.
void organise_lines() {
  const int lines = rand0.orga_count;
  if (lines > norga) deck_error("TOO MANY LINES IN THE ORGANISATION OF RANDOM NUMBERS");
  int r = ordinary_pool_end;
  for (int k = 1; k <= lines; ++k) {
    OrgaLine& l = work.line(k);
    // The last element row of each name counts.
    l.first_element = last_element_row(rand0.orga_name(1, k));
    l.second_element = last_element_row(rand0.orga_name(2, k));
    if (l.first_element != 0) l.first_type = ell.typ(l.first_element);
    if (l.second_element != 0) l.second_type = ell.typ(l.second_element);
    // A named element must take random numbers itself.
    const auto no_numbers = [](int t) { return t == 0 || t == 20 || t == 22; };
    if ((l.first_element != 0 && no_numbers(l.first_type)) ||
        (l.second_element != 0 && no_numbers(l.second_type)))
      prror(31);
    if (l.first_type != 0 && l.second_type == 0) {
      const bool block = l.first_type == 11 && std::abs(ell.strength(l.first_element)) > pic;
      l.next_start = r;
      r += block ? 12500 : 1500;
      l.range_end = r;
      if (r > nzfz) prror(32);
    }
    if (l.first_type == 11 && l.second_type != 0 && l.second_type != 11) prror(33);
  }
}

// The first ORGA line whose column-1 name is that of element row e (0 none).
int orga_line_of(int e) {
  for (int k = 1; k <= rand0.orga_count; ++k)
    if (rand0.orga_name(1, k) == linop.name(e)) return k;
  return 0;
}

void random_starts() {
  int c = 0;
  const int n = str.structure_length;
  if (rand0.orga_count < 0) {
    // The per-position error loop numbers the positions itself with the same rule.
    for (int i = 1; i <= n; ++i) {
      const int e = element_of(str.structure(i));
      if (e != 0 && takes_errors(e)) advance_ordinary(c, numbers_per_position(e));
    }
    return;
  }
  if (rand0.orga_count == 0) {
    for (int i = 1; i <= n; ++i) {
      const int e = element_of(str.structure(i));
      if (e == 0 || !takes_errors(e)) continue;
      rand0.random_start(i) = c;
      advance_ordinary(c, numbers_per_position(e));
    }
    return;
  }
  organise_lines();
  for (int i = 1; i <= n; ++i) {
    const int e = element_of(str.structure(i));
    if (e == 0 || !takes_errors(e)) continue;
    const int k = orga_line_of(e);
    if (k == 0) {
      rand0.random_start(i) = work.element_start(e) = c;
      advance_ordinary(c, numbers_per_position(e));
      continue;
    }
    OrgaLine& l = work.line(k);
    if (l.second_element != 0) {
      // Same numbers as the last position of the second element so far.
      rand0.random_start(i) = work.element_start(e) = work.element_start(l.second_element);
      continue;
    }
    if (++l.used > orga_positions_per_line) prror(34);
    // A multipole block of zero strength reads only its first 3 numbers, so it steps by 3
    // like the range it was given; the step never leaves the line's own range.
    const int step = is_active_multipole_block(l.first_element) ? 25 : 3;
    if (l.next_start + std::max(step, numbers_per_position(e)) > l.range_end) prror(34);
    rand0.random_start(i) = work.element_start(e) = l.next_start;
    l.next_start += step;
  }
}

// Rotates the first n entries of a per-position column left by s.
template <class T>
void rotate_left(T* column, int n, int s) {
  std::rotate(column, column + s, column + n);
}

void rotate_to_start() {
  const int g = str.start_position;
  const int n = str.structure_length;
  if (g == 1 || g < 1 || g > n) return;
  const int s = g - 1;
  if (rand0.orga_count >= 0) rotate_left(&rand0.random_start(1), n, s);
  rotate_left(&str.structure(1), n, s);
  rotate_left(&rand1.multipole_error_element(1), n, s);
  rotate_left(&rand1.alignment_error_element(1), n, s);
  for (int j = 1; j <= 3; ++j) rotate_left(&rand1.alignment_error(1, j), n, s);
  for (int j = 1; j <= nerr_file; ++j) rotate_left(&rand1.multipole_error(1, j), n, s);
  rotate_left(&external_kicks.value(1), n, s);
  rotate_left(&external_kicks.given(1), n, s);
}

// Stops when a store of `count` numbers after offset c would leave the pool.
void check_pool(int c, int count) {
  if (c < 0 || c + count > nzfz) prror(43);
}

// The errors read from fort.30, fort.8 and fort.16 into the pool slots that each position
// reads in the per-position error loop: its ORGA start when the deck had an ORGA block, else
// the running count of that loop.
void external_errors() {
  const int n = str.structure_length;
  bool any = false;
  for (int i = 1; i <= n; ++i) {
    const int e = element_of(str.structure(i));
    if (e == 0 || !takes_errors(e)) continue;
    if (rand1.alignment_error_element(i) != 0) work.external_alignment(e) = true;
    any = any || rand1.alignment_error_element(i) != 0 || rand1.multipole_error_element(i) != 0 ||
          external_kicks.given(i);
  }
  if (!any) return;
  // Two passes, so that a slot shared through ORGA keeps a measured value.
  for (int pass = 1; pass <= 2; ++pass) {
    int c = 0;
    for (int i = 1; i <= n; ++i) {
      const int e = element_of(str.structure(i));
      if (e == 0 || !takes_errors(e)) continue;
      const int r = rand0.orga_count >= 0 ? rand0.random_start(i) : c;
      c = r + numbers_per_position(e);
      const bool measured = rand1.alignment_error_element(i) != 0;
      if (pass == 1) {
        // Another occurrence of the element was measured, this one was not: it is taken as
        // aligned, not given a random displacement of 1 mm rms.
        if (!measured && work.external_alignment(e)) {
          check_pool(r, 3);
          rand0.random_numbers(r + 2) = 0.0;
          rand0.random_numbers(r + 3) = 0.0;
        }
        continue;
      }
      if (external_kicks.given(i)) {
        check_pool(r, 1);
        rand0.random_numbers(r + 1) = external_kicks.value(i);
      }
      if (measured) {
        check_pool(r, 3);
        pla.x_rms(e) = 1.0;
        pla.y_rms(e) = 1.0;
        rand0.random_numbers(r + 2) = rand1.alignment_error(i, 1);
        rand0.random_numbers(r + 3) = rand1.alignment_error(i, 2);
        const double t = 0.001 * rand1.alignment_error(i, 3);
        rand1.tilt_cos(i) = std::cos(t);
        rand1.tilt_sin(i) = std::sin(t);
      }
      if (is_active_multipole_block(e) && rand1.multipole_error_element(i) != 0) {
        check_pool(r + 3, 22);
        for (int k = 1; k <= 11; ++k) {
          rand0.random_numbers(r + 3 + 2 * k - 1) = rand1.multipole_error(i, 20 + k);
          rand0.random_numbers(r + 3 + 2 * k) = rand1.multipole_error(i, k);
        }
      }
    }
  }
}

}  // namespace

void ord() {
  work.element_start.fill(0);
  for (auto& l : work.line) l = OrgaLine{};
  work.external_alignment.fill(false);
  expand();
  clamp_map_positions();
  rand0.orga_count -= 1;
  random_starts();
  rotate_to_start();
  external_errors();
}

}  // namespace zk

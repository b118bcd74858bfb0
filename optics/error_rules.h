// The rules that decide which structure positions take random errors and how many numbers of
// the error pool each of them uses; shared by the expansion, the error files and the
// per-position errors, so that their counters always agree.
#pragma once

#include <cmath>
#include <cstdint>

#include "optics/element_coefficients.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk::error_rules {

// Ordinary random numbers of the ring live below this offset; ORGA ranges lie above it.
inline constexpr int ordinary_pool_end = 280000;
// Positions that may draw from one ORGA line's reserved range.
inline constexpr int orga_positions_per_line = 500;

// Element row of structure entry v, or 0 for a block (single elements are entered as row + 400).
inline int element_of(int v) {
  return v > nblo ? v - nblo : 0;
}

// True when element row e takes random errors at its positions: not a cavity (role 6), not a
// marker, beam-beam element or phase trombone (types 0, 20, 22).
inline bool takes_errors(int e) {
  const std::int32_t t = ell.typ(e);
  return ell.role(e) != 6 && t != 0 && t != 20 && t != 22;
}
// True for a multipole block of non-zero strength, which draws its block numbers beyond the
// first three (the pool layout of optics/element_coefficients.h).
inline bool is_active_multipole_block(int e) {
  return ell.typ(e) == 11 && std::abs(ell.strength(e)) > pic;
}
// Random numbers one position of element row e uses: strength, x and y, plus 22 for an
// active multipole block.
inline int numbers_per_position(int e) {
  return is_active_multipole_block(e) ? pool_numbers_per_element + pool_numbers_per_block
                                      : pool_numbers_per_element;
}

}  // namespace zk::error_rules

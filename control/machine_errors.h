// Random machine errors: the RANECU generator that fills the error pool, the structure
// expansion with its random-number starts (ord, declared in control/services.h), the deck
// blocks of the error description and the per-position errors.
#pragma once

#include <cmath>
#include <cstdint>

#include "control/blocks.h"

namespace zk {

// Threshold below which a strength counts as zero.
inline constexpr double pic = 1e-38;

// Ordinary random numbers of the ring live below this offset; ORGA ranges lie above it.
inline constexpr int ordinary_pool_end = 280000;
// Positions that may draw from one ORGA line's reserved range.
inline constexpr int orga_positions_per_line = 500;

// Fills values[0..n-1] with Gaussian numbers (mean 0, sigma 1) by Box-Muller from RANECU
// uniforms; with cut > 0 draws beyond cut sigma are thrown away (both uniforms are spent).
void ranecu(double* values, std::int32_t n, std::int32_t cut);
// Sets the two seeds of the RANECU generator.
void recuin(std::int32_t s1, std::int32_t s2);
// Returns the two current seeds of the RANECU generator.
void recuut(std::int32_t& s1, std::int32_t& s2);

// True when element row e takes random errors at its positions: not a cavity (role 6), not a
// marker, beam-beam element or phase trombone (types 0, 20, 22).
inline bool takes_errors(int e) {
  const std::int32_t t = ell.typ(e);
  return ell.role(e) != 6 && t != 0 && t != 20 && t != 22;
}
// True for a multipole block of non-zero strength, which draws 22 numbers beyond its first 3.
inline bool is_active_multipole_block(int e) {
  return ell.typ(e) == 11 && std::abs(ell.strength(e)) > pic;
}
// Random numbers one position of element row e uses: strength, x and y, plus 22 for an
// active multipole block.
inline int numbers_per_position(int e) {
  return is_active_multipole_block(e) ? 25 : 3;
}

// Deck handlers of the error blocks; their data lines come from fort.3.
void deck_fluc();  //!< FLUC: draws the pool, reports it, reads fort.16, fort.8, fort.30
void deck_mult();  //!< MULT: one multipole block of a type-11 element
void deck_orga();  //!< ORGA: organisation of the random numbers, multipole copies
void deck_disp();  //!< DISP: fixed displacements and AC-dipole schedules

}  // namespace zk

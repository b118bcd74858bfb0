// Random machine errors: the RANECU generator that fills the error pool, the structure
// expansion with its random-number starts and the per-position errors. The deck blocks of the
// error description (FLUC, MULT, ORGA, DISP) are read by handlers declared in control/deck.h.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// State of the RANECU generator: its two seeds, from the process start values on, unless
// recuin sets them. Not carried by the restart dump.
struct RanecuSeeds {
  std::int32_t seed_1 = 12345;  //!< state of the first congruential generator
  std::int32_t seed_2 = 67890;  //!< state of the second
};
inline RanecuSeeds ranecu_seeds;

// Fills values[0..n-1] with Gaussian numbers (mean 0, sigma 1) by Box-Muller from RANECU
// uniforms; with cut > 0 draws beyond cut sigma are thrown away (both uniforms are spent).
void ranecu(double* values, std::int32_t n, std::int32_t cut);
// Sets the two seeds of the RANECU generator.
void recuin(std::int32_t s1, std::int32_t s2);
// Returns the two current seeds of the RANECU generator.
void recuut(std::int32_t& s1, std::int32_t& s2);

// Structure expansion: the superperiods and blocks into the position list, the random-number
// starts of each position and the random offsets.
void ord();
// Strengths, multipole-block terms and displacements of every position from the error pool.
void position_errors();
// Copies the strengths of the two families (tune or chromaticity) into the position tables.
void copy_family_strengths(std::int32_t family_1, std::int32_t family_2);

namespace error_rules {

// Single kick values read from fort.30, per structure position as read; ord puts them into
// the pool slot of the position's strength number once the ring is expanded and rotated.
struct ExternalKicks {
  Vec<double, nblz> value;  //!< kick value of the position (units of the element's strength)
  Vec<bool, nblz> given;    //!< the position received a kick value
};
inline ExternalKicks external_kicks;

}  // namespace error_rules

}  // namespace zk

// Random machine errors: the RANECU generator that fills the error pool, the structure
// expansion with its random-number starts (ord, declared in control/services.h), the deck
// blocks of the error description and the per-position errors.
#pragma once

#include <cstdint>

namespace zk {

// Fills values[0..n-1] with Gaussian numbers (mean 0, sigma 1) by Box-Muller from RANECU
// uniforms; with cut > 0 draws beyond cut sigma are thrown away (both uniforms are spent).
void ranecu(double* values, std::int32_t n, std::int32_t cut);
// Sets the two seeds of the RANECU generator.
void recuin(std::int32_t s1, std::int32_t s2);
// Returns the two current seeds of the RANECU generator.
void recuut(std::int32_t& s1, std::int32_t& s2);

// Deck handlers of the error blocks; their data lines come from fort.3.
void deck_fluc();  //!< FLUC: draws the pool, reports it, reads fort.16, fort.8, fort.30
void deck_mult();  //!< MULT: one multipole block of a type-11 element
void deck_orga();  //!< ORGA: organisation of the random numbers, multipole copies
void deck_disp();  //!< DISP: fixed displacements and AC-dipole schedules

}  // namespace zk

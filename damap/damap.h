// Entry points of the power-series one-turn map that the driver calls: the map run driver, the
// tune pass with its family adjustment, and the chromaticity adjustment. The map fills co6d
// (6D closed orbit), tasm (normalising matrix) and correct (fractional tunes, modes).
#pragma once

#include <cstdint>

#include "platform/farray.h"

namespace zk {

// Power-series run: kind 1 closed orbit into co6d, kind 2 one-turn map with the modes of
// correct; order, variables, degrees of freedom (2 or 3, else message 95), phase variables and
// map flag replace the dial/norf words for the run; the mode words are cleared on return.
void mydaini(const std::int32_t& kind, const std::int32_t& order, const std::int32_t& variables,
             const std::int32_t& degrees_of_freedom, const std::int32_t& phase_variables,
             const std::int32_t& map_flag);
// With the beam-beam kick on: closed orbit and one-turn map at dp0 = 0 (second order, the given
// variables, degrees of freedom and phase variables), dp0 restored after; nothing otherwise.
void mydaini_beam_beam(std::int32_t variables, std::int32_t degrees_of_freedom, std::int32_t phase_variables);
// Tune pass in dimension 2 (4D) or 3 (6D): tunes(p) keeps the integer part of the value passed
// in and takes the fractional part of the map; fills tasm (and co6d in 6D).
void qmodda(const std::int32_t& dimension, Vec<double, 3>& tunes);
// Adjusts the two sextupole families to the target chromaticities.
void chromda();

}  // namespace zk

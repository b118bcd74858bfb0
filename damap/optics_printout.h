// Linear optics from the one-turn map along the structure walk: coupled betas of every mode,
// phase advances, dispersion and closed orbit at each print point.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/farray.h"

namespace zk {

// Work maps and the start data of the printout for one walk.
struct OpticsPrintout {
  Vec<std::int32_t, 6> a;     //!< map of the current point (work)
  Vec<std::int32_t, 6> ainv;  //!< its inverse (6D dispersion)
  Vec<std::int32_t, 6> a1;    //!< linear normalising map of the start
  Vec<double, 6> d0;          //!< start dispersion
  Vec<double, 3> previous1;   //!< own position coefficient 1 of each mode at the last point
  Vec<double, 3> previous2;   //!< own position coefficient 2
  Vec<double, 3> phase;       //!< accumulated phase of each mode, 2 pi
  double length;              //!< accumulated length, m
};
inline OpticsPrintout optics_printout;

// Header of the table and the start of the accumulated phase and length.
void da_optics_header();
// One print point at structure position i (0 for the start) with the 16-character name.
void da_optics_point(int i, std::string_view name, bool composed_with_corrnew);

}  // namespace zk

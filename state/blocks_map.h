// Shared blocks of the power-series map that other subsystems read: the results and run modes
// of the map corrections (the chromaticity correction and the post-processing summary read the
// last chromaticities) and the 6D beam-beam slot data (filled by the deck and the optics pass,
// read by the tracking kicks and the map).
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

struct Correct {
  Mat<double, 3, 3> sensitivity;   //!< row 1 current values, rows 2-3 inverse derivatives
  Vec<double, 2> chromaticity;     //!< last chromaticities x 0.001 (9.999999e23: none)
  Vec<double, 3> da_tunes;         //!< fractional Qx, Qy, |Qs| of the last map
  Vec<double, 6> da_closed_orbit;  //!< closed orbit at the map start position
  int32_t da_mode;                 //!< run mode A: 2 orbit, 3 tunes, 4 orbit with beam-beam
  int32_t da_chroma_mode;          //!< run mode B
  int32_t da_optics_mode;          //!< 1 linear-optics print, 2 beam-beam optics pass
};
inline Correct correct;

struct Bb6d {
  Mat<double, nbb, 12> strong_beam_table;  //!< (slot, i): second moments 1-10, cos/sin 11-12
  int32_t hirata_6d;                       //!< 1 when a BEAM line named a type-20 element
  Vec<int32_t, nblz> slot_of_position;     //!< beam-beam slot per position
};
inline Bb6d bb6d;

}  // namespace zk

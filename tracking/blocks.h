// Shared blocks filled by tracking: the per-position kind table with its precomputed
// strengths, and the table of the complex error function used by the beam-beam kicks.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

struct Track {
  Vec<int32_t, nblz> kind;              //!< tracking_kind per position
  Vec<double, nblz> kick_strength;      //!< per-kind strength in tracking units
  Vec<double, nblz> kick_strength_cos;  //!< kick_strength x cos(tilt)
  Vec<double, nblz> kick_strength_sin;  //!< kick_strength x sin(tilt)
  Vec<double, npart> chromatic_factor;  //!< 1000 dp/(1+dp) per slot
  int32_t binary_write_interval;        //!< turns between binary records
  int32_t ramp_phase_saved;             //!< 1 once adia kept the deck phase (first cavity passage)
};
inline Track track;

struct Wzcom1 {
  double inverse_step;  //!< 1/h of the table grid (63)
  int32_t row_length;   //!< grid points per row (492)
};
inline Wzcom1 wzcom1;

struct Wzcom2 {
  Mat<double, nwz_x, nwz_y> w_real;  //!< (k, l): Re w(x + iy), x = (k-1)/63, y = (l-1)/63
  Mat<double, nwz_x, nwz_y> w_imag;  //!< (k, l): Im w
};
inline Wzcom2 wzcom2;

}  // namespace zk

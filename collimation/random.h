// Buffered uniform numbers and Gaussian numbers of the collimation code.
//
// Two uniform sources serve single-precision numbers from their own batches of 30000 RANLUX
// numbers: rndm4 (halo generation, jaw passes, scattering) and rndm5 (jaw alignment errors).
// Both refill from the one RANLUX stream, so each buffer's contents depend on the order of the
// refills, and restarting RANLUX does not touch numbers already buffered. The Gaussian sources
// use the Box-Muller transform of a pair of uniforms.
#pragma once

#include <cstdint>

#include "collimation/ranlux.h"
#include "platform/farray.h"

namespace zk {

inline constexpr std::int32_t rndm_batch = 30000;  //!< numbers per buffer refill

// State of the buffered sources, kept for the whole process and never reset.
struct RndmState {
  Vec<float, rndm_batch> buf4{};  //!< batch of rndm4
  Vec<float, rndm_batch> buf5{};  //!< batch of rndm5
  std::int32_t i4 = 1;            //!< next index of buf4 (1: refill before the draw)
  std::int32_t i5 = 1;            //!< next index of buf5 (1: refill before the draw)
  bool gauss_new_pair = true;     //!< the next ran_gauss value starts a new Box-Muller pair
  double gauss_r = 0.0;           //!< radius sqrt(-2 ln u1) of the current ran_gauss pair
  float gauss_u2 = 0.0f;          //!< phase uniform of the current ran_gauss pair
};
inline RndmState rndm;

// A generator of the jaw transport: a RANLUX state and the buffers it refills. The run has one,
// run_generator, over the process's state; a test can give the jaw routines its own.
struct Generator {
  RanluxState& lux;  //!< the RANLUX stream
  RndmState& buf;    //!< the buffered sources filled from it
};
inline Generator run_generator{rlux, rndm};

// Next uniform number in (0, 1) of the first buffer (single precision).
float rndm4();
// The same from generator g.
float rndm4(Generator& g);
// Next uniform number of the second buffer; flag = 1 discards the rest of the batch first.
float rndm5(std::int32_t flag);
// Standard normal number from rndm4, truncated to |g| <= cut when cut > 0.5. The second value
// of each pair is kept for the next call.
double ran_gauss(double cut);
// Standard normal number from rndm5 (flag 0), truncated like ran_gauss; every call starts a new
// pair and keeps nothing.
double myran_gauss(double cut);

}  // namespace zk

// RANLUX: the luxury-level subtract-with-borrow generator of base 2^24 with lags 24 and 10.
//
// Every random number of the collimation code comes from this one generator state. The
// recurrence is x(n) = x(n-10) - x(n-24) - carry (mod 1) on multiples of 2^-24, which is exact in
// single precision; after every 24 numbers delivered, nskip raw numbers are thrown away to break
// the lattice correlations of the plain recurrence (luxury level 3: 24 used of every 223).
// Numbers below 2^-12 would carry only a few significant bits, so they are padded with the bits
// of a second lagged value; no output is ever exactly 0 or 1.
#pragma once

#include <cstdint>

#include "platform/farray.h"

namespace zk {

// The generator state, global to the process (uninitialised at program start).
struct RanluxState {
  Vec<float, 24> seeds{};          //!< lag ring, each a multiple of 2^-24 in [0, 1)
  Vec<std::int32_t, 24> iseeds{};  //!< the integer seeds the ring was built from (0..2^24-1)
  Vec<std::int32_t, 24> next{};    //!< ring successor: next(i) = i-1, next(1) = 24
  std::int32_t i24 = 24;           //!< index of the long lag
  std::int32_t j24 = 10;           //!< index of the short lag
  float carry = 0.0f;              //!< borrow of the last raw step, 0 or 2^-24
  std::int32_t in24 = 0;           //!< numbers delivered since the last skip, 0..23
  std::int32_t luxlev = 3;         //!< luxury level 0..4, or a p-value 24..2000
  std::int32_t nskip = 199;        //!< raw numbers thrown away after every 24 delivered
  std::int32_t kount = 0;          //!< raw numbers generated, modulo 10^9
  std::int32_t mkount = 0;         //!< raw numbers generated, in units of 10^9
  std::int32_t inseed = 0;         //!< seed of the last initialisation (-1 after rluxin)
  bool notyet = true;              //!< not yet initialised
  float twom24 = 0.0f;             //!< 2^-24
  float twom12 = 0.0f;             //!< 2^-12
};
inline RanluxState rlux;

inline constexpr std::int32_t ranlux_default_seed = 314159265;  //!< seed when none is given
inline constexpr std::int32_t ranlux_default_level = 3;         //!< luxury level when none is given

// Fills rvec[0..lenv-1] with the next lenv uniform numbers in (0, 1); initialises the generator
// with the default seed and level 3 on its first use.
void ranlux(float* rvec, std::int32_t lenv);
// The same for the generator state g (the two above act on the process's one state rlux).
void ranlux(RanluxState& g, float* rvec, std::int32_t lenv);
void rluxgo(RanluxState& g, std::int32_t& lux, std::int32_t& ins, std::int32_t& k1, std::int32_t& k2);
// Starts the generator at luxury level lux from seed ins (<= 0: the default seed) and skips
// k1 + 10^9 k2 raw numbers, so that a pair returned by rluxat continues a sequence.
void rluxgo(std::int32_t& lux, std::int32_t& ins, std::int32_t& k1, std::int32_t& k2);
// |s| for a seed from the deck; the most negative integer has no positive counterpart and stays
// as it is.
std::int32_t abs_seed(std::int32_t s);
// Writes the 25-integer state vector: the 24 lag values times 2^24, then the packed indices,
// level and carry.
void rluxut(Vec<std::int32_t, 25>& isdext);
// Restores the generator from a 25-integer state vector written by rluxut.
void rluxin(Vec<std::int32_t, 25>& isdext);
// Returns the luxury level, the last seed and the count of raw numbers (k1 + 10^9 k2).
void rluxat(std::int32_t& lout, std::int32_t& inout, std::int32_t& k1, std::int32_t& k2);

}  // namespace zk

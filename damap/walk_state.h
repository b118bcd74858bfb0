// Handles of the series that the one-turn map walk and its element kicks share during one run:
// the coordinates, the work vectors of the kicks and the re-expansion maps.
#pragma once

#include <cstdint>

#include "damap/blocks.h"
#include "platform/farray.h"

namespace zk {

struct WalkState {
  Vec<std::int32_t, 2> x;         //!< positions x, y, mm
  Vec<std::int32_t, 2> y;         //!< slopes x', y', mrad
  Vec<std::int32_t, 2> yp;        //!< canonical slopes x'(1 + dp), y'(1 + dp), mrad
  std::int32_t dkip;              //!< dipole kick of a multipole block over (1 + dp)
  Vec<std::int32_t, 16> corrold;  //!< identity in the phase-space variables
  Vec<std::int32_t, 16> corrnew;  //!< map up to the last re-expansion
  Vec<std::int32_t, 16> corrau1;  //!< work map
  Vec<std::int32_t, 16> corrau2;  //!< work map
  std::int32_t pux;               //!< entrance position of the plane in a block, mm
  std::int32_t puz;               //!< entrance slope of the plane in a block, mrad
  std::int32_t ejf0;              //!< momentum before the last cavity kick, MeV/c
  std::int32_t ekk;               //!< strength of the current thin multipole
  std::int32_t xl;                //!< horizontal position in the element frame, mm
  std::int32_t zl;                //!< vertical position in the element frame, mm
  std::int32_t crkve;             //!< real part of the complex power of the position
  std::int32_t cikve;             //!< imaginary part of the complex power
  std::int32_t crkveuk;           //!< spare real part
  std::int32_t yv1j;              //!< horizontal kick sum of a multipole block
  std::int32_t yv2j;              //!< vertical kick sum of a multipole block
};
inline WalkState walk;

// Scratch series k of the pool of the run.
inline std::int32_t scratch(int k) {
  return dascr.handles(dascr.base + k);
}

}  // namespace zk

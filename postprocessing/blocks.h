// Shared blocks of post-processing, and the blocks of other subsystems it reads.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "state/blocks.h"
#include "state/blocks_map.h"

namespace zk {

// Phase advances of the current tracking file; cleared at the start of every file.
struct Phasecom {
  Mat<double, 3, 20000> phase;  //!< advance k of plane 1..3 (x, y, s), turns per record
};
inline Phasecom phasecom;

// Boundaries of the 1000 angle intervals of the stroboscopic invariants.
struct Invari {
  Vec<double, 1001> boundary;  //!< (k - 1) 2 pi / 1000, rad
};
inline Invari invari;

}  // namespace zk

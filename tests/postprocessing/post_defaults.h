// The POST settings a deck with default values leaves, for runs of postpr without a deck (the
// post-processing tests and benchmark).
#pragma once

#include "postprocessing/blocks.h"
#include "state/blocks.h"

namespace zk::test {

// The POST defaults after the deck reader's corrections.
inline void post_defaults() {
  postr = Postr{};
  posti1 = Posti1{};
  posti2 = Posti2{};
  posti1.post_switch = 1;
  posti1.iav = 1;
  posti1.iwg = 1;
  posti1.ivox = 1;
  posti1.ivoy = 1;
  posti1.ires = 1;
  postr.dres = 1.0;
  postr.dfft = 1.0;
  postr.cma1 = 1000.0;
  postr.cma2 = 1.0;
  postr.iskip = 1;
  posti2.nprint = 1;
  posti2.ndafi = 1;
  correct.chromaticity(1) = 9.999999e23;
  correct.chromaticity(2) = 9.999999e23;
  postr2.turns_reached.fill(0);
}

}  // namespace zk::test

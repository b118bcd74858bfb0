// The thick-lens turn loops: the turn skeleton and the walk over the position records with every
// linear block mapped at each slot's own momentum deviation. In 4D the deviations hold for the
// run and each block is one matrix per slot; in 6D the block is walked member by member, and
// every change of the deviations is followed by the refresh of the per-slot element
// coefficients before the next position: after each cavity in the walk, after a loss in the
// loss routines.
#include <cstdint>

#include "optics/blocks.h"
#include "platform/limits.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/thin_walk.h"
#include "tracking/tracking.h"
#include "tracking/turn_skeleton.h"

namespace zk {

namespace {

// thck4d (SixD false), thck6d (ramp false: the cavity kick without phase at the fixed
// reference) and thck6dua (ramp true: adia and the ramped kick, the record interval of the
// ramp window), over the records of the thick loops.
template <bool SixD>
void thick(std::int32_t& status, bool ramp) {
  load_walk_records(true);
  if constexpr (SixD)
    run_turns(status, slot_copy_thick_6d, ramp,
              [ramp](std::int32_t n, std::int32_t& st) { walk_thick_6d(n, st, ramp); });
  else
    run_turns(status, slot_copy_thick_4d, ramp, walk_thick_4d);
}

}  // namespace

void thck4d(std::int32_t& status) {
  thick<false>(status, false);
}

void thck6d(std::int32_t& status) {
  thick<true>(status, false);
}

void thck6dua(std::int32_t& status) {
  thick<true>(status, true);
}

}  // namespace zk

// The thin-lens ramped 6D loop: the turn skeleton of the 4D loops with synchrotron motion.
// Linear blocks drift with their path length, cavities kick the energy through the ramp, the
// trombone and the dipole terms of multipole blocks advance sigma; every other kind acts as
// in 4D.
#include <cstdint>

#include "platform/limits.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/thin_walk.h"
#include "tracking/tracking.h"
#include "tracking/turn_skeleton.h"

namespace zk {

void thin6dua(std::int32_t& status) {
  load_walk_records(false);
  run_turns(status, slot_copy_6d, true, walk_thin_6d);
}

}  // namespace zk

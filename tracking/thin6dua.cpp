// The thin-lens ramped 6D loop: the turn skeleton of the 4D loops with synchrotron motion.
// Linear blocks drift with their path length, cavities kick the energy through the ramp, the
// trombone and the dipole terms of multipole blocks advance sigma; every other kind acts as
// in 4D.
#include <cstdint>

#include "control/blocks.h"
#include "platform/limits.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"
#include "tracking/turn_loop.h"

namespace zk {

void thin6dua(std::int32_t& status) {
  const int positions = str.structure_length;
  run_turns(status, slot_copy_6d, true, [&](std::int32_t n, std::int32_t& st) {
    for (int i = 1; i <= positions; ++i) {
      const int kind = track.kind(i);
      if (kind == tracking_kind::linear_block) {
        kick_drift_6d(track.kick_strength(i));
        continue;
      }
      const int ix = str.structure(i) - nblo;
      ApertureCheck check = aperture_test;
      if (kind == tracking_kind::cavity)
        ramped_cavity(i, ix, n);
      else if (!(check = act_6d(i, ix, kind, n)))
        continue;
      aperture_check_point(i, ix, st, slot_copy_6d, check);
      if (st != 0) return;
    }
  });
}

}  // namespace zk

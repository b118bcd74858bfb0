// The turn skeleton every tracking turn loop shares: per turn the turn index, the ripple, a
// turn record every binary interval, the loop's own walk over the structure, the end-of-turn
// loss test, the twin distance and the periodic printout. Loops differ only in their walk (and
// in whether the record interval follows the ramp window); a non-zero status ends the loop at
// once and is handed back.
#pragma once

#include <cstdint>

#include "state/blocks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

// Head of turn n: main4.turn_index = n - 1, the ripple when a RIPP block was read, the record
// interval of the ramp window (flat bottom W1, ramp W2, flat top W3, 0 = none after turn 1)
// when ramp_interval, and a turn record when (n - 1) is a multiple of the interval. False when
// writing the record failed (status 3000): the turn is not tracked.
bool turn_head(std::int32_t n, bool ramp_interval, std::int32_t& status);
// Tail of turn n, with the shared blocks up to date: the end-of-turn loss test (the copy is
// reloaded when particles were lost), the twin distance unless twin mode 2, and the printout
// every tra1.write_interval(4) turns (0: none; a negative interval acts as its magnitude).
// False when no particle is left (status 3001).
bool turn_tail(std::int32_t n, const SlotCopy& copy, std::int32_t& status);

// The whole run of a tracking loop: walk(n, status) tracks the working copy through the
// structure positions of turn n and returns at once when a loss test leaves a non-zero status.
// The copy is loaded once before turn 1 and written back after every walk.
template <class Walk>
void run_turns(std::int32_t& status, const SlotCopy& copy, bool ramp_interval, Walk&& walk) {
  status = tracking_status::ok;
  if (tra1.turn_count < 1) return;
  copy.load();
  for (std::int32_t n = 1; n <= tra1.turn_count; ++n) {
    if (!turn_head(n, ramp_interval, status)) return;
    walk(n, status);
    if (status != 0) return;
    copy.store();
    if (!turn_tail(n, copy, status)) return;
  }
}

}  // namespace zk

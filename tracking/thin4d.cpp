// The turn skeleton shared by the tracking loops, the thin-lens 4D loop, and the power-supply
// ripple applied at the start of a turn.
#include <cmath>
#include <cstdint>

#include "optics/blocks.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/thin_walk.h"
#include "tracking/tracking.h"
#include "tracking/turn_skeleton.h"

namespace zk {

// The strength of a rippling position follows A cos(2 pi t / T + phi0) with t the turn number
// plus the turn offset of the RIPP block, in place of its set-up strength.
void ripple(std::int32_t n) {
  const std::int32_t t = n + ripp2.initial_turn - 1;
  for (int i = 1; i <= str.structure_length; ++i) {
    const double a = rfres.amplitude(i);
    if (std::fabs(a) <= pic) continue;
    const double period = rfres.frequency(i);
    // A period of zero has no ripple (it would give a non-finite strength).
    if (period == 0.0) continue;
    const double s = a * std::cos((kons.pi + kons.pi) * double(t) / period + rfres.startphase(i));
    main1.position_strength(i) = s;
    track.kick_strength(i) = s;
    track.kick_strength_cos(i) = s * rand1.tilt_cos(i);
    track.kick_strength_sin(i) = s * rand1.tilt_sin(i);
    load_thin_record(i);
  }
}

bool turn_head(std::int32_t n, bool ramp_interval, std::int32_t& status) {
  main4.turn_index = n - 1;
  if (ripp.flag == 1) ripple(n);
  if (ramp_interval) {
    std::int32_t interval = 0;
    if (n <= tra1.ramp_window(1))
      interval = tra1.write_interval(1);
    else if (n <= tra1.ramp_window(2))
      interval = tra1.write_interval(2);
    if (n > tra1.ramp_window(2)) interval = tra1.write_interval(3);
    if (interval == 0) interval = interval_beyond_run();
    track.binary_write_interval = interval;
  }
  if ((n - 1) % track.binary_write_interval == 0) writebin(status);
  return status == 0;
}

bool turn_tail(std::int32_t n, const SlotCopy& copy, std::int32_t& status) {
  const int live = tra1.live_particle_count;
  lostpart(status);
  if (status != 0) return false;
  if (tra1.live_particle_count != live) copy.load();
  if (tra1.twin_mode != 2) dist1();
  const int print_interval = tra1.write_interval(4);
  if (print_interval != 0 && n % print_interval == 0) write6(n);
  return true;
}

void thin4d(std::int32_t& status) {
  load_walk_records(false);
  run_turns(status, slot_copy_4d, false, walk_thin_4d);
}

}  // namespace zk

// The thin-lens 4D turn loop and the power-supply ripple it applies at the start of a turn.
#include <cmath>
#include <cstdint>

#include "control/blocks.h"
#include "optics/blocks.h"
#include "platform/numbers.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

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
  }
}

// Turn after turn: ripple, a turn record every binary interval, the walk over the structure
// (linear blocks drift in a thin lattice and map each slot by its own block matrices in a thick
// one, the other positions kick and check the aperture), the end-of-turn loss test, the twin
// distance and the periodic printout. The shared particle blocks are in step with the working
// copy at every turn boundary.
void turn_loop_4d(std::int32_t& status, bool thick) {
  status = tracking_status::ok;
  if (tra1.turn_count < 1) return;
  const int positions = str.structure_length;
  const int print_interval = tra1.write_interval(4);
  // The closed-orbit factors of the block momentum terms hold for the whole run.
  const double dcx = double(syos.dcx), dcy = double(syos.dcy);
  load_slots();
  for (std::int32_t n = 1; n <= tra1.turn_count; ++n) {
    main4.turn_index = n - 1;
    if (ripp.flag == 1) ripple(n);
    if ((n - 1) % track.binary_write_interval == 0) writebin(status);
    if (status != 0) return;
    for (int i = 1; i <= positions; ++i) {
      const int kind = track.kind(i);
      if (kind == tracking_kind::linear_block) {
        if (thick)
          kick_thick_block(str.structure(i), dcx, dcy);
        else
          kick_drift(track.kick_strength(i));
        continue;
      }
      const int ix = str.structure(i) - nblo;
      if (!act_4d(i, ix, kind, n)) continue;
      aperture_check_point(i, ix, status);
      if (status != 0) return;
    }
    store_slots();
    const int live = tra1.live_particle_count;
    lostpart(status);
    if (status != 0) return;
    if (tra1.live_particle_count != live) load_slots();
    if (tra1.twin_mode != 2) dist1();
    // A print interval of 0 means no periodic printout.
    if (print_interval > 0 && n % print_interval == 0) write6(n);
  }
}

void thin4d(std::int32_t& status) {
  turn_loop_4d(status, false);
}

void thck4d(std::int32_t& status) {
  turn_loop_4d(status, true);
}

}  // namespace zk

// The thick-lens turn loops: the turn skeleton with every linear block mapped at each slot's own
// momentum deviation. In 4D the deviations hold for the run and each block is one matrix per
// slot; in 6D the block is walked member by member, and every change of the deviations is
// followed by the refresh of the per-slot element coefficients before the next position: after
// each cavity here, after a loss in the loss routines.
#include <cstdint>

#include "optics/blocks.h"
#include "platform/limits.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"
#include "tracking/turn_skeleton.h"

namespace zk {

namespace {

// thck4d (SixD false), thck6d (ramp false: the cavity kick without phase at the fixed
// reference) and thck6dua (ramp true: adia and the ramped kick, the record interval of the
// ramp window). The positions other than blocks and cavities kick and check the aperture.
template <bool SixD>
void thick(std::int32_t& status, bool ramp) {
  const SlotCopy& copy = SixD ? slot_copy_thick_6d : slot_copy_thick_4d;
  const int positions = str.structure_length;
  // The closed-orbit factors of the block momentum terms hold for the whole run.
  const double dcx = double(syos.dcx), dcy = double(syos.dcy);
  run_turns(status, copy, ramp, [&](std::int32_t n, std::int32_t& st) {
    for (int i = 1; i <= positions; ++i) {
      const int kind = track.kind(i);
      if (kind == tracking_kind::linear_block) {
        if constexpr (SixD)
          kick_thick_block_6d(str.structure(i), dcx, dcy);
        else
          kick_thick_block(str.structure(i), dcx, dcy);
        continue;
      }
      const int ix = str.structure(i) - nblo;
      ApertureCheck check = aperture_test;
      std::uint64_t fallen = 0;
      if constexpr (SixD) {
        if (kind == tracking_kind::cavity) {
          if (ramp) {
            fallen = ramped_cavity(i, ix, n);
          } else {
            // Ratio 1: sigma is not rescaled.
            fallen = kick_cavity(i, ix, 0.0, 1.0, true);
            if (n == 1) write_fort98();
          }
          // The coefficients follow the new deviations and velocities.
          store_slots_6d();
          synuthck();
          load_member_table();
        } else {
          check = act_6d(i, ix, kind, n);
        }
      } else {
        check = act_4d(i, ix, kind, n);
      }
      if (!check) continue;
      aperture_check_point(i, ix, st, copy, check, fallen);
      if (st != 0) return;
    }
  });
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

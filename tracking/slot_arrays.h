// The coordinates a particle carries when it changes slot, listed once for the shared particle
// blocks (slot j) and for the working copy of the kicks (entry j - 1), so that every move of a
// loss compaction walks the same list: a coordinate added to the particle is added here.
//
// The momentum before a cavity kick is not carried: every kick (and the collimator pass) sets it
// from the momentum just before it reads it, and the restart dump keeps it as the slot left it.
#pragma once

#include <type_traits>

#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/slots.h"

namespace zk {

// Stands for the shared-block side of a working-copy array that is derived, not stored there.
struct CopyOnly {};

// Calls f(at, copy) once per carried coordinate: at(j) is the value of slot j in the shared
// blocks (or CopyOnly), copy the array of the working copy.
template <class F>
void for_each_slot_coordinate(F&& f) {
  f([](int j) -> double& { return main1.position(1, j); }, slots.x);
  f([](int j) -> double& { return main1.slope(1, j); }, slots.xp);
  f([](int j) -> double& { return main1.position(2, j); }, slots.y);
  f([](int j) -> double& { return main1.slope(2, j); }, slots.yp);
  f([](int j) -> double& { return main1.energy(j); }, slots.en);
  f([](int j) -> double& { return main1.momentum(j); }, slots.p);
  f([](int j) -> double& { return main1.path_length(j); }, slots.s);
  f([](int j) -> double& { return main1.velocity_ratio(j); }, slots.rv);
  f([](int j) -> double& { return main1.momentum_deviation(j); }, slots.dp);
  f(CopyOnly{}, slots.e);  // 1000 dp
  f([](int j) -> double& { return main2.inverse_one_plus_dp(j); }, slots.g);
  f([](int j) -> double& { return track.chromatic_factor(j); }, slots.f);
}

// Working-copy entry b takes the values of entry a.
inline void move_copy_entry(int a, int b) {
  for_each_slot_coordinate([a, b](auto, double* v) { v[b] = v[a]; });
}

// Slot to of the shared blocks takes the carried coordinates of slot from.
inline void move_block_slot(int from, int to) {
  for_each_slot_coordinate([from, to](auto at, double*) {
    if constexpr (!std::is_same_v<decltype(at), CopyOnly>) at(to) = at(from);
  });
}

}  // namespace zk

// Copies between the shared particle blocks and the working copy of the kicks.
#include "tracking/slots.h"

#include "state/blocks.h"
#include "tracking/blocks.h"

namespace zk {

void load_slots() {
  const int n = tra1.live_particle_count;
  // The working copy holds npart slots.
  ZK_EXPECT(n >= 0 && n <= npart);
  // The copy-back loops count by this value, not by the live particle count, so after a loss
  // compaction the copy must be reloaded before it is stored again, or old entries would overwrite
  // the compacted slots.
  slots.n = n;
  for (int j = 1; j <= n; ++j) {
    const int k = j - 1;
    slots.x[k] = main1.position(1, j);
    slots.xp[k] = main1.slope(1, j);
    slots.y[k] = main1.position(2, j);
    slots.yp[k] = main1.slope(2, j);
    slots.g[k] = main2.inverse_one_plus_dp(j);
    slots.f[k] = track.chromatic_factor(j);
    slots.dp[k] = main1.momentum_deviation(j);
    // A deviation of 0.002 gives 2; no copy back writes this entry, as each load forms it anew.
    slots.e[k] = 1000.0 * main1.momentum_deviation(j);
    slots.p[k] = main1.momentum(j);
  }
}

void store_slots() {
  for (int j = 1; j <= slots.n; ++j) {
    const int k = j - 1;
    main1.position(1, j) = slots.x[k];
    main1.slope(1, j) = slots.xp[k];
    main1.position(2, j) = slots.y[k];
    main1.slope(2, j) = slots.yp[k];
  }
}

void load_slots_6d() {
  // Runs first because it sets slots.n, the bound of the loop below.
  load_slots();
  for (int j = 1; j <= slots.n; ++j) {
    const int k = j - 1;
    slots.s[k] = main1.path_length(j);
    slots.rv[k] = main1.velocity_ratio(j);
    slots.en[k] = main1.energy(j);
    // Loaded so that a copy back before any cavity kick returns the slot's own value, not a stale
    // entry.
    slots.pb[k] = main1.momentum_before_kick(j);
  }
}

// The thick 6D walk calls this after each cavity, before synuthck, which rebuilds the element
// coefficients from the shared deviations.
void store_slots_6d() {
  store_slots();
  for (int j = 1; j <= slots.n; ++j) {
    const int k = j - 1;
    main1.path_length(j) = slots.s[k];
    main1.momentum_deviation(j) = slots.dp[k];
    main1.energy(j) = slots.en[k];
    main1.momentum(j) = slots.p[k];
    main1.velocity_ratio(j) = slots.rv[k];
    main1.momentum_before_kick(j) = slots.pb[k];
    main2.inverse_one_plus_dp(j) = slots.g[k];
    track.chromatic_factor(j) = slots.f[k];
  }
}

}  // namespace zk

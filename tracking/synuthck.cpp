// Refresh of the per-slot thick-element coefficients when the slots' momentum deviations have
// changed (cavities) or the particles have moved to other slots (loss compaction).
#include <cmath>

#include "optics/element_map.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

// Every coefficient of every thick element is rebuilt from the slot's current deviation, not
// only those that depend on it: the others come out as envarsv wrote them, and a
// combined-function magnet whose effective gradient changes sign or vanishes with the new
// deviation gets its whole map rebuilt instead of keeping part of the old one.
void synuthck() {
  const int n = tra1.live_particle_count;
  for (int j = 1; j <= n; ++j) {
    main2.one_plus_dp(j) = 1.0 + main1.momentum_deviation(j);
    main2.sqrt_one_plus_dp(j) = std::sqrt(main2.one_plus_dp(j));
  }
  for (int e = 1; e <= str.single_element_count; ++e) {
    if (std::fabs(ell.length(e)) <= pic) continue;
    const int t = ell.typ(e);
    if (t == 6 || t == 7)
      for (int j = 1; j <= n; ++j) {
        const double k = main1.particle_element_strength(j, e);
        main1.element_strength_scratch(j) = t == 6 ? k : -k;
      }
    envarsv_element(e, main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
                    main1.particle_element_strength);
  }
}

}  // namespace zk

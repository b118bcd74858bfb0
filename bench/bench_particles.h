// The 64 particles the tracking benchmarks track: spread in x, y and x', five momentum
// deviations (all zero on momentum), each with its momentum, energy and velocity ratio at the reference of
// syn and main4, a unit normalising matrix and the deck's element strengths.
#pragma once

#include <cmath>

#include "platform/limits.h"
#include "state/blocks.h"

namespace zk::bench {

inline void bench_particles(bool on_momentum = false) {
  tra1.live_particle_count = tra1.original_particle_count = npart;
  for (int j = 1; j <= npart; ++j) {
    main1.position(1, j) = 0.01 * j;
    main1.position(2, j) = -0.005 * j;
    main1.slope(1, j) = 1e-4 * j;
    main1.momentum_deviation(j) = on_momentum ? 0.0 : 1e-5 * (j % 5);
    main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + main1.momentum_deviation(j));
    main1.momentum(j) = main4.reference_momentum * (1.0 + main1.momentum_deviation(j));
    main1.energy(j) =
        std::sqrt(main1.momentum(j) * main1.momentum(j) + syn.particle_mass * syn.particle_mass);
    main1.velocity_ratio(j) =
        (main4.reference_momentum * main1.energy(j)) / (syn.reference_energy * main1.momentum(j));
    for (int k = 1; k <= 6; ++k) main3.particle_matrix6(j, k, k) = 1.0;
    for (int e = 1; e <= str.single_element_count; ++e)
      main1.particle_element_strength(j, e) = ell.strength(e);
  }
}

}  // namespace zk::bench

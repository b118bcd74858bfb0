// Seeding RANLUX from a test: rluxgo takes its arguments by reference, so values are copied in.
#pragma once

#include <cstdint>

#include "collimation/ranlux.h"

namespace zk::test {

// RANLUX at luxury level lux (or p-value) from seed, skipped to the position (k1, k2) that
// rluxat reports.
inline void start(std::int32_t lux, std::int32_t seed, std::int32_t k1 = 0, std::int32_t k2 = 0) {
  rluxgo(lux, seed, k1, k2);
}

}  // namespace zk::test

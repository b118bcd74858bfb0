// Random-number bookkeeping for the jaw tests: a snapshot of the whole generator state (RANLUX
// and the buffered sources) to replay a stream, and counts of the numbers a call draws.
#pragma once

#include <cstdint>

#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "tests/collimation/seeding.h"

namespace zk::test {

// The generator state at one moment; restore() puts it back, so that the same numbers come again.
struct RandomSnapshot {
  RndmState buffers = rndm;
  RanluxState gen = rlux;
  void restore() const {
    rndm = buffers;
    rlux = gen;
  }
};

// Empty buffers and RANLUX at level 3 from seed: the next rndm4 number is RANLUX number 1.
inline void fresh(std::int32_t seed) {
  rndm = RndmState{};
  start(3, seed);
}

// Raw RANLUX numbers generated so far (includes the luxury skips).
inline std::int64_t ranlux_count() {
  std::int32_t lux, ins, k1, k2;
  rluxat(lux, ins, k1, k2);
  return std::int64_t(k2) * 1000000000 + k1;
}

// Numbers RANLUX has delivered since it was started: after q full cycles of 24 it has
// skipped q nskip raw numbers, and in24 are delivered in the current cycle.
inline std::int64_t ranlux_delivered() {
  const std::int64_t q = (ranlux_count() - rlux.in24) / (24 + rlux.nskip);
  return 24 * q + rlux.in24;
}

// Numbers a call takes from rndm4 (the callers keep well inside one batch) and from RANLUX.
struct Draws {
  std::int32_t rndm4 = 0;
  std::int64_t ranlux = 0;  // delivered by RANLUX (refills of the buffers included)
};
template <class F>
Draws count_draws(F&& f) {
  const std::int32_t i4 = rndm.i4;
  const std::int64_t k = ranlux_delivered();
  f();
  Draws d;
  d.rndm4 = ((rndm.i4 - i4) % rndm_batch + rndm_batch) % rndm_batch;
  d.ranlux = ranlux_delivered() - k;
  return d;
}

// A generator of a test's own, started like fresh(seed): its copy is a snapshot to replay from.
struct TestGenerator {
  RanluxState lux{};
  RndmState buf{};
  Generator g{lux, buf};
  explicit TestGenerator(std::int32_t seed) {
    std::int32_t level = 3, k1 = 0, k2 = 0;
    rluxgo(lux, level, seed, k1, k2);
  }
  TestGenerator(const TestGenerator& o) : lux(o.lux), buf(o.buf), g{lux, buf} {}
  TestGenerator& operator=(const TestGenerator& o) {
    lux = o.lux;
    buf = o.buf;
    return *this;
  }
};

// Numbers a call takes from the rndm4 buffer of rng and from its RANLUX stream.
template <class F>
Draws count_draws(TestGenerator& rng, F&& f) {
  auto delivered = [&rng] {
    const std::int64_t count = std::int64_t(rng.lux.mkount) * 1000000000 + rng.lux.kount;
    const std::int64_t q = (count - rng.lux.in24) / (24 + rng.lux.nskip);
    return 24 * q + rng.lux.in24;
  };
  const std::int32_t i4 = rng.buf.i4;
  const std::int64_t k = delivered();
  f();
  Draws d;
  d.rndm4 = ((rng.buf.i4 - i4) % rndm_batch + rndm_batch) % rndm_batch;
  d.ranlux = delivered() - k;
  return d;
}

}  // namespace zk::test

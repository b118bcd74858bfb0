// Clocks of the run: process CPU time, the local date and time, milliseconds since local
// midnight. Each sits behind a seam that tests can set.
#pragma once

#include <cstdint>
#include <functional>

namespace zk::clock {

struct DateTime {
  int year, month, day, hour, minute, second;
};

// Process CPU seconds (single precision, as the timing lines print them).
float cpu_seconds();
// Local wall-clock date and time.
DateTime local_now();
// Milliseconds since local midnight (the collimation seed when its deck seed is 0).
std::int32_t ms_since_midnight();

// Seams for tests; an empty function restores the system clock.
void set_cpu_source(std::function<float()> f);
void set_date_source(std::function<DateTime()> f);
void set_ms_source(std::function<std::int32_t()> f);

}  // namespace zk::clock

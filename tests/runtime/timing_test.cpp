// The wall-clock date and the CPU clock of the run.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/clock.h"
#include "runtime/runtime.h"

namespace zk {
namespace {

TEST(Timing, DateAndTimeComeFromTheWallClock) {
  clock::set_date_source([] { return clock::DateTime{2031, 2, 3, 4, 5, 6}; });
  std::int32_t date = 0, time = 0;
  datime(date, time);
  clock::set_date_source({});
  EXPECT_EQ(date, 310203);
  EXPECT_EQ(time, 405);
}

TEST(Timing, CpuTimeCountsFromTheFirstStart) {
  float now = 10.0f;
  clock::set_cpu_source([&now] { return now; });
  timest(0.0f);  // the clock starts here (or started earlier in this process)
  float t0 = 0.0f, t1 = 0.0f;
  timex(t0);
  now = 12.5f;
  timex(t1);
  clock::set_cpu_source({});
  EXPECT_FLOAT_EQ(t1 - t0, 2.5f);
}

}  // namespace
}  // namespace zk

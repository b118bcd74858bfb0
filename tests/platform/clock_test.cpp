// The clocks and their seams.
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace zk {
namespace {

TEST(Clock, SeamsReplaceAndRestoreTheSystemClocks) {
  // A replaced source's value is handed back unchanged, down to the most negative 32-bit integer
  // in the milliseconds case.
  clock::set_cpu_source([] { return 2.5f; });
  clock::set_date_source([] { return clock::DateTime{2026, 12, 1, 7, 30, 0}; });
  clock::set_ms_source([] { return std::int32_t(-2147483647 - 1); });
  EXPECT_EQ(clock::cpu_seconds(), 2.5f);
  EXPECT_EQ(clock::local_now().minute, 30);
  EXPECT_EQ(clock::ms_since_midnight(), -2147483647 - 1);
  // An empty source brings the system clock back; without it the range checks below would still
  // see 2.5 and the negative milliseconds.
  clock::set_cpu_source({});
  clock::set_date_source({});
  clock::set_ms_source({});

  float t0 = clock::cpu_seconds();
  volatile double s = 0;
  for (int k = 0; k < 1000000; ++k) s = s + k;
  EXPECT_GE(clock::cpu_seconds(), t0);
  std::int32_t ms = clock::ms_since_midnight();
  EXPECT_GE(ms, 0);
  // The last millisecond of a day: 24 * 3600 * 1000 - 1.
  EXPECT_LE(ms, 86399999);
  clock::DateTime d = clock::local_now();
  EXPECT_GE(d.year, 2000);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
}

}  // namespace
}  // namespace zk

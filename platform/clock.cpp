// The clocks of the run, each behind a seam that tests can set.
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include <utility>

namespace zk::clock {

namespace {
// Built on the first call, so even a setter run during static initialisation finds it ready.
// Reader and setter share this object; while empty, the system clock answers.
std::function<float()>& cpu_source() {
  static std::function<float()> f;
  return f;
}
std::function<DateTime()>& date_source() {
  static std::function<DateTime()> f;
  return f;
}
std::function<std::int32_t()>& ms_source() {
  static std::function<std::int32_t()> f;
  return f;
}
}  // namespace

float cpu_seconds() {
  if (cpu_source()) return cpu_source()();
  timespec ts{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0f;
  return static_cast<float>(double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9);
}

DateTime local_now() {
  if (date_source()) return date_source()();
  time_t now = time(nullptr);
  tm t{};
  localtime_r(&now, &t);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

std::int32_t ms_since_midnight() {
  if (ms_source()) return ms_source()();
  timeval tv{};
  // The smallest int32, spelt as a difference because 2147483648 does not fit an int; real times
  // of day are never negative.
  if (gettimeofday(&tv, nullptr) != 0) return -2147483647 - 1;  // no clock
  time_t sec = tv.tv_sec;
  tm t{};
  localtime_r(&sec, &t);
  // The wall-clock reading, not elapsed time: 01:02:03.004 gives 3723004.
  return t.tm_hour * 3600000 + t.tm_min * 60000 + t.tm_sec * 1000 + static_cast<int>(tv.tv_usec / 1000);
}

void set_cpu_source(std::function<float()> f) {
  cpu_source() = std::move(f);
}
void set_date_source(std::function<DateTime()> f) {
  date_source() = std::move(f);
}
void set_ms_source(std::function<std::int32_t()> f) {
  ms_source() = std::move(f);
}

}  // namespace zk::clock

// CPU timing and the wall-clock date.
#include "platform/clock.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"

namespace zk {

void datime(std::int32_t& date, std::int32_t& time) {
  const clock::DateTime now = clock::local_now();
  date = (now.year % 100) * 10000 + now.month * 100 + now.day;
  // The integer keeps no leading zeros: 14:05 gives 1405, but 00:07 gives 7.
  time = now.hour * 100 + now.minute;
}

void timest(float /*dummy*/) {
  if (mytimes.clock_started) return;
  mytimes.clock_started = true;
  mytimes.start_cpu_time = clock::cpu_seconds();
}

void timex(float& t) {
  // Ensures a start value exists: if the clock is not yet running, this call starts it and t comes
  // out near zero.
  timest(0.0f);
  t = clock::cpu_seconds() - mytimes.start_cpu_time;
}

}  // namespace zk

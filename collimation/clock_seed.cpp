// The clock seed of a collimation run.
#include <climits>
#include <cstdint>

#include "collimation/halo.h"
#include "platform/clock.h"
#include "platform/io.h"

namespace zk {

std::int32_t mclock_liar() {
  // The platform gives the most negative integer when it has no clock.
  const std::int32_t count = clock::ms_since_midnight();
  if (count == INT32_MIN) {
    io::lwrite(6, "INFO>  System Clock not present or not", " Responding");
    io::lwrite(6, "INFO>  R.N.G. Reseed operation disabled.");
  }
  return count;
}

}  // namespace zk

// The thin-lens tracking driver: the set-up shared with the thick driver, then the turn loop of
// the run (4D, or the collimation run for a stationary bucket), then the amplitude tables. It
// sits above tracking/ because one of its roads is the collimation run.
#include <cmath>
#include <cstdint>

#include "collimation/run.h"
#include "control/blocks.h"
#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "tracking/tracking.h"

namespace zk {

void trauthin(std::int32_t& status) {
  tracking_setup();
  if (syn.sync_on == 0 || syn.ition == 0) {
    thin4d(status);
  } else if (std::fabs(syn.cavity_phase) >= pic) {
    not_supported("THIN-LENS 6D TRACKING");
  } else {
    // A stationary bucket (lumped phase 0) is tracked as a collimation run.
    collrun(status);
  }
  // The common end of every thin-lens run: the amplitude tables and the orbit check.
  writeampl();
}

}  // namespace zk

// The thin-lens tracking driver: the set-up shared with the thick driver, then the turn loop of
// the run (4D, ramped 6D, or the collimation run for a stationary bucket), then the amplitude tables. It
// sits above tracking/ because one of its roads is the collimation run.
#include <cmath>
#include <cstdint>

#include "collimation/run.h"
#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

void trauthin(std::int32_t& status) {
  tracking_setup();
  if (syn.sync_on == 0 || syn.ition == 0) {
    thin4d(status);
  } else {
    tracking_setup_6d();
    if (std::fabs(syn.cavity_phase) >= pic)
      thin6dua(status);
    else
      collrun(status);  // a stationary bucket (lumped phase 0) is tracked as a collimation run
  }
  // The common end of every thin-lens run: the amplitude tables and the orbit check.
  writeampl();
}

}  // namespace zk

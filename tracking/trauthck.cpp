// The thick-lens tracking driver: the set-up shared with the thin driver, then the turn loop.
#include <cmath>
#include <cstdint>

#include "platform/numbers.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

void trauthck(std::int32_t& status) {
  tracking_setup();
  if (syn.sync_on == 0 || syn.ition == 0) {
    thck4d(status);
    return;
  }
  tracking_setup_6d();
  if (std::fabs(syn.cavity_phase) >= pic)
    thck6dua(status);
  else
    thck6d(status);
}

}  // namespace zk

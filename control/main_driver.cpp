#include "control/control.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {

void MAIN() {
  io::write_line(6, " ZUNKELAR VECTOR VERSION 4.0.08 (with tilt)");
  stop(0);
}

}  // namespace zk

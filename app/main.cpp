// Process entry: runs the driver once and turns its stop into the exit status.
#include "control/control.h"
#include "platform/io.h"
#include "platform/stop.h"

int main() {
  int status = 0;
  try {
    zk::MAIN();
  } catch (const zk::Stop& s) {
    status = s.status;
  }
  // Units still open are flushed and closed, as the process exit of the system does.
  zk::io::close_all();
  // A report cut short is a failed run, whatever the driver decided.
  if (!zk::io::standard_output_intact() && status == 0) status = 2;
  return status;
}

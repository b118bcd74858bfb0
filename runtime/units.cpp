// The unit files of the run.
#include "runtime/units.h"

#include <cstdint>

#include "platform/io.h"

namespace zk {

void open_start_units() {
  using io::Form;
  for (int u : {2, 3, 4, 7, 8, 9, 10}) io::open(u, Form::formatted);
  // fort.10 holds the summary records of this run only: a post-processing-only run must not
  // list the rows an earlier run left there.
  io::endfile(10);
  io::rewind(10);
  for (int u = 12; u <= 31; ++u) io::open(u, Form::formatted);
  for (int u : {33, 34, 98}) io::open(u, Form::formatted);
  for (int u : {11, 32}) io::open(u, Form::unformatted);
  for (int u = 59; u <= 90; ++u) io::open(u, Form::unformatted);
}

bool close_end_units() {
  bool written = true;
  auto close_unit = [&written](int u) {
    const int st = io::close(u);
    if (st == 0) return;
    io::lwrite(6);
    io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", std::int32_t(u));
    io::lwrite(6, "ERROR CODE : ", std::int32_t(st));
    io::lwrite(6);
    written = false;
  };
  for (int u : {2, 3, 4}) close_unit(u);
  for (int u = 7; u <= 27; ++u) close_unit(u);
  for (int u : {32, 33, 34}) close_unit(u);
  for (int u = 59; u <= 90; ++u) close_unit(u);
  for (int u : {98, 99}) close_unit(u);
  // Units 28-31 stay open until the process exit, but what they hold must not be lost.
  io::flush_all();
  return written;
}

}  // namespace zk

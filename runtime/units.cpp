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
  for (int u : {2, 3, 4}) io::close(u);
  for (int u = 7; u <= 27; ++u) io::close(u);
  for (int u : {32, 33, 34}) io::close(u);
  for (int u = 59; u <= 90; ++u) io::close(u);
  for (int u : {98, 99}) io::close(u);
  // Units 28-31 stay open until the process exit, but what they hold must not be lost.
  io::flush_all();
  // Every file that lost records on the way, also one closed earlier in the run.
  const auto lost = io::units_with_lost_records();
  for (const io::LostRecords& r : lost) {
    io::lwrite(6);
    io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", std::int32_t(r.unit), r.file);
    io::lwrite(6, "ERROR CODE : ", std::int32_t(r.status));
    io::lwrite(6);
  }
  return lost.empty();
}

}  // namespace zk

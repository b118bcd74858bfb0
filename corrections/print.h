// Printing helpers of the correction routines: every write to standard output stops the run
// if the unit fails.
#pragma once

#include <string>
#include <string_view>

#include "platform/io.h"

namespace zk::corr_print {

// One formatted record on standard output.
template <class... A>
void put(std::string_view fmt, const A&... a) {
  io::or_stop(6, io::fwrite(6, fmt, a...));
}
// A line of 131 "-" from the first column.
inline void dashes() {
  io::or_stop(6, io::write_line(6, std::string(131, '-')));
}
// An empty line.
inline void blank() {
  io::or_stop(6, io::write_line(6, ""));
}

}  // namespace zk::corr_print

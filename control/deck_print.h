// Small printing helpers for standard output, used by the deck blocks that echo what they read
// and by the fatal-error messages.
#pragma once

#include <string>
#include <string_view>

#include "platform/io.h"

namespace zk::deck_print {

// A line of text starting at the given column of standard output.
inline void at(int column, std::string_view text) {
  io::write_line(6, std::string(column - 1, ' ') + std::string(text));
}
inline void blank(int n = 1) {
  for (int i = 0; i < n; ++i) io::write_line(6, "");
}
inline void dashes() {
  io::write_line(6, std::string(131, '-'));
}
// The rule line: an empty line, 131 "-", an empty line.
inline void rule() {
  blank();
  io::write_line(6, std::string(131, '-'));
  blank();
}

}  // namespace zk::deck_print

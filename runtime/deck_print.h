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
// The word in a frame of "O" from column 10, five lines high and 8 columns wider than the word.
inline void box(std::string_view word) {
  const std::size_t n = word.size();
  at(10, std::string(n + 8, 'O'));
  at(10, "OO" + std::string(n + 4, ' ') + "OO");
  at(10, "OO  " + std::string(word) + "  OO");
  at(10, "OO" + std::string(n + 4, ' ') + "OO");
  at(10, std::string(n + 8, 'O'));
}
// The rule line: an empty line, 131 "-", an empty line.
inline void rule() {
  blank();
  dashes();
  blank();
}

}  // namespace zk::deck_print

// The data-line parser: tokens of a deck line become the items of a free-format record.
#include <string>

#include "control/deck.h"

namespace zk {

std::string intepr(int mode, int first_column, std::string_view text) {
  // The line as an 80-column field.
  std::string line(text.substr(0, text.size() < 80 ? text.size() : 80));
  line.resize(80, ' ');
  std::string rec;
  rec.reserve(record_capacity);

  if (mode == block_definition && first_column <= 5 && line.compare(0, 5, "     ") == 0)
    rec = "' ' ";  // a continuation line starts with the empty name

  int t = 0;
  int start = 0;  // column (1-based) where the current token began, 0 outside a token
  for (int c = first_column < 1 ? 1 : first_column; c <= 80; ++c) {
    const char ch = line[c - 1];
    if (ch != ' ') {
      if (start == 0) start = c;
      continue;
    }
    if (start == 0) continue;
    // Token of columns start .. c-1, recognised at the blank in column c.
    ++t;
    const std::string token = line.substr(start - 1, c - start);
    const int token_start = start;
    start = 0;
    if (mode == name_then_values) {
      rec += "'" + token + "'" + line.substr(c - 1) + " / ";
      return rec;
    }
    if ((mode == value_two_names_then_values && t == 4) || (mode == two_names_then_values && t == 3)) {
      rec += line.substr(token_start - 1) + " / ";
      return rec;
    }
    bool quoted = true;
    switch (mode) {
      case name_value_pairs:
        quoted = (t % 2) == 1;
        break;
      case value_then_names:
      case value_two_names_then_values:
        quoted = t != 1;
        break;
      default:
        break;
    }
    rec += quoted ? "'" + token + "' " : token + " ";
    if (mode == two_names && t == 2) break;
  }
  rec += " / ";
  return rec;
}

}  // namespace zk

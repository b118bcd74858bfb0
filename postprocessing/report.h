// Small helpers for the printed post-processing report (standard output).
#pragma once

#include <string_view>

namespace zk {

// Row of a resonance list: nx, ny, p, distance.
inline constexpr std::string_view resonance_row_format = "(12X,I2,11X,I3,7X,F8.1,9X,D10.4)";

// n empty lines.
void empty_lines(int n);
// A report text line: 10 blanks, then the text.
void report_line(std::string_view text);
// 10 blanks and n dashes.
void report_dashes(int n);
// n dashes from column 1.
void dash_line(int n);
// Under-rule of n dashes, an empty line, the column titles and their 52-dash rule.
void resonance_table_head(int n);

}  // namespace zk

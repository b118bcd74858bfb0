/*
 * All output goes to unit 6; report_line adds the ten-blank margin that report_dashes and
 * resonance_table_head build on, whereas dash_line starts at the left edge for full-width rules.
 */
#include "postprocessing/report.h"

#include <string>

#include "platform/io.h"

namespace zk {

void empty_lines(int n) {
  for (int k = 0; k < n; ++k) io::write_line(6, "");
}

void report_line(std::string_view text) {
  std::string s(10, ' ');
  s.append(text);
  io::write_line(6, s);
}

void report_dashes(int n) {
  report_line(std::string(n, '-'));
}

void dash_line(int n) {
  io::write_line(6, std::string(n, '-'));
}

void resonance_table_head(int n) {
  report_dashes(n);
  empty_lines(1);
  report_line("NX * QX   +   NY * QY   -      P      =      DELTA");
  report_dashes(52);
}

}  // namespace zk

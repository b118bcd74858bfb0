// Placeholder of the unit layer until the real one lands: only standard output works.
#include <cstdio>

#include "platform/clock.h"
#include "platform/io.h"

namespace zk::io {
// Reports success without connecting anything: afterwards is_open still answers false for any unit
// but 6.
int open(int, Form, std::string_view) { return 0; }
int close(int) { return 0; }
void close_all() { std::fflush(stdout); }
void flush_all() { std::fflush(stdout); }
// Must name the same unit that write_line accepts, or callers would see an open unit that refuses
// their lines.
bool is_open(int unit) { return unit == 6; }
std::string file_name(int) { return {}; }
// A positive status means an error, so repositioning fails visibly instead of seeming to work.
int rewind(int) { return 1; }
int backspace(int) { return 1; }
int endfile(int) { return 1; }
int write_items(int, std::string_view, const std::vector<OutItem>&) { return 1; }
std::string format_items(std::string_view, const std::vector<OutItem>&) { return {}; }
int write_list(int, const std::vector<OutItem>&) { return 1; }
std::string format_list(const std::vector<OutItem>&) { return {}; }
// The text is written by its length, so it needs no terminating zero; the newline is added here.
int write_line(int unit, std::string_view text) {
  if (unit != 6) return 1;
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
// A negative status means end of file: callers see exhausted input, and the string stays
// unchanged.
int read_line(int, std::string&) { return -1; }
int read_items(int, std::string_view, const std::vector<InItem>&) { return -1; }
int read_items_text(std::string_view, std::string_view, const std::vector<InItem>&) { return -1; }
int read_list(int, const std::vector<InItem>&) { return -1; }
int read_list_text(std::string_view, const std::vector<InItem>&) { return -1; }
int write_record(int, const RecordOut&) { return 1; }
int read_record(int, const RecordIn&) { return -1; }
}  // namespace zk::io

// Records for READ statements from a unit or an internal text.
#include "platform/record_source.h"

#include <cstdio>

#include "platform/unit_table.h"

namespace zk::io::detail {

RecordSource RecordSource::of_unit(int unit, int& status) {
  RecordSource s;
  status = 0;
  if (unit == stdin_unit) {
    s.stdin_ = true;
    return s;
  }
  s.file_ = connect(unit, Form::formatted);
  // A unit that is already open may have the other form, so a non-null file is not enough.
  if (s.file_ == nullptr || s.file_->form() != Form::formatted) status = status_error;
  return s;
}

RecordSource RecordSource::of_text(std::string_view text) {
  RecordSource s;
  s.internal_ = true;
  // Only a view is kept, so the caller's characters must outlive the source.
  s.text_ = text;
  return s;
}

int RecordSource::next(std::string& rec) {
  if (internal_) {
    // The test is > because a final empty record counts: "a\n" gives "a", then "" at offset 2,
    // then end of file at 3.
    if (at_ > text_.size()) return status_eof;
    std::size_t nl = text_.find('\n', at_);
    if (nl == std::string_view::npos) nl = text_.size();
    rec.assign(text_.substr(at_, nl - at_));
    at_ = nl + 1;
    return 0;
  }
  if (stdin_) {
    rec.clear();
    int c = 0;
    // Tells an empty line from the end of input; a last line without newline still counts.
    bool any = false;
    while ((c = std::fgetc(stdin)) != EOF) {
      any = true;
      if (c == '\n') break;
      rec += char(c);
    }
    if (!any) return status_eof;
    if (!rec.empty() && rec.back() == '\r') rec.pop_back();
    return 0;
  }
  if (file_ == nullptr) return status_error;
  return file_->read_line(rec);
}

}  // namespace zk::io::detail

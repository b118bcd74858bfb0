// Inside of the unit layer (not for callers): where READ statements take their records from.
#pragma once

#include <string>
#include <string_view>

namespace zk::io::detail {

class File;

// The records of one READ statement: a formatted unit (a file or standard input) or an internal
// text, whose lines are its records.
class RecordSource {
 public:
  static RecordSource of_unit(int unit, int& status);
  static RecordSource of_text(std::string_view text);

  // The next record into rec: 0, end of file < 0, error > 0.
  int next(std::string& rec);

 private:
  File* file_ = nullptr;
  bool stdin_ = false;
  bool internal_ = false;
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace zk::io::detail

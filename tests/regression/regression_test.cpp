// Whole-run regression cases: each folder tests/regression/<case>/ holds the input files of one
// run (fort.3 and whatever else the deck reads) and, in expected/, what that run wrote: the
// report with its clock lines blanked (report.txt), the summary file fort.10 and every other
// non-empty file that is not an input, the pair files (fort.90 down to fort.59) with the start
// date and time in their header blanked. The
// files are compared whole, so a change in the last bit of any printed or stored number fails,
// with the first differences shown.
//
// The stored files are written only on request: ZK_UPDATE_GOLDEN=1 ctest -R Regression (then
// review the change of the stored files before committing it). A new case is a new folder with
// its inputs; the update run fills its expected/.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "deck_harness.h"
#include "platform/io.h"
#include "tests/control/captured_run.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

const fs::path cases_dir = ZK_REGRESSION_DIR;

// The report with every line that depends on the clock replaced by a marker: the start line
// (wall-clock date and time) and the CPU-time lines of the post-processing and the end.
std::string without_clock_lines(const std::string& report) {
  std::string out;
  for (const std::string& line : lines_of(report)) {
    const bool clock =
        line.find(" starts on: ") != std::string::npos || line.find("second(s)") != std::string::npos;
    out += clock ? std::string("<clock line>") : line;
    out += '\n';
  }
  return out;
}

// The first differing lines of two texts, with their line numbers.
std::string text_diff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
  std::ostringstream s;
  int shown = 0;
  const std::size_t n = e.size() > a.size() ? e.size() : a.size();
  for (std::size_t i = 0; i < n && shown < 12; ++i) {
    const std::string* el = i < e.size() ? &e[i] : nullptr;
    const std::string* al = i < a.size() ? &a[i] : nullptr;
    if (el != nullptr && al != nullptr && *el == *al) continue;
    s << "line " << i + 1 << "\n  - " << (el ? *el : "<none>") << "\n  + " << (al ? *al : "<none>") << "\n";
    ++shown;
  }
  s << "(" << e.size() << " lines expected, " << a.size() << " written)\n";
  return s.str();
}

// A formatted file (report, summary, tables): no byte below a blank but the line ends.
bool is_text(const std::string& bytes) {
  for (const char ch : bytes)
    if (static_cast<unsigned char>(ch) < 32 && ch != '\n' && ch != '\r' && ch != '\t') return false;
  return true;
}

// Where two binary files first differ: the record (of the length-framed records), the byte
// within it and the bytes from there in both.
std::string binary_diff(const std::string& expected, const std::string& actual) {
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  std::ostringstream s;
  s << "sizes " << expected.size() << " expected, " << actual.size() << " written; first difference at byte "
    << at;
  std::size_t record_start = 0, record = 1;
  const std::vector<std::string> records = unformatted_records(expected);
  for (const std::string& r : records) {
    if (at < record_start + 8 + r.size()) break;
    record_start += 8 + r.size();
    ++record;
  }
  s << " (record " << record << ", byte " << (at >= record_start + 4 ? at - record_start - 4 : 0) << ")";
  // Eight bytes from the difference on, in hex, as stored and as written.
  const auto hex = [at](const std::string& b) {
    std::ostringstream h;
    for (std::size_t k = at; k < at + 8 && k < b.size(); ++k)
      h << "0123456789abcdef"[(static_cast<unsigned char>(b[k]) >> 4) & 15]
        << "0123456789abcdef"[static_cast<unsigned char>(b[k]) & 15];
    return h.str();
  };
  s << "; bytes there " << hex(expected) << " expected, " << hex(actual) << " written";
  return s.str();
}

// A tracking file: one of the pair files fort.59 .. fort.90, whose header holds the start clock.
bool is_tracking_file(const std::string& name) {
  for (int unit = 59; unit <= 90; ++unit)
    if (name == "fort." + std::to_string(unit)) return true;
  return false;
}

// What one run in folder dir leaves to compare: file name -> contents, clock blanked. That is
// the report and every non-empty file the run wrote that is not one of its inputs (fort.10 even
// when empty: a run opens it, and a case that writes no summary keeps it so).
std::map<std::string, std::string> outputs_in(const fs::path& dir, const std::string& report,
                                              const std::map<std::string, std::string>& inputs) {
  std::map<std::string, std::string> out;
  out["report.txt"] = without_clock_lines(report);
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (inputs.count(name) == 1 || name == "stdout.txt" || name == "stderr.txt") continue;
    const std::string bytes = read_all(e.path());
    if (bytes.empty() && name != "fort.10") continue;
    out[name] = is_tracking_file(name) ? without_start_clock(bytes) : bytes;
  }
  return out;
}

// The input files of a case: every file of its folder (the stored results are in a subfolder).
std::map<std::string, std::string> inputs_of(const fs::path& dir) {
  std::map<std::string, std::string> inputs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) inputs[e.path().filename().string()] = read_all(e.path());
  return inputs;
}

std::vector<std::string> case_names() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cases_dir))
    if (e.is_directory() && fs::exists(e.path() / "fort.3")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class Regression : public ::testing::TestWithParam<std::string> {};

TEST_P(Regression, WholeRunIsBitIdentical) {
  const fs::path dir = cases_dir / GetParam();
  const std::map<std::string, std::string> inputs = inputs_of(dir);
  const DeckRun r = run_files(inputs);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::map<std::string, std::string> written = outputs_in(r.folder, r.out, inputs);
  const fs::path expected_dir = dir / "expected";

  const char* update = std::getenv("ZK_UPDATE_GOLDEN");
  if (update != nullptr && std::strcmp(update, "1") == 0) {
    fs::remove_all(expected_dir);
    fs::create_directories(expected_dir);
    for (const auto& [name, bytes] : written) write_all(expected_dir / name, bytes);
    GTEST_SKIP() << "stored files of " << GetParam() << " rewritten";
  }

  ASSERT_TRUE(fs::is_directory(expected_dir)) << "no stored files; run with ZK_UPDATE_GOLDEN=1";
  std::map<std::string, std::string> stored;
  for (const auto& e : fs::directory_iterator(expected_dir))
    stored[e.path().filename().string()] = read_all(e.path());
  for (const auto& [name, bytes] : stored) {
    const auto w = written.find(name);
    if (w == written.end()) {
      ADD_FAILURE() << name << " was not written";
      continue;
    }
    if (w->second == bytes) continue;
    if (is_text(bytes))
      ADD_FAILURE() << name << " differs:\n" << text_diff(bytes, w->second);
    else
      ADD_FAILURE() << name << " differs: " << binary_diff(bytes, w->second);
  }
  for (const auto& [name, bytes] : written)
    EXPECT_TRUE(stored.count(name) == 1) << name << " is written but not stored";
}

// The files one run of the driver in this process writes with the inputs of a case.
std::map<std::string, std::string> run_in_process(const std::map<std::string, std::string>& inputs) {
  const ScratchCwd cwd("zk_in_process_");
  for (const auto& [name, bytes] : inputs) write_all(cwd.path() / name, bytes);
  std::string report;
  run_captured(MAIN, &report);
  io::close_all();
  return outputs_in(cwd.path(), report, inputs);
}

// Two runs of a case in one process write the same files: what a run keeps lives in the blocks
// the start of the run sets, or in locals, so nothing of the first run reaches the second.
TEST_P(Regression, SecondRunInTheSameProcessWritesTheSame) {
  const std::map<std::string, std::string> inputs = inputs_of(cases_dir / GetParam());
  const std::map<std::string, std::string> first = run_in_process(inputs);
  const std::map<std::string, std::string> second = run_in_process(inputs);
  for (const auto& [name, bytes] : first) {
    const auto s = second.find(name);
    if (s == second.end()) {
      ADD_FAILURE() << name << " was not written the second time";
    } else if (s->second != bytes) {
      if (is_text(bytes))
        ADD_FAILURE() << name << " differs:\n" << text_diff(bytes, s->second);
      else
        ADD_FAILURE() << name << " differs: " << binary_diff(bytes, s->second);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Regression, ::testing::ValuesIn(case_names()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace zk::test

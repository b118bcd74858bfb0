// Replays the committed fuzz corpus and every input the fuzzer ever found a fault with, through
// the same entry as the fuzz target: each must end in a clean stop or a normal return, never in
// a signal or a sanitizer report, and never as a success with a NaN or an infinity in a result
// file. The inputs listed in expected_status.txt must end with their status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_entry.h"
#include "tests/support/files.h"

namespace zk::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& sub) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(ZK_FUZZ_DIR) / sub;
  if (!fs::is_directory(dir)) return files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Runs every input of one folder with standard output captured; returns the outcome of each by
// file name.
std::map<std::string, Outcome> replay(const std::string& sub) {
  const std::string folder =
      (fs::temp_directory_path() / ("zk_replay_" + std::to_string(::getpid()))).string();
  std::map<std::string, Outcome> outcome;
  for (const fs::path& p : inputs_of(sub)) {
    ::testing::internal::CaptureStdout();
    outcome[p.filename().string()] = run_input(test::read_all(p), folder);
    ::testing::internal::GetCapturedStdout();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return outcome;
}

// Every replayed input is sound; a listed one ends with its status ("name status" per line of
// expected_status.txt, '#' for a comment).
void expect_sound_and_listed(const std::string& sub, const std::map<std::string, Outcome>& outcome) {
  for (const auto& [name, o] : outcome)
    EXPECT_TRUE(o.sound()) << sub << "/" << name << ": status " << o.status << ", NaN or Inf in "
                           << o.unsound_file;
  std::istringstream list(test::read_all(fs::path(ZK_FUZZ_DIR) / "expected_status.txt"));
  for (std::string line; std::getline(list, line);) {
    std::istringstream in(line);
    std::string dir_name;
    int status = 0;
    if (line.empty() || line[0] == '#' || !(in >> dir_name >> status)) continue;
    const std::size_t slash = dir_name.find('/');
    if (slash == std::string::npos || dir_name.substr(0, slash) != sub) continue;
    const auto it = outcome.find(dir_name.substr(slash + 1));
    if (it == outcome.end()) {
      ADD_FAILURE() << dir_name << " is listed but not in the folder";
      continue;
    }
    EXPECT_EQ(it->second.status, status) << dir_name;
  }
}

TEST(FuzzReplay, InputSplitsIntoTheDeckAndTheMarkedFiles) {
  const auto files = split_input("FREE\nENDE\n@@fort.2\nSING\n@@fort.90\n\x01\x02\n@@coll.db\n1\n@@../x\n");
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("fort.3"), "FREE\nENDE\n");
  EXPECT_EQ(files.at("fort.2"), "SING\n");
  EXPECT_EQ(files.at("fort.90"), "\x01\x02\n");
  // A named file; a marker that would leave the folder is text of the file before it.
  EXPECT_EQ(files.at("coll.db"), "1\n@@../x\n");
  // A tracking file alone is post-processed by a deck of its own.
  EXPECT_NE(split_input("@@fort.90\nxyz").at("fort.3").find("POST"), std::string::npos);
}

TEST(FuzzReplay, CommittedCorpusRunsWithoutAFault) {
  const auto outcome = replay("corpus");
  EXPECT_GT(outcome.size(), 0u);
  expect_sound_and_listed("corpus", outcome);
}

// The value scan that makes a success with NaN in a result file a fault: values, not names.
TEST(FuzzReplay, ResultScanFindsNaNAndInfinityAsValues) {
  const fs::path dir = fs::temp_directory_path() / ("zk_scan_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  test::write_all(dir / "coll.db", "NaN\n");
  test::write_all(dir / "fort.90", "NaN");
  test::write_all(dir / "fort.12", "  1.0  INFO> Information  2.0\n");
  EXPECT_EQ(unsound_result_file(dir.string(), {{"coll.db", ""}}), "");
  for (const char* v : {"NaN", "-Infinity", "Inf", "1.5,NaN"}) {
    test::write_all(dir / "survival.dat", std::string(" 1 ") + v + "\n");
    EXPECT_EQ(unsound_result_file(dir.string(), {{"coll.db", ""}}), "survival.dat") << v;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Every input the fuzzer found a fault with; a fault shows as a sanitizer report, an index
// fault or a signal, which ends this test.
TEST(FuzzReplay, EveryFoundFaultNowRunsWithoutAFault) {
  const auto outcome = replay("crashes");
  EXPECT_GT(outcome.size(), 0u);
  expect_sound_and_listed("crashes", outcome);
}

}  // namespace
}  // namespace zk::fuzz

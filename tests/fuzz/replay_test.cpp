// Replays the committed fuzz corpus and every input the fuzzer ever found a fault with, through
// the same entry as the fuzz target: each must end in a clean stop or a normal return, never in
// a signal or a sanitizer report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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

// Runs every input of one folder with standard output captured; returns the exit statuses
// (-1 where the phases returned).
std::vector<int> replay(const std::string& sub) {
  const std::string folder =
      (fs::temp_directory_path() / ("zk_replay_" + std::to_string(::getpid()))).string();
  std::vector<int> status;
  for (const fs::path& p : inputs_of(sub)) {
    ::testing::internal::CaptureStdout();
    status.push_back(run_input(test::read_all(p), folder));
    ::testing::internal::GetCapturedStdout();
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  return status;
}

TEST(FuzzReplay, InputSplitsIntoTheDeckAndTheMarkedFiles) {
  const auto files = split_input("FREE\nENDE\n@@fort.2\nSING\n@@fort.90\n\x01\x02\n");
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files.at("fort.3"), "FREE\nENDE\n");
  EXPECT_EQ(files.at("fort.2"), "SING\n");
  EXPECT_EQ(files.at("fort.90"), "\x01\x02\n");
  // A tracking file alone is post-processed by a deck of its own.
  EXPECT_NE(split_input("@@fort.90\nxyz").at("fort.3").find("POST"), std::string::npos);
}

TEST(FuzzReplay, CommittedCorpusRunsWithoutAFault) {
  EXPECT_GT(replay("corpus").size(), 0u);
}

// Every input the fuzzer found a fault with; a fault shows as a sanitizer report, an index
// fault or a signal, which ends this test.
TEST(FuzzReplay, EveryFoundFaultNowRunsWithoutAFault) {
  EXPECT_GT(replay("crashes").size(), 0u);
}

}  // namespace
}  // namespace zk::fuzz

// Scratch working directories for tests, so that the fort.N files they write land there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/io.h"
#include "tests/support/scratch.h"

namespace zk::test {

// A test in its own scratch working directory, with whole-file read and write.
class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_.emplace("zk_io_");
    ASSERT_TRUE(cwd_->made());
  }
  void TearDown() override { cwd_.reset(); }
  static std::string slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
  }
  std::optional<ScratchCwd> cwd_;
};

}  // namespace zk::test

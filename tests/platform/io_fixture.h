// Scratch working directories for tests, so that the fort.N files they write land there.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/io.h"

namespace zk::test {

// A fresh temporary directory, named after prefix, made the working directory while the object
// lives; at the end every unit is closed, the old working directory restored and the scratch one
// removed.
class ScratchCwd {
 public:
  explicit ScratchCwd(const char* prefix) {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      ADD_FAILURE() << "no scratch directory";
      return;
    }
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  ~ScratchCwd() {
    io::close_all();
    std::filesystem::current_path(old_);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  ScratchCwd(const ScratchCwd&) = delete;
  ScratchCwd& operator=(const ScratchCwd&) = delete;
  bool made() const { return !dir_.empty(); }

 private:
  std::filesystem::path old_, dir_;
};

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

// Scratch folders for tests: a fresh temporary folder that goes with the object, and the same
// folder made the working directory, so that the fort.N files a test writes land there.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/io.h"

namespace zk::test {

// A fresh folder under the temporary directory, named prefix + six random characters, removed
// with everything in it when the object ends (kept when ZK_KEEP_DECKS is set, to look at).
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& prefix) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~ScratchFolder() {
    if (dir_.empty() || std::getenv("ZK_KEEP_DECKS") != nullptr) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  bool made() const { return !dir_.empty(); }
  const std::filesystem::path& path() const { return dir_; }
  // Hands the folder over: it is no longer removed here.
  std::filesystem::path release() { return std::exchange(dir_, {}); }

 private:
  std::filesystem::path dir_;
};

// A scratch folder made the working directory while the object lives; at the end every unit is
// closed, the old working directory restored and the scratch folder removed.
class ScratchCwd {
 public:
  explicit ScratchCwd(const char* prefix) : folder_(prefix), old_(std::filesystem::current_path()) {
    if (!folder_.made()) {
      ADD_FAILURE() << "no scratch folder";
      return;
    }
    std::filesystem::current_path(folder_.path());
  }
  ~ScratchCwd() {
    io::close_all();
    std::filesystem::current_path(old_);
  }
  ScratchCwd(const ScratchCwd&) = delete;
  ScratchCwd& operator=(const ScratchCwd&) = delete;
  bool made() const { return folder_.made(); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  ScratchFolder folder_;
  std::filesystem::path old_;
};

}  // namespace zk::test

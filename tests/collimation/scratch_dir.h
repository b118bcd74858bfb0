// A scratch directory made the working directory for one test, so that the log (unit 54) and
// other fort.N files a routine opens on first use land there, not in the source tree.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/io.h"

namespace zk::test {

class ScratchDir {
 public:
  ScratchDir() {
    old_ = std::filesystem::current_path();
    std::string tmpl = (std::filesystem::temp_directory_path() / "zk_coll_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "no scratch directory";
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    io::close_all();
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace zk::test

// Runs code under test with its standard output captured and its stop caught, and in a fresh
// temporary folder that holds the files it reads.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/io.h"
#include "platform/stop.h"

namespace zk::test {

// Runs f with standard output captured (kept in *out when given). Returns the exit status of
// the stop that ended f, -1 when f returned.
inline int run_captured(const std::function<void()>& f, std::string* out = nullptr) {
  ::testing::internal::CaptureStdout();
  int status = -1;
  try {
    f();
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  return status;
}

// Writes the files (name, text) into a fresh temporary folder and runs body there as the
// working folder; afterwards the old working folder is back and the folder is removed.
// Returns false, without running body, when no folder could be made.
inline bool in_temp_folder(const std::map<std::string, std::string>& files,
                           const std::function<void()>& body) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zk_control_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return false;
  const fs::path dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  body();
  fs::current_path(home);
  fs::remove_all(dir);
  return true;
}

// The whole text of a file ("" when it cannot be read).
inline std::string file_text(const std::string& name) {
  std::ifstream in(name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zk::test

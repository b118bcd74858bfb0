// Reads a deck in-process: the deck files are written into a fresh temporary folder, the
// deck units are connected there, and the blocks are cleared and filled as in a run.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "control/blocks.h"
#include "control/control.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk::test {

// Exit status of the stop that ended the reading, -1 when daten returned.
inline int read_deck(const std::map<std::string, std::string>& files, std::string* out = nullptr) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "zk_deck_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return -2;
  const fs::path dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  io::open(2, io::Form::formatted);
  io::open(3, io::Form::formatted);
  comnul();
  kons.pi = 4.0 * std::atan(1.0);
  kons.rad_per_degree = kons.pi * (1.0 / 180.0);
  ::testing::internal::CaptureStdout();
  int status = -1;
  try {
    daten();
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  const std::string text = ::testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  io::close(2);
  io::close(3);
  fs::current_path(home);
  fs::remove_all(dir);
  return status;
}

}  // namespace zk::test

// Runs deck block handlers of the error description in-process: the given files (fort.3 with
// the block's lines, fort.16, fort.8, fort.30) are written into a fresh temporary folder, the
// units are connected there, and standard output and fort.31 are kept for the checks.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "control/blocks.h"
#include "control/control.h"
#include "control/driver.h"
#include "control/error_rules.h"
#include "control/units.h"
#include "machine_fixture.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk::test {

struct HandlerRun {
  int status = -1;     // exit status of a stop, -1 when the handler returned
  std::string out;     // standard output
  std::string fort31;  // the error listing
};

inline HandlerRun run_handler(const std::map<std::string, std::string>& files,
                              const std::function<void()>& handler) {
  namespace fs = std::filesystem;
  HandlerRun run;
  std::string tmpl = (fs::temp_directory_path() / "zk_errors_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return run;
  const fs::path dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  for (int u : {3, 8, 16, 30, 31}) io::open(u, io::Form::formatted);
  ::testing::internal::CaptureStdout();
  try {
    handler();
  } catch (const Stop& s) {
    run.status = s.status;
  }
  io::flush_all();
  run.out = ::testing::internal::GetCapturedStdout();
  for (int u : {3, 8, 16, 30, 31}) io::close(u);
  std::ifstream in(dir / "fort.31");
  std::ostringstream s;
  s << in.rdbuf();
  run.fort31 = s.str();
  fs::current_path(home);
  fs::remove_all(dir);
  return run;
}

// Reads a whole deck in-process as a run does (start units, comnul, daten) and then runs
// `after` (e.g. ord and the per-position errors) in the same folder.
inline HandlerRun run_deck(
    const std::map<std::string, std::string>& files, const std::function<void()>& after = [] {}) {
  namespace fs = std::filesystem;
  HandlerRun run;
  std::string tmpl = (fs::temp_directory_path() / "zk_errdeck_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return run;
  const fs::path dir = tmpl;
  for (const auto& [name, text] : files) std::ofstream(dir / name) << text;
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  open_start_units();
  zero_block(main1);
  zero_block(xz);
  zero_block(error_rules::external_kicks);
  comnul();
  kons.pi = 4.0 * std::atan(1.0);
  kons.half_pi = kons.pi * 0.5;
  kons.sqrt_pi = std::sqrt(kons.pi);
  kons.rad_per_degree = kons.pi * (1.0 / 180.0);
  ::testing::internal::CaptureStdout();
  try {
    daten();
    after();
  } catch (const Stop& s) {
    run.status = s.status;
  }
  io::flush_all();
  run.out = ::testing::internal::GetCapturedStdout();
  io::close_all();
  std::ifstream in(dir / "fort.31");
  std::ostringstream s;
  s << in.rdbuf();
  run.fort31 = s.str();
  fs::current_path(home);
  fs::remove_all(dir);
  return run;
}

// Number of lines of text that contain piece.
inline int count_lines(const std::string& text, const std::string& piece) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.find(piece) != std::string::npos) ++n;
  return n;
}

// The first line of text that contains piece ("" when none).
inline std::string line_with(const std::string& text, const std::string& piece) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(piece) != std::string::npos) return line;
  return "";
}

}  // namespace zk::test

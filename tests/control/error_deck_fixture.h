// Runs deck block handlers of the error description in-process: the given files (fort.3 with
// the block's lines, fort.16, fort.8, fort.30) are written into a fresh temporary folder, the
// units are connected there, and standard output and fort.31 are kept for the checks.
#pragma once

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "captured_run.h"
#include "control/control.h"
#include "control/driver.h"
#include "machine_fixture.h"
#include "optics/error_rules.h"
#include "platform/io.h"
#include "runtime/units.h"
#include "state/blocks.h"

namespace zk::test {

struct HandlerRun {
  int status = -1;     // exit status of a stop, -1 when the handler returned
  std::string out;     // standard output
  std::string fort31;  // the error listing
};

inline HandlerRun run_handler(const std::map<std::string, std::string>& files,
                              const std::function<void()>& handler) {
  HandlerRun run;
  in_temp_folder(files, [&] {
    for (int u : {3, 8, 16, 30, 31}) io::open(u, io::Form::formatted);
    run.status = run_captured(handler, &run.out);
    for (int u : {3, 8, 16, 30, 31}) io::close(u);
    run.fort31 = file_text("fort.31");
  });
  return run;
}

// Reads a whole deck in-process as a run does (start units, comnul, daten) and then runs
// `after` (e.g. ord and the per-position errors) in the same folder.
inline HandlerRun run_deck(
    const std::map<std::string, std::string>& files, const std::function<void()>& after = [] {}) {
  HandlerRun run;
  in_temp_folder(files, [&] {
    open_start_units();
    zero_block(main1);
    zero_block(xz);
    zero_block(error_rules::external_kicks);
    comnul();
    set_kons();
    run.status = run_captured(
        [&] {
          daten();
          after();
        },
        &run.out);
    io::close_all();
    run.fort31 = file_text("fort.31");
  });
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

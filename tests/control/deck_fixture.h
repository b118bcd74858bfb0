// Reads a deck in-process: the deck files are written into a fresh temporary folder, the
// deck units are connected there, and the blocks are cleared and filled as in a run.
#pragma once

#include <cmath>
#include <map>
#include <string>

#include "captured_run.h"
#include "control/control.h"
#include "platform/io.h"
#include "state/blocks.h"

namespace zk::test {

// Exit status of the stop that ended the reading, -1 when daten returned.
inline int read_deck(const std::map<std::string, std::string>& files, std::string* out = nullptr) {
  int status = -2;
  in_temp_folder(files, [&] {
    io::open(2, io::Form::formatted);
    io::open(3, io::Form::formatted);
    comnul();
    set_kons();
    status = run_captured(daten, out);
    io::close(2);
    io::close(3);
  });
  return status;
}

}  // namespace zk::test

// One fuzz input run through the readers of the program: the control deck (with the machine
// file and the error files it names) and the tracking files of post-processing; or, with the
// collimation files, through the whole program. The fuzz target and the replay test of the
// committed corpus call this same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zk::fuzz {

// The input files of one fuzz input. The input is fort.3 up to the first marker line "@@NAME";
// each such line starts the file NAME (fort.N, or a named file such as a collimator database
// "coll.db" or a distribution file: letters, digits, '.', '_' and '-'), which runs to the next
// marker or to the end. An input with an empty fort.3 and a tracking file gets a deck that only
// post-processes.
std::map<std::string, std::string> split_input(std::string_view data);

// How one input ended: the exit status of the stop that ended the run (-1 when the phases
// returned), and a result file that holds a NaN or an infinity ("" when none).
struct Outcome {
  int status = -1;
  std::string unsound_file;
  // A run that ends as a success must not leave a NaN or an infinity in a result file.
  bool sound() const { return (status != 0 && status != -1) || unsound_file.empty(); }
};

// Runs one input in the scratch folder `folder` (made when missing, emptied first). An input
// with a named file (a collimation file, or an empty "@@run" for a deck that must be tracked)
// runs the whole program; any other is read as a run reads it, and then either the
// post-processing-only road runs on the tracking files or the structure is expanded. Standard
// output goes where the caller has pointed it.
Outcome run_input(std::string_view data, const std::string& folder);

// The first text result file of a folder that holds a NaN or an infinity as a value ("" when
// none); the files an input gave and the unformatted units are not looked at.
std::string unsound_result_file(const std::string& folder, const std::map<std::string, std::string>& inputs);

}  // namespace zk::fuzz

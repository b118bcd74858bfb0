// One fuzz input run through the readers of the program: the control deck (with the machine
// file and the error files it names) and the tracking files of post-processing. The fuzz target
// and the replay test of the committed corpus call this same entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace zk::fuzz {

// The input files of one fuzz input. The input is fort.3 up to the first line "@@fort.N";
// each such line starts the file fort.N, which runs to the next one or to the end. An input
// with an empty fort.3 and a tracking file gets a deck that only post-processes.
std::map<std::string, std::string> split_input(std::string_view data);

// Runs one input in the scratch folder `folder` (made when missing, emptied first): the deck
// is read as a run reads it; then either the post-processing-only road runs on the tracking
// files, or the structure is expanded. Returns the exit status of the stop that ended the run,
// or -1 when the phases returned. Standard output goes where the caller has pointed it.
int run_input(std::string_view data, const std::string& folder);

}  // namespace zk::fuzz

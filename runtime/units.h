// The unit files of the run: the 64 connected at start-up and the 61 closed at the end.
#pragma once

namespace zk {

// Connects units 2, 3, 4, 7-10, 12-31, 33, 34, 98 (formatted) and 11, 32, 59-90
// (unformatted) to their fort.N files with status "unknown".
void open_start_units();
// Closes units 2, 3, 4, 7-27, 32, 33, 34, 59-90, 98 and 99; 28-31 are left to the exit.
// Every unit whose written records did not all reach its file, here or at an earlier close, is
// reported on standard output; false when there was one.
bool close_end_units();

}  // namespace zk

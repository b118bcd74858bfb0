// The stop of the process. Every stop (the normal end, a numbered fatal error, an abend, a
// library fault) throws Stop with the exit status; main catches it, closes the units that are
// still open and returns the status. Tests can therefore run whole phases in-process.
#pragma once

namespace zk {

struct Stop {
  int status;  //!< exit status of the process: 0 normal end, non-zero fatal
};

// Ends the run with the given exit status (throws Stop).
[[noreturn]] inline void stop(int status) {
  throw Stop{status};
}

}  // namespace zk

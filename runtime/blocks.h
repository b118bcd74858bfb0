// Shared blocks of the run-time services: the CPU clock start and the status and name that the
// fatal-error messages print. Owned here because every subsystem stops through these services.
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"

namespace zk {

struct Mytimes {
  float start_cpu_time;  //!< process CPU time at the first timest call, s
  bool clock_started;    //!< timest has run: the clock counts from the process start (not dumped)
};
inline Mytimes mytimes;

struct Erro {
  std::int32_t status;  //!< I/O status of the last checked read/write, or the optics error flag
  FixedText<16> name;   //!< element or block name printed by messages 19 and 20
};
inline Erro erro;

}  // namespace zk

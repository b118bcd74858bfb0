// Driver-local state that the steps of the driver share (not a shared block, not dumped).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/fixed_text.h"
#include "platform/memory.h"

namespace zk {

struct DriverState {
  std::int32_t tracking_status = 0;    //!< tracking_status: 0, 3000 or 3001
  std::int64_t turn_total = 0;         //!< turns tracked summed over the particles
  float tracking_end_time = 0.0f;      //!< CPU time at the end of tracking, s
  std::int32_t saved_print_count = 0;  //!< print-list count before the beam-beam names
  FixedText<8> date_text;              //!< yymmdd and two blanks (tracking-file headers)
  FixedText<8> time_text;              //!< hhmm and four blanks
  FixedText<8> program_name;           //!< "ZUNKELAR"
  int exit_status = 0;                 //!< exit status of the orderly end
};
inline DriverState driver;

// Sets every byte of a block to zero (numbers 0, texts NUL); the block stays in place. Pages
// of the block that are still zero from the start of the process are not touched.
template <class Block>
void zero_block(Block& b) {
  zero_bytes(static_cast<void*>(&b), sizeof b);
}

}  // namespace zk

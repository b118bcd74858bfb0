// Clearing of large static areas without touching what is already zero.
#pragma once

#include <cstddef>

namespace zk {

// Sets n bytes at p to zero. Whole pages of the zero-initialised static area are handed back to
// the system instead of written: a page the process never wrote stays unmapped, one it wrote is
// dropped and reads as zero on its next touch. The pages at the ends, and memory outside that
// area, are written.
void zero_bytes(void* p, std::size_t n);

}  // namespace zk

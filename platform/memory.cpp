// The zero-initialised static area (.bss) past its first page is private anonymous memory:
// dropping its pages (MADV_DONTNEED) gives zero-filled pages on demand. The first page may
// share a file-backed page with initialised data, which would come back with the file's
// contents, so it is always written. Where the area's bounds are unknown everything is written.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

extern "C" {
extern char __bss_start[] __attribute__((weak));  // start and end of .bss (GNU linkers)
extern char _end[] __attribute__((weak));
}

namespace zk {

namespace {

// Below this many pages a plain write is cheaper than the system call.
constexpr std::uintptr_t min_pages = 16;

}  // namespace

void zero_bytes(void* p, std::size_t n) {
  char* b = static_cast<char*>(p);
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(b);
  const std::uintptr_t end = begin + n;
  if (__bss_start != nullptr && _end != nullptr) {
    static const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    auto up = [](std::uintptr_t a) { return (a + page - 1) / page * page; };
    auto down = [](std::uintptr_t a) { return a / page * page; };
    // Whole pages of the block that lie past the first page of .bss and before its end.
    const std::uintptr_t lo = up(std::max(begin, reinterpret_cast<std::uintptr_t>(__bss_start) + 1));
    const std::uintptr_t hi = down(std::min(end, reinterpret_cast<std::uintptr_t>(_end)));
    if (hi > lo && hi - lo >= min_pages * page &&
        madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED) == 0) {
      std::memset(b, 0, lo - begin);
      std::memset(reinterpret_cast<char*>(hi), 0, end - hi);
      return;
    }
  }
  std::memset(b, 0, n);
}

}  // namespace zk

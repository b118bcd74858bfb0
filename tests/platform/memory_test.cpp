// Clearing of large areas: every byte of the range reads zero afterwards, the bytes around it
// keep their values, whether the range is static (zero-initialised) memory, written or not, or
// memory of the heap.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace zk {
namespace {

// A static area of 4 MiB: the range cleared starts and ends inside pages.
struct Area {
  unsigned char bytes[4 << 20];
};
Area area;

void fill_pattern(unsigned char* p, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) p[k] = static_cast<unsigned char>(1 + k % 251);
}

::testing::AssertionResult cleared(const unsigned char* p, std::size_t n, std::size_t from, std::size_t to) {
  for (std::size_t k = 0; k < n; ++k) {
    const bool inside = k >= from && k < to;
    const unsigned char want = inside ? 0 : static_cast<unsigned char>(1 + k % 251);
    if (p[k] != want) return ::testing::AssertionFailure() << "byte " << k << " is " << int(p[k]);
  }
  return ::testing::AssertionSuccess();
}

TEST(ZeroBytes, WrittenStaticAreaReadsZeroAndItsNeighboursStay) {
  struct Case {
    std::size_t from, to;
  };
  // Whole pages in the middle with ragged ends; a range shorter than a page; the whole area.
  const Case cases[] = {{123, (4u << 20) - 77}, {5000, 5100}, {0, 4u << 20}, {4096 * 3, 4096 * 40}};
  for (const Case& c : cases) {
    fill_pattern(area.bytes, sizeof area.bytes);
    zero_bytes(area.bytes + c.from, c.to - c.from);
    EXPECT_TRUE(cleared(area.bytes, sizeof area.bytes, c.from, c.to)) << c.from << " " << c.to;
    // Cleared pages can be written again and cleared again.
    fill_pattern(area.bytes, sizeof area.bytes);
    zero_bytes(area.bytes + c.from, c.to - c.from);
    EXPECT_TRUE(cleared(area.bytes, sizeof area.bytes, c.from, c.to)) << c.from << " " << c.to;
  }
}

TEST(ZeroBytes, HeapMemoryIsWritten) {
  std::vector<unsigned char> v(1 << 20);
  fill_pattern(v.data(), v.size());
  zero_bytes(v.data() + 10, v.size() - 20);
  EXPECT_TRUE(cleared(v.data(), v.size(), 10, v.size() - 10));
}

}  // namespace
}  // namespace zk

// Restart dump: the whole prepared machine as one unformatted record on fort.32, so that a
// later run can skip the preparation and start its particles at once.
#pragma once

#include <cstddef>

namespace zk {

// One item of the dump record: a member written whole in its storage order.
struct DumpItem {
  void* p;            //!< first byte of the member
  std::size_t bytes;  //!< bytes of the member in memory
  std::size_t count;  //!< number of elements
  bool logical;       //!< logical elements (1 byte in memory, 4 in the record)
};

inline constexpr std::size_t dump_item_count = 419;

// Fills items with the 419 members of the record in record order.
void dump_items(DumpItem (&items)[dump_item_count]);
// Bytes of the record (without its framing).
std::size_t dump_record_bytes();

void dump_write();  //!< writes the record at the start of fort.32
void dump_read();   //!< overwrites every carried member from the record at the start of fort.32
// Stops with a clear message when a count read back from a dump (elements, blocks, structure
// positions and entries, block members, particles) lies beyond its table: a record of the right
// length but foreign content must not drive a later walk past a table's end.
void dump_check_counts();

}  // namespace zk

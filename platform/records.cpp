// Unformatted sequential records, framed by their byte length as a 4-byte little-endian integer
// before and after the data (the framing common Fortran-record readers expect).
#include <cstring>

#include "platform/unit_table.h"

namespace zk::io {

namespace {

constexpr std::uint32_t max_record = 0x7fffffffu;  // longer records would need subrecords

void put_le32(char* p, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<char>((v >> (8 * k)) & 0xffu);
}
std::uint32_t get_le32(const char* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= std::uint32_t(static_cast<unsigned char>(p[k])) << (8 * k);
  return v;
}

}  // namespace

int write_record(int unit, const RecordOut& rec) {
  detail::File* f = detail::connect(unit, Form::unformatted);
  if (f == nullptr || f->form() != Form::unformatted) return detail::status_error;
  if (rec.bytes.size() > max_record) return detail::status_record;
  const std::size_t n = rec.bytes.size();
  if (n <= 1016) {  // a small record goes to the file in one piece
    char buf[1024];
    put_le32(buf, static_cast<std::uint32_t>(n));
    std::memcpy(buf + 4, rec.bytes.data(), n);
    put_le32(buf + 4 + n, static_cast<std::uint32_t>(n));
    return f->write(buf, n + 8);
  }
  char len[4];
  put_le32(len, static_cast<std::uint32_t>(n));
  if (int st = f->write(len, 4)) return st;
  if (int st = f->write(rec.bytes.data(), n)) return st;
  return f->write(len, 4);
}

namespace {

// Fills the slots from the data of a record of len bytes at q; false when they outrun it.
bool fill_slots(const RecordIn& rec, const char* q, std::uint64_t len) {
  // The ends of the list held apart: a store into a slot may alias anything, the list too.
  const RecordIn::Slot* s = rec.slots.data();
  const RecordIn::Slot* const end = s + rec.slots.size();
  for (; s != end; ++s) {
    void* const p = s->p;
    const std::size_t n = s->n;
    if (n > len) return false;
    if (s->logical) {
      *static_cast<bool*>(p) = get_le32(q) != 0;
    } else if (n == 8) {  // the common widths as fixed-size copies, no library call
      std::memcpy(p, q, 8);
    } else if (n == 4) {
      std::memcpy(p, q, 4);
    } else {
      std::memcpy(p, q, n);
    }
    q += n;
    len -= n;
  }
  return true;
}

}  // namespace

int read_record(int unit, const RecordIn& rec) {
  detail::File* f = detail::connect(unit, Form::unformatted);
  if (f == nullptr || f->form() != Form::unformatted) return detail::status_error;
  // A sound record whose two length words and data are all in the read cache is read from
  // there in one step; anything else, every fault included, takes the road below.
  if (const char* h = f->cached(4)) {
    const std::uint32_t len = get_le32(h);
    if (len <= max_record && f->position() + 4 + len + 4 <= f->logical_size()) {
      const char* b = f->cached(std::size_t(len) + 8);
      if (b != nullptr && get_le32(b + 4 + len) == len && fill_slots(rec, b + 4, len)) {
        f->skip(std::uint64_t(len) + 8);
        return 0;
      }
    }
  }
  char head[4];
  if (int st = f->read_bytes(head, 4)) return st == detail::status_eof ? st : detail::status_record;
  std::uint32_t len = get_le32(head);
  // A length that is negative as a 32-bit integer or runs past the end of the file is corrupt
  // framing: nothing is allocated or read from it.
  if (len > max_record || f->position() + len + 4 > f->logical_size()) return detail::status_record;
  std::uint64_t left = len;
  int status = 0;
  if (const char* b = f->cached(std::size_t(len) + 4)) {
    // The whole record and its tail word are in the read cache: the slots are filled from there.
    if (!fill_slots(rec, b, left)) status = detail::status_record;
    f->skip(std::uint64_t(len) + 4);
    if (get_le32(b + len) != len) return detail::status_record;
    return status;
  }
  for (const RecordIn::Slot& s : rec.slots) {
    if (s.n > left) {  // more items than the record holds
      status = detail::status_record;
      break;
    }
    if (s.logical) {
      char b[4];
      if (int st = f->read_bytes(b, 4)) return st;
      *static_cast<bool*>(s.p) = get_le32(b) != 0;
    } else if (int st = f->read_bytes(s.p, s.n)) {
      return st;
    }
    left -= s.n;
  }
  if (int st = f->skip(left)) return st;
  char tail[4];
  if (f->read_bytes(tail, 4) != 0) return detail::status_record;
  if (get_le32(tail) != len) return detail::status_record;
  return status;
}

}  // namespace zk::io

// Fortran-style sequential I/O on numbered units: the unit table, formatted I/O driven by a
// Fortran format string, list-directed (free-format) I/O, unformatted records and the
// internal-file variants that write into and read from a text buffer.
//
// Every call is one Fortran I/O statement. Calls return the I/O status like IOSTAT:
// 0 success, > 0 error, < 0 end of file. Unit 6 is standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/fixed_text.h"

namespace zk::io {

enum class Form { formatted, unformatted };

// ---- unit table -------------------------------------------------------------------------------

// Connects `unit` to `file` ("fort.N" when empty) with status "unknown": a missing file is created
// empty, an existing one is kept (never truncated) and positioned at its start. Opening a unit
// already connected to the same file does nothing (keeps the position).
int open(int unit, Form form, std::string_view file = {});
// Flushes and disconnects a unit; closing a unit that is not open is harmless.
int close(int unit);
// Flushes and closes every open unit except standard output (which is only flushed).
void close_all();
// Flushes every open unit.
void flush_all();
// A unit whose written records did not all reach its file: the status of the failure and the
// file the unit was connected to.
struct LostRecords {
  int unit;
  int status;
  std::string file;
};
// The units whose written records did not all reach their files, each once, in the order the
// failures were seen at a flush or a close.
std::vector<LostRecords> units_with_lost_records();
// Standard output: false once a record or a flush did not reach it in full. The first failure
// is reported on standard error; a record that fails stops the run (exit status 2). Flushes.
bool standard_output_intact();
bool is_open(int unit);
// The file a unit is connected to ("" when not open).
std::string file_name(int unit);
// The number of the last text record a read took from a unit (1 for the first record; 0 at the
// start of the file or when the unit is not open). For messages.
std::int64_t record_number(int unit);
// Positioning: to the start, back over one record, end-of-file mark at the current position
// (what follows is dropped; the drop is done lazily, not by a system call per mark).
int rewind(int unit);
int backspace(int unit);
int endfile(int unit);

// ---- output items -----------------------------------------------------------------------------

struct OutItem {
  enum class Kind : std::uint8_t { integer, real, real32, logical, text };
  Kind kind;
  std::int64_t i = 0;
  double d = 0.0;  // real and real32 (the float converted exactly)
  std::string_view s;
};

// A run of consecutive array elements, e.g. items(&m(1, j), 6) or items(v.data(), n).
template <class T>
struct Items {
  T* p;
  std::size_t n;
};
template <class T>
Items<T> items(T* p, std::size_t n) {
  return Items<T>{p, n};
}

// Raw bytes of a block for unformatted records (the restart dump).
struct Raw {
  const void* p;
  std::size_t n;
};
struct RawIn {
  void* p;
  std::size_t n;
};

namespace detail {
inline void add(std::vector<OutItem>& v, bool x) {
  v.push_back({OutItem::Kind::logical, x ? 1 : 0, 0.0, {}});
}
inline void add(std::vector<OutItem>& v, float x) {
  v.push_back({OutItem::Kind::real32, 0, double(x), {}});
}
inline void add(std::vector<OutItem>& v, double x) {
  v.push_back({OutItem::Kind::real, 0, x, {}});
}
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) inline void add(std::vector<OutItem>& v, T x) {
  v.push_back({OutItem::Kind::integer, static_cast<std::int64_t>(x), 0.0, {}});
}
inline void add(std::vector<OutItem>& v, std::string_view s) {
  v.push_back({OutItem::Kind::text, 0, 0.0, s});
}
inline void add(std::vector<OutItem>& v, const char* s) {
  add(v, std::string_view(s));
}
inline void add(std::vector<OutItem>& v, const std::string& s) {
  add(v, std::string_view(s));
}
template <std::size_t N>
inline void add(std::vector<OutItem>& v, const FixedText<N>& t) {
  add(v, t.view());
}
template <class T>
inline void add(std::vector<OutItem>& v, const Items<T>& r) {
  for (std::size_t k = 0; k < r.n; ++k) add(v, r.p[k]);
}
template <class... A>
std::vector<OutItem> out_list(const A&... a) {
  std::vector<OutItem> v;
  v.reserve(sizeof...(A));
  (add(v, a), ...);
  return v;
}
// The same in a list kept for the next statement with these item types: no allocation per call.
template <class... A>
const std::vector<OutItem>& out_scratch(const A&... a) {
  static std::vector<OutItem> v;
  v.clear();
  (add(v, a), ...);
  return v;
}
}  // namespace detail

// ---- input items ------------------------------------------------------------------------------

struct InItem {
  enum class Kind : std::uint8_t { int32, int64, real, real32, logical, fixed_text, string };
  Kind kind;
  void* p;
  std::size_t len = 0;  // length of a fixed text
};

namespace detail {
inline void add_in(std::vector<InItem>& v, std::int32_t& x) {
  v.push_back({InItem::Kind::int32, &x});
}
inline void add_in(std::vector<InItem>& v, std::int64_t& x) {
  v.push_back({InItem::Kind::int64, &x});
}
inline void add_in(std::vector<InItem>& v, double& x) {
  v.push_back({InItem::Kind::real, &x});
}
inline void add_in(std::vector<InItem>& v, float& x) {
  v.push_back({InItem::Kind::real32, &x});
}
inline void add_in(std::vector<InItem>& v, bool& x) {
  v.push_back({InItem::Kind::logical, &x});
}
inline void add_in(std::vector<InItem>& v, std::string& x) {
  v.push_back({InItem::Kind::string, &x});
}
template <std::size_t N>
inline void add_in(std::vector<InItem>& v, FixedText<N>& t) {
  v.push_back({InItem::Kind::fixed_text, t.c, N});
}
template <class T>
inline void add_in(std::vector<InItem>& v, Items<T> r) {
  for (std::size_t k = 0; k < r.n; ++k) add_in(v, r.p[k]);
}
template <class... A>
std::vector<InItem> in_list(A&&... a) {
  std::vector<InItem> v;
  v.reserve(sizeof...(A));
  (add_in(v, a), ...);
  return v;
}
template <class... A>
const std::vector<InItem>& in_scratch(A&&... a) {
  static std::vector<InItem> v;
  v.clear();
  (add_in(v, a), ...);
  return v;
}
}  // namespace detail

// ---- formatted I/O ------------------------------------------------------------------------------

// One WRITE statement with a format such as "(1X,A,I4,F12.3)"; the parsed format is cached.
int write_items(int unit, std::string_view fmt, const std::vector<OutItem>& items);
// The records a format produces (internal write), joined by '\n' with no final newline.
std::string format_items(std::string_view fmt, const std::vector<OutItem>& items);
// List-directed WRITE: leading blank, integers in 12 columns, doubles with 17 significant digits.
int write_list(int unit, const std::vector<OutItem>& items);
std::string format_list(const std::vector<OutItem>& items);

template <class... A>
int fwrite(int unit, std::string_view fmt, const A&... a) {
  return write_items(unit, fmt, detail::out_scratch(a...));
}
template <class... A>
std::string fformat(std::string_view fmt, const A&... a) {
  return format_items(fmt, detail::out_scratch(a...));
}
template <class... A>
int lwrite(int unit, const A&... a) {
  return write_list(unit, detail::out_scratch(a...));
}
template <class... A>
std::string lformat(const A&... a) {
  return format_list(detail::out_scratch(a...));
}
// Writes one text record as it stands (no leading blank).
int write_line(int unit, std::string_view text);
// The shortest text that reads back as x ("-25.8", "1e+300", "nan", "inf"), for messages.
std::string number_text(double x);

// Reads the next record of a formatted unit (without the newline; a trailing CR is dropped).
int read_line(int unit, std::string& record);
// Formatted READ with a format such as "(A4,8X,A60)": blanks in numeric fields read as zero,
// a short record is padded with blanks. Aw into a text of length n takes the rightmost n
// characters when w >= n; A without a width takes n characters, or into a std::string the rest
// of the record. I without a width reads 12 columns.
int read_items(int unit, std::string_view fmt, const std::vector<InItem>& items);
int read_items_text(std::string_view text, std::string_view fmt, const std::vector<InItem>& items);
// List-directed READ: continues over records until every item is read or a slash ends the list;
// missing items keep their values.
int read_list(int unit, const std::vector<InItem>& items);
// List-directed READ from an internal record; running out of text is end of file (< 0).
int read_list_text(std::string_view text, const std::vector<InItem>& items);

template <class... A>
int fread(int unit, std::string_view fmt, A&&... a) {
  return read_items(unit, fmt, detail::in_scratch(a...));
}
template <class... A>
int fread_text(std::string_view text, std::string_view fmt, A&&... a) {
  return read_items_text(text, fmt, detail::in_scratch(a...));
}
template <class... A>
int lread(int unit, A&&... a) {
  return read_list(unit, detail::in_scratch(a...));
}
template <class... A>
int lread_text(std::string_view text, A&&... a) {
  return read_list_text(text, detail::in_scratch(a...));
}

// The I/O layer's own error stop, for statements whose status the program does not test (as a
// Fortran statement without IOSTAT): a status other than 0 reports the unit, its file and the
// status on standard error and on standard output and stops the run with exit status 2.
// Returns 0 otherwise.
//   io::or_stop(32, io::uwrite(32, ...));
int or_stop(int unit, int status);

// ---- unformatted records ------------------------------------------------------------------------
// Each record is framed by its byte length as a 4-byte little-endian integer before and after.

// Bytes of the values of one record: scalars in their own width, texts as blank-padded bytes,
// logicals as 4-byte integers (true = 1).
struct RecordOut {
  std::string bytes;
  void put(const void* p, std::size_t n) { bytes.append(static_cast<const char*>(p), n); }
  void add(bool x) {
    std::int32_t v = x ? 1 : 0;
    put(&v, 4);
  }
  template <class T>
  requires std::is_arithmetic_v<T>
  void add(T x) { put(&x, sizeof x); }
  template <std::size_t N>
  void add(const FixedText<N>& t) {
    put(t.c, N);
  }
  template <class T>
  void add(const Items<T>& r) {
    for (std::size_t k = 0; k < r.n; ++k) add(r.p[k]);
  }
  void add(const Raw& r) { put(r.p, r.n); }
};
// Destinations of the values of one record read.
struct RecordIn {
  struct Slot {
    void* p;
    std::size_t n;
    bool logical;
  };
  std::vector<Slot> slots;
  void add(bool& x) { slots.push_back({&x, 4, true}); }
  template <class T>
  requires std::is_arithmetic_v<T>
  void add(T& x) { slots.push_back({&x, sizeof x, false}); }
  template <std::size_t N>
  void add(FixedText<N>& t) {
    slots.push_back({t.c, N, false});
  }
  template <class T>
  void add(Items<T> r) {
    for (std::size_t k = 0; k < r.n; ++k) add(r.p[k]);
  }
  void add(RawIn r) { slots.push_back({r.p, r.n, false}); }
};

int write_record(int unit, const RecordOut& rec);
// Reads one record into the slots: fewer slots than the record holds skips the rest; more is
// an error (> 0); a corrupt length word is an error; end of file < 0. No slots skips a record.
int read_record(int unit, const RecordIn& rec);

template <class... A>
int uwrite(int unit, const A&... a) {
  // One scratch record per item list, reused: a turn record costs no allocation.
  static RecordOut r;
  r.bytes.clear();
  (r.add(a), ...);
  int st = write_record(unit, r);
  if (r.bytes.capacity() > (std::size_t(1) << 20)) std::string().swap(r.bytes);
  return st;
}
template <class... A>
int uread(int unit, A&&... a) {
  static RecordIn r;  // reused like the scratch record of uwrite
  r.slots.clear();
  (r.add(a), ...);
  return read_record(unit, r);
}

}  // namespace zk::io

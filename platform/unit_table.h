// Inside of the unit layer (not for callers): the sequential file behind a unit.
//
// A file keeps a logical end (`size`) apart from the size on disk: an end-of-file mark or a write
// in the middle only moves the logical end, and the disk file is cut down to it when the unit is
// flushed, rewound or closed. Writes collect in a buffer and reads go through a cache, so that a
// record write followed by an end-of-file mark and a backspace costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/io.h"

namespace zk::io::detail {

class File {
 public:
  File(int fd, std::string name, Form form, std::uint64_t size);
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& name() const { return name_; }
  Form form() const { return form_; }

  // Writes n bytes at the current position; what followed is dropped (the record is the last).
  int write(const char* p, std::size_t n);
  // Reads the next text record; -1 at the end of the file.
  int read_line(std::string& out);
  // Reads n bytes at the current position and moves past them; -1 when the file ends exactly at
  // the position, 2 when it ends within the n bytes.
  int read_bytes(void* p, std::size_t n);
  // Moves the position by n bytes forward (within the file).
  int skip(std::uint64_t n);
  // The n bytes at the current position as they stand in the read cache (filled when they fit
  // one chunk), without moving; nullptr when they run past the logical end or cannot be served
  // from the cache in one piece (pending writes among them, longer than a chunk).
  const char* cached(std::size_t n);
  std::uint64_t position() const { return pos_; }
  std::uint64_t logical_size() const { return size_; }
  // Number of the text record that holds the byte before the current position (1 for the
  // first, 0 at the start of the file): after a read, the last record it took. For messages.
  std::uint64_t record_number();

  int rewind();
  int backspace();
  int endfile();
  // Writes what is pending and cuts the disk file to the logical end.
  int sync();
  // Some written bytes never reached the disk (the status of the first such failure, 0 if none).
  int lost() const { return lost_; }

 private:
  int flush_writes();
  int read_at(std::uint64_t off, char* p, std::size_t n);
  int fill_cache(std::uint64_t off);
  int byte_at(std::uint64_t off, char& c);

  int fd_;
  std::string name_;
  Form form_;
  std::uint64_t pos_ = 0;     // current position
  std::uint64_t size_ = 0;    // logical end of the file
  std::uint64_t disk_ = 0;    // size of the file on disk
  bool past_end_ = false;     // positioned after the end-of-file mark
  int lost_ = 0;              // status of the first write that failed to reach the disk
  std::uint64_t wstart_ = 0;  // pending writes cover [wstart_, wstart_ + wbuf_.size())
  std::string wbuf_;
  std::uint64_t rstart_ = 0;  // the read cache covers [rstart_, rstart_ + rbuf_.size())
  std::string rbuf_;
};

// The file connected to a unit, nullptr when the unit is not open (or is standard output).
File* find(int unit);
// The file of a unit, connecting "fort.N" with the given form when the unit is not open yet
// (Fortran opens a unit on its first use). nullptr when the file cannot be opened.
File* connect(int unit, Form form);

// Writes one text record to standard output; see standard_output_intact.
int put_stdout(std::string_view text);

inline constexpr int stdout_unit = 6;
inline constexpr int stdin_unit = 5;

// Status values of the layer's own errors.
inline constexpr int status_eof = -1;
inline constexpr int status_error = 2;    // system error or bad state
inline constexpr int status_convert = 3;  // a value that cannot be read as its item
inline constexpr int status_record = 4;   // a record shorter than its items or corrupt framing
inline constexpr int status_format = 5;   // a format that cannot be parsed or does not fit its items

}  // namespace zk::io::detail

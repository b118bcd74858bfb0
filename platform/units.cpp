// The unit table and the sequential files behind the units.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/stop.h"
#include "platform/unit_table.h"

namespace zk::io {
namespace detail {

namespace {
constexpr std::size_t write_chunk = 1 << 16;  // pending bytes that trigger a disk write
constexpr std::size_t cache_chunk = 1 << 16;  // bytes read from disk at once

// Full write at an offset, retrying short writes.
int pwrite_all(int fd, const char* p, std::size_t n, std::uint64_t off) {
  while (n > 0) {
    ssize_t k = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (k < 0) {
      // A signal that interrupts the call before any byte is written is no failure, so the same
      // request is issued again.
      if (errno == EINTR) continue;
      return status_error;
    }
    // Pointer, count and offset move together: with n = 100 and a first call that takes 60, the
    // next one asks for 40 bytes at off + 60.
    p += k;
    n -= static_cast<std::size_t>(k);
    off += static_cast<std::uint64_t>(k);
  }
  return 0;
}

int pread_all(int fd, char* p, std::size_t n, std::uint64_t off) {
  while (n > 0) {
    ssize_t k = ::pread(fd, p, n, static_cast<off_t>(off));
    if (k < 0) {
      if (errno == EINTR) continue;
      return status_error;
    }
    if (k == 0) return status_error;  // the disk file is shorter than its logical end
    p += k;
    n -= static_cast<std::size_t>(k);
    off += static_cast<std::uint64_t>(k);
  }
  return 0;
}
}  // namespace

// Takes over the descriptor, which the destructor closes. Logical size and disk size start out
// equal, so sync() truncates nothing in a file that is only read.
File::File(int fd, std::string name, Form form, std::uint64_t size)
    : fd_(fd), name_(std::move(name)), form_(form), size_(size), disk_(size) {}

// The status of this last sync is dropped, so a caller that needs it has to call sync() before the
// object goes.
File::~File() {
  sync();
  ::close(fd_);
}

// Empties the buffer even when the write fails, so the same bytes are not tried again. The first
// failure stays in lost_, which keeps a loss visible after later flushes succeed.
int File::flush_writes() {
  if (wbuf_.empty()) return 0;
  int st = pwrite_all(fd_, wbuf_.data(), wbuf_.size(), wstart_);
  // disk_ is the furthest offset written, not the latest: lowering it after a write further back
  // would hide an old tail from sync().
  disk_ = std::max(disk_, wstart_ + wbuf_.size());
  wbuf_.clear();
  if (st != 0 && lost_ == 0) lost_ = st;
  return st;
}

int File::sync() {
  int st = flush_writes();
  // Shortening the logical file leaves old bytes behind on disk. With size_ = 40 and disk_ = 100
  // the file is cut to 40 here, after the flush, which may itself have raised disk_.
  if (st == 0 && disk_ > size_) {
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) return status_error;
    disk_ = size_;
  }
  return st;
}

// The end of the written block becomes the logical end of the file, so a write after rewind() or
// backspace() discards all records that followed.
int File::write(const char* p, std::size_t n) {
  past_end_ = false;
  // The buffer holds one contiguous run. With 30 bytes pending from offset 0 and the position
  // moved back to 20, 30 != 20 flushes the old run before a new one starts at 20.
  if (!wbuf_.empty() && wstart_ + wbuf_.size() != pos_) {
    if (int st = flush_writes()) return st;
  }
  // Cached bytes at or beyond the position are about to become stale. Dropping them also keeps the
  // cache and the pending bytes from overlapping, which read_at() relies on.
  if (!rbuf_.empty() && rstart_ + rbuf_.size() > pos_) rbuf_.clear();
  if (n >= write_chunk) {  // a large block goes to the disk as it stands
    if (int st = flush_writes()) return st;
    int st = pwrite_all(fd_, p, n, pos_);
    if (st != 0 && lost_ == 0) lost_ = st;
    pos_ += n;
    size_ = pos_;
    disk_ = std::max(disk_, pos_);
    return st;
  }
  if (wbuf_.empty()) wstart_ = pos_;
  wbuf_.append(p, n);
  pos_ += n;
  size_ = pos_;
  if (wbuf_.size() >= write_chunk) return flush_writes();
  return 0;
}

// Loads up to cache_chunk bytes from off, which must not lie beyond size_, or the unsigned
// difference wraps. Pending writes go out first because pread sees only what has reached the file.
int File::fill_cache(std::uint64_t off) {
  if (int st = flush_writes()) return st;
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(cache_chunk, size_ - off));
  rbuf_.resize(n);
  rstart_ = off;
  if (int st = pread_all(fd_, rbuf_.data(), n, off)) {
    // A failed read leaves the buffer partly filled; emptying it stops later reads from taking
    // those bytes as file content.
    rbuf_.clear();
    return st;
  }
  return 0;
}

// Tries the pending bytes, then the cache, then the disk. The position is untouched, so
// record_number() and backspace() can look back without moving.
int File::read_at(std::uint64_t off, char* p, std::size_t n) {
  if (n == 0) return 0;
  // Bytes still pending in the write buffer are served from there.
  if (!wbuf_.empty() && off >= wstart_ && off + n <= wstart_ + wbuf_.size()) {
    std::memcpy(p, wbuf_.data() + (off - wstart_), n);
    return 0;
  }
  if (!rbuf_.empty() && off >= rstart_ && off + n <= rstart_ + rbuf_.size()) {
    std::memcpy(p, rbuf_.data() + (off - rstart_), n);
    return 0;
  }
  if (int st = flush_writes()) return st;
  // A request as large as the cache is read straight into the caller's memory, and the cache keeps
  // its content.
  if (n >= cache_chunk) return pread_all(fd_, p, n, off);
  if (int st = fill_cache(off)) return st;
  // The cache stops at the logical end, so a request that crosses it fails instead of copying too
  // much.
  if (off + n > rstart_ + rbuf_.size()) return status_error;
  std::memcpy(p, rbuf_.data(), n);
  return 0;
}

int File::byte_at(std::uint64_t off, char& c) {
  return read_at(off, &c, 1);
}

// Returns the next text record without its line ending. A last record without a newline is still
// delivered, since the loop also stops at size_; end of file is reported by the call after it.
int File::read_line(std::string& out) {
  out.clear();
  if (past_end_ || pos_ >= size_) {
    past_end_ = true;
    return status_eof;
  }
  if (int st = flush_writes()) return st;
  while (pos_ < size_) {
    if (rbuf_.empty() || pos_ < rstart_ || pos_ >= rstart_ + rbuf_.size()) {
      if (int st = fill_cache(pos_)) return st;
    }
    const char* b = rbuf_.data() + (pos_ - rstart_);
    std::size_t avail = static_cast<std::size_t>(rstart_ + rbuf_.size() - pos_);
    const void* nl = std::memchr(b, '\n', avail);
    if (nl != nullptr) {
      std::size_t k = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
      out.append(b, k);
      pos_ += k + 1;
      break;
    }
    // No newline in the rest of the cache: keep this piece and let the next round refill from the
    // new position, so a record may span several cache blocks.
    out.append(b, avail);
    pos_ += avail;
  }
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return 0;
}

int File::read_bytes(void* p, std::size_t n) {
  if (past_end_ || pos_ >= size_) {
    past_end_ = true;
    return status_eof;
  }
  // Some bytes are left but fewer than n: that is a broken record, not end of file, and the
  // position stays where it was.
  if (pos_ + n > size_) return status_record;
  if (int st = read_at(pos_, static_cast<char*>(p), n)) return st;
  pos_ += n;
  return 0;
}

// Gives direct access to the next n bytes without copying or advancing. The pointer holds only
// until the cache is refilled or cleared; nullptr means the caller has to take another way, such
// as read_bytes().
const char* File::cached(std::size_t n) {
  if (past_end_ || pos_ + n > size_) return nullptr;
  if (!rbuf_.empty() && pos_ >= rstart_ && pos_ + n <= rstart_ + rbuf_.size())
    return rbuf_.data() + (pos_ - rstart_);
  if (!wbuf_.empty() || n > cache_chunk) return nullptr;
  if (fill_cache(pos_) != 0 || pos_ + n > rstart_ + rbuf_.size()) return nullptr;
  return rbuf_.data();
}

int File::skip(std::uint64_t n) {
  if (pos_ + n > size_) return status_record;
  pos_ += n;
  return 0;
}

// Counts newlines from the start of the file, so the cost grows with the position. For "a\nb\n"
// read to offset 4, end is 3, one newline lies before it and the result is 2.
std::uint64_t File::record_number() {
  if (std::min(pos_, size_) == 0) return 0;
  const std::uint64_t end = std::min(pos_, size_) - 1;  // the newline of the last record is its own
  std::uint64_t lines = 1;
  char buf[4096];
  for (std::uint64_t at = 0; at < end;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, end - at));
    if (read_at(at, buf, n) != 0) break;
    lines += static_cast<std::uint64_t>(std::count(buf, buf + n, '\n'));
    at += n;
  }
  return lines;
}

int File::rewind() {
  int st = sync();
  pos_ = 0;
  past_end_ = false;
  return st;
}

// Moves only the logical end; the bytes beyond it stay on disk until the next sync() cuts them.
int File::endfile() {
  size_ = pos_;
  past_end_ = true;
  return 0;
}

int File::backspace() {
  if (past_end_) {  // back over the end-of-file mark only
    past_end_ = false;
    return 0;
  }
  if (pos_ == 0) return 0;
  // An unformatted record carries its 4-byte length before and after the data. The trailing copy
  // gives the way back: for 24 data bytes the position drops by 32.
  if (form_ == Form::unformatted) {
    std::uint32_t len = 0;
    if (pos_ < 8) return status_record;
    if (int st = read_at(pos_ - 4, reinterpret_cast<char*>(&len), 4)) return st;
    if (std::uint64_t(len) + 8 > pos_) return status_record;
    pos_ -= std::uint64_t(len) + 8;
    return 0;
  }
  // Text: back to the character after the newline before the last record.
  std::uint64_t q = pos_;
  char c = 0;
  if (int st = byte_at(q - 1, c)) return st;
  // Step over the newline that ends the last record, or the search below would stop at it. For
  // "a\nb\n" at 4, q becomes 3, the newline at 1 is found and the position becomes 2.
  if (c == '\n') --q;
  char buf[512];
  while (q > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, q));
    if (int st = read_at(q - n, buf, n)) return st;
    const void* nl = memrchr(buf, '\n', n);
    if (nl != nullptr) {
      q = q - n + static_cast<std::uint64_t>(static_cast<const char*>(nl) - buf) + 1;
      pos_ = q;
      return 0;
    }
    q -= n;
  }
  pos_ = 0;
  return 0;
}

// ---- the table ----------------------------------------------------------------------------------

namespace {
struct Table {
  std::map<int, std::unique_ptr<File>> units;
  // Last lookup of find(). Both fields must be reset whenever a File is replaced or erased, or
  // last would dangle.
  int last_unit = -1;
  File* last = nullptr;
  std::vector<LostRecords> lost;  // files that lost written records
  bool stdout_failed = false;     // a record or a flush did not reach standard output
  Table();
  // Writes what file f of unit holds pending; a unit whose records did not all reach the disk,
  // then or earlier, is noted once. Returns the status of the sync.
  int sync_and_note(int unit, File& f) {
    // sync() has to run before lost() is read, since its flush may be what records the loss.
    const int st = f.sync();
    const int l = f.lost();
    if (l == 0 && st == 0) return st;
    for (const LostRecords& r : lost)
      if (r.unit == unit) return st;
    lost.push_back({unit, l != 0 ? l : st, f.name()});
    return st;
  }
};

std::terminate_handler previous_terminate = nullptr;

// Never destroyed: the exit handler below still flushes through it.
Table& table() {
  static Table* t = new Table;
  return *t;
}

// Units are flushed on every way out of the process: the normal return from main, std::exit and
// a terminate after an uncaught exception.
void flush_at_exit() {
  flush_all();
}
[[noreturn]] void flush_then_terminate() {
  flush_all();
  if (previous_terminate != nullptr) previous_terminate();
  std::abort();
}

// Runs on the first use of the table, so the handlers are in place before a unit can hold pending
// records.
Table::Table() {
  std::atexit(flush_at_exit);
  previous_terminate = std::set_terminate(flush_then_terminate);
}

std::string default_name(int unit) {
  return "fort." + std::to_string(unit);
}

int open_file(int unit, Form form, const std::string& name) {
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A file that may not be written is opened for reading only; without O_CREAT it has to exist
  // already.
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return status_error;
  struct stat sb {};
  if (::fstat(fd, &sb) != 0) {
    ::close(fd);
    return status_error;
  }
  Table& t = table();
  t.units[unit] = std::make_unique<File>(fd, name, form, static_cast<std::uint64_t>(sb.st_size));
  t.last_unit = -1;
  t.last = nullptr;
  return 0;
}
}  // namespace

namespace {
// Reported once: the run is then on its way out, and later records are dropped quietly.
void note_stdout_failure(int err) {
  Table& t = table();
  if (t.stdout_failed) return;
  t.stdout_failed = true;
  std::fprintf(stderr, "zunkelar: standard output cannot be written (%s): the report is cut short\n",
               std::strerror(err != 0 ? err : EIO));
}
}  // namespace

int put_stdout(std::string_view text) {
  if (table().stdout_failed) return status_error;
  errno = 0;
  const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                  std::fputc('\n', stdout) != EOF && std::ferror(stdout) == 0;
  if (ok) return 0;
  // The flag is set before stopping, so text sent to standard output during the stop returns at
  // the first test instead of failing all over again.
  note_stdout_failure(errno);
  zk::stop(2);
}

File* find(int unit) {
  Table& t = table();
  if (unit == t.last_unit) return t.last;
  auto it = t.units.find(unit);
  if (it == t.units.end()) return nullptr;
  t.last_unit = unit;
  t.last = it->second.get();
  return t.last;
}

// Gives the unit's file, creating fort.N on first use. A unit that is already connected keeps its
// form, whatever the argument says.
File* connect(int unit, Form form) {
  if (File* f = find(unit)) return f;
  if (unit == stdout_unit || unit == stdin_unit || unit < 0) return nullptr;
  if (open_file(unit, form, default_name(unit)) != 0) return nullptr;
  return find(unit);
}

}  // namespace detail

using detail::File;

int open(int unit, Form form, std::string_view file) {
  if (unit == detail::stdout_unit || unit == detail::stdin_unit) return 0;
  if (unit < 0) return detail::status_error;
  std::string name = file.empty() ? detail::default_name(unit) : std::string(file);
  if (File* f = detail::find(unit)) {
    if (f->name() == name) return 0;  // already connected to this file: keep the position
    // The status is not passed on, but a loss on the old file stays noted in the table.
    close(unit);
  }
  return detail::open_file(unit, form, name);
}

int close(int unit) {
  if (unit == detail::stdout_unit) {
    std::fflush(stdout);
    return 0;
  }
  detail::Table& t = detail::table();
  auto it = t.units.find(unit);
  if (it == t.units.end()) return 0;
  // Synced and noted before the erase, because the destructor has no way to report a failure.
  const int st = t.sync_and_note(unit, *it->second);
  t.units.erase(it);
  t.last_unit = -1;
  t.last = nullptr;
  return st;
}

void close_all() {
  detail::Table& t = detail::table();
  t.units.clear();
  t.last_unit = -1;
  t.last = nullptr;
  std::fflush(stdout);
}

void flush_all() {
  detail::Table& t = detail::table();
  // The units stay connected and keep their positions.
  for (auto& [u, f] : t.units) t.sync_and_note(u, *f);
  std::fflush(stdout);
}

bool standard_output_intact() {
  errno = 0;
  // Text may still sit in the stdio buffer, so a full disk can show up only at this flush.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) detail::note_stdout_failure(errno);
  return !detail::table().stdout_failed;
}

std::vector<LostRecords> units_with_lost_records() {
  return detail::table().lost;
}

bool is_open(int unit) {
  return unit == detail::stdout_unit || detail::find(unit) != nullptr;
}

std::string file_name(int unit) {
  if (File* f = detail::find(unit)) return f->name();
  return {};
}

std::int64_t record_number(int unit) {
  File* f = detail::find(unit);
  return f != nullptr ? static_cast<std::int64_t>(f->record_number()) : 0;
}

int rewind(int unit) {
  if (unit == detail::stdout_unit) return 0;
  File* f = detail::find(unit);
  return f != nullptr ? f->rewind() : 0;
}

int backspace(int unit) {
  if (unit == detail::stdout_unit) return 0;
  File* f = detail::find(unit);
  return f != nullptr ? f->backspace() : 0;
}

int endfile(int unit) {
  if (unit == detail::stdout_unit) return 0;
  // Unlike rewind and backspace, which do nothing on an unconnected unit, this connects it and so
  // creates its file.
  File* f = detail::connect(unit, Form::formatted);
  return f != nullptr ? f->endfile() : detail::status_error;
}

}  // namespace zk::io

namespace zk::io {

int or_stop(int unit, int status) {
  if (status == 0) return 0;
  // A unit that could not be connected fails on the file its first use would make, fort.N.
  std::string file = file_name(unit);
  if (file.empty() && unit != detail::stdout_unit) file = detail::default_name(unit);
  const std::string line = std::string("zunkelar: I/O ") + (status < 0 ? "end of file" : "error") +
                           " on unit " + std::to_string(unit) + (file.empty() ? "" : " (" + file + ")") +
                           ", status " + std::to_string(status);
  std::fprintf(stderr, "%s\n", line.c_str());
  // The report says why the run stops as well.
  if (unit != detail::stdout_unit) write_line(detail::stdout_unit, line);
  // Nothing is returned after this call: a non-zero status ends the run here.
  zk::stop(2);
}

}  // namespace zk::io

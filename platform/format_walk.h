// Inside of the unit layer (not for callers): the walk of a parsed format that formatted READ
// and WRITE share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "platform/format.h"

namespace zk::io::detail {

// A fault of format text fmt, on standard error.
inline void report(std::string_view fmt, std::string_view why) {
  std::fprintf(stderr, "zunkelar I/O: format %.*s: %.*s\n", int(fmt.size()), fmt.data(), int(why.size()),
               why.data());
}

// True when the format could not be parsed; the fault is reported on the first use only.
inline bool unusable(const Format& fmt, std::string_view fmt_text) {
  if (fmt.error.empty()) return false;
  if (!fmt.reported) report(fmt_text, fmt.error);
  fmt.reported = true;
  return true;
}

// Runs format control over n_items items: group repeats, format reversion, column moves, the
// colon and the scale factor. The handler h does the rest:
//   h.col()                 the current column (0-based), as a reference
//   h.item(ed, i, scale)    reads or writes item i under data descriptor ed: 0 or a status
//   h.record()              ends the record (write) or takes the next one (read), column 0
//   h.control(ed)           any other descriptor (text, sign and blank controls): 0 or a status
//   h.end()                 the items or the format ran out: the statement's status
//   h.stuck()               the reverted part takes no items, so it would never end
//   h.too_deep()            groups nested deeper than the walk keeps
// Returns 0 or a positive status.
template <class H>
int walk_format(const Format& fmt, std::size_t n_items, H& h) {
  using K = Edit::Kind;
  int scale = 0;
  std::size_t next = 0;
  struct Frame {
    int open;
    int left;
  };
  Frame stack[32];
  int depth = 0;
  int pc = 0;
  const int n = int(fmt.edits.size());
  std::size_t at_revert = std::size_t(-1);  // items used when format control last reverted
  while (true) {
    if (pc >= n) {
      if (next >= n_items || !fmt.has_data) return h.end();
      if (next == at_revert) return h.stuck();
      at_revert = next;
      // Format reversion: a new record, then again from the last outer group.
      if (int st = h.record()) return st;
      pc = fmt.revert;
      depth = 0;
      continue;
    }
    const Edit& ed = fmt.edits[std::size_t(pc)];
    if (ed.is_data()) {
      for (int k = 0; k < ed.rep; ++k) {
        if (next >= n_items) return h.end();
        if (int st = h.item(ed, next++, scale)) return st;
      }
      ++pc;
      continue;
    }
    std::size_t& col = h.col();
    switch (ed.kind) {
      case K::open:
        if (depth == 32) return h.too_deep();
        stack[depth++] = Frame{pc, ed.rep};
        break;
      case K::close:
        if (depth > 0 && --stack[depth - 1].left > 0) {
          pc = stack[depth - 1].open;
        } else if (depth > 0) {
          --depth;
        }
        break;
      case K::X:
        col += std::size_t(ed.w);
        break;
      case K::T:
        col = ed.w > 0 ? std::size_t(ed.w - 1) : 0;
        break;
      case K::TL:
        col = col > std::size_t(ed.w) ? col - std::size_t(ed.w) : 0;
        break;
      case K::slash:
        for (int k = 0; k < ed.rep; ++k)
          if (int st = h.record()) return st;
        break;
      case K::colon:
        if (next >= n_items) return h.end();
        break;
      case K::scale:
        scale = ed.w;
        break;
      default:
        if (int st = h.control(ed)) return st;
        break;
    }
    ++pc;
  }
}

}  // namespace zk::io::detail

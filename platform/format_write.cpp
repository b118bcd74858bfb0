// Formatted WRITE: runs a parsed format over the output items and produces its records.
#include <charconv>
#include <cstdio>

#include "platform/format.h"
#include "platform/format_walk.h"
#include "platform/unit_table.h"

namespace zk::io {

namespace detail {

namespace {

using K = Edit::Kind;

// The record being built: the text so far and the current column (0-based). A position move
// (X, T) only takes effect when something is written after it, as in the Fortran runtime.
struct Record {
  std::string text;
  std::size_t col = 0;
  std::string field;

  void put(std::string_view s) {
    if (col >= text.size()) {  // writing at the end (after a move, blanks first)
      text.resize(col, ' ');
      text.append(s);
      col += s.size();
      return;
    }
    std::size_t over = std::min(s.size(), text.size() - col);
    text.replace(col, over, s.substr(0, over));
    text.append(s.substr(over));
    col += s.size();
  }
};

// Edits one item under a data descriptor, appended to f; false, with nothing appended, when the
// two do not match.
bool edit_item(const Edit& ed, const OutItem& it, int scale, bool plus, std::string& f) {
  using OK = OutItem::Kind;
  bool real = it.kind == OK::real || it.kind == OK::real32;
  switch (ed.kind) {
    case K::I:
      if (it.kind != OK::integer) return false;
      edit_int(f, it.i, ed.w < 0 ? 12 : ed.w, ed.d, plus);
      return true;
    case K::F:
      if (!real) return false;
      edit_f(f, it.d, ed.w, ed.d, scale, plus);
      return true;
    case K::E:
    case K::D:
      if (!real) return false;
      edit_e(f, it.d, ed.w, ed.d, ed.e, scale, ed.kind == K::D ? 'D' : 'E', plus);
      return true;
    case K::ES:
      if (!real) return false;
      edit_es(f, it.d, ed.w, ed.d, ed.e, plus);
      return true;
    case K::G:
      if (real) {
        edit_g(f, it.d, ed.w, ed.d, ed.e, scale, plus);
      } else if (it.kind == OK::integer) {
        edit_int(f, it.i, ed.w, -1, plus);
      } else if (it.kind == OK::logical) {
        edit_logical(f, it.i != 0, ed.w);
      } else {
        edit_text(f, it.s, ed.w);
      }
      return true;
    case K::A:
      if (it.kind != OK::text) return false;
      edit_text(f, it.s, ed.w);
      return true;
    case K::L:
      if (it.kind != OK::logical) return false;
      edit_logical(f, it.i != 0, ed.w < 0 ? 2 : ed.w);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Runs the format; each finished record goes to emit(text). Returns 0 or a positive status.
template <class Emit>
int run_format(std::string_view fmt_text, const std::vector<OutItem>& items, Emit&& emit) {
  const Format& fmt = parsed_format(fmt_text);
  if (unusable(fmt, fmt_text)) return status_format;
  static Record r;  // kept between statements: no allocation per record
  r.text.clear();
  r.col = 0;
  // Edits the items into r; a mismatched item prints as asterisks and the statement goes on.
  struct Writer {
    std::string_view fmt_text;
    const std::vector<OutItem>& items;
    Emit& emit;
    int status = 0;
    bool plus = false;

    std::size_t& col() { return r.col; }
    int record() {
      emit(r.text);
      r.text.clear();
      r.col = 0;
      return 0;
    }
    int end() {
      emit(r.text);
      return status;
    }
    int stuck() {
      report(fmt_text, "format reversion takes no items");
      emit(r.text);
      return status_format;
    }
    int too_deep() {
      report(fmt_text, "groups nested too deep");
      return status_format;
    }
    int control(const Edit& ed) {
      if (ed.kind == K::text) r.put(ed.text);
      if (ed.kind == K::sp) plus = true;
      if (ed.kind == K::ss) plus = false;
      return 0;  // blank control has no effect on output
    }
    int item(const Edit& ed, std::size_t i, int scale) {
      // At the end of the record the field is edited in place; a mismatched item edits nothing.
      if (r.col >= r.text.size()) {
        r.text.resize(r.col, ' ');
        if (edit_item(ed, items[i], scale, plus, r.text)) {
          r.col = r.text.size();
          return 0;
        }
      }
      r.field.clear();
      if (!edit_item(ed, items[i], scale, plus, r.field)) {
        if (status == 0) report(fmt_text, "item does not match its edit descriptor");
        status = status_format;
        r.field.assign(std::size_t(ed.w > 0 ? ed.w : 1), '*');
      }
      r.put(r.field);
      return 0;
    }
  };
  Writer w{fmt_text, items, emit};
  return walk_format(fmt, items.size(), w);
}

}  // namespace detail

using detail::File;

// Writes one text record to a unit (standard output or a formatted file).
static int put_record(int unit, std::string_view text) {
  if (unit == detail::stdout_unit) return detail::put_stdout(text);
  File* f = detail::connect(unit, Form::formatted);
  if (f == nullptr) return detail::status_error;
  if (f->form() != Form::formatted) return detail::status_error;
  if (int st = f->write(text.data(), text.size())) return st;
  return f->write("\n", 1);
}

int write_line(int unit, std::string_view text) {
  return put_record(unit, text);
}

std::string number_text(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

int write_items(int unit, std::string_view fmt, const std::vector<OutItem>& items) {
  int io = 0;
  int st = detail::run_format(fmt, items, [&](const std::string& rec) {
    int s = put_record(unit, rec);
    if (io == 0) io = s;
  });
  return io != 0 ? io : st;
}

std::string format_items(std::string_view fmt, const std::vector<OutItem>& items) {
  std::string out;
  bool first = true;
  detail::run_format(fmt, items, [&](const std::string& rec) {
    if (!first) out += '\n';
    out += rec;
    first = false;
  });
  return out;
}

}  // namespace zk::io

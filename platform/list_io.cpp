// List-directed (free-format) WRITE and READ.
//
// Output follows the common compiler layout: a blank starts the record and separates the items
// (none between two adjacent texts); integers take 12 columns, doubles 25 columns with 17
// significant digits (enough to read back the same bits), single precision 16 columns with 9.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/convert.h"
#include "platform/format.h"
#include "platform/record_source.h"
#include "platform/unit_table.h"

namespace zk::io {

namespace detail {
namespace {

void list_item(std::string& out, const OutItem& it) {
  using OK = OutItem::Kind;
  switch (it.kind) {
    case OK::integer:
      if (it.i >= std::numeric_limits<std::int32_t>::min() &&
          it.i <= std::numeric_limits<std::int32_t>::max())
        edit_int(out, it.i, 11, -1, false);
      else
        edit_int(out, it.i, 20, -1, false);
      break;
    case OK::real:
      edit_list_real(out, it.d, 25, 17, 3);
      break;
    case OK::real32:
      edit_list_real(out, it.d, 16, 9, 2);
      break;
    case OK::logical:
      out += it.i != 0 ? 'T' : 'F';
      break;
    case OK::text:
      out.append(it.s);
      break;
  }
}

}  // namespace
}  // namespace detail

std::string format_list(const std::vector<OutItem>& items) {
  std::string out;
  bool prev_text = false;
  for (std::size_t k = 0; k < items.size(); ++k) {
    bool text = items[k].kind == OutItem::Kind::text;
    if (k == 0 || !(text && prev_text)) out += ' ';
    detail::list_item(out, items[k]);
    prev_text = text;
  }
  return out;
}

int write_list(int unit, const std::vector<OutItem>& items) {
  return write_line(unit, format_list(items));
}

// ---- input --------------------------------------------------------------------------------------

namespace detail {
namespace {

// The tokens of list-directed input: values (with an optional repeat count), null values,
// commas, the ending slash and the end of the input.
class Lexer {
 public:
  explicit Lexer(RecordSource& src) : src_(src) {}

  enum class Tok { value, null_rep, comma, slash, end, error };
  struct Token {
    explicit Token(Tok k) : kind(k) {}
    Tok kind;
    std::string text;
    bool quoted = false;
    long repeat = 1;
    int status = 0;
  };

  Token next() {
    Token t{Tok::end};
    if (!skip_blanks(t.status)) {
      t.kind = t.status < 0 ? Tok::end : Tok::error;
      return t;
    }
    char c = rec_[i_];
    if (c == ',') {
      ++i_;
      t.kind = Tok::comma;
      return t;
    }
    if (c == '/') {
      ++i_;
      t.kind = Tok::slash;
      return t;
    }
    // r*value or r*: a repeat count is digits followed by '*'.
    std::size_t j = i_;
    while (j < rec_.size() && std::isdigit(static_cast<unsigned char>(rec_[j]))) ++j;
    if (j > i_ && j < rec_.size() && rec_[j] == '*') {
      std::int64_t r = 0;
      if (!parse_int(std::string_view(rec_).substr(i_, j - i_), r) || r <= 0 || r > 1000000000) {
        t.kind = Tok::error;
        t.status = status_convert;
        return t;
      }
      t.repeat = long(r);
      i_ = j + 1;
      if (i_ >= rec_.size() || is_sep(rec_[i_])) {
        t.kind = Tok::null_rep;
        return t;
      }
    }
    t.kind = Tok::value;
    if (rec_[i_] == '\'' || rec_[i_] == '"') {
      t.quoted = true;
      if (!quoted(t.text, t.status)) t.kind = Tok::error;
      return t;
    }
    std::size_t s = i_;
    while (i_ < rec_.size() && !is_sep(rec_[i_])) ++i_;
    t.text.assign(rec_, s, i_ - s);
    return t;
  }

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
  static bool is_sep(char c) { return is_blank(c) || c == ',' || c == '/'; }

  // Skips blanks and record ends; false at the end of the input (status < 0) or on an error.
  bool skip_blanks(int& status) {
    while (true) {
      if (have_ && i_ < rec_.size()) {
        if (is_blank(rec_[i_])) {
          ++i_;
          continue;
        }
        return true;
      }
      int st = src_.next(rec_);
      if (st != 0) {
        status = st;
        return false;
      }
      have_ = true;
      i_ = 0;
    }
  }

  // A quoted text; a doubled quote stands for one, the text may go on in the next record.
  bool quoted(std::string& out, int& status) {
    char q = rec_[i_++];
    while (true) {
      while (i_ < rec_.size()) {
        char c = rec_[i_++];
        if (c == q) {
          if (i_ < rec_.size() && rec_[i_] == q) {
            out += q;
            ++i_;
            continue;
          }
          return true;
        }
        out += c;
      }
      int st = src_.next(rec_);
      if (st != 0) {
        status = st;
        return false;
      }
      i_ = 0;
    }
  }

  RecordSource& src_;
  std::string rec_;
  std::size_t i_ = 0;
  bool have_ = false;
};

int read_list_from(RecordSource& src, const std::vector<InItem>& items) {
  Lexer lex(src);
  bool after_value = false;  // the last token was a value (a comma then only separates)
  Lexer::Token held{Lexer::Tok::end};
  long left = 0;  // repeats of `held` still to hand out
  for (const InItem& it : items) {
    if (left == 0) {
      bool comma_null = false;
      while (true) {
        held = lex.next();
        if (held.kind == Lexer::Tok::comma) {
          if (after_value) {
            after_value = false;
            continue;
          }
          held.kind = Lexer::Tok::null_rep;  // two commas in a row: a null value
          held.repeat = 1;
          comma_null = true;
          break;
        }
        break;
      }
      switch (held.kind) {
        case Lexer::Tok::slash:
          return 0;
        case Lexer::Tok::end:
          return status_eof;
        case Lexer::Tok::error:
          return held.status != 0 ? held.status : status_convert;
        default:
          break;
      }
      left = held.repeat;
      // The comma of a null value has been used up; a value still needs its separator.
      after_value = !comma_null;
    }
    --left;
    if (held.kind == Lexer::Tok::null_rep) continue;  // a null value keeps the item as it is
    bool text_item = it.kind == InItem::Kind::fixed_text || it.kind == InItem::Kind::string;
    if (held.quoted && !text_item) return status_convert;
    bool ok = text_item ? store_text(it, held.text) : store_value(it, held.text);
    if (!ok) return status_convert;
  }
  return 0;
}

}  // namespace
}  // namespace detail

int read_list(int unit, const std::vector<InItem>& items) {
  int st = 0;
  detail::RecordSource src = detail::RecordSource::of_unit(unit, st);
  if (st != 0) return st;
  return detail::read_list_from(src, items);
}

int read_list_text(std::string_view text, const std::vector<InItem>& items) {
  detail::RecordSource src = detail::RecordSource::of_text(text);
  return detail::read_list_from(src, items);
}

}  // namespace zk::io

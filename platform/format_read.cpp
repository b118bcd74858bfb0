// Formatted READ of fixed columns: each data descriptor takes its field of w columns; a record
// shorter than the format reads as padded with blanks. Blanks in numeric fields are ignored
// (an all-blank field is zero), or read as zeros after BZ.
#include <cstring>

#include "platform/convert.h"
#include "platform/format.h"
#include "platform/format_walk.h"
#include "platform/record_source.h"
#include "platform/unit_table.h"

namespace zk::io {

namespace detail {
namespace {

using K = Edit::Kind;

// The numeric text of a field: blanks dropped (or made zeros after BZ, except leading ones).
std::string numeric_text(std::string_view f, bool bz) {
  std::string t;
  std::size_t i = 0;
  while (i < f.size() && (f[i] == ' ' || f[i] == '\t')) ++i;
  std::size_t end = f.size();
  if (!bz) {
    for (; i < end; ++i)
      if (f[i] != ' ' && f[i] != '\t') t += f[i];
    return t;
  }
  for (; i < end; ++i) t += (f[i] == ' ' || f[i] == '\t') ? '0' : f[i];
  return t;
}

// A real field under Fw.d: without a decimal point the last d digits are the decimals; without
// an exponent a scale factor k divides by 10^k.
bool read_real_field(std::string_view t, int d, int scale, const InItem& it) {
  if (t.empty()) t = "0";
  auto letter = [](char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd' || c == 'Q' || c == 'q'; };
  std::size_t mant_end = t.size();
  for (std::size_t i = 1; i < t.size(); ++i) {
    if (letter(t[i]) || ((t[i] == '+' || t[i] == '-') && !letter(t[i - 1]))) {
      mant_end = i;
      break;
    }
  }
  bool has_exp = mant_end < t.size();
  std::string_view mant = t.substr(0, mant_end);
  bool is_number = mant.find_first_not_of("+-.0123456789") == std::string_view::npos;
  std::string r;
  r.reserve(t.size() + std::size_t(d > 0 ? d : 0) + 8);
  if (is_number && d > 0 && mant.find('.') == std::string_view::npos) {
    std::size_t s = (!mant.empty() && (mant[0] == '+' || mant[0] == '-')) ? 1 : 0;
    if (s == 1) r.push_back(mant[0]);
    std::string_view digits = mant.substr(s);
    std::size_t nd = std::size_t(d);
    std::size_t total = digits.size() > nd ? digits.size() : nd + 1;
    std::size_t pad = total - digits.size();
    for (std::size_t i = 0; i < total; ++i) {
      if (i == total - nd) r.push_back('.');
      r.push_back(i < pad ? '0' : digits[i - pad]);
    }
  } else {
    r.append(mant);
  }
  r.append(t.substr(mant_end));
  if (is_number && !has_exp && scale != 0) {
    r.push_back('E');
    r.append(std::to_string(-scale));
  }
  return store_value(it, r);
}

int read_formatted(RecordSource& src, std::string_view fmt_text, const std::vector<InItem>& items) {
  const Format& fmt = parsed_format(fmt_text);
  if (unusable(fmt, fmt_text)) return status_format;
  // Reads the fields of one record after another from src into the items.
  struct Reader {
    RecordSource& src;
    const std::vector<InItem>& items;
    std::string rec;
    std::size_t column = 0;
    bool bz = false;
    std::string field;

    std::size_t& col() { return column; }
    int record() {
      column = 0;
      return src.next(rec);
    }
    int end() { return 0; }
    int stuck() { return 0; }
    int too_deep() { return status_format; }
    int control(const Edit& ed) {
      if (ed.kind == K::text) return status_format;  // a text cannot be read
      if (ed.kind == K::bn) bz = false;
      if (ed.kind == K::bz) bz = true;
      return 0;
    }
    int item(const Edit& ed, std::size_t i, int scale) {
      const InItem& it = items[i];
      bool text_item = it.kind == InItem::Kind::fixed_text || it.kind == InItem::Kind::string;
      int w = ed.w;
      if (w < 0) {
        if (it.kind == InItem::Kind::fixed_text)
          w = int(it.len);
        else if (it.kind == InItem::Kind::string)
          w = column < rec.size() ? int(rec.size() - column) : 0;
        else
          w = 12;
      }
      // The part of the field inside the record; beyond its end a record reads as blanks,
      // which count as blanks even after BZ.
      field.clear();
      if (column < rec.size()) field.assign(rec, column, std::min(std::size_t(w), rec.size() - column));
      std::size_t in_record = field.size();
      field.resize(std::size_t(w), ' ');
      column += std::size_t(w);
      bool ok = false;
      if (ed.kind == K::A || (ed.kind == K::G && text_item)) {
        if (!text_item) return status_format;
        std::string_view f = field;
        // Aw into a text of length n: the rightmost n characters when w >= n.
        if (it.kind == InItem::Kind::fixed_text && f.size() > it.len) f.remove_prefix(f.size() - it.len);
        ok = store_text(it, f);
      } else if (text_item) {
        return status_format;
      } else if (ed.kind == K::L || it.kind == InItem::Kind::logical) {
        std::string t = numeric_text(field, false);
        ok = it.kind == InItem::Kind::logical && parse_logical(t, *static_cast<bool*>(it.p));
      } else if (ed.kind == K::I) {
        std::string t = numeric_text(std::string_view(field).substr(0, in_record), bz);
        ok = store_value(it, t.empty() ? "0" : t);
      } else {
        ok = read_real_field(numeric_text(std::string_view(field).substr(0, in_record), bz),
                             ed.d < 0 ? 0 : ed.d, scale, it);
      }
      return ok ? 0 : status_convert;
    }
  };
  Reader r{src, items, {}, 0, false, {}};
  if (int st = r.record()) return st;
  return walk_format(fmt, items.size(), r);
}

}  // namespace
}  // namespace detail

int read_line(int unit, std::string& record) {
  int st = 0;
  detail::RecordSource src = detail::RecordSource::of_unit(unit, st);
  if (st != 0) return st;
  return src.next(record);
}

int read_items(int unit, std::string_view fmt, const std::vector<InItem>& items) {
  int st = 0;
  detail::RecordSource src = detail::RecordSource::of_unit(unit, st);
  if (st != 0) return st;
  return detail::read_formatted(src, fmt, items);
}

int read_items_text(std::string_view text, std::string_view fmt, const std::vector<InItem>& items) {
  detail::RecordSource src = detail::RecordSource::of_text(text);
  return detail::read_formatted(src, fmt, items);
}

}  // namespace zk::io

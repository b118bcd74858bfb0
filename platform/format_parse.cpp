// Parsing of Fortran format texts such as "(T10,I4,2(' ',D15.8),5X,A)" into edit lists, kept
// in a cache so that a format used in a loop is parsed once.
#include <cctype>
#include <memory>
#include <unordered_map>

#include "platform/format.h"

namespace zk::io::detail {

namespace {

using K = Edit::Kind;

// A single left-to-right pass over the text, with i_ as the only position. Groups are not parsed
// recursively: they become open and close tokens in one flat list, which walk_format steps through
// by index. Since i_ is never reset, one Parser serves one run().
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Format run() {
    Format f;
    skip_blanks();
    if (!eat('(')) return fail(f, "format must start with '('");
    std::vector<int> opens;
    // Index of the latest group directly inside the outer parentheses, where reversion restarts
    // with its repeat count. In "(I4,2(F8.3),3(A))" the edits are I, open, F, close, open, A,
    // close, so revert becomes 4.
    int last_top_open = -1;
    while (true) {
      skip_blanks();
      if (at_end()) return fail(f, "missing ')'");
      char c = peek();
      // Commas are skipped wherever an item may start, so "1PE12.4" and "1P,E12.4" give the same
      // edits.
      if (c == ',') {
        ++i_;
        continue;
      }
      if (c == ')') {
        ++i_;
        if (opens.empty()) break;  // the outer parenthesis
        int o = opens.back();
        opens.pop_back();
        // Open and close refer to each other by index, because push_back may move the edits and
        // would invalidate pointers.
        f.edits[o].match = int(f.edits.size());
        Edit cl{K::close};
        cl.match = o;
        f.edits.push_back(cl);
        if (opens.empty()) last_top_open = o;
        continue;
      }
      if (c == '\'' || c == '"') {
        Edit t{K::text};
        if (!quoted(t.text)) return fail(f, "unterminated text");
        f.edits.push_back(std::move(t));
        continue;
      }
      // A leading number is read before its meaning is known: the letter after it makes it a
      // repeat count, a scale factor or the count of X.
      bool has_num = false;
      int num = signed_number(has_num);
      skip_blanks();
      if (at_end()) return fail(f, "missing ')'");
      c = up(peek());
      if (c == '(') {
        ++i_;
        Edit g{K::open};
        g.rep = has_num ? num : 1;
        if (g.rep <= 0) return fail(f, "bad repeat count");
        opens.push_back(int(f.edits.size()));
        f.edits.push_back(g);
        continue;
      }
      // The sign matters here: "-2P" stores w = -2. This branch comes before the repeat count
      // check, so "0P" can set the scale back to zero.
      if (c == 'P') {
        ++i_;
        if (!has_num) return fail(f, "scale factor without a number");
        Edit p{K::scale};
        p.w = num;
        f.edits.push_back(p);
        continue;
      }
      if (c == '/') {
        ++i_;
        Edit sl{K::slash};
        sl.rep = has_num ? num : 1;
        f.edits.push_back(sl);
        continue;
      }
      if (c == ':') {
        ++i_;
        f.edits.push_back(Edit{K::colon});
        continue;
      }
      if (c == 'X') {
        ++i_;
        Edit x{K::X};
        x.w = has_num ? num : 1;
        f.edits.push_back(x);
        continue;
      }
      if (has_num && num <= 0) return fail(f, "bad repeat count");
      Edit e{K::I};
      e.rep = has_num ? num : 1;
      ++i_;
      switch (c) {
        case 'I':
          e.kind = K::I;
          break;
        case 'F':
          e.kind = K::F;
          break;
        case 'D':
          e.kind = K::D;
          break;
        case 'G':
          e.kind = K::G;
          break;
        case 'A':
          e.kind = K::A;
          break;
        case 'L':
          e.kind = K::L;
          break;
        case 'E':
          e.kind = K::E;
          if (!at_end() && up(peek()) == 'S') {
            ++i_;
            e.kind = K::ES;
          }
          break;
        case 'T':
          e.kind = K::T;
          if (!at_end() && up(peek()) == 'L') {
            ++i_;
            e.kind = K::TL;
          } else if (!at_end() && up(peek()) == 'R') {
            ++i_;
            e.kind = K::TR;
          }
          break;
        case 'B':
          if (!at_end() && up(peek()) == 'N') {
            e.kind = K::bn;
          } else if (!at_end() && up(peek()) == 'Z') {
            e.kind = K::bz;
          } else {
            return fail(f, "unknown edit descriptor");
          }
          ++i_;
          break;
        // A lone S is kept as ss, the same as "SS".
        case 'S':
          e.kind = K::ss;
          if (!at_end() && up(peek()) == 'P') {
            ++i_;
            e.kind = K::sp;
          } else if (!at_end() && up(peek()) == 'S') {
            ++i_;
          }
          break;
        default:
          return fail(f, std::string("unknown edit descriptor '") + c + "'");
      }
      if (e.kind == K::T || e.kind == K::TL || e.kind == K::TR) {
        bool ok = false;
        e.w = unsigned_number(ok);
        if (!ok) return fail(f, "position without a number");
        e.rep = 1;
        // TR moves right just as X does, so the walk needs no case for it.
        if (e.kind == K::TR) e.kind = K::X;
      } else if (e.is_data()) {
        bool ok = false;
        e.w = unsigned_number(ok);
        // Without digits unsigned_number returns 0, so -1 is set here to keep "I" (no width) apart
        // from "I0".
        if (!ok) e.w = -1;
        skip_blanks();
        if (!at_end() && peek() == '.') {
          ++i_;
          e.d = unsigned_number(ok);
          if (!ok) return fail(f, "missing digits after '.'");
          skip_blanks();
          // For F, I, A and L an E here is left alone and starts the next descriptor: "F8.3E12.4"
          // gives two edits, while "E12.4E3" is one with e = 3.
          if ((e.kind == K::E || e.kind == K::ES || e.kind == K::G || e.kind == K::D) && !at_end() &&
              up(peek()) == 'E') {
            ++i_;
            e.e = unsigned_number(ok);
            if (!ok || e.e <= 0) return fail(f, "bad exponent width");
          }
        }
        if ((e.kind == K::F || e.kind == K::E || e.kind == K::ES || e.kind == K::D) && (e.w < 0 || e.d < 0))
          return fail(f, "real edit descriptor needs w.d");
        // "G" and "G0" pass without digits; only a positive width demands them.
        if (e.kind == K::G && e.w > 0 && e.d < 0) return fail(f, "G needs w.d");
        f.has_data = true;
      }
      f.edits.push_back(std::move(e));
    }
    skip_blanks();
    if (!at_end()) return fail(f, "text after the closing ')'");
    f.revert = last_top_open >= 0 ? last_top_open : 0;
    return f;
  }

 private:
  static char up(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
  bool at_end() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }
  bool eat(char c) {
    if (!at_end() && peek() == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void skip_blanks() {
    while (!at_end() && (peek() == ' ' || peek() == '\t')) ++i_;
  }
  // ok tells a written zero from no digits at all. The value is held at 1000000 while the
  // remaining digits are still consumed, so a long number can't overflow.
  int unsigned_number(bool& ok) {
    skip_blanks();
    ok = false;
    long v = 0;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(peek()))) {
      v = v * 10 + (peek() - '0');
      if (v > 1000000) v = 1000000;
      ok = true;
      ++i_;
    }
    return int(v);
  }
  // A sign without digits is given back, so run() then meets it as an unknown descriptor and names
  // it in the error.
  int signed_number(bool& ok) {
    skip_blanks();
    int sign = 1;
    std::size_t save = i_;
    if (!at_end() && (peek() == '-' || peek() == '+')) {
      sign = peek() == '-' ? -1 : 1;
      ++i_;
    }
    int v = unsigned_number(ok);
    if (!ok) i_ = save;
    return sign * v;
  }
  // Expects i_ on the opening quote, which may be either kind. A doubled quote stands for one:
  // 'it''s' yields it's.
  bool quoted(std::string& out) {
    char q = s_[i_++];
    while (!at_end()) {
      char c = s_[i_++];
      if (c == q) {
        if (!at_end() && peek() == q) {
          out += q;
          ++i_;
          continue;
        }
        return true;
      }
      out += c;
    }
    return false;
  }
  // Drops the edits gathered so far, so a failed format holds only its error text.
  Format& fail(Format& f, std::string why) {
    f.error = std::move(why);
    f.edits.clear();
    f.has_data = false;
    return f;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// is_transparent, together with std::equal_to<>, lets the cache be searched by string_view without
// building a std::string.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// The reference stays valid for the whole run: entries are never erased, and each Format has its
// own heap block that rehashing doesn't move. Failed parses are cached too, which is what lets the
// reported flag hold back repeated messages.
const Format& parsed_format(std::string_view text) {
  static auto* cache = new std::unordered_map<std::string, std::unique_ptr<Format>, Hash, std::equal_to<>>;
  auto it = cache->find(text);
  if (it != cache->end()) return *it->second;
  auto f = std::make_unique<Format>(Parser(text).run());
  return *cache->emplace(std::string(text), std::move(f)).first->second;
}

}  // namespace zk::io::detail

// Fixed-length text of N characters, blank-padded like a Fortran CHARACTER*N: assignment
// truncates or pads with blanks, comparison is over all N characters.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace zk {

template <std::size_t N>
struct FixedText {
  char c[N];

  FixedText() { std::memset(c, ' ', N); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: implicit like a Fortran assignment
  FixedText(const char* s) { assign(s); }       // NOLINT

  void assign(std::string_view s) {
    std::size_t n = s.size() < N ? s.size() : N;
    std::memcpy(c, s.data(), n);
    std::memset(c + n, ' ', N - n);
  }
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    assign(s);
    return *this;
  }
  template <std::size_t M>
  FixedText& operator=(const FixedText<M>& o) {
    assign(o.view());
    return *this;
  }

  void blank() { std::memset(c, ' ', N); }
  static constexpr std::size_t length() { return N; }
  std::string_view view() const { return std::string_view(c, N); }
  std::string str() const { return std::string(c, N); }
  // The text without trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c[n - 1] == ' ') --n;
    return std::string_view(c, n);
  }
  char& operator[](std::size_t i) { return c[i]; }  // 0-based character access
  char operator[](std::size_t i) const { return c[i]; }

  // Fortran comparison: the shorter text counts as padded with blanks.
  friend bool operator==(const FixedText& a, const FixedText& b) { return std::memcmp(a.c, b.c, N) == 0; }
  friend bool operator==(const FixedText& a, std::string_view s) {
    for (std::size_t i = 0; i < N || i < s.size(); ++i) {
      char x = i < N ? a.c[i] : ' ';
      char y = i < s.size() ? s[i] : ' ';
      if (x != y) return false;
    }
    return true;
  }
  friend bool operator==(const FixedText& a, const char* s) { return a == std::string_view(s); }
};

}  // namespace zk

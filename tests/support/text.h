// Reading the printed report and the formatted result files back in tests: lines, the number
// that follows a label, and how often a piece stands in a text.
#pragma once

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zk::test {

// The lines of a text, without their newlines (a last line without newline counts).
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// How often piece stands in text.
inline int count_of(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

// The number printed after the first occurrence of label (a Fortran D exponent read as E);
// NaN when the label is missing.
inline double value_after(const std::string& text, const std::string& label) {
  const auto p = text.find(label);
  if (p == std::string::npos) return std::nan("");
  std::string rest = text.substr(p + label.size(), 120);
  for (char& ch : rest)
    if (ch == 'D') ch = 'E';
  return std::strtod(rest.c_str(), nullptr);
}

}  // namespace zk::test

// Whole files in tests: the bytes of a file read back and written out.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zk::test {

// The bytes of a file ("" when it cannot be read).
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes bytes as the whole file p.
inline void write_all(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zk::test

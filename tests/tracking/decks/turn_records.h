// Reader of the tracking files the deck runs write: the 1012-byte header, then one 72-byte
// turn record per binary interval (turn, first particle, twin distance, the first twin's
// x, x', y, y', sigma, dp and the reference energy).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"

namespace zk::test {

struct Record {
  std::int32_t turn, first;
  double distance, x, xp, y, yp, sigma, dp, e0;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The turn records of a tracking file: length-framed records after the 1012-byte header.
inline std::vector<Record> turn_records(const std::string& path) {
  const std::string b = slurp(path);
  std::vector<Record> out;
  std::size_t p = 0;
  bool header = true;
  for (const std::string& rec : unformatted_records(b)) {
    const char* d = rec.data();
    if (header) {
      EXPECT_EQ(rec.size(), 1012u);
      header = false;
    } else {
      EXPECT_EQ(rec.size(), 72u);
      Record r{};
      std::memcpy(&r.turn, d, 4);
      std::memcpy(&r.first, d + 4, 4);
      std::memcpy(&r.distance, d + 8, 64);
      out.push_back(r);
    }
    p += 8 + rec.size();
  }
  // Every byte of the file belongs to a framed record.
  EXPECT_EQ(p, b.size()) << path;
  return out;
}

}  // namespace zk::test

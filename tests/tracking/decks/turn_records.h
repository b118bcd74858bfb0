// Reader of the tracking files the deck runs write: the 1012-byte header, then one 72-byte
// turn record per binary interval (turn, first particle, twin distance, the first twin's
// x, x', y, y', sigma, dp and the reference energy).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"
#include "tests/support/files.h"

namespace zk::test {

// Replaces the first occurrence of from in a deck by to; a deck without it fails the test.
inline void replace(std::string& deck, const std::string& from, const std::string& to) {
  const std::size_t at = deck.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  deck.replace(at, from.size(), to);
}

struct Record {
  std::int32_t turn, first;
  double distance, x, xp, y, yp, sigma, dp, e0;
};

// The turn records of a tracking file: length-framed records after the 1012-byte header.
inline std::vector<Record> turn_records(const std::string& path) {
  const std::string b = read_all(path);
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

// cos(2 pi Q) of a linear turn series of one coordinate about a fixed point that need not be 0
// (small path-length terms move it off zero in dp): u(n+1) + u(n-1) = 2 cos(2 pi Q) u(n) + d,
// least squares in cos(2 pi Q) and d.
inline double series_cos(const std::vector<Record>& rec, double Record::*u) {
  double suu = 0.0, su = 0.0, swu = 0.0, sw = 0.0, m = 0.0;
  for (std::size_t n = 1; n + 1 < rec.size(); ++n) {
    const double v = rec[n].*u, w = rec[n + 1].*u + rec[n - 1].*u;
    suu += v * v;
    su += v;
    swu += w * v;
    sw += w;
    m += 1.0;
  }
  return (m * swu - su * sw) / (m * suu - su * su) / 2.0;
}

// The tunes the 6D power-series map prints: the last line of exactly three numbers before the
// tracking frame of the report; -1 for each when there is none.
struct MapTunes {
  double qx = -1.0, qy = -1.0, qs = -1.0;
};
inline MapTunes map_tunes(const std::string& out) {
  MapTunes t;
  std::istringstream lines(out.substr(0, out.find("TRACKING WITH SYNCHROTRON OSCILLATIONS")));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream items(line);
    double q[3];
    std::string rest;
    if (items >> q[0] >> q[1] >> q[2] && !(items >> rest)) t = {q[0], q[1], q[2]};
  }
  return t;
}

// A value printed after a label in the report (the 6D closed orbit "/CLS /", ...); NaN when the
// label is missing.
inline double report_value(const std::string& out, const std::string& label) {
  const std::size_t at = out.rfind(label);
  if (at == std::string::npos) return std::nan("");
  return std::stod(out.substr(at + label.size(), 60));
}

}  // namespace zk::test

// Shared pieces of the power-series map tests: the tune of a ring matrix, a call run with its
// output captured and its stop caught, and a fixture that keeps fort.18 in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <span>
#include <string>

#include "normalform/normalform.h"
#include "platform/farray.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "tests/damap/ring_fixture.h"

namespace zk::test {

// Fractional tune of a stable 2x2 one-turn matrix, in [0, 1).
inline double tune_of(const M2& m) {
  const double mu = std::acos((m.a + m.d) * 0.5);
  const double q = (m.b >= 0.0 ? mu : 2.0 * std::numbers::pi - mu) / (2.0 * std::numbers::pi);
  return q;
}

// Standard output of a call, with the stop status (0 when it returned, -1 for a stop 0).
template <class F>
std::string captured(F call, int& status) {
  ::testing::internal::CaptureStdout();
  status = 0;
  try {
    call();
  } catch (const Stop& s) {
    status = s.status == 0 ? -1 : s.status;
  }
  io::flush_all();
  return ::testing::internal::GetCapturedStdout();
}

// The first four components of the map written to fort.18, read back at order no in nv
// variables (transverse, two degrees of freedom) into fresh map variables; the caller frees them.
inline Vec<std::int32_t, 4> read_fort18_map(int no, int nv) {
  lieinit(no, nv, 2, 0, 0, 0);
  Vec<std::int32_t, 4> m;
  m.fill(0);
  etall(m.data(), 4);
  io::rewind(18);
  daread(std::span<const std::int32_t>(m.data(), 4), 4, 18, 1.0);
  return m;
}

// fort.18 (the map's result unit) open in a scratch folder of this process for each test.
class Fort18Test : public ::testing::Test {
 protected:
  explicit Fort18Test(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / (prefix_ + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    io::open(18, io::Form::formatted, (dir_ / "fort.18").string());
  }
  void TearDown() override {
    io::close(18);
    std::filesystem::remove_all(dir_);
  }
  std::string prefix_;
  std::filesystem::path dir_;
};

}  // namespace zk::test

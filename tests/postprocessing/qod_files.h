// Files of the lattice-design program for the join tests: one particle per file in m, rad and
// GeV, and the twin file the tracking program would write for a pair of them.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/io.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {

// Particle p of the lattice-design program: its own amplitude and phase, in m and rad.
inline TrackSpec qod_spec(int p) {
  TrackSpec s;
  s.x = Plane{9.0, 0.7, 1.0 + 0.01 * p, 0.2317, 0.1 * p};
  s.y = Plane{4.0, -0.3, 0.4 + 0.02 * p, 0.1411, 0.3 * p};
  s.tunes[0] = 0.23;
  s.tunes[1] = 0.14;
  return s;
}

inline constexpr double qod_dp = 3e-4;

// Coordinates of particle p at turn k in the lattice-design program's units (m, rad, GeV).
inline void qod_coords(int p, int k, double c[7]) {
  linear_coords(qod_spec(p), k, c);
  for (int i = 0; i < 5; ++i) c[i] *= 0.001;
  c[5] = qod_dp * p;
  c[6] = 450.0 + p;
}

// Header items 11..67 as the lattice-design program writes them.
inline std::vector<double> qod_items(const TrackSpec& s) {
  std::vector<double> d(57, 0.0);
  auto item = [&d](int k) -> double& { return d[k - 11]; };
  for (int k = 0; k < 3; ++k) item(11 + k) = s.tunes[k];
  item(25) = 1.0;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) item(25 + 6 * (r - 1) + c) = s.t(r, c);
  item(62) = 3.0;  // overwritten by the conversion
  item(64) = 12345.0;
  item(66) = 1.0;
  item(67) = 1.0;
  return d;
}

// The file of particle p on `unit`: header and `records` turns.
inline void write_qod(int unit, int p, int total, int records) {
  const TrackSpec s = qod_spec(p);
  const std::vector<double> d = qod_items(s);
  ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
  ASSERT_EQ(io::uwrite(unit, FixedText<80>("QOD TITLE"), FixedText<80>("QOD COMMENT"),
                       FixedText<8>("21/12/26"), FixedText<8>("10:00"), FixedText<8>("QOD"), p, p, total, 3,
                       records - 1, io::items(d.data(), d.size())),
            0);
  for (int k = 0; k < records; ++k) {
    double c[7];
    qod_coords(p, k, c);
    ASSERT_EQ(io::uwrite(unit, k, p, 0.5, io::items(c, 7)), 0);
  }
  // As the run leaves a tracking file before the post-processing reads it.
  io::rewind(unit);
  io::flush_all();
}

// The twin file of pair k (particles pa, pb) as the tracking program would write it.
inline void write_direct_twin(int unit, int k, int pa, int pb, int total, int turns, int records) {
  const std::vector<double> d = qod_items(qod_spec(pa));
  std::vector<double> all(101, 0.0);  // items 11..111
  for (int i = 11; i <= 61; ++i) all[i - 11] = d[i - 11];
  all[66 - 11] = 1.0;
  all[67 - 11] = 1.0;
  ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
  ASSERT_EQ(io::uwrite(unit, FixedText<80>("QOD TITLE"), FixedText<80>("QOD COMMENT"),
                       FixedText<8>("21/12/26"), FixedText<8>("10:00"), FixedText<8>("QODTOZUN"), 2 * k - 1,
                       2 * k, total, 3, turns, io::items(all.data(), all.size())),
            0);
  for (int t = 0; t < records; ++t) {
    double a[7], b[7];
    qod_coords(pa, t, a);
    qod_coords(pb, t, b);
    for (int i : {0, 1, 2, 3, 4, 6}) a[i] *= 1000.0;
    for (int i = 0; i < 5; ++i) b[i] *= 1000.0;
    ASSERT_EQ(io::uwrite(unit, t, pa, 0.0, io::items(a, 7), pa + 1, 0.0, io::items(b, 6), a[6]), 0);
  }
  io::flush_all();
}

}  // namespace zk::test

// Fixture of the linear-optics printout tests: a scratch folder for fort.11 and fort.34, the
// LINE request set in the blocks, a reader of the fort.11 records, and an independent thin-lens
// model of a ring (its own kicks, closed orbit, one-turn matrix and Twiss propagation).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lattice_fixture.h"
#include "optics/linopt.h"
#include "platform/io.h"
#include "tests/platform/io_fixture.h"
#include "tests/support/text.h"

namespace zk::test {

// One fort.11 record as the file holds it.
struct CoupledRecord {
  std::string name;
  double length;
  double phase[2];
  double beta[4], alpha[4], gamma[4];  // x mode I, x mode II, y mode I, y mode II
  double angle[4], slope_angle[4];
  double tilt;
  double disp[4];   // D_x, D_x', D_y, D_y' (mm, mrad per unit dp)
  double orbit[4];  // x, x', y, y'
};

// Reads the sequential unformatted file: 4-byte length, payload, the length again. Any record
// that is not 272 bytes, or whose two length words differ, fails the test.
inline std::vector<CoupledRecord> read_fort11(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<CoupledRecord> out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::int32_t head = 0, tail = 0;
    if (at + 4 > bytes.size()) {
      ADD_FAILURE() << "truncated length word at byte " << at;
      break;
    }
    std::memcpy(&head, bytes.data() + at, 4);
    EXPECT_EQ(head, 272) << "record " << out.size();
    if (head != 272 || at + 8 + 272 > bytes.size()) break;
    const char* p = bytes.data() + at + 4;
    std::memcpy(&tail, p + 272, 4);
    EXPECT_EQ(tail, 272);
    CoupledRecord r;
    r.name.assign(p, 16);
    double v[32];
    std::memcpy(v, p + 16, sizeof v);
    r.length = v[0];
    for (int k = 0; k < 2; ++k) r.phase[k] = v[1 + k];
    for (int k = 0; k < 4; ++k) {
      r.beta[k] = v[3 + k];
      r.alpha[k] = v[7 + k];
      r.gamma[k] = v[11 + k];
      r.angle[k] = v[15 + k];
      r.slope_angle[k] = v[19 + k];
      r.disp[k] = v[24 + k];
      r.orbit[k] = v[28 + k];
    }
    r.tilt = v[23];
    out.push_back(r);
    at += 8 + 272;
  }
  return out;
}

// The number printed after field k (0-based, blank separated) of a line.
inline double field(const std::string& line, int k) {
  const char* p = line.c_str();
  char* end = nullptr;
  for (int j = 0;; ++j) {
    while (*p == ' ') ++p;
    if (j == k) return std::strtod(p, &end);
    while (*p != ' ' && *p != '\0') ++p;
    if (*p == '\0') return NAN;
  }
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- independent thin-lens model ---------------------------------------------------------

using V4 = std::array<double, 4>;  // x, x', y, y' (mm, mrad)
using M4 = std::array<std::array<double, 4>, 4>;

inline M4 unit4() {
  M4 m{};
  for (int k = 0; k < 4; ++k) m[k][k] = 1.0;
  return m;
}
inline M4 mul4(const M4& a, const M4& b) {  // a after b
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += a[i][k] * b[k][j];
  return r;
}

// A thin element of the model, in the sign conventions of the machine: a positive quadrupole
// defocuses horizontally; the dipole kicks by 1000 v mrad; strengths scale with 1/(1 + dp).
struct Op {
  enum Kind { drift, quad, skew_quad, dipole, sextupole } kind;
  double v;  // length (m) or integrated strength
};

// Map of one op at dp on a ray; the Jacobian about the ray in jac when given.
inline void apply(const Op& op, double dp, V4& z, M4* jac) {
  M4 j = unit4();
  const double k = op.v / (1.0 + dp);
  switch (op.kind) {
    case Op::drift:
      z[0] += op.v * z[1];
      z[2] += op.v * z[3];
      j[0][1] = op.v;
      j[2][3] = op.v;
      break;
    case Op::quad:
      j[1][0] = k;
      j[3][2] = -k;
      z[1] += k * z[0];
      z[3] -= k * z[2];
      break;
    case Op::skew_quad:
      j[1][2] = k;
      j[3][0] = k;
      z[1] += k * z[2];
      z[3] += k * z[0];
      break;
    case Op::dipole:
      z[1] += 1000.0 * k;
      break;
    case Op::sextupole: {
      const double kn = 1e-3 * k, x = z[0], y = z[2];
      j[1][0] = 2.0 * kn * x;
      j[1][2] = -2.0 * kn * y;
      j[3][0] = -2.0 * kn * y;
      j[3][2] = -2.0 * kn * x;
      z[1] += kn * (x * x - y * y);
      z[3] -= 2.0 * kn * x * y;
      break;
    }
  }
  if (jac != nullptr) *jac = mul4(j, *jac);
}

// Closed orbit of the op sequence at dp by a full 4D Newton iteration.
inline V4 model_orbit(const std::vector<Op>& ops, double dp) {
  V4 z{};
  for (int it = 0; it < 30; ++it) {
    V4 y = z;
    M4 m = unit4();
    for (const Op& op : ops) apply(op, dp, y, &m);
    // Solve (M - 1) d = z - y.
    double a[4][5];
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) a[r][c] = m[r][c] - (r == c ? 1.0 : 0.0);
      a[r][4] = z[r] - y[r];
    }
    for (int c = 0; c < 4; ++c) {
      int p = c;
      for (int r = c + 1; r < 4; ++r)
        if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
      for (int q = 0; q < 5; ++q) std::swap(a[c][q], a[p][q]);
      for (int r = 0; r < 4; ++r) {
        if (r == c) continue;
        const double f = a[r][c] / a[c][c];
        for (int q = c; q < 5; ++q) a[r][q] -= f * a[c][q];
      }
    }
    double step = 0.0;
    for (int r = 0; r < 4; ++r) {
      z[r] += a[r][4] / a[r][r];
      step += std::fabs(a[r][4] / a[r][r]);
    }
    if (step < 1e-15) break;
  }
  return z;
}

// Uncoupled Twiss values of one plane and the phase in turns.
struct Plane {
  double beta, alpha, mu;
};
// Twiss after a 2x2 map m from Twiss t; the phase grows by the map's advance.
inline Plane propagate(const Plane& t, double m11, double m12, double m21, double m22) {
  const double a = m11 * t.beta - m12 * t.alpha, b = m21 * t.beta - m22 * t.alpha;
  Plane r;
  r.beta = (a * a + m12 * m12) / t.beta;
  r.alpha = -(a * b + m12 * m22) / t.beta;
  r.mu = t.mu + std::atan2(m12, a) / (2.0 * std::acos(-1.0));
  return r;
}
inline Plane periodic_plane(double m11, double m12, double m21, double m22) {
  const double c = (m11 + m22) / 2.0, s = std::copysign(std::sqrt(1.0 - c * c), m12);
  (void)m21;
  return {m12 / s, (m11 - m22) / (2.0 * s), 0.0};
}

// Optics after each op of an uncoupled ring: orbit, betas and alphas, phases, dispersion.
struct ModelRow {
  V4 orbit;
  Plane x, y;
  double dx, dxp, dy, dyp;  // mm, mrad per unit dp
  double s;                 // accumulated length, m
};
inline std::vector<ModelRow> model_rows(const std::vector<Op>& ops, double eps) {
  V4 z = model_orbit(ops, 0.0), zp = model_orbit(ops, eps), zm = model_orbit(ops, -eps);
  M4 m = unit4();
  {
    V4 y = z;
    for (const Op& op : ops) apply(op, 0.0, y, &m);
  }
  Plane px = periodic_plane(m[0][0], m[0][1], m[1][0], m[1][1]);
  Plane py = periodic_plane(m[2][2], m[2][3], m[3][2], m[3][3]);
  std::vector<ModelRow> rows;
  double s = 0.0;
  for (const Op& op : ops) {
    M4 j = unit4();
    apply(op, 0.0, z, &j);
    apply(op, eps, zp, nullptr);
    apply(op, -eps, zm, nullptr);
    px = propagate(px, j[0][0], j[0][1], j[1][0], j[1][1]);
    py = propagate(py, j[2][2], j[2][3], j[3][2], j[3][3]);
    if (op.kind == Op::drift) s += op.v;
    ModelRow r;
    r.orbit = z;
    r.x = px;
    r.y = py;
    r.dx = (zp[0] - zm[0]) / (2.0 * eps);
    r.dxp = (zp[1] - zm[1]) / (2.0 * eps);
    r.dy = (zp[2] - zm[2]) / (2.0 * eps);
    r.dyp = (zp[3] - zm[3]) / (2.0 * eps);
    r.s = s;
    rows.push_back(r);
  }
  return rows;
}

// ---- fixture -----------------------------------------------------------------------------

class LinoptTest : public Machine {
 protected:
  void SetUp() override {
    reset();
    cwd_.emplace("zk_linopt_");
    ASSERT_TRUE(cwd_->made());
  }
  // The machine blocks and the LINE request: element rows, fort.11 after every row.
  void reset() {
    reset_machine();
    zero_block(linop);
    zero_block(cororb);
    zero_block(rtwiss);
    zero_block(beam);
    for (int e = 1; e <= nele; ++e) {
      linop.name(e).blank();
      linop.print_name(e).blank();
    }
    for (int b = 1; b <= nblo; ++b) linop.block_name(b).blank();
    linop.optics_mode = 1;
    linop.cpltwis_interval = 1;
    linop.cpltwis_factor_1 = 1.0;
    linop.cpltwis_factor_2 = 1.0;
  }
  void TearDown() override { cwd_.reset(); }

  // Runs linopt on fresh fort.11 and fort.34; returns standard output.
  std::string run(double dp) {
    io::close(11);
    io::close(34);
    std::filesystem::remove("fort.11");
    std::filesystem::remove("fort.34");
    testing::internal::CaptureStdout();
    linopt(dp);
    io::flush_all();
    return testing::internal::GetCapturedStdout();
  }
  std::vector<CoupledRecord> fort11() {
    io::flush_all();
    return read_fort11("fort.11");
  }
  std::string fort34() {
    io::flush_all();
    return read_file("fort.34");
  }

  // An element row with its name.
  int element(const char* name, int typ, double inverse_radius, double strength, double length) {
    const int e = add_element(typ, inverse_radius, strength, length);
    linop.name(e) = name;
    return e;
  }
  int named_block(const char* name, std::initializer_list<int> members) {
    const int b = add_block(members);
    linop.block_name(b) = name;
    double len = 0.0;
    for (int e : members)
      if (ell.typ(e) != 8) len += ell.length(e);
    linop.block_length(b) = len;
    return b;
  }

  std::optional<ScratchCwd> cwd_;
};

}  // namespace zk::test

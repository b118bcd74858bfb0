// Synthetic tracking files for the post-processing tests: the 111-item header record and turn
// records of exact linear motion, written through the unit layer in the tracking-file framing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/postprocessing.h"
#include "tests/platform/io_fixture.h"
#include "tests/postprocessing/post_defaults.h"
#include "tests/support/text.h"

namespace zk::test {

// Motion of one plane: x = sqrt(beta) A cos(phi), x' = -(alfa cos(phi) + sin(phi)) A / sqrt(beta),
// phi = phi0 + 2 pi q k, so that the normalised vector turns clockwise by 2 pi q per record.
struct Plane {
  double beta = 1.0, alfa = 0.0, amp = 0.0, q = 0.0, phi0 = 0.0;
};

struct TrackSpec {
  std::int32_t unit = 90;
  std::int32_t first_particle = 1, last_particle = 1, total_particles = 2;
  std::int32_t code = 3;  // horizontal + vertical
  std::int32_t turns = 100;
  Plane x, y;
  double orbit[6] = {0, 0, 0, 0, 0, 0};
  double tunes[3] = {0, 0, 0};
  double set_count = 1, set_number = 1, seed = 0, reverse_turns = 0;
  // Overrides of the header matrix (r, c, value), applied after the optics.
  std::vector<std::tuple<int, int, double>> t_override;

  // Header matrix T: normalised -> physical, uncoupled, unit longitudinal block.
  double t(int r, int c) const {
    for (const auto& [rr, cc, v] : t_override)
      if (rr == r && cc == c) return v;
    auto plane = [&](const Plane& p, int i, int j) {
      const double s = std::sqrt(p.beta);
      if (i == 1) return j == 1 ? s : 0.0;
      return j == 1 ? -p.alfa / s : 1.0 / s;
    };
    if (r <= 2 && c <= 2) return plane(x, r, c);
    if (r >= 3 && r <= 4 && c >= 3 && c <= 4) return plane(y, r - 2, c - 2);
    if (r >= 5 && r == c) return 1.0;
    return 0.0;
  }
};

inline int write_header(const TrackSpec& s) {
  FixedText<80> title("SYNTHETIC LINEAR MOTION"), comment("POSTPROCESSING TEST");
  FixedText<8> date("26/12/21"), time("12:00   "), prog("ZUNKELAR");
  std::vector<double> d(101, 0.0);  // items 11..111
  auto item = [&d](int k) -> double& { return d[k - 11]; };
  for (int k = 0; k < 3; ++k) item(11 + k) = s.tunes[k];
  for (int k = 0; k < 6; ++k) item(14 + k) = s.orbit[k];
  item(25) = 1.0;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) item(25 + 6 * (r - 1) + c) = s.t(r, c);
  item(62) = s.set_count;
  item(63) = s.set_number;
  item(64) = s.seed;
  item(65) = s.reverse_turns;
  item(66) = 1.0;
  item(67) = 1.0;
  return io::uwrite(s.unit, title, comment, date, time, prog, s.first_particle, s.last_particle,
                    s.total_particles, s.code, s.turns, io::items(d.data(), d.size()));
}

// Coordinates x, x', y, y', sigma, dp of record k of the exact linear motion.
inline void linear_coords(const TrackSpec& s, int k, double c[6]) {
  auto plane = [k](const Plane& p, double& u, double& up) {
    const double phi = p.phi0 + 2.0 * M_PI * p.q * k;
    const double sb = std::sqrt(p.beta);
    u = sb * p.amp * std::cos(phi);
    up = -(p.alfa * std::cos(phi) + std::sin(phi)) * p.amp / sb;
  };
  plane(s.x, c[0], c[1]);
  plane(s.y, c[2], c[3]);
  c[4] = 0.0;
  c[5] = 0.0;
  for (int i = 0; i < 6; ++i) c[i] += s.orbit[i];
}

inline int write_record(int unit, std::int32_t turn, std::int32_t particle, double dist, const double c[6],
                        double energy = 450000.0) {
  return io::uwrite(unit, turn, particle, dist, c[0], c[1], c[2], c[3], c[4], c[5], energy);
}

// A two-particle record: particle p and its twin p + 1, the distance field repeated.
inline int write_record2(int unit, std::int32_t turn, std::int32_t p, double dist, const double a[6],
                         const double b[6], double energy = 450000.0) {
  return io::uwrite(unit, turn, p, dist, a[0], a[1], a[2], a[3], a[4], a[5], energy, p + 1, dist, b[0], b[1],
                    b[2], b[3], b[4], b[5], energy);
}

// Header and records of turns 0, 1, ..., records - 1 (one particle per record).
inline void write_linear_file(const TrackSpec& s, int records, std::int32_t particle = 0) {
  ASSERT_EQ(io::open(s.unit, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k < records; ++k) {
    double c[6];
    linear_coords(s, k, c);
    ASSERT_EQ(write_record(s.unit, k, particle != 0 ? particle : s.first_particle, 1e-6, c), 0);
  }
  io::flush_all();
}

// Head of a deck that only post-processes: title, a one-cell thin FODO machine, a TRAC block
// without particles and the POST keyword; the POST lines follow.
inline std::string post_run_head(const std::string& title) {
  return "FREE        " + title +
         "\n"
         "SING\n"
         "QF         2  -0.075   0.0   0.0\n"
         "QD         2   0.15    0.0   0.0\n"
         "DR         0   0.0     0.0   5.0\n"
         "NEXT\n"
         "BLOC\n"
         "1  1\n"
         "DRB  DR\n"
         "NEXT\n"
         "STRU\n"
         "QF DRB QD DRB\n"
         "NEXT\n"
         "TRAC\n"
         "1 0 0 1.0 1.0 0 1 1 1\n"
         "1 1 0 0 0\n"
         "100 300 1 1 1 10000 1 0\n"
         "NEXT\n"
         "POST\n";
}

// Scratch working directory with the result units open, as the driver leaves them.
class PostDir : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_.emplace("zk_post_");
    ASSERT_TRUE(cwd_->made());
    for (int u : {10, 14, 15}) ASSERT_EQ(io::open(u, io::Form::formatted), 0);
    post_defaults();
  }
  void TearDown() override { cwd_.reset(); }
  // Runs postpr on a unit and returns what it printed.
  static std::string run_postpr(int unit) {
    ::testing::internal::CaptureStdout();
    postpr(unit);
    io::flush_all();
    return ::testing::internal::GetCapturedStdout();
  }
  static std::string slurp(const std::string& name) {
    io::flush_all();
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The summary records in fort.10, read back as the summary table does.
  static std::vector<std::vector<double>> summary_records() {
    std::vector<std::vector<double>> out;
    for (const std::string& l : lines_of(slurp("fort.10"))) {
      std::vector<double> v(post_summary_count, -7.0);
      EXPECT_EQ(io::lread_text(l, io::items(v.data(), v.size())), 0) << l;
      out.push_back(v);
    }
    return out;
  }
  std::optional<ScratchCwd> cwd_;
};

}  // namespace zk::test

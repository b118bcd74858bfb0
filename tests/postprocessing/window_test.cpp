// Which records postpr analyses: the NSTART/NSTOP/ISKIP window, invisible records, scalings.
#include <gtest/gtest.h>

#include <string>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using Window = PostDir;

TrackSpec window_spec() {
  TrackSpec s;
  s.x = Plane{4.0, 0.3, 1.0, 0.23, 0.0};
  s.y = Plane{9.0, -0.2, 0.6, 0.14, 0.5};
  s.turns = 99;
  return s;
}

TEST_F(Window, StartStopAndSkipSelectTheEntries) {
  struct Case {
    std::int32_t nstart, nstop, iskip;
    std::int32_t n, step, last_turn3;
    double lost;
    int records = 100;  // turns 0 .. records - 1 of a run of 99 turns
  };
  const Case cases[] = {
      {0, 0, 1, 100, 1, 99, 0.0},
      {0, 0, 2, 50, 2, 99, 0.0},
      {10, 50, 1, 41, 1, 50, 0.0},
      // Pass 3 counts its own records (N x ISKIP + NSTART of them) and so reads past NSTOP, to
      // turn 51; the file goes on to the last turn of the run, so the particle is not lost.
      {10, 50, 3, 14, 3, 51, 0.0},
      // The same window on a file that ends at turn 51, after NSTOP and before the last turn.
      {10, 50, 3, 14, 3, 51, 1.0, 52},
      // No window: a file that ends at turn 69 of 99.
      {0, 0, 1, 70, 1, 69, 1.0, 70},
      // A file that ends at turn 60, inside the window up to NSTOP = 80: lost there too.
      {0, 80, 1, 61, 1, 60, 1.0, 61},
  };
  int unit = 90;
  for (const Case& c : cases) {
    post_defaults();
    postr.nstart = c.nstart;
    postr.nstop = c.nstop;
    postr.iskip = c.iskip;
    TrackSpec s = window_spec();
    s.unit = unit;
    write_linear_file(s, c.records);
    const std::string out = run_postpr(unit);
    EXPECT_EQ(post_file.n, c.n) << c.nstart << " " << c.nstop << " " << c.iskip;
    EXPECT_EQ(post_file.turn_step, c.step) << c.nstart << " " << c.nstop << " " << c.iskip;
    EXPECT_EQ(post_file.last_turn3, c.last_turn3) << c.nstart << " " << c.nstop << " " << c.iskip;
    EXPECT_EQ(post_file.v(2), c.lost) << c.nstart << " " << c.nstop << " " << c.iskip;
    // Every used advance spans iskip records.
    EXPECT_NEAR(value_after(out, "X-PHASE :  "), c.iskip * 0.23 - (c.iskip * 0.23 > 0.5 ? 1 : 0), 1e-10);
    --unit;
  }
}

TEST_F(Window, StartRecordBeyondTheStopTurnIsAWrongRange) {
  postr.nstart = 10;
  postr.nstop = 50;
  TrackSpec s = window_spec();
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k < 5; ++k) {
    double c[6];
    linear_coords(s, k, c);
    ASSERT_EQ(write_record(90, 100 * k, 1, 0.0, c), 0);
  }
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("WRONG RANGE OF DATA FOR PROCESSING"), std::string::npos);
  postr.nstart = 1000;
  postr.nstop = 0;
  EXPECT_NE(run_postpr(90).find("NO DATA"), std::string::npos);
}

TEST_F(Window, RecordsWithoutAParticleNumberAreInvisible) {
  // Every third record carries particle 0 and garbage coordinates: the tune stays exact.
  TrackSpec s = window_spec();
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k < 60; ++k) {
    double c[6];
    linear_coords(s, k, c);
    ASSERT_EQ(write_record(90, k, 1, 0.0, c), 0);
    if (k % 3 == 0) {
      const double junk[6] = {1e3, -1e3, 7, 7, 7, 0.1};
      ASSERT_EQ(write_record(90, k, 0, 0.0, junk), 0);
    }
  }
  const std::string out = run_postpr(90);
  EXPECT_EQ(post_file.n, 60);
  EXPECT_NEAR(value_after(out, "X-PHASE :  "), 0.23, 1e-10);
  EXPECT_NEAR(value_after(out, "Y-PHASE :  "), 0.14, 1e-10);
}

TEST_F(Window, NoConversionMeansUnitMatrixZeroOrbitAndUnitScalings) {
  postr.iconv = 1;
  posti1.iav = 0;
  TrackSpec s = window_spec();
  s.orbit[0] = 0.5;
  write_linear_file(s, 40);
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("IAV =          1"), std::string::npos);
  EXPECT_NE(out.find("CMA1 =     1.0000000000"), std::string::npos);
  EXPECT_NE(out.find("CMA2 =     1.0000000000"), std::string::npos);
  EXPECT_NEAR(value_after(out, "HORIZONTAL CLOSED ORBIT"), 0.0, 0.0);
  EXPECT_EQ(value_after(out, "HORIZONTAL BETA"), 1.0);
  EXPECT_EQ(corcom.scale_momentum, 1.0);
  // Value 5 still holds the beta of the header matrix as read.
  EXPECT_NEAR(post_file.v(5), 4.0, 1e-12);
}

TEST_F(Window, LatticeDesignProgramFilesAreScaledByAThousandInEveryPass) {
  // The same motion stored in m and rad, program name "QOD": the analysis equals the one of
  // the millimetre file, dp untouched.
  TrackSpec s = window_spec();
  const double dp = 2e-4;
  auto write = [&](int unit, const char* prog, double scale) {
    ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
    std::vector<double> d(101, 0.0);
    auto item = [&d](int k) -> double& { return d[k - 11]; };
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 6; ++c) item(25 + 6 * (r - 1) + c) = s.t(r, c);
    item(66) = 1.0;
    item(67) = 1.0;
    ASSERT_EQ(io::uwrite(unit, FixedText<80>("T"), FixedText<80>("C"), FixedText<8>(), FixedText<8>(),
                         FixedText<8>(prog), 1, 1, 2, 3, 49, io::items(d.data(), d.size())),
              0);
    for (int k = 0; k < 50; ++k) {
      double c[6];
      linear_coords(s, k, c);
      for (int i = 0; i < 5; ++i) c[i] *= scale;
      c[5] = dp;
      ASSERT_EQ(write_record(unit, k, 1, 0.0, c, 450000.0 * scale), 0);
    }
  };
  write(90, "ZUNKELAR", 1.0);
  write(89, "QOD", 0.001);
  run_postpr(90);
  const auto mm = post_file.v;
  const std::string out = run_postpr(89);
  EXPECT_NE(out.find("  ENERGY =    450000.00000000"), std::string::npos) << out;
  for (int k : {7, 8, 9, 12, 14, 46, 47}) EXPECT_NEAR(post_file.v(k), mm(k), 1e-12) << "value " << k;
}

}  // namespace
}  // namespace zk::test

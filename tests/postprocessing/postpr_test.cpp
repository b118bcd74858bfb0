// postpr end to end on synthetic tracking files of exact linear motion and on broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/postprocessing.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using PostprFile = PostDir;

TrackSpec linear_spec() {
  TrackSpec s;
  s.x = Plane{12.0, -1.3, 0.8, 0.31, 0.2};
  s.y = Plane{7.0, 0.6, 0.5, 0.17, 1.1};
  s.tunes[0] = 0.30;
  s.tunes[1] = 0.18;
  s.turns = 199;
  return s;
}

TEST_F(PostprFile, LinearMotionGivesHeaderOpticsTunesAndSummary) {
  const TrackSpec s = linear_spec();
  write_linear_file(s, 200);
  posti1.ifh = 1;
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("OO  POSTPROCESSING  OO"), std::string::npos);
  // Printed optics of the header matrix (F16.10).
  EXPECT_NEAR(value_after(out, "HORIZONTAL BETA"), 12.0, 1e-10);
  EXPECT_NEAR(value_after(out, "VERTICAL BETA"), 7.0, 1e-10);
  EXPECT_NEAR(value_after(out, "HORIZONTAL ALFA"), -1.3, 1e-10);
  EXPECT_NEAR(value_after(out, "VERTICAL GAMMA"), (1 + 0.36) / 7.0, 1e-10);
  // Averaged phase advance of exact linear motion is the tune (printed F14.10).
  EXPECT_NEAR(value_after(out, "X-PHASE :  "), 0.31, 1e-10);
  EXPECT_NEAR(value_after(out, "Y-PHASE :  "), 0.17, 1e-10);
  // FFT of 200 entries uses 128; the peak bin is the nearest of the 1/128 grid.
  EXPECT_NE(out.find("THE ANALYSIS WAS DONE WITH     128 ENTRIES."), std::string::npos);
  EXPECT_NEAR(value_after(out, "HORIZONTAL PLANE :  "), 0.31, 1.0 / 128);
  EXPECT_NEAR(value_after(out, "VERTICAL PLANE   :  "), 0.17, 1.0 / 128);
  EXPECT_NE(out.find("Postprocessing took"), std::string::npos);

  const auto recs = summary_records();
  ASSERT_EQ(recs.size(), 1u);
  const auto& v = recs[0];
  auto V = [&v](int k) { return v[k - 1]; };
  EXPECT_EQ(V(1), 199.0);
  EXPECT_EQ(V(2), 0.0);  // reached the last turn: not lost
  EXPECT_EQ(V(3), 0.30);
  EXPECT_EQ(V(4), 0.18);
  // sqrt(beta)^2 and exact linear motion: only rounding of the synthetic data (1e-12).
  EXPECT_NEAR(V(5), 12.0, 1e-12);
  EXPECT_NEAR(V(6), 7.0, 1e-12);
  EXPECT_NEAR(V(12), 0.01, 1e-12);
  EXPECT_NEAR(V(14), -0.01, 1e-12);
  EXPECT_NEAR(V(13), 0.0, 1e-12);
  EXPECT_NEAR(V(46), 0.64, 1e-12);
  EXPECT_NEAR(V(47), 0.25, 1e-12);
  EXPECT_NEAR(V(7), 0.8 * std::sqrt(12.0), 1e-12);
  EXPECT_NEAR(V(8), 0.5 * std::sqrt(7.0), 1e-12);
  // No turns recorded for the particles: the last turn read stands for both.
  EXPECT_EQ(V(22), 199.0);
  EXPECT_EQ(V(23), 199.0);
  // Nearest resonance with IRES = 1: Qy is nearest to an integer.
  EXPECT_EQ(V(16), 0.0);
  EXPECT_EQ(V(17), 1.0);
  EXPECT_EQ(V(18), 1.0);
  EXPECT_EQ(V(50), 9.999999e26);
  EXPECT_EQ(V(59), 1.0);
}

TEST_F(PostprFile, NormalisationUsesTheInverseNotItsTransposeAndRemovesDispersion) {
  // 6D file, uncoupled longitudinal block, constant dp with dispersion: the normalised
  // emittance is the amplitude squared only if T^-1 is applied the right way round and the
  // dispersion is removed with the record's own dp offset.
  TrackSpec s = linear_spec();
  s.code = 7;
  const double dx = 2.5, dxp = -0.4, dp = 1.5e-3;
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  {
    FixedText<80> title("DISPERSIVE"), comment("");
    FixedText<8> date, time, prog("ZUNKELAR");
    std::vector<double> d(101, 0.0);
    auto item = [&d](int k) -> double& { return d[k - 11]; };
    item(11) = 0.3;
    item(12) = 0.18;
    item(20) = dx;
    item(21) = dxp;
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 6; ++c) item(25 + 6 * (r - 1) + c) = s.t(r, c);
    item(66) = 1.0;
    item(67) = 1.0;
    ASSERT_EQ(io::uwrite(90, title, comment, date, time, prog, 1, 1, 2, 7, 49, io::items(d.data(), d.size())),
              0);
  }
  for (int k = 0; k < 50; ++k) {
    double c[6];
    linear_coords(s, k, c);
    c[0] += dx * dp;
    c[1] += dxp * dp;
    c[5] = dp;
    ASSERT_EQ(write_record(90, k, 1, 0.0, c), 0);
  }
  const std::string out = run_postpr(90);
  EXPECT_EQ(corcom.longitudinal_coupled, 0);
  EXPECT_EQ(corcom.plane_count, 3);
  const auto recs = summary_records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NEAR(recs[0][46 - 1], 0.64, 1e-12);
  EXPECT_NEAR(recs[0][47 - 1], 0.25, 1e-12);
  EXPECT_NEAR(recs[0][9 - 1], dp, 1e-18);
  EXPECT_NEAR(value_after(out, "X-PHASE :  "), 0.31, 1e-10);
}

// One broken file per case: the message, and still one summary line whose value 1 is the
// number of turns once the header was read.
TEST_F(PostprFile, BrokenFilesTakeTheFailureExitAndStillWriteTheirSummaryLine) {
  struct Case {
    const char* name;
    std::function<void(TrackSpec&)> write;
    const char* message;
    double turns_value;
  };
  auto raw_append = [](int unit, const std::string& bytes) {
    io::close(unit);
    std::ofstream o("fort." + std::to_string(unit), std::ios::binary | std::ios::app);
    o << bytes;
  };
  auto records = [](const TrackSpec& s, int n) {
    for (int k = 0; k < n; ++k) {
      double c[6];
      linear_coords(s, k, c);
      write_record(s.unit, k, 1, 0.0, c);
    }
  };
  const Case cases[] = {
      {"empty", [](TrackSpec& s) { io::open(s.unit, io::Form::unformatted); }, "HEADER CORRUPTED", 0},
      {"header only",
       [](TrackSpec& s) {
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
       },
       "NO DATA", 199},
      {"one record",
       [&](TrackSpec& s) {
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
         records(s, 1);
       },
       "ONLY START VALUES", 199},
      {"truncated record",
       [&](TrackSpec& s) {
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
         records(s, 5);
         raw_append(s.unit, std::string("\x48\0\0\0\x05\0\0\0", 8));
       },
       "INPUT DATA CORRUPTED", 199},
      {"huge length word",
       [&](TrackSpec& s) {
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
         records(s, 1);
         raw_append(s.unit, std::string("\xff\xff\xff\x7f\x05\0\0\0", 8));
       },
       "INPUT DATA CORRUPTED", 199},
      {"short header",
       [&](TrackSpec& s) {
         io::open(s.unit, io::Form::unformatted);
         io::uwrite(s.unit, FixedText<80>("SHORT"), std::int32_t(1));
       },
       "INPUT DATA CORRUPTED", 0},
      {"two particles named, one stored",
       [&](TrackSpec& s) {
         s.last_particle = 2;
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
         records(s, 5);
       },
       "INPUT DATA CORRUPTED", 199},
      {"singular matrix",
       [&](TrackSpec& s) {
         s.t_override = {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 2, 4.0}};
         io::open(s.unit, io::Form::unformatted);
         write_header(s);
         records(s, 5);
       },
       "TRANSFORMATION MATRIX SINGULAR (FILE : 83)", 199},
  };
  int unit = 90;
  for (const Case& c : cases) {
    TrackSpec s = linear_spec();
    s.unit = unit;
    c.write(s);
    io::flush_all();
    const std::string out = run_postpr(unit);
    EXPECT_NE(out.find(c.message), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("Postprocessing took"), std::string::npos) << c.name;
    EXPECT_EQ(out.find("AVERAGED PHASE-ADVANCE"), std::string::npos) << c.name;
    const auto recs = summary_records();
    ASSERT_EQ(recs.size(), std::size_t(91 - unit)) << c.name;
    EXPECT_EQ(recs.back()[0], c.turns_value) << c.name;
    --unit;
  }
  // The file-problem message names the unit and right-aligns the problem in 80 columns.
  const std::string again = run_postpr(89);
  EXPECT_NE(again.find("          ** ERROR ** ----- FILE :89 WITH TRACKING DATA EMPTY OR CORRUPTED-----"),
            std::string::npos);
  EXPECT_NE(again.find("          PROBLEM : " + std::string(73, ' ') + "NO DATA"), std::string::npos);
}

TEST_F(PostprFile, FirstTwoRecordsWithTheSameTurnDoNotDivideByZero) {
  TrackSpec s = linear_spec();
  s.turns = 1000000;
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k < 20; ++k) {
    double c[6];
    linear_coords(s, k, c);
    ASSERT_EQ(write_record(90, 3, 1, 0.0, c), 0);
  }
  const std::string out = run_postpr(90);
  EXPECT_EQ(postr.nstop, 0);
  EXPECT_NEAR(value_after(out, "X-PHASE :  "), 0.31, 1e-10);
}

TEST_F(PostprFile, StopTurnIsLoweredWhenTheSamplesWouldOverflow) {
  struct Case {
    std::int32_t turns, step, iav, iskip, nstop;
  };
  const Case cases[] = {
      {100000, 1, 1, 1, 10000},  // 100001 samples
      {100000, 1, 2, 1, 20000},  // 50000 samples of 2
      {100000, 1, 1, 10, 0},     // 10000 samples: still fits
      {20000, 2, 1, 1, 0},       // records every second turn: 10000 samples
      {30000, 2, 1, 1, 10000},   // 15000 samples
  };
  int unit = 90;
  for (const Case& c : cases) {
    post_defaults();
    posti1.iav = c.iav;
    postr.iskip = c.iskip;
    TrackSpec s = linear_spec();
    s.unit = unit;
    s.turns = c.turns;
    ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
    ASSERT_EQ(write_header(s), 0);
    for (int k = 0; k < 40; ++k) {
      double x[6];
      linear_coords(s, k, x);
      ASSERT_EQ(write_record(unit, k * c.step, 1, 0.0, x), 0);
    }
    const std::string out = run_postpr(unit);
    EXPECT_EQ(postr.nstop, c.nstop) << c.turns << " " << c.iav << " " << c.iskip;
    char printed[32];
    std::snprintf(printed, sizeof printed, "NSTOP =  %9d", c.nstop);
    EXPECT_NE(out.find(printed), std::string::npos) << printed;
    --unit;
  }
}

TEST_F(PostprFile, FileCountIsLoweredToTheParticlesInTheRun) {
  struct Case {
    std::int32_t first, last, total, ndafi, expect;
  };
  const Case cases[] = {{1, 1, 6, 10, 6}, {1, 2, 6, 10, 3}, {1, 2, 6, 2, 2}, {1, 1, 6, 4, 4}};
  int unit = 90;
  for (const Case& c : cases) {
    posti2.ndafi = c.ndafi;
    TrackSpec s = linear_spec();
    s.unit = unit;
    s.first_particle = c.first;
    s.last_particle = c.last;
    s.total_particles = c.total;
    ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
    ASSERT_EQ(write_header(s), 0);
    for (int k = 0; k < 5; ++k) {
      double x[6];
      linear_coords(s, k, x);
      if (c.last == c.first)
        ASSERT_EQ(write_record(unit, k, c.first, 0.0, x), 0);
      else
        ASSERT_EQ(write_record2(unit, k, c.first, 0.0, x, x), 0);
    }
    run_postpr(unit);
    EXPECT_EQ(posti2.ndafi, c.expect) << c.first << " " << c.last << " " << c.ndafi;
    --unit;
  }
}

TEST_F(PostprFile, TwinDistanceIsRecomputedFromBothParticles) {
  // The twin runs ahead by delta in the horizontal phase only: the distance is the rms angle
  // over the two planes with motion, delta / sqrt(2), as a fraction of pi. Field 3 holds garbage.
  TrackSpec s = linear_spec();
  s.last_particle = 2;
  const double delta = 0.05;
  TrackSpec twin = s;
  twin.x.phi0 += delta;
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k < 30; ++k) {
    double a[6], b[6];
    linear_coords(s, k, a);
    linear_coords(twin, k, b);
    ASSERT_EQ(write_record2(90, k, 1, 123.0, a, b), 0);
  }
  const std::string out = run_postpr(90);
  EXPECT_NEAR(value_after(out, "DISTANCE = "), delta / std::sqrt(2.0) / M_PI, 1e-13);
  // Both particles start with the same amplitudes: values 26, 27 repeat 7, 8.
  const auto recs = summary_records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_NEAR(recs[0][26 - 1], recs[0][7 - 1], 1e-12);
  EXPECT_NEAR(recs[0][27 - 1], recs[0][8 - 1], 1e-12);
}

// A file of the start record alone (a pair lost before its first record after the start)
// still reports "ONLY START VALUES" without the analysis, but its summary keeps the start
// amplitudes (values 7, 8: sqrt(beta) times the amplitude of the motion), the momentum
// deviation and the turns: the twins' own from the table, else the turn the file holds. It is
// lost when that turn is before the run's last; a run of no turn ends there.
TEST_F(PostprFile, StartRecordAloneKeepsTheStartAmplitudesTurnsAndLoss) {
  struct Case {
    std::int32_t turns, r1, r2;
    double lost, v22, v23;
  };
  const Case cases[] = {{199, 0, 0, 1.0, 0.0, 0.0}, {199, 21, 54, 1.0, 21.0, 54.0}, {0, 0, 0, 0.0, 0.0, 0.0}};
  int unit = 90;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turns << " " << c.r1 << " " << c.r2);
    postr2.turns_reached(1) = c.r1;
    postr2.turns_reached(2) = c.r2;
    TrackSpec s = linear_spec();
    s.unit = unit;
    s.turns = c.turns;
    s.orbit[5] = 2e-4;
    write_linear_file(s, 1);
    const std::string out = run_postpr(unit);
    EXPECT_NE(out.find("ONLY START VALUES"), std::string::npos) << out;
    EXPECT_EQ(out.find("OO  POSTPROCESSING  OO"), std::string::npos);
    EXPECT_EQ(out.find("AVERAGED PHASE-ADVANCE"), std::string::npos);
    const auto recs = summary_records();
    ASSERT_EQ(recs.size(), std::size_t(91 - unit));
    const auto& v = recs.back();
    EXPECT_EQ(v[1 - 1], c.turns);
    EXPECT_EQ(v[2 - 1], c.lost);
    EXPECT_NEAR(v[5 - 1], 12.0, 1e-12);
    EXPECT_NEAR(v[7 - 1], std::sqrt(12.0) * 0.8, 1e-12);
    EXPECT_NEAR(v[8 - 1], std::sqrt(7.0) * 0.5, 1e-12);
    EXPECT_EQ(v[9 - 1], 0.0);  // the start dp is the closed-orbit dp here
    EXPECT_EQ(v[22 - 1], c.v22);
    EXPECT_EQ(v[23 - 1], c.v23);
    --unit;
  }
}

// Values 22 and 23 are the turns of each twin of the file's pair (2p - 1 and 2p, the header
// naming the first alone), from the table when it holds either; a file of no pair, or a table
// without entries, gives the last turn of the file for both.
TEST_F(PostprFile, TurnsReachedComeFromTheTableOnlyForParticleNumbersItHolds) {
  struct Case {
    std::int32_t first;
    double expect, expect2;
  };
  postr2.turns_reached(1) = 57;
  postr2.turns_reached(2) = 41;
  postr2.turns_reached(4) = 12;
  const Case cases[] = {{1, 57.0, 41.0}, {3, 0.0, 12.0}, {70, 29.0, 29.0}, {-5, 29.0, 29.0}, {0, 29.0, 29.0}};
  int unit = 90;
  for (const Case& c : cases) {
    TrackSpec s = linear_spec();
    s.unit = unit;
    s.first_particle = c.first;
    s.last_particle = c.first;
    s.turns = 29;
    write_linear_file(s, 30, 1);  // the records themselves carry a valid particle number
    run_postpr(unit);
    const auto recs = summary_records();
    ASSERT_EQ(recs.size(), std::size_t(91 - unit));
    EXPECT_EQ(recs.back()[22 - 1], c.expect) << c.first;
    EXPECT_EQ(recs.back()[23 - 1], c.expect2) << c.first;
    --unit;
  }
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

// A 2x2 transfer matrix of (u [mm], u' [mrad]).
struct M2 {
  double a, b, c, d;
  M2 operator*(const M2& o) const {
    return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
  }
};

TEST_F(PostprFile, ThinFodoRingPhaseAdvanceAndFftPeakMatchTheAnalyticTune) {
  // N thin-lens FODO cells, quadrupoles of focal length +-f a drift L apart: per cell
  // sin(mu / 2) = L / (2 f) in both planes. The test tracks the ring with its own matrices and
  // takes the matched optics at the start from the one-turn matrix.
  const int cells = 7, turns = 1024;
  const double f = 3.0, len = 4.0;
  const M2 drift{1.0, len, 0.0, 1.0};
  auto quad = [](double focal) { return M2{1.0, 0.0, -1.0 / focal, 1.0}; };
  const M2 cell_x = drift * quad(-f) * drift * quad(f);
  const M2 cell_y = drift * quad(f) * drift * quad(-f);
  M2 ring_x{1, 0, 0, 1}, ring_y{1, 0, 0, 1};
  for (int k = 0; k < cells; ++k) {
    ring_x = cell_x * ring_x;
    ring_y = cell_y * ring_y;
  }
  const double mu_cell = 2.0 * std::asin(len / (2.0 * f));
  const double q_total = cells * mu_cell / (2.0 * M_PI);
  const double q = q_total - std::floor(q_total);
  auto twiss = [](const M2& m, double& beta, double& alfa) {
    const double c = (m.a + m.d) / 2.0;
    const double s = std::copysign(std::sqrt(1.0 - c * c), m.b);
    beta = m.b / s;
    alfa = (m.a - m.d) / (2.0 * s);
  };
  TrackSpec s;
  twiss(ring_x, s.x.beta, s.x.alfa);
  twiss(ring_y, s.y.beta, s.y.alfa);
  s.turns = turns - 1;
  s.tunes[0] = q;
  s.tunes[1] = q;
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  double x = 1.0, xp = 0.0, y = 0.5, yp = 0.0;
  for (int t = 0; t < turns; ++t) {
    const double c[6] = {x, xp, y, yp, 0.0, 0.0};
    ASSERT_EQ(write_record(90, t, 1, 0.0, c), 0);
    for (int k = 0; k < cells; ++k) {
      const double nx = cell_x.a * x + cell_x.b * xp, nxp = cell_x.c * x + cell_x.d * xp;
      const double ny = cell_y.a * y + cell_y.b * yp, nyp = cell_y.c * y + cell_y.d * yp;
      x = nx;
      xp = nxp;
      y = ny;
      yp = nyp;
    }
  }
  posti1.ivox = 0;  // the tune is above one half
  posti1.ivoy = 0;
  posti1.ifh = 2;
  const std::string out = run_postpr(90);
  ASSERT_GT(q, 0.5);
  // Exact linear motion in matched coordinates: each advance is the tune up to rounding.
  EXPECT_NEAR(post_file.qx, q, 1e-10);
  EXPECT_NEAR(post_file.qy, q, 1e-10);
  // The FFT peak lies on the 1/1024 grid, within one bin of the tune.
  EXPECT_NEAR(post_file.peak_x, q, 1.0 / 1024);
  EXPECT_NEAR(post_file.peak_y, q, 1.0 / 1024);
  EXPECT_NE(out.find("THE ANALYSIS WAS DONE WITH    1024 ENTRIES."), std::string::npos);
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

TEST_F(PostprFile, CoupledHeaderMatrixGivesTheOpticsOfEveryPlaneAndMode) {
  TrackSpec s = linear_spec();
  // Coupling terms and longitudinal entries; the longitudinal row and column are printed in
  // the units of the transverse ones (x 0.001 and x 1000).
  s.t_override = {{1, 3, 0.4},  {1, 4, -0.3},   {2, 3, 0.05},   {3, 1, 0.2},  {3, 2, 0.7},
                  {4, 1, -0.1}, {1, 6, 2000.0}, {5, 6, 3000.0}, {6, 5, 0.002}};
  write_linear_file(s, 20);
  const std::string out = run_postpr(90);
  auto t = [&s](int r, int c) { return s.t(r, c); };
  EXPECT_NEAR(value_after(out, "HORIZONTAL BETA-II"), 0.4 * 0.4 + 0.3 * 0.3, 1e-10);
  EXPECT_NEAR(value_after(out, "HORIZONTAL BETA-III"), 2.0 * 2.0, 1e-10);
  EXPECT_NEAR(value_after(out, "VERTICAL BETA-II"), 0.2 * 0.2 + 0.7 * 0.7, 1e-10);
  EXPECT_NEAR(value_after(out, "LONGITUDINAL BETA "), 1.0 + 3.0 * 3.0, 1e-10);
  EXPECT_NEAR(value_after(out, "HORIZONTAL ALFA-II"), -(t(1, 3) * t(2, 3) + t(1, 4) * t(2, 4)), 1e-10);
  EXPECT_NEAR(value_after(out, "VERTICAL GAMMA-II"), t(4, 1) * t(4, 1) + t(4, 2) * t(4, 2), 1e-10);
  EXPECT_NEAR(value_after(out, "LONGITUDINAL GAMMA "), 2.0 * 2.0 + 1.0, 1e-10);
  // Entries off the longitudinal block couple the planes.
  EXPECT_EQ(corcom.longitudinal_coupled, 1);
  EXPECT_NEAR(post_file.v(48), 0.25, 1e-12);
  EXPECT_NEAR(post_file.v(49), 0.53, 1e-12);
}

TEST_F(PostprFile, FailedSummaryWriteIsReportedAlsoOnTheFailureExit) {
  io::close(10);
  std::filesystem::remove("fort.10");
  std::filesystem::create_directory("fort.10");
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("HEADER CORRUPTED"), std::string::npos);
  EXPECT_NE(out.find("*** ERROR ***,PROBLEMS WRITING TO FILE # : "), std::string::npos) << out;
  EXPECT_NE(out.find("Postprocessing took"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

namespace zk::test {
namespace {

TEST_F(PostprFile, ConvertedFilesGetTheLongitudinalRescaleEveryTime) {
  // A file converted from the lattice-design program ("QODTOZUN") keeps its longitudinal row
  // and column in that program's units; it is rescaled whether or not this call converted it.
  struct Case {
    const char* program;
    double beta3;  // HORIZONTAL BETA-III = (0.001 T'(1,6))^2 after the rescale
  };
  const Case cases[] = {{"ZUNKELAR", 4e-6}, {"QODTOZUN", 4.0}};
  int unit = 90;
  for (const Case& c : cases) {
    TrackSpec s = linear_spec();
    s.unit = unit;
    s.t_override = {{1, 6, 2.0}};
    ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
    std::vector<double> d(101, 0.0);
    for (int r = 1; r <= 6; ++r)
      for (int k = 1; k <= 6; ++k) d[25 + 6 * (r - 1) + k - 11] = s.t(r, k);
    ASSERT_EQ(io::uwrite(unit, FixedText<80>("T"), FixedText<80>("C"), FixedText<8>(), FixedText<8>(),
                         FixedText<8>(c.program), 1, 1, 2, 3, 19, io::items(d.data(), d.size())),
              0);
    for (int k = 0; k < 20; ++k) {
      double x[6];
      linear_coords(s, k, x);
      ASSERT_EQ(write_record(unit, k, 1, 0.0, x), 0);
    }
    const std::string out = run_postpr(unit);
    EXPECT_NEAR(value_after(out, "HORIZONTAL BETA-III"), c.beta3, 1e-10) << c.program;
    --unit;
  }
}

}  // namespace
}  // namespace zk::test

// Tracking output: turn records by interval and twin mode, the periodic printout with a half
// lost pair, and the twin distance (zero for identical twins, the phase angle at a symmetry
// point, constant over the turns of a linear ring).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

const double pi = 4.0 * std::atan(1.0);

// One pair in a drift-only ring, 7 turns: records before turns 1, 1+k, 1+2k, ... carry the turn
// index 0, k, 2k, ...; an interval of 0 writes only the first turn's record; no turns, nothing.
TEST_F(TrackingFiles, TurnRecordsFollowTheInterval) {
  const int d = add_element(0, 0.0, 0.0, 2.0);
  append(add_block({d}));
  struct Case {
    int interval, turns;
    std::vector<int> indices;
  };
  const Case cases[] = {
      {1, 7, {0, 1, 2, 3, 4, 5, 6}}, {3, 7, {0, 3, 6}}, {10, 7, {0}}, {0, 7, {0}}, {2, 0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interval " << c.interval << " turns " << c.turns);
    io::close(90);
    std::remove("fort.90");
    io::open(90, io::Form::unformatted);
    tra1.live_particle_count = 0;
    put_particle(1, 1.0, 0.5, -1.0, 0.25, 1e-3);
    put_particle(2, 1.0, 0.5, -1.0, 0.25, 1e-3);
    main1.twin_distance(1) = main1.twin_distance(2) = 0.125;
    tra1.write_interval(3) = c.interval;
    EXPECT_EQ(track_turns(c.turns), 0);
    io::rewind(90);
    for (std::size_t r = 0; r < c.indices.size(); ++r) {
      std::int32_t turn = -1, first = -1;
      double v[8];
      ASSERT_EQ(io::uread(90, turn, first, io::items(v, 8)), 0);
      EXPECT_EQ(turn, c.indices[r]);
      EXPECT_EQ(first, 1);
      // The start distance, then the one recomputed after each turn (identical twins: 0).
      EXPECT_EQ(v[0], r == 0 ? 0.125 : 0.0);
      EXPECT_EQ(v[1], 1.0 + 2.0 * 0.5 * c.indices[r]);    // x after the drifts, mm
      EXPECT_EQ(v[3], -1.0 + 2.0 * 0.25 * c.indices[r]);  // y
      EXPECT_EQ(v[6], 1e-3);                              // dp
      EXPECT_EQ(v[7], 26000.0);                           // e0
    }
    std::int32_t turn = 0;
    EXPECT_LT(io::uread(90, turn), 0);  // nothing after the last record
    io::close(90);
    EXPECT_EQ(slurp("fort.90").size(), 80 * c.indices.size());
  }
}

// Twin mode 2: one record of 140 bytes holds both twins, the second with its own number and
// the distance field of the first slot.
TEST_F(TrackingFiles, TwinModeRecordCarriesBothTwins) {
  io::open(90, io::Form::unformatted);
  tra1.twin_mode = 2;
  put_particle(1, 1.0, 0.5, -1.0, 0.25, 1e-3);
  put_particle(2, 3.0, 0.75, -2.0, 0.5, 2e-3);
  main1.twin_distance(1) = 0.5;
  main1.twin_distance(2) = 0.75;
  std::int32_t status = 0;
  writebin(status);
  EXPECT_EQ(status, 0);
  io::rewind(90);
  std::int32_t turn, a, b;
  double one[8], two[8];
  ASSERT_EQ(io::uread(90, turn, a, io::items(one, 8), b, io::items(two, 8)), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(two[0], 0.5);
  EXPECT_EQ(two[1], 3.0);
  EXPECT_EQ(two[6], 2e-3);
  io::close(90);
  EXPECT_EQ(slurp("fort.90").size(), 148u);
}

// Printout after turn n: a live pair goes to standard output and fort.12; a pair with one twin
// lost only to fort.12, the lost twin with its values at the loss; 15 lines of F47.33 each.
TEST_F(TrackingFiles, PeriodicPrintoutOfLiveAndHalfLostPairs) {
  io::open(12, io::Form::formatted);
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 4; ++j) put_particle(j, 0.5 * j, 0.0, 0.0, 0.0);
  tra1.live_particle_count = 3;  // particle 3 lost: slots 1, 2, 4
  main1.lost_flag(3) = true;
  main1.original_number(3) = 4;
  main1.position(1, 3) = 2.0;
  main2.lost_position(1, 3) = 1234.5;
  main2.lost_energy(3) = 25000.0;
  testing::internal::CaptureStdout();
  write6(100);
  io::flush_all();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("     PARTICLE   1 RANDOM SEED        1 MOMENTUM DEVIATION "), std::string::npos) << out;
  EXPECT_NE(out.find("     REVOLUTION      100"), std::string::npos);
  EXPECT_EQ(out.find("PARTICLE   3"), std::string::npos);
  const std::string f12 = slurp("fort.12");
  std::vector<std::string> lines;
  for (std::size_t p = 0, q; p < f12.size(); p = q + 1) {
    q = f12.find('\n', p);
    lines.push_back(f12.substr(p, q - p));
  }
  ASSERT_EQ(lines.size(), 30u);
  for (const std::string& l : lines) EXPECT_EQ(l.size(), 57u) << l;
  EXPECT_EQ(lines[0], std::string(10, ' ') + "            0.500000000000000000000000000000000");
  EXPECT_EQ(lines[15].substr(10), "         1234.500000000000000000000000000000000");  // lost twin 3
  EXPECT_EQ(lines[21].substr(10), "            2.000000000000000000000000000000000");  // twin 4
  EXPECT_EQ(lines[28].substr(10), "        25000.000000000000000000000000000000000");  // E of 3
}

// distance() on hand-made twins with the unit normalisation.
TEST_F(Tracking, TwinDistanceOfSimpleConfigurations) {
  Mat<double, 6, 6> t{};
  for (int k = 1; k <= 6; ++k) t(k, k) = 1.0;
  Vec<double, 6> orb{};
  Vec<double, 4> disp{};
  struct Case {
    double a[6], b[6];
    int planes;
    double want;
  };
  const Case cases[] = {
      {{1, 2, 3, 4, 0, 0}, {1, 2, 3, 4, 0, 0}, 2, 0.0},                    // identical
      {{1, 0, 1, 0, 0, 0}, {-1, 0, 1, 0, 0, 0}, 2, 1.0 / std::sqrt(2.0)},  // opposite in x
      {{1, 0, 1, 0, 1, 0}, {1, 0, -1, 0, 1, 0}, 3, 1.0 / std::sqrt(3.0)},  // opposite in y
      {{1, 0, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0}, 2, 0.5 / std::sqrt(2.0)},  // a quarter turn, y still
  };
  for (const Case& c : cases) {
    Mat<double, 2, 6> z;
    for (int k = 1; k <= 6; ++k) z(1, k) = c.a[k - 1], z(2, k) = c.b[k - 1];
    corcom.plane_count = c.planes;
    const double d = distance(z, orb, disp, t);
    EXPECT_NEAR(d, c.want, 1e-15);
  }
}

// The matrix distance() takes is t = (N^T)^-1 of the normalising matrix N (physical = N
// normalised): at a start point with alpha != 0, twins a phase dphi apart on one ellipse are
// dphi apart in the normalised plane, which only the transposed application of t gives.
TEST_F(Tracking, TwinDistanceTakesTheInverseTransposeOfTheNormalisingMatrix) {
  const double beta = 12.0, alpha = -1.7, dphi = 0.3, amp = 2.0;
  const double sb = std::sqrt(beta);
  Mat<double, 6, 6> t{};
  t(1, 1) = 1.0 / sb;  // (N^-1)^T of N = ((sb, 0), (-alpha / sb, 1 / sb))
  t(1, 2) = alpha / sb;
  t(2, 2) = sb;
  for (int k = 3; k <= 6; ++k) t(k, k) = 1.0;
  Vec<double, 6> orb{};
  Vec<double, 4> disp{};
  Mat<double, 2, 6> z{};
  for (int p = 1; p <= 2; ++p) {
    const double phi = 0.4 + (p - 1) * dphi;
    const double u = amp * std::cos(phi), v = -amp * std::sin(phi);  // normalised
    z(p, 1) = sb * u;
    z(p, 2) = -alpha / sb * u + v / sb;
  }
  corcom.plane_count = 2;
  const double d = distance(z, orb, disp, t);
  EXPECT_NEAR(d, dphi / (pi * std::sqrt(2.0)), 1e-14);
}

// Twins on one invariant ellipse of a linear ring, a phase dphi apart at the QF centre
// (alpha = 0, normalised by 1/sqrt(beta) and sqrt(beta)): the distance is
// |dphi| / (pi sqrt(2)) after every turn, as a rotation keeps the angle between them.
TEST_F(TrackingFiles, TwinDistanceOfALinearRingStaysConstant) {
  thin_fodo(10, 5.0, 0.15);
  copy_thin_strengths();
  const auto cell = fodo_cell(5.0, 0.15);
  const double b = cell.beta_max, dphi = 0.01, x0 = 1.0;
  tra1.live_particle_count = 0;
  put_particle(1, x0, 0.0, 0.0, 0.0);
  put_particle(2, x0 * std::cos(dphi), -x0 / b * std::sin(dphi), 0.0, 0.0);
  for (int j = 1; j <= 2; ++j) {
    main3.particle_matrix6(j, 1, 1) = 1.0 / std::sqrt(b);
    main3.particle_matrix6(j, 2, 2) = std::sqrt(b);
    main3.particle_matrix6(j, 3, 3) = main3.particle_matrix6(j, 4, 4) = 1.0;
    main3.particle_matrix6(j, 5, 5) = main3.particle_matrix6(j, 6, 6) = 1.0;
  }
  io::open(90, io::Form::unformatted);
  for (int turns = 1; turns <= 200; turns += 37) {
    EXPECT_EQ(track_turns(37), 0);
    EXPECT_NEAR(main1.twin_distance(1), dphi / (pi * std::sqrt(2.0)), 1e-12);
    EXPECT_EQ(main1.twin_distance(2), main1.twin_distance(1));
  }
}

// A printout interval of 0 means no periodic printout (and no division by zero).
TEST_F(TrackingFiles, PrintIntervalZeroPrintsNothing) {
  io::open(12, io::Form::formatted);
  io::open(90, io::Form::unformatted);
  const int d = add_element(0, 0.0, 0.0, 1.0);
  append(add_block({d}));
  put_particle(1, 1.0, 0.0, 0.0, 0.0);
  put_particle(2, 1.0, 0.0, 0.0, 0.0);
  tra1.write_interval(4) = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(track_turns(5), 0);
  io::flush_all();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(slurp("fort.12"), "");
}

}  // namespace
}  // namespace zk::test

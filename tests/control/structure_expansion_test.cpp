// Structure expansion: super-periods and mirrored periods, map positions, random-number
// starts with and without ORGA, the rotation to the GO position and the external errors put
// into the pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/machine_errors.h"
#include "machine_fixture.h"

namespace zk {
namespace {

using namespace test;

std::vector<int> ring() {
  std::vector<int> v;
  for (int i = 1; i <= str.structure_length; ++i) v.push_back(str.structure(i));
  return v;
}

class Ord : public MachineBlocks {};

TEST_F(Ord, MirroredPeriodIsReversedWithInvertedBlocks) {
  period({2, 401, 3});
  str.superperiod_count = 3;
  str.period_symmetry(1) = 1;
  str.period_symmetry(2) = -1;
  str.period_symmetry(3) = 1;
  element(1, "QF", 2, 0.0);
  ord();
  EXPECT_EQ(ring(), (std::vector<int>{2, 401, 3, -3, 401, -2, 2, 401, 3}));
  EXPECT_EQ(str.structure_length, 9);
}

TEST_F(Ord, OnePeriodIsLeftAsRead) {
  period({5, 402, 401});
  element(1, "QF", 2);
  element(2, "QD", 2);
  ord();
  EXPECT_EQ(ring(), (std::vector<int>{5, 402, 401}));
  EXPECT_EQ(str.structure(4), 0);
}

// The expanded ring must fit the position tables; a period count below 1 is no ring.
TEST_F(Ord, RingThatCannotExistStops) {
  struct Case {
    int periods, length, status;
  };
  for (Case c : {Case{16, 938, 21}, Case{2, 7501, 21}, Case{0, 10, 1}, Case{-2, 10, 1}, Case{17, 10, 17}}) {
    clear_machine();
    str.superperiod_count = c.periods;
    str.period_length = c.length;
    for (int p = 1; p <= nper; ++p) str.period_symmetry(p) = 1;
    EXPECT_EQ(stop_status([] { ord(); }), c.status) << c.periods << " x " << c.length;
  }
  clear_machine();
  str.superperiod_count = 2;
  str.period_length = 7500;  // exactly 15000
  str.period_symmetry(2) = 1;
  EXPECT_EQ(stop_status([] { ord(); }), -1);
  EXPECT_EQ(str.structure_length, nblz);
}

TEST_F(Ord, MapPositionsAreClamped) {
  struct Case {
    int start, end, ring, start_out, end_out;
  };
  for (Case c : {Case{-7, 0, 10, 7, 10}, Case{-7, -3, 5, 1, 3}, Case{0, 12, 10, 1, 10}, Case{11, 4, 10, 1, 4},
                 Case{3, 8, 10, 3, 8}}) {
    clear_machine();
    str.period_length = c.ring;
    tra1.map_start_position = c.start;
    tra1.map_end_position = c.end;
    ord();
    EXPECT_EQ(tra1.map_start_position, c.start_out) << c.start << " " << c.end;
    EXPECT_EQ(tra1.map_end_position, c.end_out) << c.start << " " << c.end;
  }
}

// Two quadrupoles and a multipole block of non-zero strength use 3 + 3 + 25 numbers.
TEST_F(Ord, StartsOfAnEmptyOrgaBlock) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int qd = element(2, "QD", -2, 1e-3);
  const int mb = element(3, "MB", 11, 1.0);
  const int cav = element(4, "CAV", 12, 0.0, 0.0, 6);
  const int mk = element(5, "MK", 0);
  period({qf, 1, qd, cav, mk, mb, qf});
  rand0.orga_count = 1;  // ORGA with its NEXT line only
  rand0.random_start.fill(-1);
  ord();
  EXPECT_EQ(rand0.orga_count, 0);
  const int expected[] = {0, -1, 3, -1, -1, 6, 31};
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(rand0.random_start(i), expected[i - 1]) << i;
}

// Without an ORGA block the starts are left to the per-position loop, which numbers the
// positions by the same rule.
TEST_F(Ord, WithoutOrgaThePositionLoopNumbersTheSameWay) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int qd = element(2, "QD", -2, 1e-3);
  const int mb = element(3, "MB", 11, 1.0);
  period({qf, qd, mb, qf});
  rand0.orga_count = 0;
  ord();
  EXPECT_EQ(rand0.orga_count, -1);
  EXPECT_EQ(rand0.random_start(2), 0);  // not written by ord
  position_errors();
  const int expected[] = {0, 3, 6, 31};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(rand0.random_start(i), expected[i - 1]) << i;
}

// 11201 multipole blocks of non-zero strength need 280025 ordinary numbers.
TEST_F(Ord, OrdinaryNumbersStayBelow280000) {
  const int mb = element(1, "MB", 11, 1.0);
  for (int n : {11200, 11201}) {
    clear_machine();
    element(1, "MB", 11, 1.0);
    str.period_length = n;
    for (int i = 1; i <= n; ++i) str.structure(i) = mb;
    for (int orga : {0, 1}) {
      rand0.orga_count = orga;
      EXPECT_EQ(stop_status([] { ord(); }), n == 11200 ? -1 : 30) << n << " orga " << orga;
    }
  }
}

class OrgaLines : public MachineBlocks {
 protected:
  // ORGA lines as the reader stores them, plus its closing line.
  static void orga(std::initializer_list<std::pair<const char*, const char*>> lines) {
    int n = 0;
    for (auto [a, b] : lines) {
      ++n;
      rand0.orga_name(1, n) = a;
      rand0.orga_name(2, n) = b;
    }
    rand0.orga_count = n + 1;
  }
  // Quadrupoles Q1..Qn, each on an ORGA line of its own (a range of 1500 each); the period is Q1.
  static void quadrupole_ranges(int n) {
    for (int e = 1; e <= n; ++e) {
      std::string name("Q");
      name.append(std::to_string(e));
      element(e, name.c_str(), 2, 1e-3);
      rand0.orga_name(1, e) = name;
      rand0.orga_name(2, e) = "";
    }
    period({401});
    rand0.orga_count = n + 1;
  }
};

TEST_F(OrgaLines, OwnRangesAndSharedNumbers) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int mb = element(2, "MB", 11, 1.0);
  const int qd = element(3, "QD", -2, 1e-3);
  const int sx = element(4, "SX", 3, 1e-3);
  const int sd = element(5, "SD", 3, 1e-3);
  period({qf, qd, mb, qf, sx, sd, qd, mb, sd});
  orga({{"QF", ""}, {"MB", ""}, {"SD", "SX"}, {"QD", ""}});
  ord();
  // QF from 280000 in steps of 3; MB from 281500 in steps of 25; QD after the 12500 of MB.
  // SD shares the numbers of the last SX so far (none yet at its first position: 0).
  // SX itself is on no line's first column and draws ordinary numbers.
  const int expected[] = {280000, 294000, 281500, 280003, 0, 0, 294003, 281525, 0};
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(rand0.random_start(i), expected[i - 1]) << i;
}

TEST_F(OrgaLines, SharedStartFollowsTheLastPositionOfTheSecondElement) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int sx = element(2, "SX", 3, 1e-3);
  const int sd = element(3, "SD", 3, 1e-3);
  period({sx, qf, sd, sx, sd});
  orga({{"SD", "SX"}});
  ord();
  const int expected[] = {0, 3, 0, 6, 6};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(rand0.random_start(i), expected[i - 1]) << i;
}

// A zero-strength multipole block reads only 3 numbers, so its 1500-number range holds its
// 500 positions without reaching the next line's range.
TEST_F(OrgaLines, ZeroStrengthMultipoleBlockStaysInItsRange) {
  const int mb = element(1, "MB", 11, 0.0);
  const int qf = element(2, "QF", 2, 1e-3);
  str.period_length = 501;
  for (int i = 1; i <= 500; ++i) str.structure(i) = mb;
  str.structure(501) = qf;
  orga({{"MB", ""}, {"QF", ""}});
  ord();
  EXPECT_EQ(rand0.random_start(1), 280000);
  EXPECT_EQ(rand0.random_start(500), 280000 + 3 * 499);
  EXPECT_EQ(rand0.random_start(501), 281500);
}

TEST_F(OrgaLines, FaultsStopWithTheirMessage) {
  struct Case {
    const char* what;
    int status;
    std::function<void()> setup;
  };
  const std::vector<Case> cases = {
      {"a marker named", 31,
       [] {
         period({element(1, "MK", 0), element(2, "QF", 2, 1e-3)});
         orga({{"MK", ""}});
       }},
      {"a beam-beam element as the second name", 31,
       [] {
         period({element(1, "QF", 2, 1e-3), element(2, "BB", 20)});
         orga({{"QF", "BB"}});
       }},
      {"a multipole block sharing the numbers of a quadrupole", 33,
       [] {
         period({element(1, "MB", 11, 1.0), element(2, "QF", 2, 1e-3)});
         orga({{"MB", "QF"}});
       }},
      {"two multipole-block ranges", 32,
       [] {
         period({element(1, "MA", 11, 1.0), element(2, "MB", 11, 1.0)});
         orga({{"MA", ""}, {"MB", ""}});
       }},
      {"fourteen ranges of 1500", 32, [] { quadrupole_ranges(14); }},
      {"501 positions of one line", 34,
       [] {
         const int qf = element(1, "QF", 2, 1e-3);
         str.period_length = 501;
         for (int i = 1; i <= 501; ++i) str.structure(i) = qf;
         orga({{"QF", ""}});
       }},
  };
  for (const Case& c : cases) {
    clear_machine();
    c.setup();
    EXPECT_EQ(stop_status([] { ord(); }), c.status) << c.what;
  }
  clear_machine();
  quadrupole_ranges(13);
  EXPECT_EQ(stop_status([] { ord(); }), -1) << "thirteen ranges end at 299500";
}

// GO at position 3 of 5: (a, b, c, d, e) -> (c, d, e, a, b), with the error tables.
TEST_F(Ord, RotationToTheStartPosition) {
  for (int e = 1; e <= 5; ++e) element(e, std::string(1, char('A' + e - 1)).c_str(), 2, 1e-3);
  period({401, 402, 403, 404, 405});
  str.start_position = 3;
  rand0.orga_count = 1;  // empty ORGA block: the starts are rotated too
  for (int i = 1; i <= 5; ++i) {
    rand1.alignment_error_element(i) = 10 * i;
    rand1.multipole_error_element(i) = 20 * i;
    for (int j = 1; j <= 3; ++j) rand1.alignment_error(i, j) = 100 * i + j;
    for (int j = 1; j <= 40; ++j) rand1.multipole_error(i, j) = 1000 * i + j;
  }
  ord();
  const int order[] = {3, 4, 5, 1, 2};
  for (int i = 1; i <= 5; ++i) {
    const int old = order[i - 1];
    EXPECT_EQ(str.structure(i), 400 + old);
    EXPECT_EQ(rand0.random_start(i), 3 * (old - 1));
    EXPECT_EQ(rand1.alignment_error_element(i), 10 * old);
    EXPECT_EQ(rand1.multipole_error_element(i), 20 * old);
    for (int j = 1; j <= 3; ++j) EXPECT_EQ(rand1.alignment_error(i, j), 100 * old + j);
    for (int j = 1; j <= 40; ++j) EXPECT_EQ(rand1.multipole_error(i, j), 1000 * old + j);
  }
  EXPECT_EQ(str.start_position, 3);
  EXPECT_EQ(str.structure(6), 0);
}

// Alignment errors from a file go into the displacement slots of their own position; another
// occurrence of the same element without a record stays aligned (slots 0), and the tilt of a
// record (mrad) gives the position's tilt cosine and sine.
TEST_F(Ord, ExternalAlignmentErrorsIntoThePool) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int mb = element(2, "MB", 11, 1.0);
  const int qd = element(3, "QD", 2, 1e-3);
  period({qf, mb, qf, qd});
  numbered_pool();
  rand1.alignment_error_element(3) = 1;
  rand1.alignment_error(3, 1) = 0.5;
  rand1.alignment_error(3, 2) = -0.25;
  rand1.alignment_error(3, 3) = 2.0;
  ord();
  // QF at 0, MB at 3 (25 numbers), QF at 28, QD at 31.
  EXPECT_EQ(rand0.random_numbers(29), 29.0);  // strength slot untouched
  EXPECT_EQ(rand0.random_numbers(30), 0.5);
  EXPECT_EQ(rand0.random_numbers(31), -0.25);
  EXPECT_DOUBLE_EQ(rand1.tilt_cos(3), std::cos(0.002));
  EXPECT_DOUBLE_EQ(rand1.tilt_sin(3), std::sin(0.002));
  EXPECT_EQ(rand0.random_numbers(2), 0.0);  // first QF: no record of its own
  EXPECT_EQ(rand0.random_numbers(3), 0.0);
  EXPECT_EQ(rand1.tilt_cos(1), 1.0);
  EXPECT_EQ(rand0.random_numbers(33), 33.0);  // QD had no file errors at all
  EXPECT_EQ(pla.x_rms(qf - 400), 1.0);
  EXPECT_EQ(pla.x_rms(qd - 400), 0.0);
  position_errors();
  EXPECT_EQ(main1.position_offset_x(1), 0.0);
  EXPECT_EQ(main1.position_offset_x(3), 0.5);
  EXPECT_EQ(main1.position_offset_y(3), -0.25);
}

// fort.16 values go in as (skew k, normal k) pairs after the 3 numbers of the block.
TEST_F(Ord, ExternalMultipoleErrorsIntoThePool) {
  const int qf = element(1, "QF", 2, 1e-3);
  const int mb = element(2, "MB", 11, 1.0);
  period({qf, mb});
  numbered_pool();
  rand1.multipole_error_element(2) = 2;
  for (int k = 1; k <= 40; ++k) rand1.multipole_error(2, k) = 0.01 * k;
  ord();
  for (int k = 1; k <= 11; ++k) {
    EXPECT_DOUBLE_EQ(rand0.random_numbers(6 + 2 * k - 1), 0.01 * (20 + k)) << k;
    EXPECT_DOUBLE_EQ(rand0.random_numbers(6 + 2 * k), 0.01 * k) << k;
  }
  EXPECT_EQ(rand0.random_numbers(6), 6.0);
  EXPECT_EQ(rand0.random_numbers(29), 29.0);
}

}  // namespace
}  // namespace zk

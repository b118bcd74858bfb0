// Errors per structure position: strengths, displacements and multipole coefficients drawn
// from the pool, the error listing on fort.31 and the family copy after a power-series
// adjustment.
#include <gtest/gtest.h>

#include <string>

#include "control/machine_errors.h"
#include "machine_fixture.h"
#include "platform/io.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using namespace test;

class PositionErrors : public MachineBlocks {};

TEST_F(PositionErrors, StrengthAndDisplacementOfAQuadrupole) {
  const int qf = element(1, "QF", 2, 0.001, 0.01);
  pla.x_offset(1) = 0.2;
  pla.x_rms(1) = 0.5;
  pla.y_offset(1) = -0.1;
  pla.y_rms(1) = 2.0;
  period({qf});
  rand0.orga_count = -1;
  rand0.random_numbers(1) = 1.5;
  rand0.random_numbers(2) = -1.0;
  rand0.random_numbers(3) = 0.25;
  position_errors();
  EXPECT_DOUBLE_EQ(main1.position_strength(1), 0.0115);
  EXPECT_DOUBLE_EQ(xz.strength(1), 0.0115);
  EXPECT_DOUBLE_EQ(xz.strength_error(1), 0.0015);
  EXPECT_DOUBLE_EQ(main1.position_offset_x(1), -0.3);
  EXPECT_DOUBLE_EQ(xz.x_displacement(1), -0.3);
  EXPECT_DOUBLE_EQ(main1.position_offset_y(1), 0.4);
  EXPECT_DOUBLE_EQ(xz.y_displacement(1), 0.4);
  EXPECT_EQ(ell.thin_strength(1), 0.01);  // the element table is not changed
}

// Cavity, marker, beam-beam element, trombone and blocks take no numbers: the quadrupole
// after them still starts at slot 0, and they keep 0 in both tables.
TEST_F(PositionErrors, ElementsWithoutErrorsTakeNoNumbers) {
  const int cav = element(1, "CAV", 12, 1.0, 1.0, 6);
  const int mk = element(2, "MK", 0, 1.0, 1.0);
  const int bb = element(3, "BB", 20, 1.0, 1.0);
  const int tr = element(4, "TR", 22, 1.0, 1.0);
  const int qf = element(5, "QF", 2, 1.0, 0.0);
  for (int e = 1; e <= 5; ++e) pla.x_offset(e) = 1.0;
  period({cav, mk, 3, bb, tr, qf, -2});
  rand0.orga_count = -1;
  numbered_pool();
  position_errors();
  for (int i : {1, 2, 3, 4, 5, 7}) {
    EXPECT_EQ(main1.position_strength(i), 0.0) << i;
    EXPECT_EQ(xz.strength(i), 0.0) << i;
    EXPECT_EQ(main1.position_offset_x(i), 0.0) << i;
  }
  EXPECT_EQ(rand0.random_start(6), 0);
  EXPECT_EQ(main1.position_strength(6), 1.0);
}

// Order k is divided by the strength to the power k - 1; skew reads slot c+1, normal c+2.
TEST_F(PositionErrors, MultipoleBlockCoefficients) {
  const int mb = element(1, "MB", 11, 2.0, 0.0);
  ell.inverse_radius(1) = 3.0;
  const int qf = element(2, "QF", 2, 1.0, 0.0);
  mult1.block_of_element(1) = 7;
  mult1.order_count(1) = 3;
  for (int k = 1; k <= 3; ++k) {
    multi.skew_mean(7, k) = 10.0 * k;
    multi.skew_rms(7, k) = 1.0;
    multi.normal_mean(7, k) = 100.0 * k;
    multi.normal_rms(7, k) = 0.5;
  }
  period({mb, qf});
  rand0.orga_count = -1;
  numbered_pool();
  position_errors();
  const double q[] = {1.0, 2.0, 4.0};
  for (int k = 1; k <= 3; ++k) {
    const double a = (10.0 * k + 1.0 * (3 + 2 * k - 1)) * 3.0 / q[k - 1];
    const double b = (100.0 * k + 0.5 * (3 + 2 * k)) * 3.0 / q[k - 1];
    EXPECT_DOUBLE_EQ(main1.multipole_skew(k, 1), a) << k;
    EXPECT_DOUBLE_EQ(xz.skew_coefficient(1, k), a) << k;
    EXPECT_DOUBLE_EQ(main1.multipole_normal(k, 1), b) << k;
    EXPECT_DOUBLE_EQ(xz.normal_coefficient(1, k), b) << k;
  }
  EXPECT_EQ(main1.multipole_skew(4, 1), 0.0);
  EXPECT_EQ(rand0.random_start(2), 25);  // the next position starts 25 later
  EXPECT_DOUBLE_EQ(main1.position_strength(2), 26.0);
}

// A multipole block of zero strength uses its 3 numbers only; one without MULT orders still
// uses 25.
TEST_F(PositionErrors, NumbersUsedByMultipoleBlocks) {
  const int m0 = element(1, "M0", 11, 0.0);
  const int m1 = element(2, "M1", 11, 1.0);
  const int qf = element(3, "QF", 2, 1.0);
  period({m0, qf, m1, qf});
  rand0.orga_count = -1;
  position_errors();
  EXPECT_EQ(rand0.random_start(2), 3);
  EXPECT_EQ(rand0.random_start(3), 6);
  EXPECT_EQ(rand0.random_start(4), 31);
}

// With ORGA lines every position reads at the start ord gave it.
TEST_F(PositionErrors, OrgaStartsAreUsedAsGiven) {
  const int qf = element(1, "QF", 2, 1.0);
  period({qf, qf});
  rand0.orga_count = 1;
  rand0.random_start(1) = 280000;
  rand0.random_start(2) = 0;
  numbered_pool();
  position_errors();
  EXPECT_EQ(main1.position_strength(1), 280001.0);
  EXPECT_EQ(main1.position_strength(2), 1.0);
}

// A start that would read past the pool stops instead of overrunning it.
TEST_F(PositionErrors, StartBeyondThePoolStops) {
  const int mb = element(1, "MB", 11, 1.0);
  period({mb});
  rand0.orga_count = 1;
  rand0.random_start(1) = nzfz - 24;
  EXPECT_EQ(stop_status([] { position_errors(); }), 43);
}

class ErrorListing : public test::ScratchDir {
 protected:
  void SetUp() override {
    test::ScratchDir::SetUp();
    io::open(31, io::Form::formatted);
  }
};

// Numbers without effect are listed and kept as 0: the strength number of a multipole block
// or of a zero rms strength error, and the displacement numbers of zero rms.
TEST_F(ErrorListing, ListsTheNumbersUsedWithTheTilt) {
  clear_machine();
  const int qf = element(1, "QF", 2, 0.001, 0.01);
  const int qd = element(2, "QD", 2, 0.0, 0.01);
  const int mb = element(3, "MB", 11, 1.0);
  pla.x_rms(1) = 1.0;
  pla.y_rms(1) = 1.0;
  pla.y_rms(2) = 1.0;
  period({qf, qd, mb});
  rand0.orga_count = -1;
  for (int k = 1; k <= 40; ++k) rand0.random_numbers(k) = 0.125 * k;
  rand1.alignment_error(1, 3) = 0.5;
  rand1.error_output_flag = 1;
  position_errors();
  io::close(31);
  // (A16,1P,D19.11,2D14.6,D17.9): name, strength, x and y numbers, tilt.
  const std::string pad(14, ' ');
  const std::string expected =
      "QF" + pad + "  1.25000000000D-01  2.500000D-01  3.750000D-01  5.000000000D-01\n" +  //
      "QD" + pad + "  0.00000000000D+00  0.000000D+00  7.500000D-01  0.000000000D+00\n" +  //
      "MB" + pad + "  0.00000000000D+00  0.000000D+00  0.000000D+00  0.000000000D+00\n";
  EXPECT_EQ(slurp("fort.31"), expected);
  EXPECT_EQ(rand0.random_numbers(4), 0.0);  // kept as listed
  EXPECT_EQ(rand0.random_numbers(6), 0.75);
  EXPECT_EQ(rand0.random_numbers(7), 0.0);
  EXPECT_EQ(xz.strength_error(2), 0.0);
}

class FamilyCopy : public MachineBlocks {};

// After a power-series adjustment the family positions, and those of their combination
// partners, take the new strength; a family of 0 names nothing.
TEST_F(FamilyCopy, FamiliesAndTheirPartners) {
  const int sf = element(1, "SF", 3);
  const int sd = element(2, "SD", 3);
  const int sp = element(3, "SP", 3);  // partner of SF
  const int qf = element(4, "QF", 2);
  combin.element_master(3) = 1;
  period({sf, qf, sd, sp, 5});
  for (int i = 1; i <= 5; ++i) {
    xz.strength(i) = 10.0 + i;
    main1.position_strength(i) = 1.0;
  }
  copy_family_strengths(1, 0);
  const double expected[] = {11.0, 1.0, 1.0, 14.0, 1.0};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(main1.position_strength(i), expected[i - 1]) << i;
  copy_family_strengths(0, 2);
  EXPECT_EQ(main1.position_strength(3), 13.0);
  EXPECT_EQ(main1.position_strength(2), 1.0);
}

}  // namespace
}  // namespace zk

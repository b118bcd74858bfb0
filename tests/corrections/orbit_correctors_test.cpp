// Orbit correctors carry their kicks in the random-error numbers of their positions: the
// preparation of every corrector and the kicks added to the chosen ones.
#include <gtest/gtest.h>

#include <string>

#include "corrections/corrections.h"
#include "optics/blocks.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"
#include "tests/optics/lattice_fixture.h"

namespace zk {
namespace {

class OrbitCorrectors : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(cororb);
    hc = named(test::add_element(1, 2e-4, 0.3, 0.0), "HC");
    ell.thin_strength(hc) = 2e-4;
    ell.role(hc) = 4;
    vc = named(test::add_element(-1, 0.0, 0.0, 0.0), "VC");
    ell.role(vc) = -4;
    mb = named(test::add_element(11, 0.5, 1.0, 0.0), "MB");  // factor 0.5, radius 1
    ell.role(mb) = 4;
    mult1.order_count(mb) = 1;
    mult1.block_of_element(mb) = 1;
    multi.normal_mean(1, 1) = 0.3;
    multi.normal_rms(1, 1) = 0.7;
    multi.skew_rms(1, 1) = 0.7;
    const int drift = test::add_block({test::add_element(0, 0.0, 0.0, 1.0)});
    // Positions: HC (numbers 1-3), drift block, MB (4-28), HC (29-31), VC (32-34).
    test::append(test::elem(hc));
    test::append(drift);
    test::append(test::elem(mb));
    test::append(test::elem(hc));
    test::append(test::elem(vc));
    for (int k = 1; k <= 40; ++k) rand0.random_numbers(k) = 0.5;
  }
  int named(int e, const char* name) {
    linop.name(e) = Name16(name);
    return e;
  }
  int hc = 0, vc = 0, mb = 0;
};

TEST_F(OrbitCorrectors, PreparationClearsTheKickNumbersOfCorrectorsOnly) {
  orbinit();
  const struct {
    int number;
    double value;
  } table[] = {
      {1, 0.0},  {2, 0.5},  {3, 0.5},   // HC: strength number cleared, displacements kept
      {7, 0.5},                         // MB order-1 skew: a horizontal corrector keeps it
      {8, 0.0},                         // MB order-1 normal
      {29, 0.0}, {30, 0.5}, {32, 0.0},  // the second HC, and VC
  };
  for (const auto& t : table) EXPECT_EQ(rand0.random_numbers(t.number), t.value) << t.number;
  EXPECT_EQ(ell.strength(hc), 1.0);
  EXPECT_EQ(cororb.corrector_flag(hc), 1);
  EXPECT_EQ(cororb.corrector_flag(mb), 0);
  EXPECT_EQ(multi.normal_rms(1, 1), 1.0);
  EXPECT_EQ(multi.skew_rms(1, 1), 0.7);
  EXPECT_EQ(multi.normal_mean(1, 1), 0.3);
}

TEST_F(OrbitCorrectors, KicksGoToTheChosenCorrectorsOfThePlane) {
  orbinit();
  OrbitVector kicks{};
  CorrectorList chosen{};
  // Horizontal correctors in structure order: 1 HC, 2 MB, 3 HC (the same element again).
  chosen(1) = 3;
  kicks(1) = 1e-4f;
  chosen(2) = 1;
  kicks(2) = -2e-5f;
  clos.corrector_count = 2;
  std::string out;
  test::run_captured([&] { putorb(kicks, chosen, 1); }, &out);
  EXPECT_EQ(rand0.random_numbers(1), double(-2e-5f));  // kicks are floats
  EXPECT_EQ(rand0.random_numbers(29), double(1e-4f));
  EXPECT_EQ(rand0.random_numbers(8), 0.0);
  EXPECT_EQ(rand0.random_numbers(32), 0.0);  // the vertical corrector is not of this plane
  // One line per kick in structure order: applied count, corrector number, name, kick in mrad.
  EXPECT_EQ(out,
            "       1   1 HC                OLD: 0.2000000D+00 MRAD   NEW: 0.1800000D+00 MRAD\n"
            "       2   3 HC                OLD: 0.2000000D+00 MRAD   NEW: 0.3000000D+00 MRAD\n");
}

TEST_F(OrbitCorrectors, MultipoleCorrectorKickIndependentOfItsMean) {
  // The order-1 coefficient times the block factor is the kick in mrad: a kick of 3e-5 rad
  // must raise it by 0.03 mrad at every application, whatever the mean coefficient.
  orbinit();
  OrbitVector kicks{};
  CorrectorList chosen{};
  chosen(1) = 2;
  kicks(1) = 3e-5f;
  clos.corrector_count = 1;
  auto kick_mrad = [] {
    return (multi.normal_rms(1, 1) * rand0.random_numbers(8) + multi.normal_mean(1, 1)) * 0.5;
  };
  const double before = kick_mrad();
  test::run_captured([&] { putorb(kicks, chosen, 1); });
  EXPECT_NEAR(kick_mrad() - before, 1000.0 * double(3e-5f), 1e-12);
  test::run_captured([&] { putorb(kicks, chosen, 1); });
  EXPECT_NEAR(kick_mrad() - before, 2000.0 * double(3e-5f), 1e-12);
}

}  // namespace
}  // namespace zk

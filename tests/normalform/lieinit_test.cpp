// Start-up of the Lie library: the state a run starts from, the coasting plane, the containers
// and the normal-form set-up with a resonance list read from a unit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

// Turns a Stop thrown by f into its status; -1 marks a call that returned normally. The parameter
// is a plain function pointer, so the lambdas passed here cannot capture and work on literals and
// globals only.
int stop_status(void (*f)()) {
  try {
    f();
  } catch (const Stop& s) {
    return s.status;
  }
  return -1;
}

TEST(Lieinit, StateOfAPowerSeriesRun) {
  printing.level = -102;
  // Non-zero leftovers are planted in a scratch handle and the resonance count, so the zeros
  // expected below show that lieinit resets them, not that they were never written.
  dascr.handles(7) = 55;
  reson.count = 4;
  lieinit(2, 6, 3, 0, 0, 0);
  EXPECT_EQ(ii.order, 2);
  EXPECT_EQ(ii.variable_count, 6);
  EXPECT_EQ(ii.degrees_of_freedom, 3);
  EXPECT_EQ(ii.phase_space_dim, 6);
  EXPECT_EQ(coast.coasting, 0);
  EXPECT_EQ(coast.coasting_dim, 0);
  EXPECT_EQ(coast.time_variable, 0);
  EXPECT_EQ(coast.momentum_variable, 0);
  EXPECT_EQ(resfile.unit, -1);
  EXPECT_EQ(tunedef.flag, 0);
  EXPECT_EQ(choice.eigenplane(1), 1);
  EXPECT_EQ(choice.eigenplane(2), 3);
  EXPECT_EQ(choice.eigenplane(3), 5);
  EXPECT_EQ(reson.count, 0);
  EXPECT_EQ(dascr.handles(7), 0);
  // Every plane starts stable with angle and decrement 0.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(stable.stability(i), 1.0);
    EXPECT_EQ(stable.instability(i), 0.0);
    EXPECT_EQ(istable.stable_flags(i), 1);
    EXPECT_EQ(istable.unstable_flags(i), 0);
  }
  // An empty package at full truncation order: the first free handle follows the reserved ones.
  int no = -1;
  getdanot(no);
  EXPECT_EQ(no, 2);
  EXPECT_EQ(fordes.nda, 2 + 2);
  // The factorisation coefficients, two of them single-precision values.
  const double want[21] = {1.0,
                           0.5,
                           0.08333333333333334,
                           0.0,
                           -0.0013888889225199819,
                           0.0,
                           3.306878306878064e-05,
                           0.0,
                           -8.267195994449139e-07,
                           0.0,
                           4.592886537931051e-08};
  // The list gives 11 values and the language zero-fills the other 10, so indices 11 to 20 are
  // checked to be exactly 0. The comparison is exact, hence the long literals.
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(integratedex.coefficients(i), want[i]) << i;

  // The fifth argument is the resonance unit: 0 gave unit -1 and flag 0 above, while 7 is stored
  // as it stands and raises the flag.
  lieinit(2, 6, 3, 0, 7, 0);
  EXPECT_EQ(resfile.unit, 7);
  EXPECT_EQ(tunedef.flag, 1);
}

TEST(Lieinit, ScratchVectorsAreAllocated) {
  // The sixth argument is the number of scratch vectors, so handles 1 to 3 are filled and handle 4
  // stays 0.
  lieinit(2, 4, 2, 0, 0, 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_GT(dascr.handles(i), 0);
    // Names are ten characters wide: "$$IS", five blanks and one digit. The fixed padding holds
    // because i stays below 10.
    EXPECT_EQ(daname.names(dascr.handles(i)).view(), "$$IS     " + std::to_string(i));
  }
  EXPECT_EQ(dascr.handles(4), 0);
}

TEST(Lieinit, CoastingPlane) {
  // The fourth argument picks the momentum variable of the last plane, and its partner becomes the
  // time variable: 6 pairs with 5, and 5 with 6. Variable 4 lies outside that plane and is
  // refused.
  lieinit(2, 6, 3, 6, 0, 0);
  EXPECT_EQ(coast.coasting, 1);
  EXPECT_EQ(coast.coasting_dim, 2);
  EXPECT_EQ(coast.momentum_variable, 6);
  EXPECT_EQ(coast.time_variable, 5);
  lieinit(2, 6, 3, 5, 0, 0);
  EXPECT_EQ(coast.time_variable, 6);
  EXPECT_EQ(coast.momentum_variable, 5);

  testing::internal::CaptureStdout();
  EXPECT_NE(stop_status([] { lieinit(2, 6, 3, 4, 0, 0); }), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  LETHAL ERROR IN LIEINIT\n");
}

TEST(Lieinit, DimensionsBeyondTheTablesStop) {
  testing::internal::CaptureStdout();
  EXPECT_NE(stop_status([] { lieinit(2, 8, 4, 0, 0, 0); }), 0);
  EXPECT_NE(stop_status([] { lieinit(2, 4, 3, 0, 0, 0); }), 0);
  EXPECT_NE(stop_status([] { lieinit(2, 6, 3, 0, 0, 101); }), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("LETHAL ERROR IN LIEINIT"), std::string::npos) << out;
}

TEST(Etall, ParameterComponentsAreTheIdentity) {
  // Seven variables with three planes leave variable 7 as a parameter outside the six phase-space
  // variables.
  lieinit(2, 7, 3, 0, 0, 0);
  std::int32_t x[7];
  for (auto& h : x) h = 5;  // stale contents: new vectors are allocated all the same
  etall(x, -7);
  for (int i = 0; i < 7; ++i) {
    // Seven untouched 5s would pass this bound, but the pairwise comparison below would catch
    // them.
    ASSERT_GT(x[i], 4);
    for (int j = 0; j < i; ++j) EXPECT_NE(x[i], x[j]);
  }
  DaExp e;
  for (int i = 1; i <= 7; ++i) {
    for (int k = 1; k <= 7; ++k) {
      e.fill(0);
      e(k) = 1;
      // Starts at a value no coefficient should have, so a dapek that wrote nothing would fail the
      // check. Of the 49 linear coefficients only variable 7 in component 7 is 1.
      double c = -1;
      dapek(x[i - 1], e, c);
      EXPECT_EQ(c, i == 7 && k == 7 ? 1.0 : 0.0) << i << " " << k;
    }
  }
  EXPECT_EQ(daname.names(x[0]).view(), "ETALL    1");
  std::int32_t y = 0;
  etall(&y, 1);
  EXPECT_EQ(daname.names(y).view(), "ETALL     ");
}

// A resonance list file: the count, then one line of nt integers per resonance.
class ResonanceFile : public ::testing::Test {
 protected:
  std::filesystem::path path = std::filesystem::temp_directory_path() / "zk_s3_resonances.txt";
  // Opening the stream truncates the file, so a second call replaces the first list, and its
  // destructor flushes the text before the unit is opened. Row 19 reads "19 -19 38".
  void write(int count) {
    std::ofstream f(path);
    f << count << "\n";
    for (int r = 1; r <= count; ++r) f << r << " " << -r << " " << 2 * r << "\n";
  }
  // Runs even after a failed ASSERT or a stop inside initpert, and closes the unit before its file
  // is removed.
  void TearDown() override {
    io::close(41);
    std::filesystem::remove(path);
  }
};

TEST_F(ResonanceFile, NineteenAreReadTwentyStop) {
  lieinit(2, 6, 3, 0, 0, 0);
  write(19);
  ASSERT_EQ(io::open(41, io::Form::formatted, path.string()), 0);
  // Must come after lieinit, which sets the unit to -1 when its fifth argument is 0.
  resfile.unit = 41;
  Vec<double, 3> st{}, ang{}, damp{};
  st(1) = 1.0;
  st(2) = 0.0;
  st(3) = 1.0;
  ang(1) = 0.25;
  damp(3) = -0.5;
  testing::internal::CaptureStdout();
  initpert(st, ang, damp);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            io::lformat(41) + "\n  warning resonances left in the map\n");
  EXPECT_EQ(reson.count, 19);
  EXPECT_EQ(reson.resonances(19, 1), 19);
  EXPECT_EQ(reson.resonances(19, 2), -19);
  EXPECT_EQ(reson.resonances(19, 3), 38);
  // The row after the last one read stays zero; 19 is the largest count accepted, as the second
  // half shows with 20.
  EXPECT_EQ(reson.resonances(20, 1), 0);
  EXPECT_EQ(istable.stable_flags(1), 1);
  EXPECT_EQ(istable.stable_flags(2), 0);
  EXPECT_EQ(istable.unstable_flags(2), 1);
  EXPECT_EQ(stable.angles(1), 0.25);
  EXPECT_EQ(stable.decrements(3), -0.5);

  // The unit is released before the file is rewritten, so that the next open reads the new count
  // from the start.
  io::close(41);
  write(20);
  ASSERT_EQ(io::open(41, io::Form::formatted, path.string()), 0);
  testing::internal::CaptureStdout();
  EXPECT_NE(stop_status([] { initpert(Vec<double, 3>{}, Vec<double, 3>{}, Vec<double, 3>{}); }), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" NRESO IN NORMAL FORM TOO SMALL "), std::string::npos) << out;
}

TEST(Initpert, SourceZeroClearsANegativeSourceKeeps) {
  lieinit(2, 4, 2, 0, 0, 0);
  // Two resonances for two planes, (3, -1) and (1, 0); the third column stays 0.
  Mat<std::int32_t, 20, 3> m{};
  m(1, 1) = 3;
  m(1, 2) = -1;
  m(2, 1) = 1;
  testing::internal::CaptureStdout();
  respoke(m, 2, -1);  // keep the list just loaded
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  warning resonances left in the map\n");
  EXPECT_EQ(reson.count, 2);
  EXPECT_EQ(reson.resonances(1, 1), 3);
  // Zero stability everywhere: every plane unstable.
  EXPECT_EQ(istable.stable_flags(1), 0);
  EXPECT_EQ(istable.unstable_flags(1), 1);
  // Planes beyond nd carry no flags.
  EXPECT_EQ(istable.unstable_flags(3), 0);
  // Unlike the flags, the instability value is also set for plane 3, although nd is 2.
  EXPECT_EQ(stable.instability(3), 1.0);
  // Unit 0 empties the list, where -1 kept it and a positive unit reads a new one.
  resfile.unit = 0;
  initpert(Vec<double, 3>{}, Vec<double, 3>{}, Vec<double, 3>{});
  EXPECT_EQ(reson.count, 0);
  EXPECT_EQ(reson.resonances(1, 1), 0);
}

}  // namespace
}  // namespace zk

// The closed-orbit step of the machine preparation, run by the program on fixture decks: the
// orbit of a single dipole kick in a thin FODO ring against its analytic size, and the stop of
// a ring without a closed orbit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "deck_harness.h"

namespace zk::test {
namespace {

// The number printed after label on the line.
double after(const std::string& line, const std::string& label) {
  const auto at = line.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(line.c_str() + at + label.size(), nullptr);
}

TEST(OpticsDeck, SingleKickOrbitOfAThinFodo) {
  // 10 cells QF/2 - 5 m - QD - 5 m - QF/2 with k = 0.15/m: sin(mu/2) = 10 * 0.15 / 4, the ring
  // starts at the QF centre where beta = 2L (1 + sin(mu/2)) / sin(mu); a kick theta there
  // gives x = theta beta / (2 tan(pi Q)) and x' = -theta/2 on arrival (alpha = 0).
  const DeckRun r = run_case("optics_fodo_kick");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string line = line_containing(r.out, "---- ENTRY CLORB ----/DPP= 0.00000");
  ASSERT_FALSE(line.empty()) << r.out;
  const double pi = 4.0 * std::atan(1.0);
  const double s = 10.0 * 0.15 / 4.0, mu = 2.0 * std::asin(s);
  const double beta = 10.0 * (1.0 + s) / std::sin(mu), q = 10.0 * mu / (2.0 * pi);
  const double theta = 0.1;  // mrad
  // Printed with 5 decimals (F10.5).
  EXPECT_NEAR(after(line, "/CLOX/"), theta * beta / (2.0 * std::tan(pi * q)), 6e-6) << line;
  const std::string clox = line.substr(line.find("/CLOX/") + 6, 20);
  EXPECT_NEAR(std::strtod(clox.c_str() + 10, nullptr), -theta / 2.0, 6e-6) << line;
  EXPECT_NEAR(after(line, "/CLOY/"), 0.0, 6e-6);
  // A linear ring: one Newton step, and the test that lags by one step.
  EXPECT_NE(line.find("/ITERAT.=  3/"), std::string::npos) << line;
}

TEST(OpticsDeck, NoClosedOrbitStopsThePreparation) {
  // Without quadrupoles the ring has an integer tune: no orbit closes through the kick.
  const std::string deck =
      "FREE        drift ring with one dipole kick\n"
      "SING\n"
      "DR         0   0.0     0.0   5.0\n"
      "KICK       1   1.0E-4  0.0   0.0\n"
      "NEXT\n"
      "BLOC\n"
      "1  1\n"
      "DRB  DR\n"
      "NEXT\n"
      "STRU\n"
      "KICK DRB DRB\n"
      "NEXT\n" +
      std::string(one_turn_at_rest);
  const DeckRun r = run_files({{"fort.3", deck}});
  EXPECT_NE(r.status, 0) << r.out;
  EXPECT_FALSE(line_containing(r.out, "UNSTABLE CLOSED ORBIT DURING INITIAL DISPERSION CALCULATION").empty())
      << r.out;
  EXPECT_EQ(r.out.find("NaN"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

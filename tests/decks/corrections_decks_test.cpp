// The closed-orbit correction run as the program: a thin FODO ring with a horizontal and a
// vertical dipole error, monitors and correctors in every cell (tests/decks/orbit_correction_fodo
// and variants of its ORBI block and cell written here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"

namespace zk::test {
namespace {

std::string deck(const std::string& orbi, const std::string& cell = "HM HC VM VC QFH DRB QD DRB QFH",
                 int cells = 10, const std::string& start = "KICK") {
  return "FREE        thin FODO ring with dipole errors\n"
         "SING\n"
         "QFH        2  -0.075   0.0   0.0\n"
         "QD         2   0.15    0.0   0.0\n"
         "DR         0   0.0     0.0   5.0\n"
         "KICK       1   1.0E-4  0.0   0.0\n"
         "VKICK     -1   5.0E-5  0.0   0.0\n"
         "HM         1   0.0     0.0   0.0\n"
         "VM        -1   0.0     0.0   0.0\n"
         "HC         1   0.0     0.0   0.0\n"
         "VC        -1   0.0     0.0   0.0\n"
         "NEXT\n"
         "BLOC\n1  1\nDRB  DR\nNEXT\n"
         "STRU\n" +
         start + "\n" + std::to_string(cells) + "(\n" + cell + "\n)\nVKICK\nNEXT\n" + orbi +
         "TRAC\n1 0 1 1.0 1.0 0 1 1 1\n1 1 0 0 0\n100 300 1 1 1 10000 1 0\nNEXT\n"
         "INIT\n2 0.0 0.0 1.0 0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n"
         "26000.0\n26000.0\n26000.0\nNEXT\nENDE\n";
}

std::string orbi(const std::string& first_line) {
  return "ORBI\n" + first_line + "\nHCOR= HC\nVCOR= VC\nHMON= HM\nVMON= VM\nNEXT\n";
}

// (number, rms or ptp x, y) of every "---- <kind> ITERATION NO." line with the given label.
struct IterLine {
  int no;
  double h, v;
};
std::vector<IterLine> iteration_lines(const std::string& out, const std::string& kind,
                                      const std::string& what) {
  std::vector<IterLine> r;
  std::istringstream in(out);
  std::string line;
  const std::string head = "---- " + kind + " ITERATION NO. ";
  while (std::getline(in, line)) {
    const size_t at = line.find(head);
    if (at == std::string::npos || line.find("HOR.-" + what) == std::string::npos) continue;
    IterLine l{};
    l.no = std::atoi(line.c_str() + at + head.size());
    l.h = std::strtod(line.c_str() + line.find("HOR.-" + what + ": ") + 10, nullptr);
    l.v = std::strtod(line.c_str() + line.find("VER.-" + what + ": ") + 10, nullptr);
    r.push_back(l);
  }
  return r;
}

// (index, orbit) records of a monitor orbit file.
std::vector<std::pair<int, double>> records(const std::string& text) {
  std::vector<std::pair<int, double>> r;
  std::istringstream in(text);
  int i = 0;
  double x = 0.0;
  while (in >> i >> x) r.emplace_back(i, x);
  return r;
}

TEST(OrbitCorrectionDeck, AsManyCorrectorsAsMonitorsCancelTheOrbit) {
  const DeckRun r = run_case("orbit_correction_fodo");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n    ---- ORBIT CORRECTION WITH MOST EFFCTIVE CORRECTOR STRATEGY ----\n"
                       "         ORBIT CORRECTION WITH   10 CORRECTORS AND    1 ITERATIONS.\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("    NUMBER OF HOR. MONITORS:   10  NUMBER OF HOR. CORRECTORS:   10\n"
                       "    NUMBER OF VER. MONITORS:   10  NUMBER OF VER. CORRECTORS:   10\n"),
            std::string::npos);
  const auto rms = iteration_lines(r.out, "CORRECTION", "RMS");
  ASSERT_EQ(rms.size(), 2u) << r.out;
  EXPECT_EQ(rms[0].no, 0);
  EXPECT_EQ(rms[1].no, 1);
  // A 0.1 mrad error gives an orbit of order beta theta / (2 tan pi Q) ~ 1 mm.
  EXPECT_GT(rms[0].h, 0.5);
  EXPECT_GT(rms[0].v, 0.1);
  EXPECT_EQ(rms[1].h, 0.0);
  EXPECT_EQ(rms[1].v, 0.0);
  // The corrector next to the horizontal error takes its kick back exactly (-0.1 mrad).
  EXPECT_NE(r.out.find("       1   1 HC                OLD: 0.0000000D+00 MRAD   NEW: -.1000000D+00 MRAD\n"),
            std::string::npos);
  // Every corrector is used once per plane.
  const std::string used = line_containing(r.out, "HORIZONTAL CORRECTORS USED:");
  std::istringstream nums(used.substr(used.find(':') + 1));
  std::vector<int> list;
  for (int v; nums >> v;) list.push_back(v);
  std::sort(list.begin(), list.end());
  EXPECT_EQ(list, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  // The orbit left at the monitors: float model, so 1e-5 mm of an orbit of ~1 mm.
  const auto h = records(r.file("fort.28")), v = records(r.file("fort.29"));
  ASSERT_EQ(h.size(), 10u);
  ASSERT_EQ(v.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(h[i].first, i + 1);
    EXPECT_LT(std::fabs(h[i].second), 1e-5);
    EXPECT_LT(std::fabs(v[i].second), 1e-5);
  }
}

TEST(OrbitCorrectionDeck, FewCorrectorsOverSeveralIterationsReduceTheOrbit) {
  const DeckRun r = run_files({{"fort.3", deck(orbi("0.0 0.0 2 3"))}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rms = iteration_lines(r.out, "CORRECTION", "RMS");
  const auto ptp = iteration_lines(r.out, "CORRECTION", "PTP");
  ASSERT_EQ(rms.size(), 4u) << r.out;
  ASSERT_EQ(ptp.size(), 4u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rms[k].no, k);
  EXPECT_LT(rms[3].h, 0.5 * rms[0].h);
  EXPECT_LT(rms[3].v, 0.5 * rms[0].v);
  EXPECT_LE(rms[1].h, rms[0].h);
  // Two kicks per plane per iteration: six lines of each plane.
  int hc = 0;
  for (size_t at = r.out.find(" HC  "); at != std::string::npos; at = r.out.find(" HC  ", at + 1)) ++hc;
  EXPECT_EQ(hc, 6);
  // No scaling without goals, and no iteration-limit message (3 passes, ITCO 50).
  EXPECT_EQ(r.out.find("ORBIT SCALING"), std::string::npos);
  EXPECT_EQ(r.out.find("MAXIMUM NUMBER OF ITERATIONS ACHIVED"), std::string::npos);
}

// Goal mode with one corrector per plane and the error in a drift, away from every corrector:
// one iteration brings both planes below their goals, then every dipole is scaled up to them.
std::string goal_deck(const std::string& iter) {
  return deck(iter + orbi("0.30 0.15 1 0"), "HM HC VM VC QFH DRB QD DRB QFH", 10, "DRB KICK DRB");
}

TEST(OrbitCorrectionDeck, RmsGoalModeStopsAtTheGoalsThenScalesToThem) {
  // ITER line 4 sets the scaling tolerance to 1e-5 mm: the rms are floats, so the default
  // 1e-9 is out of reach for a goal such as 0.3.
  const DeckRun r = run_files(
      {{"fort.3",
        goal_deck("ITER\n50 1e-12 1e-15\n10 1e-10 1e-10\n10 1e-10 1e-10\n1e-9 1e-9 1e-5\nNEXT\n")}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("         ORBIT CORRECTION WITH    1 CORRECTORS UNTIL\n"
                       "           HOR. RMS SMALLER THAN  0.300 MM\n"
                       "           VER. RMS SMALLER THAN  0.150 MM\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("         HORIZONTAL RMS GOAL REACHED\n"), std::string::npos);
  EXPECT_NE(r.out.find("         VERTICAL RMS GOAL REACHED\n"), std::string::npos);
  // The loop ends on the goals after iteration 1, without the closing iteration lines.
  const auto rms = iteration_lines(r.out, "CORRECTION", "RMS");
  ASSERT_EQ(rms.size(), 2u) << r.out;
  EXPECT_EQ(rms[1].no, 1);
  EXPECT_GT(rms[0].h, 0.30);
  EXPECT_LT(rms[1].h, 0.30);
  EXPECT_LT(rms[1].v, 0.15);
  // The ring is linear: the orbit scales with its dipoles, and the scaled rms is the goal.
  const auto scaled = iteration_lines(r.out, "SCALING", "RMS");
  ASSERT_FALSE(scaled.empty()) << r.out;
  EXPECT_LE(scaled.size(), 2u);
  EXPECT_EQ(scaled.back().h, 0.300);
  EXPECT_EQ(scaled.back().v, 0.150);
  EXPECT_EQ(r.out.find("MAXIMUM NUMBER OF ITERATIONS ACHIVED"), std::string::npos);
  // fort.28 holds the scaled orbit: its rms is the goal.
  const auto h = records(r.file("fort.28"));
  ASSERT_EQ(h.size(), 10u);
  double s = 0.0;
  for (const auto& [i, x] : h) s += x * x;
  EXPECT_NEAR(std::sqrt(s / 10.0), 0.30, 1e-5);
}

TEST(OrbitCorrectionDeck, ZeroGoalInOnePlaneScalesItsDipolesToZero) {
  // The vertical goal 0 is never reached by the correction (rms < 0), and the scaling sets
  // every vertical dipole, the error included, to 0. The plane then has no orbit left to
  // scale: its factor stays 1 instead of 0/0, and its rms stays 0.
  const DeckRun r = run_files(
      {{"fort.3", deck("ITER\n5 1e-12 1e-15\n10 1e-10 1e-10\n10 1e-10 1e-10\n1e-9 1e-9 1e-5\nNEXT\n" +
                           orbi("0.30 0.0 1 0"),
                       "HM HC VM VC QFH DRB QD DRB QFH", 10, "DRB KICK DRB")}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("VERTICAL RMS GOAL REACHED"), std::string::npos);
  const auto scaled = iteration_lines(r.out, "SCALING", "RMS");
  ASSERT_FALSE(scaled.empty()) << r.out;
  EXPECT_EQ(scaled.back().h, 0.300);
  EXPECT_EQ(scaled.back().v, 0.0);
  const auto v = records(r.file("fort.29"));
  ASSERT_EQ(v.size(), 10u);
  for (const auto& [i, y] : v) EXPECT_EQ(y, 0.0) << i;
}

TEST(OrbitCorrectionDeck, ScalingThatNeverMeetsItsToleranceWarns) {
  const DeckRun r = run_files({{"fort.3", goal_deck("ITER\n4 1e-12 1e-15\nNEXT\n")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto scaled = iteration_lines(r.out, "SCALING", "RMS");
  ASSERT_EQ(scaled.size(), 4u) << r.out;
  EXPECT_NE(r.out.find("---- SCALING ITERATION NO.    4 HOR.-PTP:"), std::string::npos);
  EXPECT_NE(r.out.find("         MAXIMUM NUMBER OF ITERATIONS ACHIVED:    4\n"
                       "         INCREASE ITCO TO INCREASE THE NUMBER OF CLOSED ORBIT ITERATIONS\n"),
            std::string::npos)
      << r.out;
}

TEST(OrbitCorrectionDeck, FixedIterationsEqualToItcoWarn) {
  const DeckRun r = run_files({{"fort.3", deck("ITER\n2 1e-12 1e-15\nNEXT\n" + orbi("0.0 0.0 1 2"))}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rms = iteration_lines(r.out, "CORRECTION", "RMS");
  ASSERT_EQ(rms.size(), 3u) << r.out;
  EXPECT_EQ(rms[2].no, 2);
  EXPECT_NE(r.out.find("         MAXIMUM NUMBER OF ITERATIONS ACHIVED:    2\n"), std::string::npos) << r.out;
}

TEST(OrbitCorrectionDeck, NoCorrectorsStopTheRun) {
  const DeckRun r = run_files({{"fort.3", deck(orbi("0.0 0.0 0 1"))}});
  EXPECT_EQ(r.status, 84) << r.out;
  EXPECT_NE(r.out.find("NUMBER OF ORBIT CORRECTORS IS ZERO"), std::string::npos) << r.out;
}

TEST(OrbitCorrectionDeck, TooManyMonitorsSkipTheCorrection) {
  // 61 cells of 10 horizontal monitors: 610 > 600.
  const DeckRun r =
      run_files({{"fort.3", deck(orbi("0.0 0.0 2 1"),
                                 "HM HM HM HM HM HM HM HM HM HM HC VM VC QFH DRB QD DRB QFH", 61)}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("\n    ERROR: NUMBER OF MONITORS TOO BIG.\n"
                       "        THERE ARE  610 MONITORS SET, BUT ONLY  600 ALLOWED.\n"
                       "        NO CORRECTION DONE.\n"),
            std::string::npos)
      << r.out.substr(0, 3000);
  EXPECT_EQ(r.out.find("CORRECTION ITERATION NO."), std::string::npos);
  EXPECT_TRUE(records(r.file("fort.28")).empty());
}

TEST(OrbitCorrectionDeck, WithoutTheBlockNothingIsPrinted) {
  const DeckRun r = run_files({{"fort.3", deck("")}});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ORBIT CORRECTION"), std::string::npos);
  EXPECT_TRUE(records(r.file("fort.28")).empty());
}

TEST(TuneAdjustmentDeck, ReachesTheTargetTunes) {
  const DeckRun r = run_files({{"fort.3", deck("TUNE\nQFH 1.30\nQD 1.15\nNEXT\n")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const size_t last = r.out.rfind("DATA BLOCK TUNE-VARIATION");
  ASSERT_NE(last, std::string::npos) << r.out;
  const std::string rest = r.out.substr(last);
  // Target and tune after the correction agree to the 10 digits of G16.10.
  const std::string h = line_containing(rest, "HORIZONTAL"), v = line_containing(rest, "VERTICAL");
  EXPECT_NE(h.find("1.300000000       1.300000000"), std::string::npos) << h;
  EXPECT_NE(v.find("1.150000000       1.150000000"), std::string::npos) << v;
  EXPECT_EQ(r.out.find("MAXIMUM NUMBER OF ITERATIONS ACHIEVED"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

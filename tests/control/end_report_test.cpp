// The end report: which report each pair gets by its two lost flags, which slots the stable
// twins stand in after the losses compacted the slots, the 15 values per pair on fort.12 and
// the particle-turn total.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/control.h"
#include "platform/io.h"
#include "state/blocks.h"

namespace zk {
namespace {

// Distinct values per slot and per particle number, so a value read from the wrong place shows.
double slot_value(int s, int i) {
  return 100.0 * s + i + 0.25;
}
double lost_value(int q, int i) {
  return -1000.0 * q - i - 0.5;
}

void set_slot(int s) {
  main1.position(1, s) = slot_value(s, 1);
  main1.slope(1, s) = slot_value(s, 2);
  main1.position(2, s) = slot_value(s, 3);
  main1.slope(2, s) = slot_value(s, 4);
  main1.path_length(s) = slot_value(s, 5);
  main1.momentum_deviation(s) = slot_value(s, 6);
  main1.energy(s) = slot_value(s, 7);
}
void set_lost(int q, int turn) {
  main1.lost_flag(q) = true;
  main1.loss_turn(q) = turn;
  main2.lost_position(1, q) = lost_value(q, 1);
  main2.lost_slope(1, q) = lost_value(q, 2);
  main2.lost_position(2, q) = lost_value(q, 3);
  main2.lost_slope(2, q) = lost_value(q, 4);
  main2.lost_path_length(q) = lost_value(q, 5);
  main2.lost_momentum_deviation(q) = lost_value(q, 6);
  main2.lost_energy(q) = lost_value(q, 7);
  main2.lost_aperture(q, 1) = 12.5;
  main2.lost_aperture(q, 2) = 7.0;
}
std::vector<double> values_of_slot(int s) {
  std::vector<double> v;
  for (int i = 1; i <= 6; ++i) v.push_back(slot_value(s, i));
  return v;
}
std::vector<double> values_lost(int q) {
  std::vector<double> v;
  for (int i = 1; i <= 6; ++i) v.push_back(lost_value(q, i));
  return v;
}

struct Result {
  std::string out;
  std::vector<double> fort12;
  std::int64_t turns = 0;
};

// Runs the end report for n particles (turn count 1000) with the given losses and slots.
template <class Setup>
Result end_report(int n, std::int32_t status, Setup setup) {
  for (int q = 1; q <= npart; ++q) {
    main1.lost_flag(q) = false;
    main1.loss_turn(q) = 1000;
    main1.seed_multiplier(q) = 1;
    main1.initial_momentum_deviation(q) = 0.0;
  }
  for (int s = 1; s <= n; ++s) set_slot(s);
  tra1.original_particle_count = n;
  rand0.seed = 7;
  syn.reference_energy = 26000.0;
  posti1.post_switch = 0;
  main4.turn_index = 999;
  setup();
  char dir[] = "/tmp/zk_end_report_XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/fort.12";
  io::open(12, io::Form::formatted, path);
  Result r;
  ::testing::internal::CaptureStdout();
  end_of_tracking(status, r.turns);
  io::flush_all();
  r.out = ::testing::internal::GetCapturedStdout();
  io::close(12);
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) r.fort12.push_back(std::strtod(line.c_str(), nullptr));
  std::remove(path.c_str());
  rmdir(dir);
  return r;
}

// The 6 coordinates of twin t (0 or 1) of pair p (1-based) in fort.12.
std::vector<double> twin_in_fort12(const Result& r, int p, int t) {
  const auto first = r.fort12.begin() + 15 * (p - 1) + 6 * t;
  return {first, first + 6};
}

TEST(EndReport, StableTwinsTakeTheCompactedSlots) {
  // Pairs 1 and 3 stable, particle 4 of pair 2 lost in turn 400: after compaction particle 3
  // stands in slot 3 and pair 3 in slots 4 and 5.
  const Result r = end_report(6, 0, [] { set_lost(4, 400); });
  ASSERT_EQ(r.fort12.size(), 45u);
  EXPECT_EQ(twin_in_fort12(r, 1, 0), values_of_slot(1));
  EXPECT_EQ(twin_in_fort12(r, 1, 1), values_of_slot(2));
  EXPECT_EQ(twin_in_fort12(r, 2, 0), values_of_slot(3));
  EXPECT_EQ(twin_in_fort12(r, 2, 1), values_lost(4));
  EXPECT_EQ(twin_in_fort12(r, 3, 0), values_of_slot(4));
  EXPECT_EQ(twin_in_fort12(r, 3, 1), values_of_slot(5));
  EXPECT_EQ(r.fort12[12], 26000.0);
  EXPECT_EQ(r.fort12[15 + 13], slot_value(3, 7));  // energy of particle 3
  EXPECT_EQ(r.fort12[15 + 14], lost_value(4, 7));  // energy of 4 at its loss
  EXPECT_EQ(r.turns, 5 * 1000 + 400);
  EXPECT_EQ(main4.turn_index, 1000);  // the final records carry the completed turns
  // The reports, in pair order.
  const auto p1 = r.out.find("PARTICLE   1 AND   2 STABLE - RANDOM SEED        7");
  const auto p3 = r.out.find("PARTICLE   3 STABLE - RANDOM SEED        7");
  const auto p4 = r.out.find("TRACKING ENDED ABNORMALLY", p3);
  const auto p5 = r.out.find("PARTICLE   5 AND   6 STABLE");
  ASSERT_NE(p1, std::string::npos) << r.out;
  ASSERT_NE(p3, std::string::npos) << r.out;
  ASSERT_NE(p4, std::string::npos) << r.out;
  ASSERT_NE(p5, std::string::npos) << r.out;
  EXPECT_LT(p1, p3);
  EXPECT_LT(p4, p5);
  EXPECT_NE(r.out.find("         PARTICLE   4 RANDOM SEED        7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("LOST IN REVOLUTION      400"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("         HORIZ:  AMPLITUDE =        4001.500   APERTURE =          12.500\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("         VERT:   AMPLITUDE =        4003.500   APERTURE =           7.000\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("     REVOLUTION     1000\n"), std::string::npos);
}

TEST(EndReport, OneCasePerLostFlagPair) {
  struct Case {
    const char* name;
    bool lost_a, lost_b;
    int stable_reports, loss_reports;
  };
  const Case cases[] = {
      {"both stable", false, false, 1, 0},
      {"second lost", false, true, 1, 1},
      {"first lost", true, false, 1, 1},
      {"both lost", true, true, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = end_report(2, 0, [&] {
      if (c.lost_a) set_lost(1, 10);
      if (c.lost_b) set_lost(2, 20);
    });
    auto count = [&](const std::string& piece) {
      int k = 0;
      for (auto at = r.out.find(piece); at != std::string::npos; at = r.out.find(piece, at + 1)) ++k;
      return k;
    };
    EXPECT_EQ(count("STABLE - RANDOM SEED"), c.stable_reports) << r.out;
    EXPECT_EQ(count("TRACKING ENDED ABNORMALLY"), c.loss_reports) << r.out;
    ASSERT_EQ(r.fort12.size(), 15u);
    // A stable twin reads slot 1 (the only live slot when its twin is lost).
    EXPECT_EQ(twin_in_fort12(r, 1, 0), c.lost_a ? values_lost(1) : values_of_slot(1));
    EXPECT_EQ(twin_in_fort12(r, 1, 1), c.lost_b ? values_lost(2) : values_of_slot(c.lost_a ? 1 : 2));
    EXPECT_EQ(r.turns, (c.lost_a ? 10 : 1000) + (c.lost_b ? 20 : 1000));
  }
}

TEST(EndReport, WriteFailureDuringTrackingSkipsTheReport) {
  const Result r = end_report(4, 3000, [] {});
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_TRUE(r.fort12.empty());
  EXPECT_EQ(r.turns, 0);
  EXPECT_EQ(main4.turn_index, 999);  // no final record
}

TEST(EndReport, TurnTotalDoesNotOverflow) {
  // 64 particles of 40 million turns: beyond the 32-bit range.
  const Result r = end_report(64, 0, [] {
    for (int q = 1; q <= 64; ++q) main1.loss_turn(q) = 40000000;
  });
  EXPECT_EQ(r.turns, std::int64_t(64) * 40000000);
  EXPECT_EQ(r.fort12.size(), 32u * 15u);
}

}  // namespace
}  // namespace zk

// Machines and particles built directly in the shared blocks for the tracking tests: the thin
// FODO rings of the optics tests, particles placed in their slots as the particle start leaves
// them, and a scratch folder for the files the turn loop writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tests/optics/lattice_fixture.h"
#include "tests/platform/io_fixture.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace zk::test {

// The tracking state as the particle start leaves it before the first turn: no particle,
// no aperture or ripple data, one momentum deviation, the default printout interval.
inline void reset_tracking() {
  reset_machine();
  zero_block(main1);
  zero_block(main2);
  zero_block(main3);
  zero_block(main4);
  zero_block(postr2);
  zero_block(track);
  zero_block(tra1);
  zero_block(corcom);
  zero_block(ripp);
  zero_block(ripp2);
  zero_block(rfres);
  zero_block(syos);
  zero_block(syn);
  zero_block(linop);
  zero_block(wireco);
  zero_block(acdipco);
  zero_block(beam);
  zero_block(bb6d);
  for (int s = 1; s <= nbb; ++s) bb6d.strong_beam_table(s, 11) = 1.0;
  for (int e = 1; e <= nele; ++e) {
    apert.apert_h(e) = apert.apert_v(e) = 1000.0;
    apert.ellipse(1, e) = apert.ellipse(2, e) = 1e6;
    apert.ellipse(3, e) = 1e12;
  }
  syos.dcx = syos.dcy = 1;
  syn.reference_energy = 26000.0;
  tra1.write_interval(3) = 1;
  tra1.write_interval(4) = 10000;
  corcom.plane_count = 2;
  corcom.phase_space_code = 3;
  corcom.scale_momentum = corcom.scale_path_length = 1.0;
  rand0.seed = 1;
}

// The position strengths the per-position errors give a machine without errors: the thin
// strength of each single element.
inline void copy_thin_strengths() {
  for (int i = 1; i <= str.structure_length; ++i) {
    const int e = str.structure(i);
    if (e > 400) main1.position_strength(i) = ell.inverse_radius(e - 400);
  }
}

// Puts a particle into slot j (initial number j) with the given coordinates and dp.
inline void put_particle(int j, double x, double xp, double y, double yp, double dp = 0.0) {
  main1.position(1, j) = x;
  main1.slope(1, j) = xp;
  main1.position(2, j) = y;
  main1.slope(2, j) = yp;
  main1.momentum_deviation(j) = dp;
  main1.initial_momentum_deviation(j) = dp;
  main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + dp);
  main1.energy(j) = syn.reference_energy;
  main1.momentum(j) = syn.reference_energy * (1.0 + dp);
  main1.seed_multiplier(j) = 1;
  main1.lost_flag(j) = false;
  main1.original_number(j) = j;
  if (j > tra1.live_particle_count) tra1.live_particle_count = j;
  tra1.original_particle_count = tra1.live_particle_count;
}

// 6D runs: a proton reference of energy e0 (MeV) with synchrotron motion on (ITION -1, the
// stable sign below transition).
inline constexpr double proton_mass = 938.271998;
inline void reference_6d(double e0) {
  syn.particle_mass = proton_mass;
  syn.reference_energy = e0;
  main4.reference_momentum = std::sqrt(e0 * e0 - proton_mass * proton_mass);
  syn.sync_on = 1;
  syn.ition = -1;
}

// Slot j at (x, x', y, y', sigma, dp) as the 6D particle start leaves it: the momentum and
// energy of dp, the velocity ratio, the deck's element strengths.
inline void put_particle_6d(int j, double x, double xp, double y, double yp, double sigma, double dp) {
  put_particle(j, x, xp, y, yp, dp);
  const double p0 = main4.reference_momentum, p = p0 * (1.0 + dp);
  main1.momentum(j) = p;
  main1.energy(j) = std::sqrt(p * p + syn.particle_mass * syn.particle_mass);
  main1.path_length(j) = sigma;
  main1.velocity_ratio(j) = (p0 * main1.energy(j)) / (syn.reference_energy * p);
  for (int e = 1; e <= str.single_element_count; ++e) main1.particle_element_strength(j, e) = ell.strength(e);
}

// The six particles of the comparisons of a walk with its short forms against the full one:
// one off the axes, a planar one (y = 0), one at the origin, one at -0, one that is not a
// number and one at x = 5 mm; beyond any later ones.
inline void put_walk_particles() {
  const double nan = std::nan("");
  const double start[6][4] = {{0.7, 0.01, -0.4, 0.02}, {1.1, -0.003, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0},
                              {-0.0, 0.0, -0.0, -0.0}, {nan, 0.0, 0.1, 0.0},    {5.0, 0.0, 0.2, 0.0}};
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 6; ++j)
    put_particle(j, start[j - 1][0], start[j - 1][1], start[j - 1][2], start[j - 1][3]);
}

// The end of a run for particles 1..count by initial number, as bits: the loss record of a
// lost one (position, slope, turn and position of the loss), the coordinates of a kept one.
inline std::vector<std::vector<std::uint64_t>> end_bits(int count) {
  const auto bits = [](std::initializer_list<double> v) {
    std::vector<std::uint64_t> b;
    for (const double d : v) {
      std::uint64_t u;
      std::memcpy(&u, &d, sizeof u);
      b.push_back(u);
    }
    return b;
  };
  std::vector<std::vector<std::uint64_t>> end(count);
  for (int a = 1; a <= count; ++a)
    if (main1.lost_flag(a))
      end[a - 1] =
          bits({main2.lost_position(1, a), main2.lost_slope(1, a), main2.lost_position(2, a),
                main2.lost_slope(2, a), double(main1.loss_turn(a)), double(main2.lost_at_position(a))});
  for (int j = 1; j <= tra1.live_particle_count; ++j)
    if (const int a = main1.original_number(j); a <= count)
      end[a - 1] = bits({main1.position(1, j), main1.slope(1, j), main1.position(2, j), main1.slope(2, j)});
  return end;
}

// The comparison of a walk's short forms against its full one: run(off_momentum) tracks the six
// particles of put_walk_particles, with an off-momentum particle beside them when asked (which
// makes the walk take the full forms for every slot), and returns end_bits(6). Both runs give
// every particle the same bits; the one not a number and the one at 5 mm are lost, the first
// one kept.
template <class Run>
void expect_same_ends(Run&& run) {
  const auto fast = run(false), full = run(true);
  for (int a = 1; a <= 6; ++a) EXPECT_EQ(fast[a - 1], full[a - 1]) << "particle " << a;
  EXPECT_TRUE(main1.lost_flag(5));
  EXPECT_TRUE(main1.lost_flag(6));
  EXPECT_FALSE(main1.lost_flag(1));
}

// Tracks turns one turn at a time (no turn records for a single particle); returns the status.
inline std::int32_t track_turns(int turns) {
  tra1.turn_count = turns;
  std::int32_t status = 0;
  tracking_setup();
  thin4d(status);
  return status;
}

// A scratch folder made the working directory for one test; the pair files land there.
class TrackingFiles : public Machine {
 protected:
  void SetUp() override {
    reset_tracking();
    cwd_.emplace("zk_track_");
    ASSERT_TRUE(cwd_->made());
  }
  void TearDown() override { cwd_.reset(); }
  static std::string slurp(const std::string& name) {
    io::flush_all();
    std::ifstream in(name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::optional<ScratchCwd> cwd_;
};

class Tracking : public Machine {
 protected:
  void SetUp() override { reset_tracking(); }
};

}  // namespace zk::test

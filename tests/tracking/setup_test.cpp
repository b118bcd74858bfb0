// The tracking set-up: kinds and strengths by element, the per-slot and run values, the error
// listings, the parts that stop, and the ripple of the strengths turn by turn.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "collimation/run.h"
#include "platform/stop.h"
#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

struct KindCase {
  const char* what;
  int typ;
  double strength;  // position strength (deck units)
  std::function<void(int e)> extra;
  int kind;
  double k;  // expected kick strength
};

TEST_F(Tracking, KindAndStrengthByElement) {
  const double theta = 0.3;
  auto none = [](int) {};
  auto set = [](int e) {
    ell.strength(e) = 1.0;
    mult1.order_count(e) = 2;
  };
  auto h = [](int e) { dkic.dipole_kick(e, 1) = 0.002; };
  auto hl = [](int e) { dkic.dipole_kick(e, 1) = 0.002, dkic.dipole_kick(e, 3) = 4.0; };
  auto v = [](int e) { dkic.dipole_kick(e, 2) = -0.003; };
  auto vl = [](int e) { dkic.dipole_kick(e, 2) = -0.003, dkic.dipole_kick(e, 3) = 2.0; };
  const KindCase cases[] = {
      {"cavity of any type", 2, 0.1, [](int e) { ell.role(e) = -6; }, 2, 0.0},
      {"marker", 0, 0.0, none, 31, 0.0},
      {"normal dipole", 1, 0.2, none, 11, 200.0},
      {"skew dipole", -1, 0.2, none, 21, 200.0},
      {"quadrupole", 2, 0.1, none, 12, 0.1},
      {"sextupole", 3, 5.0, none, 13, 5e-3},
      {"skew octupole", -4, 5.0, none, 24, 5e-6},
      {"normal 20-pole", 10, 1.0, none, 20, 1e-24},
      {"skew 20-pole", -10, 1.0, none, 30, 1e-24},
      {"quadrupole without strength", 2, 0.0, none, 31, 0.0},
      {"rippling quadrupole without strength", 2, 0.0, [](int e) { ripp.amplitude(e) = 0.01; }, 12, 0.0},
      {"rippling skew quadrupole without strength", -2, 0.0, [](int e) { ripp.amplitude(e) = 0.01; }, 31,
       0.0},
      {"wire", 15, 0.0, none, 45, 0.0},
      {"type -15", -15, 0.0, none, 31, 0.0},
      {"horizontal AC dipole", 16, 0.0, none, 51, 0.0},
      {"vertical AC dipole", -16, 0.0, none, 52, 0.0},
      {"trombone", 22, 0.0, none, 3, 0.0},
      {"cavity type without fields", 12, 0.0, none, 31, 0.0},
      {"type -11", -11, 1.0, none, 31, 0.0},
      {"beam-beam without BEAM block", 20, 1.0, none, 31, 0.0},
      {"6D beam-beam", 20, 0.0,
       [](int e) {
         beam.beam_beam_on = 1;
         beam.element_params(e, 2) = 3.0;
       },
       44, 0.0},
      {"4D beam-beam without strength", 20, 0.0,
       [](int) {
         beam.beam_beam_on = 1;
         bb6d.slot_of_position(1) = 1;
         beam.sigma(1, 1) = beam.sigma(2, 1) = 1.0;
       },
       31, 0.0},
      {"empty multipole block", 11, 0.0, none, 31, 0.0},
      {"multipole block", 11, 0.0, set, 32, 0.0},
      {"curved horizontal term", 11, 0.0, hl, 33, 0.0005},
      {"curved horizontal term and set", 11, 0.0, [&](int e) { hl(e), set(e); }, 34, 0.0005},
      {"horizontal term", 11, 0.0, h, 35, 0.002},
      {"horizontal term and set", 11, 0.0, [&](int e) { h(e), set(e); }, 36, 0.002},
      {"curved vertical term", 11, 0.0, vl, 37, -0.0015},
      {"curved vertical term and set", 11, 0.0, [&](int e) { vl(e), set(e); }, 38, -0.0015},
      {"vertical term", 11, 0.0, v, 39, -0.003},
      {"vertical term and set", 11, 0.0, [&](int e) { v(e), set(e); }, 40, -0.003},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset_tracking();
    const int e = add_element(c.typ, 0.0, 0.0, 0.0);
    c.extra(e);
    append(elem(e));
    main1.position_strength(1) = c.strength;
    rand1.tilt_cos(1) = std::cos(theta);
    rand1.tilt_sin(1) = std::sin(theta);
    tracking_setup();
    EXPECT_EQ(track.kind(1), c.kind);
    EXPECT_NEAR(track.kick_strength(1), c.k, 1e-15 * std::fabs(c.k));
    EXPECT_NEAR(track.kick_strength_cos(1), c.k * std::cos(theta), 1e-15 * std::fabs(c.k));
    EXPECT_NEAR(track.kick_strength_sin(1), c.k * std::sin(theta), 1e-15 * std::fabs(c.k));
    EXPECT_EQ(track.kind(2), 0);  // beyond the structure nothing is set
  }
}

// Blocks drift over the summed member lengths; a block whose members have no length is only a
// check point. The run values: original numbers, chromatic factor, binary interval.
TEST_F(Tracking, BlocksSlotsAndIntervals) {
  const int d1 = add_element(0, 0.0, 0.0, 2.0), d2 = add_element(0, 0.0, 0.0, 3.0);
  const int m = add_element(0, 0.0, 0.0, 0.0);
  append(add_block({d1, d2, m}));
  append(add_block({m, m}));
  tra1.live_particle_count = 0;
  put_particle(1, 0, 0, 0, 0, 1e-3);
  put_particle(2, 0, 0, 0, 0, -2e-3);
  main1.original_number(1) = 9;
  tra1.turn_count = 100;
  tra1.reverse_turn_count = 5;
  tra1.write_interval(3) = 0;
  tracking_setup();
  EXPECT_EQ(track.kind(1), 1);
  EXPECT_EQ(track.kick_strength(1), 5.0);
  EXPECT_EQ(track.kind(2), 31);
  EXPECT_EQ(main1.original_number(1), 1);
  EXPECT_EQ(main1.original_number(64), 64);
  EXPECT_DOUBLE_EQ(track.chromatic_factor(1), 1.0 / 1.001);
  EXPECT_DOUBLE_EQ(track.chromatic_factor(2), -2.0 / 0.998);
  EXPECT_EQ(track.binary_write_interval, 106);
  tra1.write_interval(3) = 20;
  tracking_setup();
  EXPECT_EQ(track.binary_write_interval, 20);
}

// With the error output on, fort.27 lists the alignment errors of a position that has them and
// fort.9 the coefficients of a multipole block in 15 records, scaled to the block's kick.
TEST_F(TrackingFiles, ErrorListings) {
  io::open(27, io::Form::formatted);
  io::open(9, io::Form::formatted);
  rand1.error_output_flag = 1;
  const int q = add_element(2, 0.1, 0.0, 0.0);
  const int b = add_element(11, 2.0, 0.5, 0.0);  // kick factor 2, radius factor 0.5
  linop.name(q) = Name16("QUAD");
  linop.name(b) = Name16("MBLOCK");
  mult1.order_count(b) = 3;
  mult1.block_of_element(b) = 1;
  mult1.bend_strength(1) = 4.0;
  mult1.reference_radius(1) = 10.0;
  append(elem(q));
  append(elem(b));
  copy_thin_strengths();
  rand1.alignment_error_element(1) = q;
  rand1.alignment_error(1, 1) = 0.25;
  rand1.alignment_error(1, 2) = -0.5;
  rand1.alignment_error(1, 3) = 1.5;
  main1.multipole_normal(1, 2) = 8.0;
  main1.multipole_normal(3, 2) = 0.5;
  main1.multipole_skew(2, 2) = -1.0;
  tracking_setup();
  EXPECT_EQ(track.kind(2), 32);
  const std::string f27 = slurp("fort.27");
  EXPECT_EQ(f27, "QUAD                2.500000D-01 -5.000000D-01  1.500000000D+00\n");
  const std::string f9 = slurp("fort.9");
  int lines = 0;
  for (char ch : f9) lines += ch == '\n';
  EXPECT_EQ(lines, 15);
  // c_k (strength r0)^(k-1) / (bend factor): 8/8, 0 then 0.5 x 25 / 8 for the normal orders,
  // -1 x 5 / 8 for the skew quadrupole.
  EXPECT_EQ(f9.substr(0, 2 * 23 + 17).substr(17), "  1.000000000000000D+00  0.000000000000000D+00");
  EXPECT_NE(f9.find("  1.562500000000000D+00\n"), std::string::npos) << f9;
  EXPECT_NE(f9.find("  0.000000000000000D+00 -6.250000000000000D-01"), std::string::npos) << f9;
  EXPECT_EQ(main3.error_listing_pairs(1), 0.0);  // cleared after the element
}

// The strength of a rippling position is A cos(2 pi t / T + phi0), t = n + offset - 1, times
// the tilt for the two companions; positions without amplitude keep their set-up strength.
TEST_F(Tracking, RippleSetsTheStrengthOfTheTurn) {
  const int q = add_element(2, 0.1, 0.0, 0.0);
  append(elem(q));
  append(elem(q));
  append(elem(q));
  copy_thin_strengths();
  rand1.tilt_cos(1) = std::cos(0.2);
  rand1.tilt_sin(1) = std::sin(0.2);
  rfres.amplitude(1) = 0.05;
  rfres.frequency(1) = 8.0;
  rfres.startphase(1) = 0.3;
  rfres.amplitude(3) = 0.05;  // a period of zero does not ripple
  tracking_setup();
  const double two_pi = 8.0 * std::atan(1.0);
  for (int offset : {0, 1}) {
    ripp2.initial_turn = offset;
    for (int n = 1; n <= 9; ++n) {
      ripple(n);
      const double s = 0.05 * std::cos(two_pi * (n + offset - 1) / 8.0 + 0.3);
      EXPECT_NEAR(track.kick_strength(1), s, 1e-16);
      EXPECT_NEAR(track.kick_strength_sin(1), s * std::sin(0.2), 1e-16);
      EXPECT_NEAR(main1.position_strength(1), s, 1e-16);
      EXPECT_EQ(track.kick_strength(2), 0.1);
      EXPECT_EQ(track.kick_strength(3), 0.1);
    }
  }
  // In the turn loop the ripple of turn 1 acts before its kicks, also on a quadrupole
  // whose own strength is zero.
  reset_tracking();
  const int z = add_element(2, 0.0, 0.0, 0.0);
  ripp.amplitude(z) = 1.0;
  append(elem(z));
  rfres.amplitude(1) = 0.02;
  rfres.frequency(1) = 4.0;
  ripp.flag = 1;
  put_particle(1, 1.0, 0.0, 0.0, 0.0);
  EXPECT_EQ(track_turns(1), 0);
  EXPECT_NEAR(main1.slope(1, 1), 0.02, 1e-16);  // t = 0: A cos(0), kick k x
}

}  // namespace
}  // namespace zk::test

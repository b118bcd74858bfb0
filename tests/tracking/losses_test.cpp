// Losses: which positions test the aperture, the loss at the turn and position that the linear
// optics predicts, the strict limits and non-finite positions, the messages by initial number
// and the order-keeping compaction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "control/control.h"
#include "tests/support/text.h"
#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

std::string captured() {
  io::flush_all();
  return testing::internal::GetCapturedStdout();
}

// A one-particle ring of a 1 m drift and one element; the particle starts beyond the global
// aperture. Acting kinds and check points find it at the element; linear blocks, cavities and
// unassigned kinds leave it to the end-of-turn test; an elliptic monitor without coefficients
// loses nothing itself. Multipole blocks and their dipole terms find it too.
TEST_F(TrackingFiles, ApertureIsTestedAfterEveryActingKind) {
  struct Case {
    const char* what;
    int typ, role;
    double strength;
    bool at_element;
    const char* label;  // aperture label and limit in the message
    int kind = 0;       // multipole block: its tracking kind, order count, horizontal dipole
    int orders = 0;     // kick and bend length
    double dipole_kick = 0.0, bend_length = 0.0;
  };
  const Case cases[] = {
      {"quadrupole", 2, 0, 0.01, true, "RE-APERTURE =        1000.000"},
      {"marker", 0, 0, 0.0, true, "RE-APERTURE =        1000.000"},
      {"dipole of zero strength", 1, 0, 0.0, true, "RE-APERTURE =        1000.000"},
      {"rectangle", 0, 2, 0.0, true, "RE-APERTURE =         500.000"},
      {"ellipse", 0, 3, 0.0, true, "EL-APERTURE =         500.000"},
      {"monitor without ellipse", 0, -3, 0.0, false, "   APERTURE =        1000.000"},
      {"cavity", 2, 6, 0.01, false, "   APERTURE =        1000.000"},
      {"unknown type", 1, 0, 0.0, false, "   APERTURE =        1000.000"},
      {"block of the dipole order", 11, 0, 1.0, true, "RE-APERTURE =        1000.000", 32, 1},
      {"block of three orders", 11, 0, 1.0, true, "RE-APERTURE =        1000.000", 32, 3},
      {"curved dipole term", 11, 0, 1.0, true, "RE-APERTURE =        1000.000", 33, 0, 1e-6, 2.0},
      {"dipole term and block", 11, 0, 1.0, true, "RE-APERTURE =        1000.000", 36, 2, 1e-6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_tracking();
    const int drift = add_element(0, 0.0, 0.0, 1.0);
    const int e = add_element(c.typ, c.strength, 0.0, 0.0);
    ell.role(e) = c.role;
    if (c.typ == 11) ell.strength(e) = 1.0;
    mult1.order_count(e) = c.orders;
    dkic.dipole_kick(e, 1) = c.dipole_kick;
    dkic.dipole_kick(e, 3) = c.bend_length;
    linop.name(e) = Name16("AP");
    apert.apert_h(e) = apert.apert_v(e) = 500.0;
    const double r2 = 500.0 * 500.0;
    apert.ellipse(1, e) = c.role == -3 ? 0.0 : r2;
    apert.ellipse(2, e) = c.role == -3 ? 0.0 : r2;
    apert.ellipse(3, e) = c.role == -3 ? 0.0 : r2 * r2;
    append(add_block({drift}));
    append(elem(e));
    copy_thin_strengths();
    put_particle(1, 1500.0, 0.0, 0.0, 0.0);
    testing::internal::CaptureStdout();
    tracking_setup();
    if (std::string(c.what) == "unknown type") track.kind(2) = 47;
    const int kind = track.kind(2);
    tra1.turn_count = 5;
    std::int32_t status = 0;
    thin4d(status);
    const std::string out = captured();
    EXPECT_TRUE(c.kind == 0 || kind == c.kind) << kind;
    EXPECT_EQ(status, 3001);
    EXPECT_EQ(tra1.live_particle_count, 1);  // kept as it was on entry
    EXPECT_TRUE(main1.lost_flag(1));
    EXPECT_EQ(main1.loss_turn(1), 0);
    EXPECT_EQ(postr2.turns_reached(1), 0);
    EXPECT_EQ(count_of(out, "TRACKING ENDED ABNORMALLY"), 1);
    EXPECT_EQ(count_of(out, "** ALL PARTICLE LOST **"), 1);
    EXPECT_NE(out.find(c.label), std::string::npos) << out;
    EXPECT_EQ(out.find("AT ELEMENT    2") != std::string::npos, c.at_element) << out;
    if (c.at_element) {
      EXPECT_NE(out.find("ELEMENT - LIST NUMBER    2 TYP NUMBER "), std::string::npos) << out;
      EXPECT_EQ(main2.lost_at_position(1), 2);
      EXPECT_EQ(main2.lost_element(1), e);
    }
  }
}

// An element's own limits decide at its check point in every loop that has one: a 30 mm
// rectangle or ellipse, far inside the global aperture, loses the slot at 40 mm there in the
// first turn and keeps the one at 20 mm, whether the loop tests on a kick's loads (a
// quadrupole, a block, a dipole term), at a bare check point (a marker) or after an action (an
// AC dipole before its start). A rectangle wider than the global aperture changes nothing: the
// slot beyond the global one is lost by the end-of-turn test, as the element's own test never
// loses it there.
TEST_F(TrackingFiles, ElementLimitsDecideAtTheCheckPointInEveryLoop) {
  enum Loop { thin_4d, thin_6d, thick_4d, thick_6d };
  struct Element {
    const char* what;
    int typ, role;
    double strength;
    int orders = 0;
    double dipole_kick = 0.0, bend_length = 0.0;
  };
  const Element elements[] = {
      {"quadrupole rectangle", 2, 2, 0.01},
      {"quadrupole ellipse", 2, 3, 0.01},
      {"marker ellipse", 0, 3, 0.0},
      {"marker rectangle", 0, 2, 0.0},
      {"block of three orders", 11, 2, 1.0, 3},
      {"block of the dipole order", 11, 3, 1.0, 1},
      {"curved dipole term and block", 11, 2, 1.0, 2, 1e-6, 2.0},
      {"AC dipole", 16, 2, 0.0},
  };
  for (const Loop loop : {thin_4d, thin_6d, thick_4d, thick_6d}) {
    for (const Element& c : elements) {
      // Particle 2 beyond the limits on the vertical axis, or (corner) inside the 30 mm box
      // but outside the ellipse the box surrounds: only an ellipse loses it.
      for (const auto& [half, corner] : {std::pair{30.0, false}, {2000.0, false}, {30.0, true}}) {
        SCOPED_TRACE(testing::Message()
                     << c.what << " loop " << loop << " half width " << half << (corner ? " corner" : ""));
        reset_tracking();
        const bool six = loop == thin_6d || loop == thick_6d, thick = loop >= thick_4d;
        if (six) reference_6d(2000.0);
        const int drift = add_element(0, 0.0, 0.0, 1.0);
        const int e = add_element(c.typ, c.strength, 0.0, 0.0);
        ell.role(e) = c.role;
        if (c.typ == 11) ell.strength(e) = 1.0;
        mult1.order_count(e) = c.orders;
        main1.multipole_normal(1, 2) = 1e-6;
        main1.multipole_normal(3, 2) = 1e-6;
        dkic.dipole_kick(e, 1) = c.dipole_kick;
        dkic.dipole_kick(e, 3) = c.bend_length;
        acdipco.start_turn(e) = 10;
        linop.name(e) = Name16("AP");
        apert.apert_h(e) = apert.apert_v(e) = half;
        apert.ellipse(1, e) = apert.ellipse(2, e) = half * half;
        apert.ellipse(3, e) = half * half * half * half;
        append(add_block({drift}));
        append(elem(e));
        copy_thin_strengths();
        tra1.live_particle_count = 0;
        const double far = half < 1000.0 ? 40.0 : 1500.0;
        const double x2 = corner ? 25.0 : 0.0, y2 = corner ? -25.0 : -far;
        if (six) {
          put_particle_6d(1, 20.0, 0.0, -20.0, 0.0, 0.0, 0.0);
          put_particle_6d(2, x2, 0.0, y2, 0.0, 0.0, 0.0);
        } else {
          put_particle(1, 20.0, 0.0, -20.0, 0.0);
          put_particle(2, x2, 0.0, y2, 0.0);
        }
        if (thick) {
          tit.thick_flag = 1;
          main4.reference_momentum = six ? main4.reference_momentum : syn.reference_energy;
          for (int j = 1; j <= 2; ++j) main1.particle_element_strength(j, e) = ell.strength(e);
          tracking_energy_setup();
        }
        testing::internal::CaptureStdout();
        tracking_setup();
        if (six) tracking_setup_6d();
        tra1.turn_count = 1;
        std::int32_t status = 0;
        switch (loop) {
          case thin_4d:
            thin4d(status);
            break;
          case thin_6d:
            thin6dua(status);
            break;
          case thick_4d:
            thck4d(status);
            break;
          case thick_6d:
            thck6d(status);
            break;
        }
        const std::string out = captured();
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(main1.lost_flag(1));
        if (corner && c.role == 2) {
          EXPECT_EQ(tra1.live_particle_count, 2);
          EXPECT_FALSE(main1.lost_flag(2)) << out;
          continue;
        }
        EXPECT_EQ(tra1.live_particle_count, 1);
        EXPECT_TRUE(main1.lost_flag(2)) << out;
        EXPECT_EQ(main1.loss_turn(2), 0);
        if (half < 1000.0) {
          const char* label = c.role == 2 ? "RE-APERTURE =          30.000" : "EL-APERTURE =          30.000";
          EXPECT_EQ(count_of(out, label), 2) << out;
          EXPECT_EQ(main2.lost_at_position(2), 2);
          EXPECT_EQ(main2.lost_element(2), e);
          EXPECT_EQ(main2.lost_aperture(2, 2), 30.0);
        } else {
          EXPECT_EQ(count_of(out, " AT ELEMENT "), 0) << out;
          EXPECT_EQ(main2.lost_aperture(2, 2), 1000.0);
        }
      }
    }
  }
}

// A particle exactly on the limit survives; one ulp beyond is lost. A position that is not a
// number escapes the pre-test inside the turn and is lost by the end-of-turn test.
TEST_F(TrackingFiles, LimitsAreStrictAndNonFinitePositionsAreLost) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double beyond = std::nextafter(1000.0, inf);
  struct Case {
    double x, y;
    bool lost;
  };
  const Case cases[] = {{1000.0, 0.0, false}, {-1000.0, 1000.0, false}, {beyond, 0.0, true},
                        {0.0, -beyond, true}, {nan, 0.0, true},         {0.0, nan, true},
                        {inf, 0.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y);
    reset_tracking();
    tra1.live_particle_count = 0;
    put_particle(1, c.x, 0.0, c.y, 0.0);
    put_particle(2, 0.0, 0.0, 0.0, 0.0);
    std::int32_t status = 0;
    testing::internal::CaptureStdout();
    lostpart(status);
    captured();
    EXPECT_EQ(main1.lost_flag(1), c.lost);
    EXPECT_EQ(tra1.live_particle_count, c.lost ? 1 : 2);
    EXPECT_EQ(status, 0);
  }
  // The pre-test inside a turn ignores NaN: a ring of check points keeps the particle until the
  // end of the turn.
  reset_tracking();
  const int m = add_element(0, 0.0, 0.0, 0.0);
  append(elem(m));
  append(elem(m));
  put_particle(1, nan, 0.0, 0.0, 0.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(track_turns(3), 3001);
  const std::string out = captured();
  EXPECT_EQ(out.find("AT ELEMENT"), std::string::npos);
  EXPECT_NE(out.find("LOST IN REVOLUTION        0"), std::string::npos) << out;
}

// Messages are by initial number, with the seed and momentum deviation of the pair's first
// twin; particles lost together are reported in slot order and the others move down keeping
// their order and all their per-slot data.
TEST_F(TrackingFiles, CompactionKeepsOrderAndMessagesUseTheFirstTwin) {
  tra1.live_particle_count = 0;
  rand0.seed = 7;
  for (int j = 1; j <= 6; ++j) {
    put_particle(j, 0.1 * j, 0.0, 0.0, 0.0, 1e-3 * j);
    main1.seed_multiplier(j) = j;
    track.chromatic_factor(j) = 10.0 * j;
    main3.particle_matrix6(j, 2, 3) = 100.0 * j;
    main3.block_matrix_b(4, 2, j, 7) = 1000.0 * j;
    main3.orbit_conjugate(3, j) = -1.0 * j;
  }
  main1.position(1, 3) = 2000.0;   // particle 3
  main1.position(2, 6) = -1500.0;  // particle 6: seed 5 x 7 = 35, dp of particle 5
  std::int32_t status = 0;
  testing::internal::CaptureStdout();
  lostpart(status);
  const std::string out = captured();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(tra1.live_particle_count, 4);
  const int kept[4] = {1, 2, 4, 5};
  for (int k = 1; k <= 4; ++k) {
    const int a = kept[k - 1];
    EXPECT_EQ(main1.original_number(k), a);
    EXPECT_EQ(main1.position(1, k), 0.1 * a);
    EXPECT_EQ(track.chromatic_factor(k), 10.0 * a);
    EXPECT_EQ(main3.particle_matrix6(k, 2, 3), 100.0 * a);
    EXPECT_EQ(main3.block_matrix_b(4, 2, k, 7), 1000.0 * a);
    EXPECT_EQ(main3.orbit_conjugate(3, k), -1.0 * a);
    EXPECT_EQ(main1.momentum_deviation(k), 1e-3 * a);
  }
  const std::size_t p3 = out.find("PARTICLE   3 RANDOM SEED       21");
  const std::size_t p6 = out.find("PARTICLE   6 RANDOM SEED       35");
  ASSERT_NE(p3, std::string::npos) << out;
  ASSERT_NE(p6, std::string::npos) << out;
  EXPECT_LT(p3, p6);
  EXPECT_NE(out.find("MOMENTUM DEVIATION  0.50000E-02", p6), std::string::npos) << out;
  EXPECT_NE(out.find("VERT:   AMPLITUDE =        1500.000   APERTURE =        1000.000", p6),
            std::string::npos)
      << out;
  EXPECT_EQ(main2.lost_position(2, 6), -1500.0);
  EXPECT_EQ(main2.lost_momentum_deviation(6), 6e-3);
  EXPECT_EQ(main2.lost_aperture(3, 1), 1000.0);
  EXPECT_EQ(count_of(out, "ALL PARTICLE LOST"), 0);
}

// Two pairs in the 10-cell FODO ring: pair 1 has an amplitude that just exceeds the global
// aperture at the QF centres (beta_max), pair 2 a small one. At a QF centre reached after k cells
// from the start x = A sqrt(beta_max) sin(k mu) (alpha = 0 there), and the QD centres (beta_min)
// never reach the limit; so pair 1 is lost at the first k with |sin(k mu)| beyond the limit, at
// the closing QF of that cell, and pair 2 is tracked on. The pair file of pair 1 stops there.
TEST_F(TrackingFiles, LossAtTheTurnAndElementOfTheLinearOptics) {
  const auto f = thin_fodo(10, 5.0, 0.15);
  copy_thin_strengths();
  linop.name(f.qfh) = Name16("QF");
  const auto cell = fodo_cell(5.0, 0.15);
  const double peak = 1000.2;  // A sqrt(beta_max), mm: lost in turn 5
  const double p0 = peak / cell.beta_max;
  int k = 1;
  while (std::fabs(peak * std::sin(k * cell.mu)) <= 1000.0) ++k;
  const int turn = (k - 1) / 10 + 1, position = 5 * ((k - 1) % 10) + 5;
  ASSERT_GT(turn, 1);
  ASSERT_LE(turn, 300);
  tra1.live_particle_count = 0;
  put_particle(1, 0.0, p0, 0.0, 0.0);
  put_particle(2, 0.0, p0 * (1.0 + 1e-9), 0.0, 0.0);
  put_particle(3, 0.0, 0.01, 0.0, 0.01);
  put_particle(4, 0.0, 0.01 * (1.0 + 1e-9), 0.0, 0.01);
  io::open(90, io::Form::unformatted);
  io::open(89, io::Form::unformatted);
  io::open(12, io::Form::formatted);
  tra1.twin_mode = 2;  // no distance needed here
  testing::internal::CaptureStdout();
  const std::int32_t status = track_turns(300);
  const std::string out = captured();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tra1.live_particle_count, 2);
  EXPECT_EQ(main1.original_number(1), 3);
  for (int a : {1, 2}) {
    EXPECT_EQ(main1.loss_turn(a), turn - 1);
    EXPECT_EQ(main2.lost_at_position(a), position);
    EXPECT_EQ(main2.lost_element(a), f.qfh);
  }
  char where[64];
  std::snprintf(where, sizeof where, " LOST IN REVOLUTION %8d AT ELEMENT %4d", turn - 1, position);
  EXPECT_EQ(count_of(out, where), 2) << out;
  EXPECT_NE(out.find(" NAME QF"), std::string::npos);
  // Twin-mode records of 140 bytes plus two length words: one per turn started.
  EXPECT_EQ(slurp("fort.90").size(), std::size_t(148 * turn));
  EXPECT_EQ(slurp("fort.89").size(), std::size_t(148 * 300));
}

// A block whose members have no length is a check point without a single element: the global
// test, reported with element row 0, type 0 and a blank name.
TEST_F(TrackingFiles, ZeroLengthBlockChecksTheGlobalAperture) {
  const int m = add_element(0, 0.0, 0.0, 0.0);
  append(add_block({m}));
  put_particle(1, 0.0, 0.0, -1200.0, 0.0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(track_turns(2), 3001);
  const std::string out = captured();
  EXPECT_NE(out.find("LOST IN REVOLUTION        0 AT ELEMENT    1"), std::string::npos) << out;
  EXPECT_NE(out.find("ELEMENT - LIST NUMBER    0 TYP NUMBER    0 NAME                 \n"), std::string::npos)
      << out;
  EXPECT_EQ(main2.lost_element(1), 0);
  EXPECT_EQ(main2.lost_at_position(1), 1);
}

}  // namespace
}  // namespace zk::test

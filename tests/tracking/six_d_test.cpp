// Thin-lens 6D tracking in-process: the path-length rows of the 6D kinds, the cavity kick
// (momentum, velocity, adiabatic damping of the slopes, the sides of the sigma rescaling), the
// one-shot phase of the ramp and its stop below the rest mass, area preservation of the
// one-turn longitudinal map, and the periodic printout of a negative interval.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/stop.h"
#include "tests/tracking/tracking_fixture.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

constexpr double mass = proton_mass, e0 = 2000.0;
const double pi = 4.0 * std::atan(1.0);

// A lumped cavity (the "CAV" row: type 0, role 6) at position 1 of 10 thin FODO cells.
void cavity_ring(double volts, double harmonic) {
  const int cav = add_element(0, 0.0, 0.0, 0.0);
  ell.role(cav) = 6;
  append(elem(cav));
  thin_fodo(10, 5.0, 0.15);
  copy_thin_strengths();
  syn.cavity_params(1) = volts;
  syn.cavity_params(3) = 2.0 * pi * harmonic / 100.0;
}

// Slot k - 1 of the working copy after the kick of a position.
struct Six {
  double x, xp, y, yp, s, dp;
};
Six slot(int k) {
  return {slots.x[k], slots.xp[k], slots.y[k], slots.yp[k], slots.s[k], slots.dp[k]};
}

// The path-length rows: the 6D drift lets a particle slower than the reference (rv > 1) fall
// back by 1000 L (rv - 1) and a slope lengthen its path; the trombone adds its sigma row with
// the coordinates before its map; a curved horizontal dipole term adds Dh rv xe.
TEST_F(Tracking, PathLengthRowsOfThe6DKinds) {
  reference_6d(e0);
  slots.n = 2;
  const double rv[2] = {1.0, 1.0 + 1e-4};
  for (int k = 0; k < 2; ++k) {
    slots.x[k] = 1.0;
    slots.y[k] = -0.5;
    slots.xp[k] = k == 0 ? 0.0 : 0.3;
    slots.yp[k] = k == 0 ? 0.0 : -0.2;
    slots.s[k] = 2.0;
    slots.rv[k] = rv[k];
  }
  kick_drift_6d(3.0);
  EXPECT_EQ(slots.s[0], 2.0) << "no slope, the reference's velocity: no path difference";
  EXPECT_NEAR(slots.s[1] - 2.0, -3000.0 * 1e-4 - 3.0 * rv[1] * 0.0005 * (0.09 + 0.04), 1e-12);
  EXPECT_EQ(slots.x[1], 1.0 + 3.0 * 0.3);

  // Trombone: sigma += O5 + M51 x + M52 x' + M53 y + M54 y' (before the map), x, y mapped.
  const int tr = add_element(22, 0.0, 0.0, 0.0);
  trom.element_trombone(tr) = 1;
  for (int r = 1; r <= 6; ++r) trom.matrix(1, r, r) = 1.0;
  trom.matrix(1, 1, 2) = 2.0;
  trom.offset(1, 5) = 0.25;
  trom.matrix(1, 5, 1) = 0.1;
  trom.matrix(1, 5, 2) = 0.2;
  trom.matrix(1, 5, 3) = 0.3;
  trom.matrix(1, 5, 4) = 0.4;
  const Six before = slot(1);
  append(elem(tr));
  EXPECT_TRUE(act_6d(1, tr, 3, 1));
  EXPECT_NEAR(slots.s[1] - before.s,
              0.25 + 0.1 * before.x + 0.2 * before.xp + 0.3 * before.y + 0.4 * before.yp, 1e-15);
  EXPECT_EQ(slots.x[1], before.x + 2.0 * before.xp);

  // Curved horizontal dipole term (kind 33) at a displaced, untilted position.
  const int mb = add_element(11, 0.0, 0.0, 0.0);
  dkic.dipole_kick(mb, 1) = 0.02;
  main1.position_offset_x(1) = 0.4;
  track.kick_strength(1) = 0.01;
  const Six b2 = slot(1);
  EXPECT_TRUE(act_6d(1, mb, 33, 1));
  EXPECT_NEAR(slots.s[1] - b2.s, 0.02 * rv[1] * (b2.x - 0.4), 1e-15);
  EXPECT_EQ(slots.x[1], b2.x);
}

// The cavity kick on three particles: E gains V sin(k sigma); p, rv and dp follow from E with
// the reference's p0 and e0; the transverse momentum p x' is kept (the slopes shrink by the
// momentum gained). In the ramp form a negative sigma is scaled by r before the gain and a
// positive one after it; the collimation form never scales.
TEST_F(Tracking, CavityKickAndTheSidesOfTheSigmaRescaling) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  const double k = syn.cavity_params(3), v = syn.cavity_params(1), r = 0.5;
  const double sigma[3] = {-30.0, 0.0, 40.0};
  for (bool ramp : {true, false}) {
    SCOPED_TRACE(ramp);
    tra1.live_particle_count = 0;
    for (int j = 1; j <= 3; ++j) put_particle_6d(j, 1.0, 0.2, -0.5, 0.1, sigma[j - 1], 1e-4 * (j - 2));
    load_slots_6d();
    double px[3], en[3];
    for (int j = 0; j < 3; ++j) {
      px[j] = slots.p[j] * slots.xp[j];
      en[j] = slots.en[j];
    }
    kick_cavity(1, 1, 0.0, r, ramp);
    for (int j = 0; j < 3; ++j) {
      const double seen = ramp && sigma[j] < 0.0 ? r * sigma[j] : sigma[j];
      EXPECT_NEAR(slots.en[j] - en[j], v * std::sin(k * seen), 1e-12) << j;
      EXPECT_EQ(slots.s[j], ramp ? r * sigma[j] : sigma[j]) << j;
      const double p = std::sqrt(slots.en[j] * slots.en[j] - mass * mass);
      EXPECT_NEAR(slots.p[j], p, 1e-12 * p);
      EXPECT_NEAR(slots.dp[j], (p - main4.reference_momentum) / main4.reference_momentum, 1e-15);
      EXPECT_NEAR(slots.g[j] * (1.0 + slots.dp[j]), 1.0, 1e-15);
      EXPECT_NEAR(slots.e[j], 1000.0 * slots.dp[j], 1e-15);
      // rv = beta0 / beta with beta = p / E.
      EXPECT_NEAR(slots.rv[j] * (p / slots.en[j]), main4.reference_momentum / e0, 1e-15);
      EXPECT_NEAR(slots.p[j] * slots.xp[j], px[j], 1e-12 * std::fabs(px[j]));
    }
  }
}

// A particle the cavity would drive to or below the rest mass (E + V sin(k sigma) <= m) has no
// momentum: its slot is marked and keeps every coordinate it had; the others are kicked as
// usual. In the loop the marked slot is lost at the cavity with those coordinates.
TEST_F(Tracking, CavityMarksWhoItWouldDriveBelowTheRestMass) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  const double k = syn.cavity_params(3), v = syn.cavity_params(1);
  // sigma a quarter wavelength behind: the kick is -V. Slots 2 and 3 sit 0.5 V and 0.999 V
  // above the mass, slots 1 and 4 far above.
  const double sigma = -pi / (2.0 * k);
  const double above[4] = {e0 - mass, 0.5 * v, 0.999 * v, e0 - mass};
  tra1.live_particle_count = 0;
  for (int j = 1; j <= 4; ++j) {
    const double en = mass + above[j - 1];
    put_particle_6d(j, 1.0, 0.2, -0.5, 0.1, sigma,
                    std::sqrt(en * en - mass * mass) / main4.reference_momentum - 1.0);
  }
  load_slots_6d();
  const Six before[2] = {slot(1), slot(2)};
  const double en_before = slots.en[1];
  const std::uint64_t fallen = kick_cavity(1, 1, 0.0, 1.0, false);
  EXPECT_EQ(fallen, (std::uint64_t(1) << 1) | (std::uint64_t(1) << 2));
  for (int j = 1; j <= 2; ++j) {
    const Six a = slot(j), b = before[j - 1];
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.xp, b.xp);
    EXPECT_EQ(a.yp, b.yp);
    EXPECT_EQ(a.s, b.s);
    EXPECT_EQ(a.dp, b.dp);
  }
  EXPECT_EQ(slots.en[1], en_before);
  EXPECT_NEAR(slots.en[0] - (mass + above[0]), v * std::sin(k * sigma), 1e-9);
  EXPECT_TRUE(std::isfinite(slots.p[3]));
}

// Off momentum the map's fixed point sits at a sigma offset per cavity: a particle there must
// see no energy kick. The offset is taken off sigma at every passage only when the momentum
// offset is above 1e-38 (strictly); at or below it sigma is kicked as it stands.
TEST_F(Tracking, CavitySubtractsTheSigmaOffsetOnlyOffMomentum) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  const double k = syn.cavity_params(3), v = syn.cavity_params(1), offset = 7.5, sigma = 7.5;
  syn.position_sigma_offset(1) = offset;
  struct Case {
    double momentum_offset;
    bool subtracted;
  };
  const Case cases[] = {{0.0, false},  {1e-38, false}, {-1e-38, false},
                        {2e-38, true}, {1e-3, true},   {-1e-3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.momentum_offset);
    syn.momentum_offset = c.momentum_offset;
    tra1.live_particle_count = 0;
    put_particle_6d(1, 0.0, 0.0, 0.0, 0.0, sigma, 0.0);
    load_slots_6d();
    for (int passage = 1; passage <= 2; ++passage) {
      const double seen = c.subtracted ? sigma - passage * offset : sigma;
      const double before = slots.en[0];
      kick_cavity(1, 1, 0.0, 1.0, false);
      EXPECT_EQ(slots.s[0], seen) << passage;
      EXPECT_NEAR(slots.en[0] - before, v * std::sin(k * seen), 1e-12) << passage;
      // At the fixed point (first passage, offset taken off) there is no kick at all.
      if (c.subtracted && passage == 1) {
        EXPECT_EQ(slots.en[0], before);
      }
    }
  }
}

// The ramp keeps the deck phase once, at the first cavity passage of the run: two passages in
// a flat-bottom turn 1 set phase 0 and the ramp turn then kicks with the deck phase and raises
// e0 by V sin(phase) at each passage.
TEST_F(Tracking, RampKeepsTheDeckPhaseOnceAndRaisesTheReferenceEnergy) {
  reference_6d(e0);
  syn.cavity_params(1) = 2.0;
  syn.cavity_phase = pi / 6.0;
  tra1.ramp_window(1) = 1;
  tra1.ramp_window(2) = 2;
  double p0 = main4.reference_momentum;
  adia(1, p0);
  adia(1, p0);
  EXPECT_EQ(syn.cavity_phase, 0.0);
  EXPECT_EQ(syn.reference_energy, e0);
  adia(2, p0);
  adia(2, p0);
  EXPECT_EQ(syn.cavity_phase, pi / 6.0);
  EXPECT_NEAR(syn.reference_energy, e0 + 2.0 * 2.0 * 0.5, 1e-12);
  EXPECT_NEAR(p0 * p0, syn.reference_energy * syn.reference_energy - mass * mass, 1e-6);
  adia(3, p0);
  EXPECT_EQ(syn.cavity_phase, 0.0);
}

// A ramp that drives the reference energy to the rest mass stops the run, naming the turn.
TEST_F(Tracking, RampBelowTheRestMassStops) {
  reference_6d(e0);
  syn.reference_energy = mass + 0.5;
  syn.cavity_params(1) = 1.0;
  syn.cavity_phase = -pi / 2.0;
  tra1.ramp_window(1) = 3;
  tra1.ramp_window(2) = 10;
  double p0 = 1.0;
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    for (int n = 1; n <= 10; ++n) adia(n, p0);
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("ENERGY RAMP IN TURN        4"), std::string::npos) << out;
}

// Area preservation at flat top: the Jacobian of the one-turn map in (sigma, dp), from four
// neighbours of the synchronous particle tracked one turn by thin6dua, has determinant 1.
// The drifts after the kick are linear in the dp it gives, so the kick's own higher orders move
// both rows alike and leave the determinant; with steps of 2 mm and 1e-5 the rounding of the
// path-length terms 1000 (1 - rv), about 1e-13 mm per drift, and of dp (1e-16) stays below
// 1e-11 of the diagonal.
TEST_F(TrackingFiles, OneTurnLongitudinalMapPreservesArea) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  syn.cavity_phase = pi / 6.0;
  const double hs = 2.0, hd = 1e-5;
  tra1.live_particle_count = 0;
  put_particle_6d(1, 0.0, 0.0, 0.0, 0.0, hs, 0.0);
  put_particle_6d(2, 0.0, 0.0, 0.0, 0.0, -hs, 0.0);
  put_particle_6d(3, 0.0, 0.0, 0.0, 0.0, 0.0, hd);
  put_particle_6d(4, 0.0, 0.0, 0.0, 0.0, 0.0, -hd);
  tra1.twin_mode = 2;
  tra1.turn_count = 1;
  tracking_setup();
  tracking_setup_6d();
  std::int32_t status = 0;
  thin6dua(status);
  ASSERT_EQ(status, 0);
  const auto s = [](int j) { return main1.path_length(j); };
  const auto d = [](int j) { return main1.momentum_deviation(j); };
  const double j11 = (s(1) - s(2)) / (2.0 * hs), j21 = (d(1) - d(2)) / (2.0 * hs);
  const double j12 = (s(3) - s(4)) / (2.0 * hd), j22 = (d(3) - d(4)) / (2.0 * hd);
  EXPECT_GT(std::fabs(j21), 1e-7) << "the cavity kicks";
  EXPECT_GT(std::fabs(j12), 1e3) << "the ring slips";
  EXPECT_NEAR(j11 * j22 - j12 * j21, 1.0, 1e-10);
}

// The wave numbers go to 1/mm once per run: the lumped one times 1e-3 ITION, those of type-12
// rows times 1e-3 their direction; a row of another type keeps its value.
TEST_F(Tracking, WaveNumbersInOnePerMillimetre) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  const int c12 = add_element(12, 2.0, 10.0, 0.0), other = add_element(0, 0.0, 0.0, 0.0);
  syn.element_wave_number(c12) = 0.5;
  syn.element_direction(c12) = -1;
  syn.element_wave_number(other) = 0.25;
  syn.element_direction(other) = 1;
  const double lumped = syn.cavity_params(3);
  tracking_setup();
  tracking_setup_6d();
  EXPECT_EQ(syn.cavity_params(3), -lumped * 1e-3);
  EXPECT_EQ(syn.element_wave_number(c12), -0.5e-3);
  EXPECT_EQ(syn.element_wave_number(other), 0.25);
}

// A particle lost at the aperture check after a cavity is recorded with the sigma, dp and
// energy the kick gave it: the 6D copy is written back before the loss test.
TEST_F(TrackingFiles, LossAfterACavityRecordsThe6DState) {
  reference_6d(e0);
  cavity_ring(1.0, 10.0);
  syn.cavity_phase = pi / 6.0;
  tra1.live_particle_count = 0;
  put_particle_6d(1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  put_particle_6d(2, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  put_particle_6d(3, 1500.0, 0.0, 0.0, 0.0, 40.0, 1e-4);
  put_particle_6d(4, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0);
  tra1.turn_count = 1;
  tracking_setup();
  tracking_setup_6d();
  const double e_before = main1.energy(3);
  testing::internal::CaptureStdout();
  std::int32_t status = 0;
  thin6dua(status);
  io::flush_all();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(status, 0);
  EXPECT_EQ(tra1.live_particle_count, 3);
  EXPECT_TRUE(main1.lost_flag(3));
  EXPECT_EQ(main2.lost_at_position(3), 1) << out;
  EXPECT_EQ(main2.lost_path_length(3), 40.0);
  EXPECT_NEAR(main2.lost_energy(3) - e_before, std::sin(syn.cavity_params(3) * 40.0), 1e-12);
  const double p = std::sqrt(main2.lost_energy(3) * main2.lost_energy(3) - mass * mass);
  EXPECT_NEAR(main2.lost_momentum_deviation(3), p / main4.reference_momentum - 1.0, 1e-15);
  EXPECT_EQ(main1.original_number(3), 4) << "the survivors keep their order";
}

// A negative printout interval acts as its magnitude: -2 prints after turns 2 and 4.
TEST_F(TrackingFiles, NegativePrintIntervalActsAsItsMagnitude) {
  thin_fodo(10, 5.0, 0.15);
  copy_thin_strengths();
  put_particle(1, 1.0, 0.0, 0.5, 0.0);
  put_particle(2, 1.0, 1e-6, 0.5, 0.0);
  io::open(12, io::Form::formatted);
  tra1.write_interval(4) = -2;
  testing::internal::CaptureStdout();
  const std::int32_t status = track_turns(5);
  io::flush_all();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("REVOLUTION        2"), std::string::npos) << out;
  EXPECT_NE(out.find("REVOLUTION        4"), std::string::npos) << out;
  EXPECT_EQ(out.find("REVOLUTION        3"), std::string::npos) << out;
}

}  // namespace
}  // namespace zk::test

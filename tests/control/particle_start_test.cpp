// Per-particle start quantities: the inverse of the normalising matrix and its longitudinal
// flag, the energy check, the velocity ratios and the per-particle block matrices.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "control/control.h"
#include "control/optics_per_deviation.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

using M6 = Mat<double, 6, 6>;

// A 4D normalising matrix: plane x coupled a little into y, longitudinal block left zero as
// the 4D optics leaves it.
M6 transverse_matrix() {
  M6 m;
  m.fill(0.0);
  const double bx = 19.7, ax = 0.4, by = 9.0, ay = -0.3;
  m(1, 1) = std::sqrt(bx);
  m(2, 1) = -ax / std::sqrt(bx);
  m(2, 2) = 1.0 / std::sqrt(bx);
  m(3, 3) = std::sqrt(by);
  m(4, 3) = -ay / std::sqrt(by);
  m(4, 4) = 1.0 / std::sqrt(by);
  m(1, 3) = 0.05;
  m(3, 1) = -0.02;
  return m;
}

void set_slot(int slot, const M6& m) {
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) main3.linear_map6(slot, r, c) = m(r, c);
}

TEST(NormalisationInverse, InverseOfTheRegularisedMatrix) {
  struct Case {
    const char* name;
    bool longitudinal;  // a longitudinal block that couples to x
    std::int32_t twin_mode;
    int coupled;  // expected corcom.longitudinal_coupled
  };
  const Case cases[] = {
      {"4D: unit longitudinal block", false, 1, 0},
      {"6D with dispersion-like coupling", true, 1, 1},
      {"the same in twin mode 2", true, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    M6 m = transverse_matrix();
    if (c.longitudinal) {
      m(5, 5) = 2.0;
      m(6, 6) = 0.5;
      m(1, 6) = 1.3;  // x moves with delta
      m(5, 2) = -0.7;
    }
    set_slot(7, m);
    tra1.twin_mode = c.twin_mode;
    corcom.longitudinal_coupled = -1;
    normalisation_inverse(7);
    EXPECT_EQ(corcom.longitudinal_coupled, c.coupled);
    // The regularised matrix: zero diagonal pairs replaced by unit ones. The twin distance
    // applies the stored matrix transposed, which must then be the inverse of this one.
    M6 reg = m;
    if (!c.longitudinal) reg(5, 5) = reg(6, 6) = 1.0;
    for (int r = 1; r <= 6; ++r)
      for (int k = 1; k <= 6; ++k) {
        double s = 0.0;
        for (int j = 1; j <= 6; ++j) s += main3.particle_matrix6(7, j, r) * reg(j, k);
        EXPECT_NEAR(s, r == k ? 1.0 : 0.0, 1e-14) << r << "," << k;
      }
    if (!c.longitudinal) {
      EXPECT_EQ(main3.particle_matrix6(7, 5, 5), 1.0);
      EXPECT_EQ(main3.particle_matrix6(7, 6, 6), 1.0);
    }
  }
  tra1.twin_mode = 0;
}

TEST(NormalisationInverse, SingularMatrixStops) {
  // Rows x and x' proportional: the start coordinates and twin distances would be garbage.
  M6 m = transverse_matrix();
  for (int c = 1; c <= 6; ++c) m(2, c) = 2.0 * m(1, c);
  set_slot(3, m);
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    normalisation_inverse(3);
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("NORMALISATION MATRIX OF PARTICLE 3 IS SINGULAR"), std::string::npos) << out;
}

// Two-plane member maps: (t1 t2 / t3 t4) on (u, u') plus t5, t6 per 1000 dp, as the thick
// coefficients hold them already multiplied by 1000 dp of the slot.
void set_member(int e, int slot, int plane, const double (&t)[6]) {
  for (int l = 1; l <= 6; ++l) syos.transfer_coeffs(l, plane, slot, e) = t[l - 1];
}

// 3x3 augmented map [[t1, t2, t5/h], [t3, t4, t6/h], [0, 0, 1]] acting on (u, u', 1).
using M3 = Mat<double, 3, 3>;
M3 augmented(const double (&t)[6], double h) {
  M3 a;
  a.fill(0.0);
  a(1, 1) = t[0], a(1, 2) = t[1], a(1, 3) = t[4] / h;
  a(2, 1) = t[2], a(2, 2) = t[3], a(2, 3) = t[5] / h;
  a(3, 3) = 1.0;
  return a;
}
M3 product(const M3& b, const M3& a) {
  M3 p;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      for (int k = 1; k <= 3; ++k) s += b(i, k) * a(k, j);
      p(i, j) = s;
    }
  return p;
}

TEST(TrackingEnergySetup, BlockMatricesComposeTheMemberMaps) {
  // Block 1 = elements 1, 2, 3 in that order; block 2 = element 4 alone. Slot 1 at dp = 0.002,
  // slot 2 at dp = 0, where the momentum terms are divided by 1 instead of 1000 dp.
  str.block_count = 2;
  str2.member_count(1) = 3;
  str2.member(1, 1) = 1, str2.member(1, 2) = 2, str2.member(1, 3) = 3;
  str2.member_count(2) = 1;
  str2.member(2, 1) = 4;
  tra1.live_particle_count = 2;
  tit.thick_flag = 0;
  syn.reference_energy = 450.0;
  syn.particle_mass = 0.51099895;
  const double m = syn.particle_mass;
  main4.reference_momentum = std::sqrt(450.0 * 450.0 - m * m);
  const double dp[3] = {0.0, 0.002, 0.0};
  for (int q = 1; q <= 2; ++q) {
    main1.momentum_deviation(q) = dp[q];
    main1.momentum(q) = (1.0 + dp[q]) * main4.reference_momentum;
    main1.energy(q) = std::sqrt(main1.momentum(q) * main1.momentum(q) + m * m);
  }
  const double t[4][2][6] = {{{0.9, 4.1, -0.05, 0.883, 0.2, 0.03}, {1.1, 3.9, 0.06, 1.12, -0.1, 0.02}},
                             {{1.0, 5.0, 0.0, 1.0, 0.0, 0.0}, {1.0, 5.0, 0.0, 1.0, 0.0, 0.0}},  // a drift
                             {{1.2, 0.5, 0.8, 1.1666, 0.4, -0.25}, {0.7, 0.2, -1.5, 1.0, 0.3, 0.1}},
                             {{0.95, 2.0, -0.02, 1.01, 0.6, 0.012}, {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}}};
  for (int q = 1; q <= 2; ++q)
    for (int e = 1; e <= 4; ++e)
      for (int pl = 1; pl <= 2; ++pl) set_member(e, q, pl, t[e - 1][pl - 1]);

  tracking_energy_setup();

  for (int q = 1; q <= 2; ++q) {
    const double h = q == 1 ? 1000.0 * dp[q] : 1.0;
    // Each particle's speed relative to the reference: rv beta = beta0.
    const double beta = main1.momentum(q) / main1.energy(q);
    EXPECT_NEAR(main1.velocity_ratio(q) * beta, main4.reference_momentum / syn.reference_energy, 1e-15);
    for (int pl = 1; pl <= 2; ++pl) {
      SCOPED_TRACE("slot " + std::to_string(q) + " plane " + std::to_string(pl));
      M3 p = augmented(t[0][pl - 1], h);
      p = product(augmented(t[1][pl - 1], h), p);
      p = product(augmented(t[2][pl - 1], h), p);
      const double expect[6] = {p(1, 1), p(1, 2), p(2, 1), p(2, 2), p(1, 3), p(2, 3)};
      for (int l = 1; l <= 6; ++l)
        EXPECT_NEAR(main3.block_matrix_b(l, pl, q, 1), expect[l - 1], 1e-13) << "entry " << l;
      // After member 2 the partial product is kept in the work matrices.
      const M3 p2 = product(augmented(t[1][pl - 1], h), augmented(t[0][pl - 1], h));
      EXPECT_NEAR(main3.block_matrix_a(5, pl, q, 2), p2(1, 3), 1e-13);
      // A single member: its own map with the momentum terms per 1000 dp.
      const double(&s)[6] = t[3][pl - 1];
      EXPECT_EQ(main3.block_matrix_b(1, pl, q, 2), s[0]);
      EXPECT_EQ(main3.block_matrix_b(4, pl, q, 2), s[3]);
      EXPECT_EQ(main3.block_matrix_b(5, pl, q, 2), s[4] / h);
      EXPECT_EQ(main3.block_matrix_b(6, pl, q, 2), s[5] / h);
    }
  }
  str.block_count = 0;
  tra1.live_particle_count = 0;
}

TEST(TrackingEnergySetup, NoReferenceEnergyStopsWithMessage79) {
  for (const double e0 : {0.0, -5.0, 1e-39}) {
    syn.reference_energy = e0;
    ::testing::internal::CaptureStdout();
    int status = 0;
    try {
      tracking_energy_setup();
    } catch (const Stop& s) {
      status = s.status;
    }
    io::flush_all();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0) << e0;
    EXPECT_NE(out.find("ZERO OR NEGATIVE ENERGY DOES NOT MAKE MUCH SENSE"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace zk

// Resonance driving terms of thin multipoles in a thin FODO ring, against the first-order
// resonance theory of a sextupole, and the amplitude detuning of an octupole.
#include <gtest/gtest.h>

#include <cmath>

#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"
#include "tests/corrections/fodo_ring.h"
#include "tests/optics/lattice_fixture.h"

namespace zk {
namespace {

using test::add_element;
using test::append;
using test::elem;

using test::kq90;

// Ring of ncell cells; cells listed in `with` get the thin element `extra` right after their
// first half focusing quadrupole, where beta_x is at its maximum and alpha = 0.
void build_ring(int ncell, std::initializer_list<int> with, int extra) {
  test::fodo_ring_with(
      ncell,
      [&](int c) {
        for (int w : with)
          if (w == c) append(elem(extra));
      },
      [](int) {});
}

class DrivingTerms : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(secom);
    test::zero_block(secom1);
    test::zero_block(subres);
    subres.machine_length = 20.0;
    subres.amplitude_x = 1.0;
    subres.amplitude_y = 1.0;
    // tune 1/3 off the lattice on purpose: E - P = 0 removes the s-dependent phase, so the
    // terms measure the betatron phase alone
    subres.tune_x = 1.0 / 3.0;
    subres.tune_y = 1.0 / 3.0;
    subres.lowest_order = 3;
    subres.highest_order = 3;
  }
  double cos3(int ny, int m = 3, int l = 1) { return secom.driving_cos(3, 3 + ny, m, l); }
  double sin3(int ny, int m = 3, int l = 1) { return secom.driving_sin(3, 3 + ny, m, l); }
};

TEST_F(DrivingTerms, SingleSextupoleGivesTheFirstOrderWidthOfThe3QxLine) {
  // A thin sextupole of kick x' = 0.001 k x^2 (mm, mrad) is x' = k x^2 in SI, so K2L = 2 k and
  // V = (K2L/6) x^3. With x = sqrt(2J beta) cos(phi) the 3Qx part of V is
  // (K2L/24) (2J beta)^(3/2) cos 3phi per turn, and the resonant phase drifts at
  // d(3 phi)/d theta = 3 dH/dJ = (3/(16 pi)) K2L beta^(3/2) sqrt(2J). The engine gives the full
  // width, twice that, with 2J = ex = A^2 / beta0 (ex in mm mrad, hence the 1e-3 of sqrt).
  const double k = 0.7;
  const int sx = add_element(3, k, 0.0, 0.0);
  build_ring(5, {0}, sx);
  subsea(0.0);
  const test::FodoCell cell = test::fodo_cell(1.0, kq90);
  const double ex = subres.amplitude_x * subres.amplitude_x / tra.bet0(1);
  const double width =
      2.0 * 3.0 / (16.0 * kons.pi) * (2.0 * k) * std::pow(cell.beta_max, 1.5) * std::sqrt(ex) * 1e-3;
  const double c = cos3(0), s = sin3(0);
  // 1e-9: the start optics and the FODO betas agree to rounding of the eigenvector solve
  EXPECT_NEAR(std::hypot(c, s), width, 1e-9 * width);
  // first element of the ring: no phase advance yet
  EXPECT_NEAR(s, 0.0, 1e-12 * width);
  // on the orbit only the order-3 field acts: no order-2 or sub-resonance terms, no skew NY
  EXPECT_EQ(cos3(1), 0.0);
  EXPECT_EQ(cos3(-1), 0.0);
  EXPECT_NE(secom.driving_cos(1, 1, 3, 1), 0.0);
  EXPECT_NE(secom.driving_cos(3, 5, 3, 1), 0.0);  // Qx + 2Qy, even ny: b(3)
}

TEST_F(DrivingTerms, SextupolesHalfABetatronWavelengthApartCancel3Qx) {
  // 90-degree cells: sextupoles in cells 0 and 2 are 180 degrees apart, 3 x 180 = 540 degrees
  // turns the sign of the 3Qx term; in cells 0 and 1 (270 degrees) the terms add at right
  // angles. 1e-10: rounding of the phase walk against a width of order 1e-3.
  auto width = [this](std::initializer_list<int> cells) {
    test::reset_machine();
    SetUp();
    const int sx = add_element(3, 0.7, 0.0, 0.0);
    build_ring(5, cells, sx);
    subsea(0.0);
    return std::hypot(cos3(0), sin3(0));
  };
  const double single = width({0});
  ASSERT_GT(single, 0.0);
  EXPECT_NEAR(width({0, 2}), 0.0, 1e-10 * single);
  EXPECT_NEAR(width({0, 1}), std::sqrt(2.0) * single, 1e-10 * single);
}

TEST_F(DrivingTerms, FieldCoefficientsOfTheElementTypes) {
  // Which elements drive which orders, with the order window 2..3.
  struct Case {
    int typ;
    bool drives2, drives3;
  };
  const Case cases[] = {
      {2, false, false},   // normal quadrupole: never
      {-2, true, false},   // skew quadrupole: order 2 only
      {1, false, false},   // dipole kick
      {10, false, false},  // 20-pole
      {3, false, true},    // normal sextupole on the orbit
      {-3, false, true},   // skew sextupole
  };
  for (const Case& c : cases) {
    test::reset_machine();
    SetUp();
    subres.lowest_order = 2;
    subres.highest_order = 3;
    const int e = add_element(c.typ, 1e-4, 0.0, 0.0);
    build_ring(5, {1}, e);
    subsea(0.0);
    double s2 = 0.0, s3 = 0.0;
    for (int j = 1; j <= 18; ++j)
      for (int l = 1; l <= 5; ++l)
        for (int n = 1; n <= 9; ++n) {
          s2 += std::fabs(secom.driving_cos(n, j, 2, l)) + std::fabs(secom.driving_sin(n, j, 2, l));
          s3 += std::fabs(secom.driving_cos(n, j, 3, l)) + std::fabs(secom.driving_sin(n, j, 3, l));
        }
    EXPECT_EQ(s2 > 0.0, c.drives2) << c.typ;
    EXPECT_EQ(s3 > 0.0, c.drives3) << c.typ;
    // a normal sextupole drives the even |ny| only, a skew one the odd
    if (c.typ == 3) {
      EXPECT_EQ(secom.driving_cos(3, 4, 3, 1), 0.0);
    }
    if (c.typ == -3) {
      EXPECT_EQ(secom.driving_cos(3, 3, 3, 1), 0.0);
    }
  }
}

TEST_F(DrivingTerms, DriftsAndBlocksOnlyGiveNothing) {
  add_element(0, 0.0, 0.0, 1.0);
  build_ring(5, {}, 0);
  secom.driving_cos(3, 3, 3, 1) = 5.0;  // stale value from an earlier call
  secom1.resonance_count = 1;
  secom1.resonance_order = 3;
  resex(0.0);
  for (double v : secom.driving_cos) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(secom1.driving_term(1), 0.0);
  EXPECT_EQ(secom1.driving_term(2), 0.0);
}

TEST_F(DrivingTerms, ShiftOfPTurnsThePhaseNotTheWidth) {
  // One driving element: the integer P only enters the s-dependent phase.
  subres.tune_x = 1.26;
  subres.tune_y = 1.31;
  const int sx = add_element(3, 0.7, 0.0, 0.0);
  build_ring(5, {3}, sx);
  double w[3], c[3];
  for (int p = -1; p <= 1; ++p) {
    subres.p_shift = p;
    subsea(0.0);
    w[p + 1] = std::hypot(cos3(0), sin3(0));
    c[p + 1] = cos3(0);
  }
  EXPECT_NEAR(w[0], w[1], 1e-12 * w[1]);
  EXPECT_NEAR(w[2], w[1], 1e-12 * w[1]);
  EXPECT_NE(c[0], c[1]);
  EXPECT_EQ(subres.p_shift, 1);  // the search variant leaves the caller's shift alone
}

TEST_F(DrivingTerms, ZeroVerticalAmplitudeGivesTheLimitNotNaN) {
  // ex^(a/2-1) ey^(b/2-1) (ey a nx + ex b ny) has a finite limit at ey = 0 whenever the
  // term's ey power allows it: 3Qx (b = 0) and Qx + 2Qy (b = 2) keep their widths.
  const int sx = add_element(3, 0.7, 0.0, 0.0);
  build_ring(5, {0}, sx);
  subres.amplitude_y = 1e-7;
  subsea(0.0);
  const double ref0 = cos3(0), ref2 = cos3(2);
  subres.amplitude_y = 0.0;
  subsea(0.0);
  EXPECT_NEAR(cos3(0), ref0, 1e-12 * std::fabs(ref0));
  EXPECT_NEAR(cos3(2), ref2, 1e-9 * std::fabs(ref2));
  for (double v : secom.driving_cos) EXPECT_FALSE(std::isnan(v));
  for (double v : secom.driving_sin) EXPECT_FALSE(std::isnan(v));
}

TEST_F(DrivingTerms, DisplacedSextupoleFeedsDownAQuadrupoleKick) {
  // Centre displaced by -X from the orbit: the orbit sees x' += 0.001 k X^2 and the rays the
  // gradient 2 0.001 k X, which changes the tune; the engine walk carries it.
  const double k = 50.0, xoff = -0.5;
  const int sx = add_element(3, k, 0.0, 0.0);
  pla.x_offset(sx) = xoff;
  build_ring(5, {0}, sx);
  subres.lowest_order = 2;
  subsea(0.0);
  // order 2 terms from the feed-down exist (2Qx driven by b(2))
  EXPECT_NE(secom.driving_cos(2, 2, 2, 1), 0.0);
}

TEST_F(DrivingTerms, MultipoleBlockActsLikeTheThinMultipoleOfTheSameField) {
  // A multipole block whose order-3 coefficient (mean x F / rho^2) equals the 0.001 k of a thin
  // sextupole drives the same terms, with the order window reaching down to the
  // sub-resonances (order 3 excites n = 3 and n = 1).
  subres.lowest_order = 3;
  subres.highest_order = 5;
  const double k = 0.7;
  const int sx = add_element(3, k, 0.0, 0.0);
  build_ring(5, {1}, sx);
  subsea(0.0);
  static Secom thin;
  thin = secom;
  test::reset_machine();
  SetUp();
  subres.lowest_order = 3;
  subres.highest_order = 5;
  const double rho = 17.0, f = 2.0;
  const int mb = add_element(11, f, rho, 0.0);
  mult1.order_count(mb) = 3;
  mult1.block_of_element(mb) = 1;
  multi.normal_mean(1, 3) = 0.001 * k * rho * rho / f;
  build_ring(5, {1}, mb);
  subsea(0.0);
  const double scale = std::hypot(thin.driving_cos(3, 3, 3, 1), thin.driving_sin(3, 3, 3, 1));
  for (int n : {1, 3})
    for (int j = 1; j <= 2 * n; ++j)
      for (int l = 1; l <= 2; ++l) {
        // 1e-12: rho^2 / rho^2 and f / f rounding
        EXPECT_NEAR(secom.driving_cos(n, j, 3, l), thin.driving_cos(n, j, 3, l), 1e-12 * scale);
        EXPECT_NEAR(secom.driving_sin(n, j, 3, l), thin.driving_sin(n, j, 3, l), 1e-12 * scale);
      }
  EXPECT_NE(secom.driving_cos(1, 1, 3, 2), 0.0);
}

TEST(Detune, OctupoleTuneShiftsAgainstTheAveragedPotential) {
  // An octupole kick x' = k x^3 (SI) comes from V = -k x^4 / 4. With x = sqrt(2J beta) cos phi,
  // <cos^4> = 3/8 gives <V> = -(3k/8) beta^2 J^2 and dQx = (1/2pi) d<V>/dJ = -(3k/(16pi))
  // beta^2 ex with ex = 2J. The cross term -6 x^2 y^2 of Re (x+iy)^4 averages to
  // -(6/4) beta_x beta_y (2Jx)(2Jy)/4 ... giving dQy = +(3k/(8pi)) beta_x beta_y ex.
  const double b = 2.5e-3, bx = 17.0, by = 3.0, ex = 0.8;
  Vec<double, 2> em, be;
  em(1) = ex;
  em(2) = 0.0;
  be(1) = bx;
  be(2) = by;
  Mat<double, 2, 5> shift;
  shift.fill(0.0);
  static DetuneCoeff coeff;
  coeff.fill(0.0);
  VecB<double, 0, 9> fact;
  fact(0) = 1.0;
  for (int i = 1; i <= 9; ++i) fact(i) = fact(i - 1) * i;
  const double pi = 4.0 * std::atan(1.0);
  detune(2, b, em, be, shift, coeff, fact);
  EXPECT_NEAR(shift(1, 2), -3.0 * b * bx * bx * ex / (16.0 * pi), 1e-15);
  EXPECT_NEAR(shift(2, 2), 3.0 * b * bx * by * ex / (8.0 * pi), 1e-15);
  // the coefficients reproduce the shift as a polynomial in the emittances
  EXPECT_NEAR(coeff(1, 2, 1, 0) * ex, shift(1, 2), 1e-15);
  EXPECT_NEAR(coeff(2, 2, 1, 0) * ex, shift(2, 2), 1e-15);
  // dQx/dEy = dQy/dEx: one potential
  EXPECT_NEAR(coeff(1, 2, 0, 1), coeff(2, 2, 1, 0), 1e-15);
  // repeated calls accumulate; iv = 1 changes nothing; zero emittances give zero shifts
  detune(2, b, em, be, shift, coeff, fact);
  EXPECT_NEAR(shift(1, 2), -6.0 * b * bx * bx * ex / (16.0 * pi), 1e-15);
  const double before = shift(1, 2);
  detune(1, b, em, be, shift, coeff, fact);
  EXPECT_EQ(shift(1, 2), before);
  em(1) = 0.0;
  detune(3, b, em, be, shift, coeff, fact);
  EXPECT_EQ(shift(1, 3), 0.0);
  EXPECT_NE(coeff(1, 3, 2, 0), 0.0);
}

}  // namespace
}  // namespace zk

// Phase trombones and multipole blocks in the one-turn pass and the phase walk: a matched
// trombone adds its phase to the tune, its offsets move the orbit without touching the
// one-turn matrix; a multipole block acts like the single multipoles of its coefficients.
#include <gtest/gtest.h>

#include <cmath>

#include "lattice_fixture.h"
#include "optics/optics.h"
#include "runtime/blocks.h"

namespace zk {
namespace {

using test::add_element;
using test::elem;

class Kicks : public test::Machine {};

// Inserts a structure entry in front of the ring.
void prepend(int entry) {
  for (int i = str.structure_length; i >= 1; --i) str.structure(i + 1) = str.structure(i);
  str.structure(1) = entry;
  ++str.structure_length;
}

// Trombone 1 as a rotation by dx, dy in the normalised coordinates of an alpha = 0 point with
// betas bx, by.
void matched_trombone(double dx, double bx, double dy, double by) {
  const double ph[2] = {dx, dy}, b[2] = {bx, by};
  for (int l = 0; l < 2; ++l) {
    const int r = 2 * l + 1;
    trom.matrix(1, r, r) = std::cos(ph[l]);
    trom.matrix(1, r, r + 1) = b[l] * std::sin(ph[l]);
    trom.matrix(1, r + 1, r) = -std::sin(ph[l]) / b[l];
    trom.matrix(1, r + 1, r + 1) = std::cos(ph[l]);
  }
}

TEST_F(Kicks, MatchedTromboneAddsItsPhaseToTheTunes) {
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  // Positive advances: the walk counts a negative advance at a trombone as that plus half a turn.
  const double dx = 0.3, dy = 0.2;  // rad
  const int tb = add_element(22, 0.0, 0.0, 0.0);
  trom.element_trombone(tb) = 1;
  matched_trombone(dx, cell.beta_max, dy, cell.beta_min);
  prepend(elem(tb));
  Vec<double, 3> q;
  phasad(0.0, q);
  const double q0 = 10.0 * cell.mu / (2.0 * kons.pi);
  EXPECT_NEAR(q(1), q0 + dx / (2.0 * kons.pi), 1e-12);
  EXPECT_NEAR(q(2), q0 + dy / (2.0 * kons.pi), 1e-12);
  // Matched: the start optics do not change.
  EXPECT_NEAR(tra.bet0(1), cell.beta_max, 1e-10);
  EXPECT_NEAR(tra.bet0(2), cell.beta_min, 1e-10);
}

TEST_F(Kicks, TromboneOffsetsMoveTheOrbitOnly) {
  // An x' offset theta after the trombone's rotation is a dipole kick there: x_k =
  // theta beta / (2 tan(pi Q)), x'_k = -theta/2 on arrival; the ring start lies before the
  // rotation by dphi, x = cos(dphi) x_k - beta sin(dphi) x'_k. The one-turn matrix about the
  // orbit is that of the linear part.
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  const int tb = add_element(22, 0.0, 0.0, 0.0);
  trom.element_trombone(tb) = 1;
  matched_trombone(0.25, cell.beta_max, 0.0, cell.beta_min);
  prepend(elem(tb));
  clorb(0.0);
  Matrix4 m0;
  matrix(0.0, m0);
  const double theta = 0.05;  // mrad
  trom.offset(1, 2) = theta;
  clorb(0.0);
  ASSERT_EQ(erro.status, 0);
  const double q = (10.0 * cell.mu + 0.25) / (2.0 * kons.pi);
  const double xk = theta * cell.beta_max / (2.0 * std::tan(kons.pi * q));
  const double want = std::cos(0.25) * xk - cell.beta_max * std::sin(0.25) * (-theta / 2.0);
  EXPECT_NEAR(tra.clo(1), want, 1e-12 * std::fabs(want));
  Matrix4 m1;
  matrix(0.0, m1);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(m1(r, c), m0(r, c), 1e-14);
}

TEST_F(Kicks, MultipoleBlockCoefficientsActLikeSingleMultipoles) {
  // Order-2 normal and skew coefficients b2, a2 of a block with factor rho and reference
  // radius r0 kick like a quadrupole of strength b2 rho / r0 and a skew quadrupole a2 rho / r0;
  // the order-1 normal coefficient like a dipole of b1 rho (mrad).
  const double rho = 2.0, r0 = 0.5, b1 = 0.01, b2 = 0.004, a2 = 0.003;
  Matrix4 mb, ms;
  Vec<double, 2> clo_b, clo_s;
  for (const bool as_block : {true, false}) {
    test::reset_machine();
    test::thin_fodo(10, 5.0, 0.15);
    if (as_block) {
      const int mbk = add_element(11, rho, r0, 0.0);
      mult1.block_of_element(mbk) = 1;
      mult1.order_count(mbk) = 2;
      multi.normal_mean(1, 1) = b1;
      multi.normal_mean(1, 2) = b2;
      multi.skew_mean(1, 2) = a2;
      prepend(elem(mbk));
    } else {
      prepend(elem(add_element(1, b1 * rho / 1000.0, 0.0, 0.0)));
      prepend(elem(add_element(2, b2 * rho / r0, 0.0, 0.0)));
      prepend(elem(add_element(-2, a2 * rho / r0, 0.0, 0.0)));
    }
    clorb(0.0);
    ASSERT_EQ(erro.status, 0);
    matrix(0.0, as_block ? mb : ms);
    (as_block ? clo_b : clo_s) = tra.clo;
  }
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(mb(r, c), ms(r, c), 1e-12) << r << "," << c;
  EXPECT_NEAR(clo_b(1), clo_s(1), 1e-12);
  EXPECT_NEAR(clo_b(2), clo_s(2), 1e-12);
}

TEST_F(Kicks, TiltedMultipoleBlockTurnsItsLinearPartTheOtherWay) {
  // The linear coefficients of a tilted multipole block are turned by the conjugate double
  // tilt: at 45 degrees its normal quadrupole coefficient acts on the one-turn matrix as a skew
  // quadrupole of the opposite sign to a single quadrupole tilted the same way.
  const double rho = 1.0, r0 = 1.0, b2 = 0.02;
  Matrix4 mb, ms;
  for (const bool as_block : {true, false}) {
    test::reset_machine();
    test::thin_fodo(10, 5.0, 0.15);
    if (as_block) {
      const int mbk = add_element(11, rho, r0, 0.0);
      mult1.block_of_element(mbk) = 1;
      mult1.order_count(mbk) = 2;
      multi.normal_mean(1, 2) = b2;
      prepend(elem(mbk));
    } else {
      prepend(elem(add_element(-2, -b2, 0.0, 0.0)));  // untilted skew quadrupole, -b2
    }
    if (as_block) {
      rand1.tilt_cos(1) = std::cos(kons.pi / 4.0);
      rand1.tilt_sin(1) = std::sin(kons.pi / 4.0);
    }
    clorb(0.0);
    matrix(0.0, as_block ? mb : ms);
  }
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) EXPECT_NEAR(mb(r, c), ms(r, c), 1e-12) << r << "," << c;
}

}  // namespace
}  // namespace zk

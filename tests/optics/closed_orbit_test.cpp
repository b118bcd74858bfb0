// One-turn pass and closed orbit on small rings built in the blocks: the one-turn matrix is
// symplectic and equals the Jacobian of the orbit ray's map, the orbit of a single kick has the
// analytic size, orbits close, and the searches fail cleanly where no orbit exists.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "lattice_fixture.h"
#include "optics/optics.h"
#include "platform/stop.h"
#include "runtime/blocks.h"

namespace zk {
namespace {

using test::add_element;
using test::append;
using test::elem;

class OneTurn : public test::Machine {};

// The one-turn image of a start point (x, x', y, y') for ray 1 alone.
void one_turn(double dp, const double in[4], double out[4]) {
  tra.ray_position(1, 1) = in[0];
  tra.ray_slope(1, 1) = in[1];
  tra.ray_position(1, 2) = in[2];
  tra.ray_slope(1, 2) = in[3];
  int flag = 0;
  umlauf(dp, 1, flag);
  out[0] = tra.ray_position(1, 1);
  out[1] = tra.ray_slope(1, 1);
  out[2] = tra.ray_position(1, 2);
  out[3] = tra.ray_slope(1, 2);
}

// Symplectic form J = diag(S, S), S = [[0, 1], [-1, 0]]: returns max |M^T J M - J|.
double symplectic_error(const Matrix4& m) {
  auto j = [](int r, int c) {
    if ((r == 1 && c == 2) || (r == 3 && c == 4)) return 1.0;
    if ((r == 2 && c == 1) || (r == 4 && c == 3)) return -1.0;
    return 0.0;
  };
  double err = 0.0;
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) {
      double s = 0.0;
      for (int a = 1; a <= 4; ++a)
        for (int b = 1; b <= 4; ++b) s += m(a, r) * j(a, b) * m(b, c);
      err = std::max(err, std::fabs(s - j(r, c)));
    }
  return err;
}

double det4(const Matrix4& m) {
  double a[4][4];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) a[r][c] = m(r + 1, c + 1);
  double det = 1.0;
  for (int c = 0; c < 4; ++c) {
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    if (p != c) {
      for (int k = 0; k < 4; ++k) std::swap(a[c][k], a[p][k]);
      det = -det;
    }
    det *= a[c][c];
    for (int r = c + 1; r < 4; ++r) {
      const double f = a[r][c] / a[c][c];
      for (int k = c; k < 4; ++k) a[r][k] -= f * a[c][k];
    }
  }
  return det;
}

TEST_F(OneTurn, ThinFodoMatrixHasTheAnalyticTraceAndIsSymplectic) {
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  envar(0.0);
  Matrix4 m;
  matrix(0.0, m);
  EXPECT_EQ(erro.status, 0);
  // Both planes advance by 10 mu; the trace is 2 cos(10 mu) whatever the start point.
  EXPECT_NEAR(m(1, 1) + m(2, 2), 2.0 * std::cos(10.0 * cell.mu), 1e-12);
  EXPECT_NEAR(m(3, 3) + m(4, 4), 2.0 * std::cos(10.0 * cell.mu), 1e-12);
  EXPECT_LT(symplectic_error(m), 1e-12);
  EXPECT_EQ(m(1, 3), 0.0);  // no coupling
}

// A coupled, nonlinear ring: thin FODO with tilted and displaced multipoles of every kind of
// thin kick except tilted multipole blocks (whose linear part is turned by the conjugate tilt).
void nonlinear_ring() {
  test::thin_fodo(6, 4.0, 0.2);
  const int hkick = add_element(1, 2e-4, 0.0, 0.0);       // horizontal dipole, rad
  const int vkick = add_element(-1, -1e-4, 0.0, 0.0);     // vertical dipole
  const int sext = add_element(3, 0.8, 0.0, 0.0);         // sextupole
  const int skew_oct = add_element(-4, 50.0, 0.0, 0.0);   // skew octupole
  const int skew_quad = add_element(-2, 0.01, 0.0, 0.0);  // skew quadrupole
  const int mblock = add_element(11, 1.0, 20.0, 0.0);     // multipole block, r0 = 20 mm
  const int dterm = add_element(11, 1.0, 0.0, 0.0);       // dipole term of a bend
  mult1.block_of_element(mblock) = 1;
  mult1.order_count(mblock) = 3;
  multi.normal_mean(1, 2) = 0.004;
  multi.skew_mean(1, 2) = 0.001;
  multi.normal_mean(1, 3) = 0.002;
  multi.skew_mean(1, 1) = 1e-5;
  dkic.dipole_kick(dterm, 1) = 3e-4;
  dkic.dipole_kick(dterm, 3) = 2.0;  // bend length: weak focusing on the tangents
  pla.x_offset(sext) = 0.7;
  pla.y_offset(skew_oct) = -0.4;
  const int entries[] = {hkick, sext, skew_oct, vkick, skew_quad, mblock, dterm};
  double tilt = 0.1;
  for (const int e : entries) {
    append(elem(e));
    const int i = str.structure_length;
    if (ell.typ(e) != 11) {  // tilts everywhere except at the multipole blocks
      rand1.tilt_cos(i) = std::cos(tilt);
      rand1.tilt_sin(i) = std::sin(tilt);
      tilt += 0.13;
    }
    append(1);  // a drift block between the kicks
  }
}

TEST_F(OneTurn, MatrixIsTheJacobianOfTheOrbitRay) {
  // Central differences with step 1e-6 mm (mrad): truncation ~1e-12 relative for kicks of at
  // most fourth order, rounding ~1e-10; the tolerance 1e-8 is far below any wrong coefficient.
  nonlinear_ring();
  for (const double dp : {0.0, 0.002}) {
    SCOPED_TRACE(testing::Message() << "dp=" << dp);
    clorb(dp);
    ASSERT_EQ(erro.status, 0);
    Matrix4 m;
    matrix(dp, m);
    const double x0[4] = {tra.clo(1), tra.clop(1), tra.clo(2), tra.clop(2)};
    const double h = 1e-6;
    for (int c = 0; c < 4; ++c) {
      double p[4], q[4], op[4], oq[4];
      for (int k = 0; k < 4; ++k) p[k] = q[k] = x0[k];
      p[c] += h;
      q[c] -= h;
      one_turn(dp, p, op);
      one_turn(dp, q, oq);
      for (int r = 0; r < 4; ++r)
        EXPECT_NEAR(m(r + 1, c + 1), (op[r] - oq[r]) / (2.0 * h), 1e-8) << r + 1 << "," << c + 1;
    }
    EXPECT_LT(symplectic_error(m), 1e-12);
    EXPECT_NEAR(det4(m), 1.0, 1e-12);
  }
}

TEST_F(OneTurn, ClosedOrbitOfANonlinearRingCloses) {
  nonlinear_ring();
  clorb(0.001);
  ASSERT_EQ(erro.status, 0);
  const double x0[4] = {tra.clo(1), tra.clop(1), tra.clo(2), tra.clop(2)};
  double out[4];
  one_turn(0.001, x0, out);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], x0[k], 1e-11) << k;
  EXPECT_GT(std::fabs(x0[0]), 1e-3);  // the kicks do move the orbit
  EXPECT_GT(std::fabs(x0[2]), 1e-3);
}

TEST_F(OneTurn, SingleKickOrbitHasTheAnalyticSize) {
  // x_co = theta beta / (2 tan(pi Q)) at the kicker, in mm for theta in mrad, beta in m.
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  const double q = 10.0 * cell.mu / (2.0 * kons.pi);
  const double theta = 1e-4;  // rad
  const int kick = add_element(1, theta, 0.0, 0.0);
  // Put the kicker first: the ring starts at the QF centre, where beta is largest.
  for (int i = str.structure_length; i >= 1; --i) str.structure(i + 1) = str.structure(i);
  str.structure(1) = elem(kick);
  ++str.structure_length;
  clorb(0.0);
  ASSERT_EQ(erro.status, 0);
  const double want = 1000.0 * theta * cell.beta_max / (2.0 * std::tan(kons.pi * q));
  EXPECT_NEAR(tra.clo(1), want, 1e-12 * std::fabs(want));
  // alpha = 0 at the kicker: the orbit arrives with -theta/2 and leaves with +theta/2.
  EXPECT_NEAR(tra.clop(1), -1000.0 * theta / 2.0, 1e-12);
  EXPECT_EQ(tra.clo(2), 0.0);
  Matrix4 m;
  matrix(0.0, m);
  EXPECT_NEAR(det4(m), 1.0, 1e-12);
}

TEST_F(OneTurn, DisplacedQuadrupoleTakesItsOwnRandomNumbers) {
  // Every position draws 3 numbers in structure order; give only the horizontal displacement
  // number of the QD in cell 3 a value d. The QD kicks x' by +k (x - d) (it defocuses
  // horizontally), so the displacement adds the dipole kick theta = -k d.
  // The orbit at the ring start follows the response of a kick 2.5 cells downstream:
  // x = theta sqrt(beta_0 beta_1) cos(pi Q - 2.5 mu) / (2 sin(pi Q)).
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  const double q = 10.0 * cell.mu / (2.0 * kons.pi);
  const double d = 0.5;  // mm
  pla.x_rms(f.qd) = 1.0;
  const int kicked_before = 3 * 2 + 1;  // QF/2, QD, QF/2 per cell; QD of cell 3
  rand0.random_numbers(3 * kicked_before + 2) = d;
  clorb(0.0);
  ASSERT_EQ(erro.status, 0);
  EXPECT_EQ(rand0.random_start(5 * 2 + 3), 3 * kicked_before);  // the QD position of cell 3
  const double theta = -f.kq * d;                               // mrad
  const double want = theta * std::sqrt(cell.beta_max * cell.beta_min) *
                      std::cos(kons.pi * q - 2.5 * cell.mu) / (2.0 * std::sin(kons.pi * q));
  EXPECT_NEAR(tra.clo(1), want, 1e-12 * std::fabs(want));
}

TEST_F(OneTurn, RandomStartsAreNumberedWithoutAnOrgaBlock) {
  const int drift = add_element(0, 0.0, 0.0, 1.0);
  const int quad = add_element(2, 0.01, 0.0, 0.0);
  const int mblock = add_element(11, 1.0, 10.0, 0.0);  // non-zero strength: 25 numbers
  const int mblock0 = add_element(11, 1.0, 0.0, 0.0);  // zero strength: 3 numbers
  const int marker = add_element(0, 0.0, 0.0, 0.0);    // type 0: none
  const int bb = add_element(20, 0.0, 0.0, 0.0);       // beam-beam: none
  const int cav = add_element(12, 1.0, 1.0, 0.0);
  ell.role(cav) = 6;  // cavity: none
  mult1.order_count(mblock) = 2;
  mult1.block_of_element(mblock) = 1;
  const int blk = test::add_block({drift});
  const int seq[] = {elem(quad), blk,       elem(mblock),  elem(marker), elem(quad),
                     elem(bb),   elem(cav), elem(mblock0), elem(quad)};
  for (const int s : seq) append(s);
  for (int i = 1; i <= 9; ++i) rand0.random_start(i) = -7;
  envar(0.0);
  int flag = 0;
  umlauf(0.0, 1, flag);
  const int want[] = {0, -7, 3, -7, 28, -7, -7, 31, 34};
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(rand0.random_start(i), want[i - 1]) << "position " << i;
  // With an ORGA block the starts are given and the pass leaves them.
  rand0.orga_count = 0;
  rand0.random_start(3) = 11;
  umlauf(0.0, 1, flag);
  EXPECT_EQ(rand0.random_start(3), 11);
}

TEST_F(OneTurn, AmplitudeLimitStopsAtSingleElementsOnly) {
  struct Case {
    double x, y;
    bool element, stops;
  };
  const Case cases[] = {{10000.0, 0.0, true, true},
                        {-10000.0, 0.0, true, true},
                        {0.0, 10000.0, true, true},
                        {9999.999, -9999.999, true, false},
                        {10000.0, 10000.0, false, false}};
  for (const Case& c : cases) {
    test::reset_machine();
    const int d = add_element(0, 0.0, 0.0, 1.0);
    const int q = add_element(2, 1e-6, 0.0, 0.0);
    append(test::add_block({d}));
    if (c.element) append(elem(q));
    envar(0.0);
    tra.ray_position(1, 1) = c.x;
    tra.ray_position(1, 2) = c.y;
    int flag = 0;
    bool stopped = false;
    testing::internal::CaptureStdout();
    try {
      umlauf(0.0, 1, flag);
    } catch (const Stop& s) {
      stopped = true;
      EXPECT_NE(s.status, 0);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(stopped, c.stops) << c.x << " " << c.y;
    EXPECT_EQ(flag, c.stops ? 1 : 0);
    if (c.stops) {
      EXPECT_NE(out.find("AMPLITUDES EXCEED THE MAXIMUM VALUES IN UMLAUF"), std::string::npos);
    }
  }
}

TEST_F(OneTurn, ThinAndThickBlocksAndTheRaysThatMove) {
  // A thick lattice moves ray 1 by the dispersion terms 1000 dp, tangent rays not; in a thin
  // lattice a block only drifts. With one ray, rays 2..5 stay as they are.
  const int b = add_element(3, 0.05, 0.0, 2.0);
  append(test::add_block({b}));
  append(-1);  // the same block inverted
  envar(0.001);
  for (int j = 1; j <= 5; ++j) tra.ray_position(j, 1) = tra.ray_slope(j, 1) = 0.0;
  int flag;
  umlauf(0.001, 5, flag);
  const double d1 = mat.block_matrix(1, 1, 5), d2 = mat.block_matrix(1, 1, 6);
  const double a11 = mat.block_matrix(1, 1, 1), a12 = mat.block_matrix(1, 1, 2);
  const double a21 = mat.block_matrix(1, 1, 3), a22 = mat.block_matrix(1, 1, 4);
  const double x1 = d1 * 1.0, xp1 = d2 * 1.0;  // after the first block, 1000 dp = 1
  EXPECT_NEAR(tra.ray_position(1, 1), a11 * x1 + a12 * xp1 + d1, 1e-15);
  EXPECT_NEAR(tra.ray_slope(1, 1), a21 * x1 + a22 * xp1 + d2, 1e-15);
  for (int j = 2; j <= 5; ++j) EXPECT_EQ(tra.ray_position(j, 1), 0.0);
  // One ray only.
  tra.ray_position(3, 2) = 4.0;
  tra.ray_slope(3, 2) = -2.0;
  umlauf(0.001, 1, flag);
  EXPECT_EQ(tra.ray_position(3, 2), 4.0);
  EXPECT_EQ(tra.ray_slope(3, 2), -2.0);
  // Thin lattice: u += a12 u', dispersion ignored.
  tit.thick_flag = 0;
  tra.ray_position(1, 1) = 1.0;
  tra.ray_slope(1, 1) = 0.5;
  umlauf(0.001, 1, flag);
  EXPECT_DOUBLE_EQ(tra.ray_position(1, 1), 1.0 + 2.0 * a12 * 0.5);
  EXPECT_EQ(tra.ray_slope(1, 1), 0.5);
}

TEST_F(OneTurn, IntegerTuneEndsTheSearchWithItsFailureFlag) {
  // A ring of drifts has trace 2 in both planes: the Newton step has no solution. The search
  // must report failure rather than a NaN orbit.
  const int d = add_element(0, 0.0, 0.0, 10.0);
  const int kick = add_element(1, 1e-4, 0.0, 0.0);
  append(test::add_block({d}));
  append(elem(kick));
  for (const bool quiet : {false, true}) {
    testing::internal::CaptureStdout();
    if (quiet) {
      EXPECT_THROW(clorb2(0.0), Stop);
    } else {
      clorb(0.0);
      EXPECT_EQ(erro.status, 1);
      EXPECT_TRUE(std::isfinite(tra.clo(1)) && std::isfinite(tra.clop(1)));
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (quiet) {
      EXPECT_NE(out.find("NO CONVERGENCE IN RMOD"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
  }
}

TEST_F(OneTurn, SearchReportsItsStepsAndWarnsWhenItRunsOut) {
  struct Case {
    bool kick;
    int itco, print, corrector_count;
    std::string want;  // "" = prints nothing
  };
  const std::string entry0 =
      "    ---- ENTRY CLORB ----/DPP= 0.00000 /CLOX/   0.00000   0.00000 /CLOY/   0.00000   "
      "0.00000 /ITERAT.=  2/ ACCURACY= 0.000000D+00\n";
  const std::string warn =
      "\n         CLOSED ORBIT CALCULATION\n         MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->   "
      "  0\n         PROCEDURE MAY NOT HAVE CONVERGED\n";
  const Case cases[] = {
      {false, 50, 1, 0, entry0},                         // converged at the test of step 2, accuracy 0
      {false, 50, 0, 0, ""},     {false, 50, 1, 1, ""},  // corrector count 1 silences the search
      {false, 0, 0, 0, warn},                            // no step at all: the warning
      {false, 0, 0, 1, ""},      {false, 0, 0, 2, warn},
  };
  for (const Case& c : cases) {
    test::reset_machine();
    test::thin_fodo(10, 5.0, 0.15);
    clo.itco = c.itco;
    clo.print_switch = c.print;
    clos.corrector_count = c.corrector_count;
    testing::internal::CaptureStdout();
    clorb(0.0);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.want)
        << "itco " << c.itco << " print " << c.print << " count " << c.corrector_count;
  }
  // A kicked linear ring needs one Newton step and the lagging test: ITERAT.= 3.
  test::reset_machine();
  test::thin_fodo(10, 5.0, 0.15);
  append(elem(add_element(1, 1e-4, 0.0, 0.0)));
  clo.print_switch = 1;
  testing::internal::CaptureStdout();
  clorb(0.0);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("/ITERAT.=  3/ ACCURACY="), std::string::npos) << out;
}

}  // namespace
}  // namespace zk

// Coupled start optics and phase-advance tunes against physics computed here: the thin-lens
// FODO cell, a thick FODO with sector bends whose periodic solution the test builds from
// textbook matrices, and a skew-coupled ring whose eigen-tunes come from the characteristic
// polynomial of a one-turn matrix multiplied out in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "lattice_fixture.h"
#include "optics/optics.h"
#include "platform/stop.h"
#include "runtime/blocks.h"
#include "thick_ring.h"

namespace zk {
namespace {

using test::add_block;
using test::add_element;
using test::append;
using test::elem;

class StartOptics : public test::Machine {};

TEST_F(StartOptics, ThinFodoBetasAlphasAndTunes) {
  // Start at the QF centre: beta_x = beta_max, beta_y = beta_min, alpha = 0; the fractional
  // tune is the phase advance mod 1 taken in (-1/2, 1/2), negative above a half turn.
  for (const int ncell : {10, 7, 3}) {
    SCOPED_TRACE(testing::Message() << ncell << " cells");
    test::reset_machine();
    const auto f = test::thin_fodo(ncell, 5.0, 0.15);
    const auto cell = test::fodo_cell(f.ld, f.kq);
    const double q = ncell * cell.mu / (2.0 * kons.pi);
    clorb(0.0);
    Vec<double, 2> qb;
    betalf(0.0, qb);
    ASSERT_EQ(erro.status, 0);
    EXPECT_NEAR(qb(1), q - std::round(q), 1e-12);
    EXPECT_NEAR(qb(2), q - std::round(q), 1e-12);
    EXPECT_NEAR(tra.bet0(1), cell.beta_max, 1e-11);
    EXPECT_NEAR(tra.bet0(2), cell.beta_min, 1e-11);
    EXPECT_NEAR(tra.alf0(1), 0.0, 1e-12);
    EXPECT_NEAR(tra.alf0(2), 0.0, 1e-12);
    EXPECT_EQ(skew.beta_x(2), 0.0);  // uncoupled: no mode II in x, no mode I in y
    EXPECT_EQ(skew.beta_y(1), 0.0);
    EXPECT_NEAR(beo.eigenvectors(1, 1), std::sqrt(cell.beta_max), 1e-12);  // t11 = sqrt(beta) > 0
    EXPECT_EQ(beo.eigenvectors(1, 2), 0.0);
    // The walk counts the whole phase, integer part included.
    Vec<double, 3> qp;
    phasad(0.0, qp);
    EXPECT_NEAR(qp(1), q, 1e-12);
    EXPECT_NEAR(qp(2), q, 1e-12);
    EXPECT_EQ(qp(3), 0.0);
  }
}

TEST_F(StartOptics, ThinFodoChromaticity) {
  // Thin quadrupoles scale as k/(1 + dp): sin(mu/2) = s0/(1 + dp), so dQ/ddp = -N tan(mu/2)/pi.
  // Central difference with dp = 1e-5: truncation ~1e-10, rounding of the phases ~1e-11.
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  const auto cell = test::fodo_cell(f.ld, f.kq);
  const double h = 1e-5;
  Vec<double, 3> qp, qm;
  phasad(h, qp);
  phasad(-h, qm);
  const double want = -10.0 * std::tan(cell.mu / 2.0) / kons.pi;
  EXPECT_NEAR((qp(1) - qm(1)) / (2.0 * h), want, 1e-6);
  EXPECT_NEAR((qp(2) - qm(2)) / (2.0 * h), want, 1e-6);
}

TEST_F(StartOptics, PartialTuneBetweenMarkers) {
  // Markers after cells 2 and 5: three cells of phase. Reversed, the advance wraps the ring.
  struct Case {
    int first_cell, second_cell;  // cells after which the marker-1 and marker-2 rows stand
    double cells;                 // expected partial phase in cells
  };
  const Case cases[] = {{2, 5, 3.0}, {5, 2, 10.0 - 3.0}, {0, 10, 10.0}};
  for (const Case& c : cases) {
    test::reset_machine();
    const auto f = test::thin_fodo(10, 5.0, 0.15);
    const auto cell = test::fodo_cell(f.ld, f.kq);
    const int m1 = add_element(0, 0.0, 0.0, 0.0), m2 = add_element(0, 0.0, 0.0, 0.0);
    qmodi.partial_tune_marker(m1) = 1;
    qmodi.partial_tune_marker(m2) = 2;
    // Rebuild the structure with the markers inserted between cells.
    Vec<int32_t, nblz> old = str.structure;
    const int n = str.structure_length;
    str.structure_length = 0;
    for (int i = 1; i <= n; ++i) {
      const int cell_index = (i - 1) / 5;  // 5 entries per cell
      if ((i - 1) % 5 == 0) {
        if (cell_index == c.first_cell) append(elem(m1));
        if (cell_index == c.second_cell) append(elem(m2));
      }
      append(old(i));
    }
    if (c.second_cell == 10) append(elem(m2));
    Vec<double, 3> q;
    phasad(0.0, q);
    EXPECT_NEAR(q(3), c.cells * cell.mu / (2.0 * kons.pi), 1e-12) << c.first_cell << " " << c.second_cell;
  }
}

TEST_F(StartOptics, FailuresLeaveThePreviousOptics) {
  // A drift ring (trace 2, integer tune) and an over-focused ring (|trace| > 2) have no
  // optics: status 1, and q, betas and alphas keep what an earlier call left.
  struct Case {
    const char* what;
    double kq;  // 0: drift ring
  };
  const Case cases[] = {{"integer tune", 0.0}, {"over-focused", 1.0}};
  for (const Case& c : cases) {
    test::reset_machine();
    test::thin_fodo(4, 5.0, c.kq);
    Vec<double, 2> q;
    q(1) = q(2) = 7.0;
    tra.bet0(1) = tra.bet0(2) = 3.0;
    skew.beta_x(1) = 4.0;
    betalf(0.0, q);
    EXPECT_EQ(erro.status, 1) << c.what;
    EXPECT_EQ(q(1), 7.0);
    EXPECT_EQ(tra.bet0(1), 3.0);
    EXPECT_EQ(skew.beta_x(1), 4.0);
    // The tune walk cannot go on without optics: message 23.
    Vec<double, 3> qp;
    testing::internal::CaptureStdout();
    EXPECT_THROW(phasad(0.0, qp), Stop);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("NO OPTICAL SOLUTION"), std::string::npos) << out;
  }
}

// ---- thick FODO with sector bends --------------------------------------------------------

using test::build;
using test::cell_map;
using test::periodic;
using test::Periodic;
using test::ThickRing;
const ThickRing ring{8, 0.3, 0.4, 1.0, 0.02, 3.0};

TEST_F(StartOptics, ThickFodoOpticsAndDispersion) {
  build(ring);
  const Periodic px = periodic(cell_map(ring, 1)), py = periodic(cell_map(ring, 2));
  // Dispersion: the orbits at +-dp differ by 2 D dp (mm); central difference with dp = 1e-5,
  // truncation O(dp^2) relative, orbit precision 1e-12 mm.
  const double h = 1e-5;
  clorb(h);
  ASSERT_EQ(erro.status, 0);
  const double xp = tra.clo(1), xpp = tra.clop(1);
  clorb(-h);
  ASSERT_EQ(erro.status, 0);
  EXPECT_NEAR((xp - tra.clo(1)) / (2 * h), px.d, 1e-7 * std::fabs(px.d));
  EXPECT_NEAR((xpp - tra.clop(1)) / (2 * h), px.dp, 1e-7 * std::fabs(px.d));
  EXPECT_NEAR(tra.clo(2), 0.0, 1e-15);
  // Start optics and tunes at dp = 0.
  clorb(0.0);
  Vec<double, 2> qb;
  betalf(0.0, qb);
  ASSERT_EQ(erro.status, 0);
  EXPECT_NEAR(tra.bet0(1), px.beta, 1e-10 * px.beta);
  EXPECT_NEAR(tra.bet0(2), py.beta, 1e-10 * py.beta);
  EXPECT_NEAR(tra.alf0(1), px.alpha, 1e-10);
  EXPECT_NEAR(tra.alf0(2), py.alpha, 1e-10);
  Vec<double, 3> qp;
  phasad(0.0, qp);
  const double qx = ring.ncell * px.mu / (2 * kons.pi), qy = ring.ncell * py.mu / (2 * kons.pi);
  EXPECT_NEAR(qp(1), qx, 1e-11);
  EXPECT_NEAR(qp(2), qy, 1e-11);
  // The two tune routines agree on the fractional part.
  EXPECT_NEAR(qb(1), qp(1) - std::round(qp(1)), 1e-11);
  EXPECT_NEAR(qb(2), qp(2) - std::round(qp(2)), 1e-11);
}

// ---- skew coupling -----------------------------------------------------------------------

using M4 = std::array<std::array<double, 4>, 4>;
M4 unit4() {
  M4 m{};
  for (int i = 0; i < 4; ++i) m[i][i] = 1;
  return m;
}
M4 mul4(const M4& x, const M4& y) {
  M4 r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) r[i][j] += x[i][k] * y[k][j];
  return r;
}
// Thin elements in (x, x', y, y'), mm and mrad, kicks in 1/m.
M4 drift4(double l) {
  M4 m = unit4();
  m[0][1] = m[2][3] = l;
  return m;
}
M4 quad4(double k) {  // this code's sign: x' += k x, y' -= k y
  M4 m = unit4();
  m[1][0] = k;
  m[3][2] = -k;
  return m;
}
M4 skew4(double k) {  // x' += k y, y' += k x
  M4 m = unit4();
  m[1][2] = k;
  m[3][0] = k;
  return m;
}

// Coupled ring: thin FODO with unequal QF/QD (distinct plane tunes) and one skew quadrupole.
struct Coupled {
  M4 m;
};
Coupled coupled_ring(bool tilted_quad) {
  const auto f = test::thin_fodo(10, 5.0, 0.15);
  ell.inverse_radius(f.qd) = 0.17;
  const double ks = 0.02;
  int first;
  if (tilted_quad) {
    // A quadrupole turned by 45 degrees acts as a skew quadrupole.
    first = add_element(2, ks, 0.0, 0.0);
    rand1.tilt_cos(1) = std::cos(kons.pi / 4.0);
    rand1.tilt_sin(1) = std::sin(kons.pi / 4.0);
  } else {
    first = add_element(-2, ks, 0.0, 0.0);
  }
  for (int i = str.structure_length; i >= 1; --i) str.structure(i + 1) = str.structure(i);
  str.structure(1) = elem(first);
  ++str.structure_length;
  M4 m = skew4(ks);
  for (int c = 0; c < 10; ++c) {
    const M4 seq[] = {quad4(-0.075), drift4(5.0), quad4(0.17), drift4(5.0), quad4(-0.075)};
    for (const M4& e : seq) m = mul4(e, m);
  }
  return {m};
}

TEST_F(StartOptics, SkewCouplingModeTunesAreTheEigenTunes) {
  for (const bool tilted : {false, true}) {
    SCOPED_TRACE(tilted ? "tilted quadrupole" : "skew quadrupole");
    test::reset_machine();
    const Coupled cr = coupled_ring(tilted);
    clorb(0.0);
    Matrix4 m;
    matrix(0.0, m);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) ASSERT_NEAR(m(i + 1, j + 1), cr.m[i][j], 1e-12);
    // Eigen-traces lambda + 1/lambda from the characteristic polynomial of a symplectic
    // matrix: T^2 - a T + (b - 2) = 0, a = trace, b = sum of the principal 2x2 minors.
    double a = 0, b = 0;
    for (int i = 0; i < 4; ++i) a += cr.m[i][i];
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) b += cr.m[i][i] * cr.m[j][j] - cr.m[i][j] * cr.m[j][i];
    const double r = std::sqrt(a * a - 4 * (b - 2));
    const double tx = cr.m[0][0] + cr.m[1][1];
    double t1 = (a + r) / 2, t2 = (a - r) / 2;
    if (std::fabs(t2 - tx) < std::fabs(t1 - tx)) std::swap(t1, t2);  // mode I near x
    Vec<double, 2> q;
    betalf(0.0, q);
    ASSERT_EQ(erro.status, 0);
    EXPECT_NEAR(std::cos(2 * kons.pi * q(1)), t1 / 2, 1e-12);
    EXPECT_NEAR(std::cos(2 * kons.pi * q(2)), t2 / 2, 1e-12);
    EXPECT_GT(skew.beta_x(2), 1e-4);  // the coupling shows in both modes
    // Each mode's column pair is an eigenvector v = re + i im with M v = exp(2 pi i q) v,
    // normalised to re^T J im = 1.
    for (int k = 1; k <= 2; ++k) {
      const std::complex<double> lam = std::polar(1.0, 2 * kons.pi * q(k));
      std::complex<double> v[4];
      for (int i = 0; i < 4; ++i) v[i] = {beo.eigenvectors(i + 1, 2 * k - 1), beo.eigenvectors(i + 1, 2 * k)};
      for (int i = 0; i < 4; ++i) {
        std::complex<double> mv = 0;
        for (int j = 0; j < 4; ++j) mv += cr.m[i][j] * v[j];
        EXPECT_NEAR(std::abs(mv - lam * v[i]), 0.0, 1e-11) << "mode " << k << " row " << i + 1;
      }
      const double sp = v[0].real() * v[1].imag() - v[1].real() * v[0].imag() + v[2].real() * v[3].imag() -
                        v[3].real() * v[2].imag();
      EXPECT_NEAR(sp, 1.0, 1e-12);
    }
    // The phase walk gives the same mode tunes.
    Vec<double, 3> qp;
    phasad(0.0, qp);
    EXPECT_NEAR(qp(1) - std::round(qp(1)), q(1), 1e-10);
    EXPECT_NEAR(qp(2) - std::round(qp(2)), q(2), 1e-10);
  }
}

}  // namespace
}  // namespace zk

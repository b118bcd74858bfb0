// Element and block transfer matrices: symplectic 2x2 parts, the rectangular bend as a sector
// body between its edges, the combined-function magnet without gradient as a sector bend, the
// quadrupole sign convention, thin elements and block products against a test-side product.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "lattice_fixture.h"
#include "optics/optics.h"

namespace zk {
namespace {

using test::add_block;
using test::add_element;
using Plane = std::array<double, 6>;  // a11 a12 a21 a22 d1 d2

Plane plane_of(int e, int l) {
  Plane p;
  for (int k = 1; k <= 6; ++k) p[k - 1] = mat.element_matrix(e, l, k);
  return p;
}

// (u, u', 1000 dp) map as a 3x3 augmented matrix product: a after b.
Plane then(const Plane& a, const Plane& b) {
  return {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],        a[2] * b[0] + a[3] * b[2],
          a[2] * b[1] + a[3] * b[3], a[0] * b[4] + a[1] * b[5] + a[4], a[2] * b[4] + a[3] * b[5] + a[5]};
}

void expect_near(const Plane& got, const Plane& want, double tol) {
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], tol) << "entry " << k + 1;
}

class TransferMatrices : public test::Machine {};

TEST_F(TransferMatrices, EveryThickTypeIsSymplecticPerPlane) {
  struct Case {
    const char* what;
    int typ;
    double h, k, len;
  };
  const Case cases[] = {
      {"drift", 0, 0.0, 0.0, 2.5},
      {"rectangular bend x", 1, 0.02, 0.0, 3.0},
      {"rectangular bend y", 4, -0.03, 0.0, 2.0},
      {"quadrupole k > 0", 2, 0.0, 0.08, 0.7},
      {"quadrupole k < 0", 2, 0.0, -0.08, 0.7},
      {"sector bend x", 3, 0.05, 0.0, 2.0},
      {"sector bend y", 5, 0.05, 0.0, 2.0},
      {"combined function x, g > 0", 6, 0.05, 0.2, 1.5},
      {"combined function x, g < 0", 6, 0.05, -0.2, 1.5},
      {"combined function y, g > 0", 7, 0.05, -0.2, 1.5},
      {"combined function y, weak gradient", 7, 0.1, 0.001, 1.5},
      {"edge", 8, 0.05, 0.0, 2.0},
  };
  for (const Case& c : cases) {
    test::reset_machine();
    const int e = add_element(c.typ, c.h, c.k, c.len);
    for (const double dp : {-0.01, 0.0, 0.01}) {
      envar(dp);
      for (int l = 1; l <= 2; ++l) {
        const Plane p = plane_of(e, l);
        // Liouville: det = 1 to rounding of entries of order one.
        EXPECT_NEAR(p[0] * p[3] - p[1] * p[2], 1.0, 1e-14) << c.what << " dp=" << dp << " plane " << l;
      }
    }
  }
}

TEST_F(TransferMatrices, RectangularBendIsASectorBodyBetweenTwoEdges) {
  // Edge angle phi/2 on each side: the edge kicks u' by +eps u in the bend plane and -eps u in
  // the other one, eps = (h/s) tan(phi/2). Holds at every dp, dispersion terms included.
  for (const int plane : {1, 2}) {
    for (const double dp : {-0.01, 0.0, 0.02}) {
      test::reset_machine();
      const double h = 0.04, len = 2.5;
      const int rect = add_element(plane == 1 ? 1 : 4, h, 0.0, len);
      const int sect = add_element(plane == 1 ? 3 : 5, h, 0.0, len);
      envar(dp);
      const double s = std::sqrt(1.0 + dp);
      const double eps = (h / s) * std::tan(len * h / (2.0 * s));
      for (int l = 1; l <= 2; ++l) {
        const double kick = l == plane ? eps : -eps;
        const Plane edge = {1.0, 0.0, kick, 1.0, 0.0, 0.0};
        const Plane want = then(edge, then(plane_of(sect, l), edge));
        SCOPED_TRACE(testing::Message() << "bend plane " << plane << " dp " << dp << " plane " << l);
        expect_near(plane_of(rect, l), want, 1e-14);
      }
      // In its own plane the body and edges leave a pure drift-like a21 = 0.
      EXPECT_EQ(mat.element_matrix(rect, plane, 3), 0.0);
    }
  }
}

TEST_F(TransferMatrices, CombinedFunctionWithoutGradientIsTheSectorBend) {
  for (const double dp : {-0.01, 0.0, 0.01}) {
    test::reset_machine();
    const int cfx = add_element(6, 0.05, 0.0, 1.8), sx = add_element(3, 0.05, 0.0, 1.8);
    const int cfy = add_element(7, 0.05, 0.0, 1.8), sy = add_element(5, 0.05, 0.0, 1.8);
    envar(dp);
    for (int l = 1; l <= 2; ++l) {
      expect_near(plane_of(cfx, l), plane_of(sx, l), 1e-15);
      expect_near(plane_of(cfy, l), plane_of(sy, l), 1e-15);
    }
  }
}

TEST_F(TransferMatrices, SectorBendDispersionOnMomentum) {
  // d1 = -(1 - cos phi)/h, d2 = -sin phi: a particle of higher momentum bends less, which in
  // this convention (the deck's sign of h) moves it to negative x per unit of 1000 dp.
  const double h = 0.02, len = 3.0, phi = h * len;
  const int e = add_element(3, h, 0.0, len);
  envar(0.0);
  EXPECT_NEAR(mat.element_matrix(e, 1, 5), -(1.0 - std::cos(phi)) / h, 1e-15);
  EXPECT_NEAR(mat.element_matrix(e, 1, 6), -std::sin(phi), 1e-15);
  EXPECT_EQ(mat.element_matrix(e, 2, 5), 0.0);
  EXPECT_EQ(mat.element_matrix(e, 2, 2), len);
}

TEST_F(TransferMatrices, PositiveGradientDefocusesHorizontally) {
  struct Case {
    double k, dp;
    bool x_hyperbolic, drift;
  };
  const Case cases[] = {{0.1, 0.0, true, false},
                        {-0.1, 0.0, false, false},
                        {0.1, -0.05, true, false},
                        {1e-39, 0.0, false, true}};
  for (const Case& c : cases) {
    test::reset_machine();
    const double len = 0.5;
    const int e = add_element(2, 0.0, c.k, len);
    envar(c.dp);
    const double cx = mat.element_matrix(e, 1, 1), cy = mat.element_matrix(e, 2, 1);
    if (c.drift) {
      EXPECT_EQ(cx, 1.0);
      EXPECT_EQ(cy, 1.0);
      EXPECT_EQ(mat.element_matrix(e, 1, 2), len);
      continue;
    }
    const double phi = len * std::sqrt(std::fabs(c.k) / (1.0 + c.dp));
    EXPECT_NEAR(c.x_hyperbolic ? cx : cy, std::cosh(phi), 1e-15) << c.k;
    EXPECT_NEAR(c.x_hyperbolic ? cy : cx, std::cos(phi), 1e-15) << c.k;
    // A defocusing plane has a21 > 0.
    EXPECT_GT(mat.element_matrix(e, c.x_hyperbolic ? 1 : 2, 3), 0.0);
  }
}

TEST_F(TransferMatrices, ThinAndMatrixlessElements) {
  const int thin = add_element(3, 0.7, 0.0, 0.0);   // zero length: a kick
  const int none = add_element(-1, 0.3, 0.2, 1.0);  // type -1 builds nothing
  const int odd = add_element(9, 0.3, 0.2, 1.0);    // unknown thick type
  const int edge = add_element(8, 0.05, 0.0, 2.0);  // length field gives the angle only
  for (int l = 1; l <= 2; ++l)
    for (int k = 1; k <= 6; ++k) mat.element_matrix(thin, l, k) = 9.0;
  envar(0.0);
  for (const int e : {thin, none, odd})
    for (int l = 1; l <= 2; ++l)
      for (int k = 1; k <= 6; ++k) EXPECT_EQ(mat.element_matrix(e, l, k), 0.0) << e;
  EXPECT_EQ(ell.thin_strength(thin), 0.7);
  EXPECT_EQ(ell.thin_strength(none), 0.0);
  ell.inverse_radius(thin) = -0.25;  // a correction changed the kick
  envar(0.0);
  EXPECT_EQ(ell.thin_strength(thin), -0.25);
  EXPECT_EQ(mat.element_matrix(edge, 1, 2), 0.0);
  EXPECT_EQ(mat.element_matrix(edge, 2, 2), 0.0);
  EXPECT_EQ(mat.element_matrix(edge, 1, 3), -mat.element_matrix(edge, 2, 3));
  EXPECT_GT(mat.element_matrix(edge, 1, 3), 0.0);
}

TEST_F(TransferMatrices, BlockProductsForwardAndBackward) {
  const int q1 = add_element(2, 0.0, 0.12, 0.4), d = add_element(0, 0.0, 0.0, 1.3);
  const int b1 = add_element(3, 0.03, 0.0, 2.0), q2 = add_element(2, 0.0, -0.09, 0.4);
  const int members[] = {q1, d, b1, d, q2};
  const int blk = add_block({q1, d, b1, d, q2});
  const int single = add_block({b1});
  const int with_thin_member = add_block({d, add_element(2, 0.1, 0.0, 0.0), d});
  const double dp = 0.003;
  envar(dp);
  for (int l = 1; l <= 2; ++l) {
    Plane fwd = plane_of(members[0], l), bwd = plane_of(members[4], l);
    for (int j = 1; j < 5; ++j) {
      fwd = then(plane_of(members[j], l), fwd);
      bwd = then(plane_of(members[4 - j], l), bwd);
    }
    Plane gf, gb, sf, sb;
    for (int k = 1; k <= 6; ++k) {
      gf[k - 1] = mat.block_matrix(blk, l, k);
      gb[k - 1] = mat.block_matrix_reversed(blk, l, k);
      sf[k - 1] = mat.block_matrix(single, l, k);
      sb[k - 1] = mat.block_matrix_reversed(single, l, k);
    }
    expect_near(gf, fwd, 1e-14);
    expect_near(gb, bwd, 1e-14);
    EXPECT_EQ(sf, plane_of(b1, l));
    EXPECT_EQ(sb, plane_of(b1, l));
    // A zero-length member contributes the zero matrix: the block's 2x2 part vanishes.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(mat.block_matrix(with_thin_member, l, k), 0.0);
  }
}

TEST_F(TransferMatrices, CallerArraysMatchTheSharedOnesAndLeaveTheTableAlone) {
  const int q = add_element(2, 0.0, 0.1, 0.5), b = add_element(1, 0.02, 0.0, 2.0);
  const int thin = add_element(2, 0.4, 0.0, 0.0);
  add_block({q, b, q});
  static zk::ElementMatrices em;
  static BlockMatrices fwd, bwd;
  ell.thin_strength(thin) = 5.0;
  envardis(0.002, em, fwd, bwd);
  EXPECT_EQ(ell.thin_strength(thin), 5.0);
  envar(0.002);
  for (int l = 1; l <= 2; ++l)
    for (int k = 1; k <= 6; ++k) {
      EXPECT_EQ(em(q, l, k), mat.element_matrix(q, l, k));
      EXPECT_EQ(em(b, l, k), mat.element_matrix(b, l, k));
      EXPECT_EQ(fwd(1, l, k), mat.block_matrix(1, l, k));
      EXPECT_EQ(bwd(1, l, k), mat.block_matrix_reversed(1, l, k));
    }
}

}  // namespace
}  // namespace zk

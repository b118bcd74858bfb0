// Single element actions against independent forms: the complex field of a thin multipole
// (std::complex and std::pow), the weak focusing of a bend, the field of a long straight wire
// and the envelope of an AC dipole.
#include "tracking/kicks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "tests/tracking/tracking_fixture.h"
#include "tracking/slots.h"

namespace zk::test {
namespace {

using cplx = std::complex<double>;

// Three particles at different points and momentum deviations.
struct Particle {
  double x, xp, y, yp, dp;
};
constexpr Particle particles[3] = {
    {1.3, 0.2, -0.7, 0.1, 0.0}, {-2.1, -0.4, 1.9, 0.3, 1e-3}, {0.4, 0.0, 0.25, -0.2, -2e-3}};

// The global aperture as the check point of an element without limits of its own uses it.
ApertureLimits global_limits() {
  return {beo.aperture(1), beo.aperture(2)};
}

void load_particles() {
  slots.n = 3;
  for (int j = 0; j < 3; ++j) {
    const Particle& p = particles[j];
    slots.x[j] = p.x;
    slots.xp[j] = p.xp;
    slots.y[j] = p.y;
    slots.yp[j] = p.yp;
    slots.dp[j] = p.dp;
    slots.g[j] = 1.0 / (1.0 + p.dp);
    slots.f[j] = 1000.0 * p.dp / (1.0 + p.dp);
    slots.e[j] = 1000.0 * p.dp;
    slots.p[j] = 26000.0 * (1.0 + p.dp);
  }
}

// Position 1 with tilt theta and displacements dx, dy (mm).
void place(double theta, double dx, double dy) {
  rand1.tilt_cos(1) = std::cos(theta);
  rand1.tilt_sin(1) = std::sin(theta);
  main1.position_offset_x(1) = dx;
  main1.position_offset_y(1) = dy;
}

cplx kick_of(int j) {
  return {slots.xp[j] - particles[j].xp, slots.yp[j] - particles[j].yp};
}

// The field of a thin multipole of order n, in the lab frame: the element frame is the lab
// turned by theta about the displaced axis; the kick dx' + i dy' = K/(1+dp) e^{i theta}
// conj(w)^(n-1) for a normal and i times that for a skew multipole (a dipole ignores the
// displacement).
cplx multipole_oracle(const Particle& p, int order, bool skew, double k, double theta, double dx, double dy) {
  const cplx rot = std::polar(1.0, theta);
  cplx w = std::conj(rot) * cplx(p.x - dx, p.y - dy);
  cplx field = order == 1 ? cplx(1.0) : std::pow(std::conj(w), order - 1);
  cplx kick = k / (1.0 + p.dp) * rot * field;
  return skew ? cplx(0.0, 1.0) * kick : kick;
}

struct Placement {
  double theta, dx, dy;
};
constexpr Placement placements[] = {{0.0, 0.0, 0.0}, {0.3, 0.0, 0.0}, {-1.1, 0.4, -0.25}};

TEST_F(Tracking, MultipolesOfEveryOrderAndTiltMatchTheComplexField) {
  for (const Placement& pl : placements) {
    for (int kind = 11; kind <= 30; ++kind) {
      const int order = kind <= 20 ? kind - 10 : kind - 20;
      const bool skew = kind > 20;
      const double k = 0.37 / order;
      place(pl.theta, pl.dx, pl.dy);
      track.kick_strength(1) = k;
      track.kick_strength_cos(1) = k * rand1.tilt_cos(1);
      track.kick_strength_sin(1) = k * rand1.tilt_sin(1);
      load_particles();
      kick_multipole(1, kind, global_limits());
      for (int j = 0; j < 3; ++j) {
        const cplx want = multipole_oracle(particles[j], order, skew, k, pl.theta, pl.dx, pl.dy);
        // std::pow of a complex number and the recursion differ in rounding only.
        const double tol = 1e-13 * (1.0 + std::abs(want));
        SCOPED_TRACE(testing::Message() << "kind " << kind << " theta " << pl.theta << " slot " << j);
        EXPECT_NEAR(kick_of(j).real(), want.real(), tol);
        EXPECT_NEAR(kick_of(j).imag(), want.imag(), tol);
        EXPECT_EQ(slots.x[j], particles[j].x);  // a thin kick leaves the positions alone
        EXPECT_EQ(slots.y[j], particles[j].y);
      }
    }
  }
}

// A multipole block acts as the sum of its normal and skew orders: (N_k + i S_k) at order k.
TEST_F(Tracking, MultipoleBlockIsTheSumOfItsOrders) {
  const int e = add_element(11, 1.0, 1.0, 0.0);
  const double nk[4] = {0.5, -0.2, 0.03, 0.004}, sk[4] = {0.1, 0.3, -0.02, 0.001};
  for (int m : {1, 2, 4}) {
    for (const Placement& pl : placements) {
      mult1.order_count(e) = m;
      for (int k = 1; k <= 4; ++k) {
        main1.multipole_normal(k, 1) = k <= m ? nk[k - 1] : 0.0;
        main1.multipole_skew(k, 1) = k <= m ? sk[k - 1] : 0.0;
      }
      place(pl.theta, pl.dx, pl.dy);
      load_particles();
      kick_multipole_block(1, e, global_limits());
      for (int j = 0; j < 3; ++j) {
        cplx want = 0.0;
        for (int k = 1; k <= m; ++k) {
          // Order 1 of a block with no higher order ignores the displacement; with higher
          // orders present the dipole order is the same kick either way.
          want += multipole_oracle(particles[j], k, false, nk[k - 1], pl.theta, pl.dx, pl.dy) +
                  multipole_oracle(particles[j], k, true, sk[k - 1], pl.theta, pl.dx, pl.dy);
        }
        SCOPED_TRACE(testing::Message() << "orders " << m << " theta " << pl.theta << " slot " << j);
        EXPECT_NEAR(kick_of(j).real(), want.real(), 1e-14);
        EXPECT_NEAR(kick_of(j).imag(), want.imag(), 1e-14);
      }
    }
  }
}

// Untilted dipole terms: the plain term cancels the design bend on momentum and kicks only by
// the momentum deviation in its plane; the curved term adds the weak focusing theta^2/L of a
// bend in its plane. Neither acts in the other plane. The even kinds add the coefficient set.
TEST_F(Tracking, DipoleTermsFocusAndKickOnlyInTheirPlane) {
  const int e = add_element(11, 1.0, 1.0, 0.0);
  const double theta = 2e-3, lb = 4.0;  // bend angle (rad) and length (m)
  struct Case {
    int kind;
    bool horizontal, curved;
  };
  const Case cases[] = {{33, true, true}, {35, true, false}, {37, false, true}, {39, false, false}};
  place(0.0, 0.0, 0.0);
  for (const Case& c : cases) {
    dkic.dipole_kick(e, 1) = c.horizontal ? theta : 0.0;
    dkic.dipole_kick(e, 2) = c.horizontal ? 0.0 : theta;
    const double k = c.curved ? theta / lb : theta;
    track.kick_strength(1) = track.kick_strength_cos(1) = k;
    track.kick_strength_sin(1) = 0.0;
    load_particles();
    kick_dipole_term(1, e, c.kind, global_limits());
    for (int j = 0; j < 3; ++j) {
      const Particle& p = particles[j];
      const double g = 1.0 / (1.0 + p.dp), f = 1000.0 * p.dp / (1.0 + p.dp);
      const double u = c.horizontal ? p.x : p.y;
      // Focusing theta^2/L (1/m) times the offset (mm) in mrad, scaled by 1/(1+dp); the
      // momentum term theta dp/(1+dp) in mrad.
      const double focus = c.curved ? theta * theta / lb * u * g : 0.0;
      const double in_plane = c.horizontal ? kick_of(j).real() : kick_of(j).imag();
      const double other = c.horizontal ? kick_of(j).imag() : kick_of(j).real();
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " slot " << j);
      EXPECT_EQ(other, 0.0);
      // The momentum kick of a vertical term has the opposite sign (its bend points down).
      const double want = c.horizontal ? -(focus + theta * f) : -(focus - theta * f);
      EXPECT_NEAR(in_plane, want, 1e-15);
    }
  }
  // Kind 34 = kind 33 followed by the coefficient set of the block.
  mult1.order_count(e) = 2;
  main1.multipole_normal(2, 1) = 0.01;
  dkic.dipole_kick(e, 1) = theta;
  dkic.dipole_kick(e, 2) = 0.0;
  track.kick_strength(1) = track.kick_strength_cos(1) = theta / lb;
  load_particles();
  kick_dipole_term(1, e, 33, global_limits());
  kick_multipole_block(1, e, global_limits());
  double want[3];
  for (int j = 0; j < 3; ++j) want[j] = slots.xp[j];
  load_particles();
  kick_dipole_term(1, e, 34, global_limits());
  for (int j = 0; j < 3; ++j) EXPECT_EQ(slots.xp[j], want[j]);
}

// A block and a dipole term move no position, so they make the global aperture test of the
// check point that follows on the coordinates they read: act_4d reports a slot beyond it (or
// none), strictly beyond and not for a coordinate that is not a number, in the dipole-order
// path, the path of several orders and the dipole term with and without its block.
TEST_F(Tracking, BlocksAndDipoleTermsMakeTheApertureTest) {
  const int e = add_element(11, 1.0, 1.0, 0.0);
  beo.aperture(1) = 10.0;
  beo.aperture(2) = 5.0;
  dkic.dipole_kick(e, 1) = 1e-3;
  dkic.dipole_kick(e, 3) = 2.0;
  track.kick_strength(1) = track.kick_strength_cos(1) = 1e-3 / 2.0;
  main1.multipole_normal(1, 1) = 1e-4;
  main1.multipole_normal(3, 1) = 1e-2;
  place(0.2, 0.1, 0.0);
  struct Case {
    double x, y;
    bool beyond;
  };
  const double nan = std::nan("");
  const Case cases[] = {{10.0, 5.0, false},
                        {std::nextafter(10.0, 11.0), 0.0, true},
                        {0.0, -5.5, true},
                        {nan, 0.0, false},
                        {0.0, nan, false}};
  for (const int kind : {32, 33, 34}) {
    for (const int m : {1, 3}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << " orders " << m << " at " << c.x << ", " << c.y);
        mult1.order_count(e) = m;
        load_particles();
        slots.x[1] = c.x;
        slots.y[1] = c.y;
        EXPECT_EQ(act_4d(1, e, kind, 1), c.beyond ? aperture_outside : aperture_inside);
      }
    }
  }
}

}  // namespace
}  // namespace zk::test

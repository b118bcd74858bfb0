// Normal form of one-turn maps against analytic physics: tunes of rotations, first-order
// octupole detuning, second-order sextupole detuning with its small denominators, chromatic
// tune derivatives, the fixed point of a momentum-dependent kick with its feed-down chromaticity,
// and the conjugation U^-1 M U = N with a symplectic, amplitude-preserving N.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "normalform/normalform.h"
#include "tests/normalform/lie_helpers.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::coef;
using test::distance;
using test::set;
using test::vec;

constexpr double pi = std::numbers::pi;
constexpr double two_pi = 2.0 * std::numbers::pi;

struct Maps {
  std::int32_t m[6]{}, h[6]{}, a2[6]{}, a1[6]{}, xy[6]{}, hf[6]{}, t[6]{}, id[6]{};
  std::int32_t gen = 0, nff = 0;
};

class NormalForm : public ::testing::Test {
 protected:
  Maps s;
  int nd2 = 0;
  void start(int no, int nv, int nd, int level = -101) {
    printing.level = level;
    lieinit(no, nv, nd, 0, 0, 0);
    nd2 = 2 * nd;
    for (std::int32_t* x : {s.m, s.h, s.a2, s.a1, s.xy, s.hf, s.t, s.id}) etall(x, nd2);
    s.gen = vec();
    s.nff = vec();
    etini(s.id);
  }
  // m := rotation by mu(i) in each plane, scaled by exp(d(i)), after the map k (identity when
  // null): m = R o k.
  void rotate_after(const std::vector<double>& mu, const std::vector<double>& d, const std::int32_t* k) {
    std::int32_t r[6];
    etall(r, nd2);
    for (std::size_t i = 0; i < mu.size(); ++i) {
      const int a = static_cast<int>(2 * i) + 1;
      const double f = std::exp(d.empty() ? 0.0 : d[i]);
      const double c = f * std::cos(mu[i]), sn = f * std::sin(mu[i]);
      std::vector<int> ea(static_cast<std::size_t>(a), 0), eb(static_cast<std::size_t>(a + 1), 0);
      ea.back() = 1;
      eb.back() = 1;
      set(r[a - 1], {{c, ea}, {sn, eb}});
      set(r[a], {{-sn, ea}, {c, eb}});
    }
    etcct(r, k ? k : s.id, s.m);
  }
  // Normalising transformation from normalised to map coordinates, from the vector-field form
  // of the normal form: fixed point, linear map, then the nonlinear flows.
  void transformation(const std::int32_t* u) {
    std::int32_t tt[6];
    etall(tt, nd2);
    etcct(s.a1, s.a2, tt);
    facflod(s.h, tt, u, 2, ii.order, 1.0, -1);
  }
  // w := U^-1 o M o U, the map seen in normalised coordinates (u := U, ui := U^-1); it equals
  // the normal form where the normalisation holds.
  void conjugate(const std::int32_t* u, const std::int32_t* ui, const std::int32_t* w) {
    transformation(u);
    etinv(u, ui);
    etcct(s.m, u, w);
    etcct(ui, w, w);
  }
};

// Pure rotations: identity normalising map, the tunes in [0, 1) (also above 0.5), the damping,
// an empty generator, and the third tune entry cleared with two planes. A synchrotron angle
// above 0.5 rad per turn counts as negative. At order 1 no nonlinear order is run.
TEST_F(NormalForm, RotationsGiveTheirTunes) {
  struct Case {
    int no, nd;
    std::vector<double> mu, d;
    std::vector<double> tune;
  };
  const std::vector<Case> cases = {
      {3, 2, {two_pi * 0.31, two_pi * 0.73}, {}, {0.31, 0.73}},
      {1, 2, {two_pi * 0.12, two_pi * 0.58}, {}, {0.12, 0.58}},
      {3, 2, {two_pi * 0.44, two_pi * 0.91}, {-0.01, 0.002}, {0.44, 0.91}},
      {2, 3, {two_pi * 0.28, two_pi * 0.19, 0.3}, {}, {0.28, 0.19, 0.3 / two_pi}},
      {2, 3, {two_pi * 0.28, two_pi * 0.19, 6.0}, {}, {0.28, 0.19, (6.0 - two_pi) / two_pi}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tune[1]);
    tunerad.tunes(3) = 0.5;
    tunerad.damping(3) = 0.5;
    start(c.no, 2 * c.nd, c.nd, -102);
    rotate_after(c.mu, c.d, nullptr);
    mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
    Vec<double, 3> q{}, dmp{};
    gettura(q, dmp);
    for (int i = 1; i <= c.nd; ++i) {
      // acos near the turning points loses a few bits: 1e-13.
      EXPECT_NEAR(q(i), c.tune[i - 1], 1e-13);
      EXPECT_NEAR(dmp(i), c.d.empty() ? 0.0 : c.d[i - 1], 1e-14);
    }
    if (c.nd == 2) {
      EXPECT_EQ(tunerad.tunes(3), 0.0);
      EXPECT_EQ(tunerad.damping(3), 0.0);
    }
    double n = 0.0;
    daabs(s.gen, n);
    EXPECT_EQ(n, 0.0);
    for (int i = 1; i <= nd2; ++i) {
      std::vector<int> e(static_cast<std::size_t>(i), 0);
      e.back() = 1;
      EXPECT_NEAR(coef(s.a2[i - 1], e), 1.0, 1e-14);
      double a = 0.0;
      daabs(s.a2[i - 1], a);
      EXPECT_NEAR(a, 1.0, 1e-14);
    }
    // The tune function of an undamped rotation is the constant tune (at order 1 the quadratic
    // normal-form function is truncated away).
    if (c.d.empty() && c.nd == 2 && c.no >= 2) {
      dhdj(s.nff, s.t);
      for (int i = 1; i <= c.nd; ++i) {
        EXPECT_NEAR(coef(s.t[i - 1], {}), c.tune[i - 1], 1e-13);
        EXPECT_NEAR(coef(s.t[c.nd + i - 1], {}), c.tune[i - 1], 1e-13);
      }
    }
  }
}

// Octupole kick dpx = a (x^3 - 3 x y^2), dpy = a (y^3 - 3 x^2 y) before the rotation. First-order
// perturbation theory: nu_x = nu_x0 - (a / 8 pi)(3 Jx - 6 Jy), the same with x and y exchanged,
// exact in the J-linear terms (a^2 first reaches the J^2 terms). The tune function is reported in
// u = x^2 + p^2 = 2 J, so the u coefficients are half the J ones.
TEST_F(NormalForm, OctupoleDetuning) {
  const double a = 0.7;
  for (auto [qx, qy] : {std::pair{0.31, 0.23}, {0.12, 0.41}, {0.67, 0.27}}) {
    SCOPED_TRACE(qx);
    start(4, 4, 2);
    std::int32_t k[4];
    etall(k, 4);
    set(k[0], {{1.0, {1}}});
    set(k[1], {{1.0, {0, 1}}, {a, {3}}, {-3.0 * a, {1, 0, 2}}});
    set(k[2], {{1.0, {0, 0, 1}}});
    set(k[3], {{1.0, {0, 0, 0, 1}}, {a, {0, 0, 3}}, {-3.0 * a, {2, 0, 1}}});
    rotate_after({two_pi * qx, two_pi * qy}, {}, k);
    mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
    dhdj(s.nff, s.t);
    const double self = -3.0 * a / (16.0 * pi), cross = 3.0 * a / (8.0 * pi);
    // Rounding of the series over a few orders: 1e-12 absolute on coefficients of order 0.1.
    const double tol = 1e-12;
    EXPECT_NEAR(coef(s.t[0], {}), qx, tol);
    EXPECT_NEAR(coef(s.t[0], {2}), self, tol);
    EXPECT_NEAR(coef(s.t[0], {0, 2}), self, tol);
    EXPECT_NEAR(coef(s.t[0], {0, 0, 2}), cross, tol);
    EXPECT_NEAR(coef(s.t[0], {0, 0, 0, 2}), cross, tol);
    EXPECT_NEAR(coef(s.t[0], {1, 1}), 0.0, tol);
    EXPECT_NEAR(coef(s.t[1], {}), qy, tol);
    EXPECT_NEAR(coef(s.t[1], {0, 0, 2}), self, tol);
    EXPECT_NEAR(coef(s.t[1], {2}), cross, tol);
    // Complex form: the same in X1 X2 = x^2 + p^2.
    EXPECT_NEAR(coef(s.t[2], {1, 1}), self, tol);
    EXPECT_NEAR(coef(s.t[2], {0, 0, 1, 1}), cross, tol);
  }
}

// One thin sextupole-like kick p += b q^2 and the rotation by 2 pi nu0. Second order:
// dnu/dJ = -(b^2 / 16 pi)(3 cot(pi nu0) + cot(3 pi nu0)), exact in the J-linear term since
// degree 4 needs exactly b^2. nu0 = 0.3345 sits close to the third-order resonance, where the
// cot(3 pi nu) blow-up tests the small denominators. The normal-form function holds the J^2
// term (degree 4) from order 4 on; the field form of the tune function needs only order 3.
TEST_F(NormalForm, SextupoleSecondOrderDetuning) {
  const double b = 0.5;
  for (double nu : {0.13, 0.21, 0.28, 0.31, 0.4, 0.3345, 0.77}) {
    for (int no : {3, 4, 6}) {
      SCOPED_TRACE(nu);
      start(no, 2, 1);
      std::int32_t k[2];
      etall(k, 2);
      set(k[0], {{1.0, {1}}});
      set(k[1], {{1.0, {0, 1}}, {b, {2}}});
      rotate_after({two_pi * nu}, {}, k);
      if (no == 3) {
        mapnormf(s.m, s.h, s.a2, s.a1, s.xy, s.hf, 1, 0);
        dhdjflo(s.hf, s.t);
      } else {
        mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
        dhdj(s.nff, s.t);
      }
      const double dnu_dj =
          -(b * b / (16.0 * pi)) * (3.0 / std::tan(pi * nu) + 1.0 / std::tan(3.0 * pi * nu));
      // Relative 1e-11: the near-resonant case carries factors of 100 in the generator.
      EXPECT_NEAR(coef(s.t[0], {2}), dnu_dj / 2.0, 1e-11 * std::abs(dnu_dj));
      EXPECT_NEAR(coef(s.t[0], {0, 2}), dnu_dj / 2.0, 1e-11 * std::abs(dnu_dj));
      EXPECT_NEAR(coef(s.t[0], {}), nu, 1e-13);
    }
  }
}

// Rotation by mu(delta) = mu0 + k delta + k2 delta^2 built with the power-series SIN and COS,
// delta a parameter: the tune's delta and delta^2 coefficients are k / 2 pi and k2 / 2 pi.
TEST_F(NormalForm, ChromaticTuneDerivatives) {
  start(4, 5, 2);
  const double mu0[2] = {two_pi * 0.28, two_pi * 0.17};
  const double k1[2] = {1.3, -0.4}, k2[2] = {-2.1, 0.6};
  std::int32_t mu = vec(), c = vec(), sn = vec(), t1 = vec(), t2 = vec();
  for (int i = 0; i < 2; ++i) {
    set(mu, {{mu0[i], {}}, {k1[i], {0, 0, 0, 0, 1}}, {k2[i], {0, 0, 0, 0, 2}}});
    dafun("COS ", mu, c);
    dafun("SIN ", mu, sn);
    const int a = 2 * i + 1;
    std::vector<int> ea(static_cast<std::size_t>(a), 0), eb(static_cast<std::size_t>(a + 1), 0);
    ea.back() = 1;
    eb.back() = 1;
    davar(t1, 0.0, a);
    davar(t2, 0.0, a + 1);
    damulin(c, t1, 1.0, sn, t2, 1.0, s.m[a - 1]);
    damulin(c, t2, 1.0, sn, t1, -1.0, s.m[a]);
  }
  mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
  dhdj(s.nff, s.t);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    for (int form : {0, 2}) {
      const int th = s.t[i + form];
      EXPECT_NEAR(coef(th, {}), mu0[i] / two_pi, 1e-14);
      EXPECT_NEAR(coef(th, {0, 0, 0, 0, 1}), k1[i] / two_pi, 1e-13);
      EXPECT_NEAR(coef(th, {0, 0, 0, 0, 2}), k2[i] / two_pi, 1e-13);
    }
  }
}

// Kick p += D delta + b q^2 before the rotation. The fixed point at order 1 is the linear
// solution of (I - R) x = R (0, D delta), even with the quadratic term; the map moved there has
// no delta-linear constant. The quadratic term then acts at the fixed point as a thin lens of
// strength -2 b q*: dnu/ddelta = -b q* / (2 pi) with beta 1.
TEST_F(NormalForm, FixedPointAndFeedDownChromaticity) {
  const double dk = 0.8, b = 0.45;
  for (double nu : {0.23, 0.61}) {
    SCOPED_TRACE(nu);
    start(3, 3, 1);
    std::int32_t k[2];
    etall(k, 2);
    set(k[0], {{1.0, {1}}});
    set(k[1], {{1.0, {0, 1}}, {dk, {0, 0, 1}}, {b, {2}}});
    const double mu = two_pi * nu;
    rotate_after({mu}, {}, k);
    // Hand solve of the 2 x 2 system by Cramer's rule.
    const double c = std::cos(mu), sn = std::sin(mu);
    const double r1 = sn * dk, r2 = c * dk;  // R (0, D)
    const double m11 = 1.0 - c, m12 = -sn, m21 = sn, m22 = 1.0 - c;
    const double det = m11 * m22 - m12 * m21;
    const double q = (r1 * m22 - m12 * r2) / det, p = (m11 * r2 - m21 * r1) / det;

    std::int32_t moved[2];
    etall(moved, 2);
    gofix(s.m, s.a1, s.h, 1);
    EXPECT_NEAR(coef(s.a1[0], {0, 0, 1}), q, 1e-14);
    EXPECT_NEAR(coef(s.a1[1], {0, 0, 1}), p, 1e-14);
    EXPECT_NEAR(coef(s.h[0], {0, 0, 1}), -q, 1e-14);
    EXPECT_EQ(coef(s.a1[0], {1}), 1.0);
    simil(s.h, s.m, s.a1, moved);
    EXPECT_NEAR(coef(moved[0], {0, 0, 1}), 0.0, 1e-14);
    EXPECT_NEAR(coef(moved[1], {0, 0, 1}), 0.0, 1e-14);
    EXPECT_EQ(ii.order, 3);
    int nocut = 0;
    getdanot(nocut);
    EXPECT_EQ(nocut, 3);

    mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
    dhdj(s.nff, s.t);
    EXPECT_NEAR(coef(s.t[0], {0, 0, 1}), -b * q / two_pi, 1e-13);
    EXPECT_NEAR(coef(s.a1[0], {0, 0, 1}), q, 1e-14);
  }
}

// The normalising transformation U conjugates the map to its normal form, N = U^-1 M U, to the
// truncation order; N preserves each plane's amplitude x^2 + p^2 (no resonance is kept), and N
// and U are symplectic through order n - 1. Cases: octupole in two planes, sextupole-octupole
// mix with damping, sextupole close to a third-order resonance.
TEST_F(NormalForm, NormalisingTransformationConjugatesToAmplitudeRotation) {
  struct Case {
    int nd;
    std::vector<double> nu, d;
    double tol;
  };
  // Coefficients reach a few units at order 5: 1e-11 covers the rounding of the flows. Next to
  // the third-order resonance the generator's terms grow by 1/|1 - exp(3 i mu)| ~ 45 per order.
  for (const Case& c : {Case{2, {0.31, 0.23}, {}, 1e-11}, Case{2, {0.18, 0.42}, {-0.003, -0.001}, 1e-11},
                        Case{1, {0.3345}, {}, 1e-9}}) {
    SCOPED_TRACE(c.nu[0]);
    const int no = 5;
    start(no, 2 * c.nd, c.nd);
    std::int32_t k[4], u[4], ui[4], w[4];
    etall(k, nd2);
    etall(u, nd2);
    etall(ui, nd2);
    etall(w, nd2);
    etini(k);
    set(k[1], {{1.0, {0, 1}}, {0.4, {2}}, {0.7, {3}}});
    if (c.nd == 2) {
      set(k[1], {{1.0, {0, 1}}, {0.4, {2}}, {-0.3, {0, 0, 2}}, {0.7, {3}}, {-2.1, {1, 0, 2}}});
      set(k[3], {{1.0, {0, 0, 0, 1}}, {-0.6, {1, 0, 1}}, {0.7, {0, 0, 3}}, {-2.1, {2, 0, 1}}});
    }
    std::vector<double> mu;
    for (double n : c.nu) mu.push_back(two_pi * n);
    rotate_after(mu, c.d, k);
    mapnormf(s.m, s.h, s.a2, s.a1, s.xy, s.hf, 1, 0);
    conjugate(u, ui, w);
    for (int i = 0; i < nd2; ++i) EXPECT_LT(distance(w[i], s.xy[i]), c.tol) << i;

    const std::int32_t amp = vec(), after = vec(), br = vec();
    for (int i = 1; i <= c.nd; ++i) {
      std::vector<int> e1(static_cast<std::size_t>(2 * i - 1), 0), e2(static_cast<std::size_t>(2 * i), 0);
      e1.back() = 2;
      e2.back() = 2;
      set(amp, {{1.0, e1}, {1.0, e2}});
      trx(amp, after, s.xy);
      if (c.d.empty()) {
        EXPECT_LT(distance(after, amp), c.tol);
      } else {
        // Damped: the amplitude shrinks by exp(2 d) in the linear term, nothing else moves.
        const double f = std::exp(2.0 * c.d[i - 1]);
        dacmu(amp, f, amp);
        EXPECT_LT(distance(after, amp, 2), 1e-13);
      }
    }
    if (c.d.empty()) {
      for (const std::int32_t* x :
           {static_cast<const std::int32_t*>(s.xy), static_cast<const std::int32_t*>(u)}) {
        for (int a = 1; a <= nd2; ++a)
          for (int bb = a + 1; bb <= nd2; ++bb) {
            dapoi(x[a - 1], x[bb - 1], br, c.nd);
            const double want = (a % 2 == 1 && bb == a + 1) ? 1.0 : 0.0;
            dacsu(br, want, br);
            const std::int32_t zero = vec();
            EXPECT_LT(distance(br, zero, no - 1), c.tol) << a << " " << bb;
          }
      }
    }
  }
}

// xgam + i xgbm is 1 / (1 - exp(x_r + i x_i)) for the term's frequency, in stable, damped and
// hyperbolic planes; the component's own variable counts against its plane.
TEST_F(NormalForm, GeneratorFactorIsTheInverseOfOneMinusTheTurnFactor) {
  start(3, 4, 2);
  struct Case {
    Vec<double, 3> st, ang, dec;
    int component;
    std::vector<int> e;
    int fx, fy, sx, sy;  // frequency and degree per plane
  };
  const std::vector<Case> cases = {
      {{1, 1, 0}, {1.9, 1.1, 0}, {0, 0, 0}, 2, {2, 0, 1}, 3, 1, 1, 1},
      {{1, 1, 0}, {1.9, 1.1, 0}, {-0.01, 0, 0}, 2, {2, 1}, 2, 0, 2, 0},
      {{1, 1, 0}, {1.9, 1.1, 0}, {-0.01, -0.02, 0}, 3, {1, 1, 0, 2}, 0, -3, 2, 1},
      {{1, 0, 0}, {1.9, 0.3, 0}, {0, 0.01, 0}, 4, {1, 0, 2, 1}, 1, 2, 1, 2},
  };
  for (const auto& c : cases) {
    initpert(c.st, c.ang, c.dec);
    vecflow.component = c.component;
    const DaExp j = test::exps(c.e);
    const double xr =
        (1 - c.st(1)) * c.fx * c.ang(1) + (1 - c.st(2)) * c.fy * c.ang(2) - c.dec(1) * c.sx - c.dec(2) * c.sy;
    const double xi = c.st(1) * c.fx * c.ang(1) + c.st(2) * c.fy * c.ang(2);
    const std::complex<double> want = 1.0 / (1.0 - std::exp(std::complex<double>(xr, xi)));
    EXPECT_NEAR(xgam(j), want.real(), 1e-13 * std::abs(want));
    EXPECT_NEAR(xgbm(j), want.imag(), 1e-13 * std::abs(want));
  }
}

// The linear part that h2pluflo writes into the normal-form field generates the rotation of
// rotflo (e^d R(mu) in a stable plane, e^d times cosh/sinh in a hyperbolic one), and rotiflo
// undoes rotflo.
TEST_F(NormalForm, LinearFieldGeneratesTheRotation) {
  start(2, 4, 2);
  struct Case {
    Vec<double, 3> st, ang, d;
  };
  const std::vector<Case> cases = {
      {{1, 1, 0}, {1.9, 0.4, 0}, {0, 0, 0}},
      {{1, 1, 0}, {5.1, 2.2, 0}, {-0.02, 0.01, 0}},
      {{1, 0, 0}, {0.7, 0.35, 0}, {0, -0.03, 0}},
      {{0, 0, 0}, {-0.2, 0.5, 0}, {0.01, 0, 0}},
  };
  std::int32_t f[4], r[4], ri[4], e[4];
  for (std::int32_t* x : {f, r, ri, e}) etall(x, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ang(1));
    initpert(c.st, c.ang, c.d);
    for (int i = 0; i < 4; ++i) dacon(f[i], 0.0);
    h2pluflo(f, c.ang, c.d);
    expflod(f, s.id, e, 1e-15, 200);
    rotflo(r, c.ang, c.d);
    rotiflo(ri, c.ang, c.d);
    for (int i = 0; i < 4; ++i) EXPECT_LT(distance(e[i], r[i]), 1e-14) << i;
    etcct(r, ri, e);
    for (int i = 0; i < 4; ++i) EXPECT_LT(distance(e[i], s.id[i]), 1e-15) << i;
  }
}

// The resonance split of one field order in complex coordinates: a term of component k has the
// frequency e(i) = j(2i-1) - j(2i), moved by -1 (k odd) or +1 (k even) in k's plane. Zero
// frequency and listed resonances (either sign) stay, the rest goes into the generator. With
// equal tunes (also equal only to rounding) the difference term e = (1, -1) has turn factor 1
// and stays instead of giving an infinite generator.
TEST_F(NormalForm, ResonanceSplit) {
  start(3, 4, 2);
  struct Case {
    double dmu;  // angle of plane 2 minus that of plane 1
    bool listed;
    int component;
    std::vector<int> e;
    double kept;
  };
  const std::vector<Case> cases = {
      {-0.8, false, 1, {1}, 1.0},            // rotation term z in the z component
      {-0.8, false, 2, {0, 1}, 1.0},         // its conjugate
      {-0.8, false, 1, {0, 1}, 0.0},         // e1 = -2
      {-0.8, false, 2, {2, 1}, 0.0},         // e1 = 2
      {-0.8, false, 1, {2, 1}, 1.0},         // self detuning z^2 zbar
      {-0.8, false, 3, {1, 1, 1}, 1.0},      // cross detuning
      {-0.8, false, 3, {3, 0, 1}, 0.0},      // e = (3, 0)
      {-0.8, true, 3, {3, 0, 1}, 1.0},       // listed (3, 0)
      {-0.8, true, 1, {0, 2}, 1.0},          // e1 = -3: the listed resonance with the other sign
      {-0.8, true, 2, {0, 2}, 0.0},          // e1 = -1
      {-0.8, false, 1, {2, 0, 0, 1}, 0.0},   // e = (1, -1), tunes differ
      {0.0, false, 1, {2, 0, 0, 1}, 1.0},    // e = (1, -1), equal tunes
      {4e-16, false, 1, {2, 0, 0, 1}, 1.0},  // equal to rounding
      {1e-9, false, 1, {2, 0, 0, 1}, 0.0},   // close but removable
      {0.0, false, 1, {2, 0, 0, 2}, 0.0},    // e = (1, -2)
  };
  Mat<std::int32_t, 20, 3> res{};
  res(1, 1) = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.component);
    initpert({1.0, 1.0, 0.0}, {1.9, 1.9 + c.dmu, 0.0}, {0.0, 0.0, 0.0});
    inputres(res, c.listed ? 1 : 0);
    vecflow.component = c.component;
    EXPECT_EQ(filt(test::exps(c.e)), c.kept);
    EXPECT_EQ(dfilt(test::exps(c.e)), 1.0 - c.kept);
  }
  inputres(res, 0);
}

// Octupole with equal tunes: the difference resonance 2 Qx - 2 Qy = 0 cannot be removed.
// The normal form keeps it (finite generator and normal form), so each amplitude is no longer
// invariant, but Jx + Jy is, as for any difference resonance; U^-1 M U = N still holds.
TEST_F(NormalForm, EqualTunesKeepTheDifferenceResonance) {
  const int no = 4;
  start(no, 4, 2);
  const double a = 0.7;
  std::int32_t k[4], u[4], ui[4], w[4];
  for (std::int32_t* x : {k, u, ui, w}) etall(x, 4);
  set(k[0], {{1.0, {1}}});
  set(k[1], {{1.0, {0, 1}}, {a, {3}}, {-3.0 * a, {1, 0, 2}}});
  set(k[2], {{1.0, {0, 0, 1}}});
  set(k[3], {{1.0, {0, 0, 0, 1}}, {a, {0, 0, 3}}, {-3.0 * a, {2, 0, 1}}});
  rotate_after({two_pi * 0.27, two_pi * 0.27}, {}, k);
  mapnormf(s.m, s.h, s.a2, s.a1, s.xy, s.hf, 1, 0);
  double total = 0.0;
  for (int i = 0; i < 4; ++i) {
    double n1 = 0.0, n2 = 0.0, n3 = 0.0;
    daabs(s.h[i], n1);
    daabs(s.hf[i], n2);
    daabs(s.xy[i], n3);
    EXPECT_TRUE(std::isfinite(n1) && std::isfinite(n2) && std::isfinite(n3)) << i;
    total += n1;
  }
  EXPECT_GT(total, 0.1);  // the other terms are removed as usual

  const std::int32_t jx = vec(), jy = vec(), sum = vec(), after = vec();
  set(jx, {{1.0, {2}}, {1.0, {0, 2}}});
  set(jy, {{1.0, {0, 0, 2}}, {1.0, {0, 0, 0, 2}}});
  daadd(jx, jy, sum);
  trx(sum, after, s.xy);
  // Rounding of the flows on coefficients of order 1: 1e-12.
  EXPECT_LT(distance(after, sum), 1e-12);
  trx(jx, after, s.xy);
  EXPECT_GT(distance(after, jx), 0.1);

  conjugate(u, ui, w);
  for (int i = 0; i < 4; ++i) EXPECT_LT(distance(w[i], s.xy[i]), 1e-12) << i;
}

// Sextupole next to the third-order resonance with the resonance (3) listed: the resonant
// terms stay in the normal form instead of entering the generator with 1/|1 - exp(3 i mu)|, so
// the generator is far smaller, N no longer keeps the amplitude, and U^-1 M U = N still holds.
TEST_F(NormalForm, ListedResonanceStaysInTheNormalForm) {
  const int no = 4;
  double generator_norm[2] = {};
  for (int listed : {0, 1}) {
    SCOPED_TRACE(listed);
    start(no, 2, 1);
    Mat<std::int32_t, 20, 3> res{};
    res(1, 1) = 3;
    inputres(res, listed);
    std::int32_t k[2], u[2], ui[2], w[2];
    for (std::int32_t* x : {k, u, ui, w}) etall(x, 2);
    set(k[0], {{1.0, {1}}});
    set(k[1], {{1.0, {0, 1}}, {0.5, {2}}});
    rotate_after({two_pi * 0.3345}, {}, k);
    mapnormf(s.m, s.h, s.a2, s.a1, s.xy, s.hf, 1, 0);
    for (int i = 0; i < 2; ++i) {
      double n = 0.0;
      daabs(s.h[i], n);
      generator_norm[listed] += n;
    }
    conjugate(u, ui, w);
    // Listed, the coefficients stay of order 1: 1e-12; unlisted they reach ~1e3: 1e-9.
    for (int i = 0; i < 2; ++i) EXPECT_LT(distance(w[i], s.xy[i]), listed ? 1e-12 : 1e-9) << i;
    const std::int32_t amp = vec(), after = vec();
    set(amp, {{1.0, {2}}, {1.0, {0, 2}}});
    trx(amp, after, s.xy);
    if (listed) {
      EXPECT_GT(distance(after, amp), 0.1);
    } else {
      EXPECT_LT(distance(after, amp), 1e-9);
    }
  }
  EXPECT_LT(generator_norm[1] * 20.0, generator_norm[0]);
}

// One stable and one hyperbolic plane (the linear part of plane 2 is cosh/sinh): the tune of the
// hyperbolic plane is its angle itself; the nonlinear terms are removed with real factors and
// U^-1 M U = N holds.
TEST_F(NormalForm, HyperbolicPlaneIsNormalisedWithRealFactors) {
  const int no = 4;
  start(no, 4, 2);
  std::int32_t k[4], r[4], u[4], ui[4], w[4];
  for (std::int32_t* x : {k, r, u, ui, w}) etall(x, 4);
  const double mu = two_pi * 0.23, g = 0.4;
  set(r[0], {{std::cos(mu), {1}}, {std::sin(mu), {0, 1}}});
  set(r[1], {{-std::sin(mu), {1}}, {std::cos(mu), {0, 1}}});
  set(r[2], {{std::cosh(g), {0, 0, 1}}, {std::sinh(g), {0, 0, 0, 1}}});
  set(r[3], {{std::sinh(g), {0, 0, 1}}, {std::cosh(g), {0, 0, 0, 1}}});
  etini(k);
  set(k[1], {{1.0, {0, 1}}, {0.3, {2}}, {-0.2, {0, 0, 2}}});
  set(k[3], {{1.0, {0, 0, 0, 1}}, {0.4, {1, 0, 1}}});
  etcct(r, k, s.m);
  mapnormf(s.m, s.h, s.a2, s.a1, s.xy, s.hf, 1, 0);
  EXPECT_EQ(istable.stable_flags(1), 1);
  EXPECT_EQ(istable.stable_flags(2), 0);
  EXPECT_NEAR(tunerad.tunes(1), 0.23, 1e-13);
  EXPECT_NEAR(std::abs(tunerad.tunes(2)), g, 1e-13);
  conjugate(u, ui, w);
  for (int i = 0; i < 4; ++i) EXPECT_LT(distance(w[i], s.xy[i]), 1e-11) << i;
}

// Coasting plane (variable 6 the momentum, 5 the time-like path length): the fixed point of a
// dispersion kick is completed to a symplectic shift, and the map moved there has no momentum
// dependence left in the transverse components.
TEST_F(NormalForm, CoastingFixedPointIsSymplectic) {
  printing.level = -101;
  lieinit(2, 6, 3, 6, 0, 0);
  nd2 = 6;
  for (std::int32_t* x : {s.m, s.a1, s.h, s.id}) etall(x, 6);
  etini(s.id);
  const double mu1 = two_pi * 0.31, mu2 = two_pi * 0.18, d = 0.3, eta = 0.02;
  // Kick p1 += d x6 with the matching path-length term x5 -= d x1, then the rotations and the
  // slip x5 += eta x6.
  std::int32_t k[6], r[6];
  etall(k, 6);
  etall(r, 6);
  etini(k);
  set(k[1], {{1.0, {0, 1}}, {d, {0, 0, 0, 0, 0, 1}}});
  set(k[4], {{1.0, {0, 0, 0, 0, 1}}, {-d, {1}}});
  etini(r);
  set(r[0], {{std::cos(mu1), {1}}, {std::sin(mu1), {0, 1}}});
  set(r[1], {{-std::sin(mu1), {1}}, {std::cos(mu1), {0, 1}}});
  set(r[2], {{std::cos(mu2), {0, 0, 1}}, {std::sin(mu2), {0, 0, 0, 1}}});
  set(r[3], {{-std::sin(mu2), {0, 0, 1}}, {std::cos(mu2), {0, 0, 0, 1}}});
  set(r[4], {{1.0, {0, 0, 0, 0, 1}}, {eta, {0, 0, 0, 0, 0, 1}}});
  etcct(r, k, s.m);
  gofix(s.m, s.a1, s.h, 1);
  const std::int32_t br = vec(), zero = vec();
  for (const std::int32_t* x :
       {static_cast<const std::int32_t*>(s.a1), static_cast<const std::int32_t*>(s.h)})
    for (int a = 1; a <= 6; ++a)
      for (int b = a + 1; b <= 6; ++b) {
        dapoi(x[a - 1], x[b - 1], br, 3);
        dacsu(br, (a % 2 == 1 && b == a + 1) ? 1.0 : 0.0, br);
        EXPECT_LT(distance(br, zero), 1e-14) << a << " " << b;
      }
  std::int32_t moved[6];
  etall(moved, 6);
  simil(s.h, s.m, s.a1, moved);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(coef(moved[i], {0, 0, 0, 0, 0, 1}), 0.0, 1e-14) << i;
  // The fixed point of plane 1 moves with the momentum; plane 2 does not.
  EXPECT_GT(std::abs(coef(s.a1[0], {0, 0, 0, 0, 0, 1})), 0.1);
  EXPECT_EQ(coef(s.a1[2], {0, 0, 0, 0, 0, 1}), 0.0);
}

// The normal form and its analyses release every work vector: the number of allocated vectors
// is the same before and after. The high-water mark of the normal
// form of an order-4 map in 4 + 3 variables stays well inside the pool.
TEST_F(NormalForm, WorkVectorsAreReleased) {
  start(4, 7, 2);
  std::int32_t k[4];
  etall(k, 4);
  etini(k);
  set(k[1], {{1.0, {0, 1}}, {0.3, {2}}, {0.2, {0, 0, 0, 0, 1}}, {0.1, {1, 0, 0, 0, 0, 1}}});
  set(k[3], {{1.0, {0, 0, 0, 1}}, {-0.6, {1, 0, 1}}, {0.05, {0, 0, 1, 0, 0, 0, 1}}});
  rotate_after({two_pi * 0.31, two_pi * 0.23}, {}, k);
  const std::int32_t f = vec(), g = vec();
  set(f, {{1.0, {2}}});
  auto in_use = [] {
    int n = 0;
    for (int i = 1; i <= da_lda; ++i) n += alloc.in_use(i);
    return n;
  };
  // Releases in allocation order leave holes below the top, which later allocations reuse, so
  // only the count is compared.
  const int top = fordes.nda, used = in_use();
  fordes.nda_high = top;
  mapnorm(s.m, s.gen, s.a2, s.a1, s.xy, s.nff, 1);
  EXPECT_EQ(in_use(), used);
  EXPECT_LT(fordes.nda_high - top, 150);
  dhdj(s.nff, s.t);
  averaged(f, s.m, 1, g);
  EXPECT_EQ(in_use(), used);
}

}  // namespace
}  // namespace zk

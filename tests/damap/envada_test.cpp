// Thick-element matrices as momentum series: the stored coefficients of a sector bend, a
// quadrupole and a drift against the closed forms of their matrices and their dp derivatives.
#include <gtest/gtest.h>

#include <cmath>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

class ThickSeries : public ::testing::Test {
 protected:
  void SetUp() override {
    lieinit(3, 5, 2, 0, 0, 0);
    daall(dascr.handles.data(), nda_scratch, "$$IS", 3, 5);
    daall(daele.alda.data(), 12, "ALDA", 3, 5);
    daall(daele.asda.data(), 12, "ASDA", 3, 5);
    daall(daele.dpda, "DPDA", 3, 5);
    daall(daele.rv, "RV", 3, 5);
    davar(daele.dpda, 0.0, 5);
    dacmu(daele.dpda, 0.001, daele.dpda);  // dp = 0.001 x the momentum variable 5
    dacon(daele.rv, 1.0);
    dial.nord = 3;
    dial.variable_count = 5;
    dial.phase_variables = 5;
    str.single_element_count = 6;
    // 1 sector bend, 2 focusing quadrupole, 3 drift, 4 thin element, 5 rectangular bend,
    // 6 horizontal combined-function bend.
    const struct {
      int typ;
      double h, k, len;
    } rows[] = {{3, 0.02, 0.0, 3.0}, {2, 0.0, -0.04, 1.5}, {0, 0.0, 0.0, 2.0},
                {2, 0.0, 0.3, 0.0},  {1, 0.02, 0.0, 3.0},  {6, 0.02, -0.03, 2.0}};
    for (int e = 1; e <= 6; ++e) {
      ell.typ(e) = rows[e - 1].typ;
      ell.inverse_radius(e) = rows[e - 1].h;
      ell.strength(e) = rows[e - 1].k;
      ell.length(e) = rows[e - 1].len;
    }
    dael6.alda_series(4, 1, 1, 1) = 5.0;  // a thin element overwrites this with 0
  }
  void TearDown() override {
    daele = Daele{};
    dascr.handles.fill(0);
  }
};

TEST_F(ThickSeries, StoredCoefficientsAreTheMatricesAndTheirMomentumDerivatives) {
  envada();
  auto a = [](int e, int p, int j, int n) { return dael6.alda_series(e, p, j, n); };
  const double h = 0.02, len = 3.0, phi = h * len;
  // Sector bend at dp = 0: cos, sin/h, -h sin, cos; dispersion per unit of 1000 dp:
  // -(1 - cos hL)/h in position, -sin hL in slope (1e-14).
  EXPECT_NEAR(a(1, 1, 1, 1), std::cos(phi), 1e-14);
  EXPECT_NEAR(a(1, 1, 2, 1), std::sin(phi) / h, 1e-13);
  EXPECT_NEAR(a(1, 1, 3, 1), -h * std::sin(phi), 1e-14);
  EXPECT_NEAR(a(1, 1, 5, 1), 0.0, 1e-15);
  EXPECT_NEAR(a(1, 1, 5, 2), -(1.0 - std::cos(phi)) / h, 1e-13);
  EXPECT_NEAR(a(1, 1, 6, 2), -std::sin(phi), 1e-14);
  EXPECT_NEAR(a(1, 2, 2, 1), len, 1e-15);  // drift in the other plane
  // Focusing quadrupole (k < 0 focuses x): cos(w L) with w = sqrt(|k| / (1 + dp)); its first
  // coefficient per unit of 1000 dp is 0.001 d/d dp = 0.001 sin(w L) L w / 2 (1e-14).
  const double k = 0.04, ql = 1.5, w = std::sqrt(k);
  EXPECT_NEAR(a(2, 1, 1, 1), std::cos(w * ql), 1e-14);
  EXPECT_NEAR(a(2, 1, 1, 2), 0.001 * std::sin(w * ql) * ql * w / 2.0, 1e-14);
  EXPECT_NEAR(a(2, 2, 1, 1), std::cosh(w * ql), 1e-14);
  EXPECT_NEAR(a(2, 2, 3, 1), w * std::sinh(w * ql), 1e-14);
  // Drift: unit matrix with L; path length -L/2000 on the slope squared at RV = 1.
  EXPECT_EQ(a(3, 1, 2, 1), 2.0);
  EXPECT_NEAR(dael6.asda_series(3, 1, 6, 1), -2.0 / 2000.0, 1e-18);
  EXPECT_NEAR(dael6.asda_series(3, 1, 1, 1), 0.0, 1e-18);
  // Rectangular bend: no focusing in the bending plane, the edge focusing G = h tan(hL/2) in
  // the other plane (det 1), dispersion -(1 - cos hL)/h and -2 tan(hL/2) per 1000 dp.
  const double g = h * std::tan(phi / 2.0);
  EXPECT_NEAR(a(5, 1, 1, 1), 1.0, 1e-15);
  EXPECT_NEAR(a(5, 1, 2, 1), std::sin(phi) / h, 1e-13);
  EXPECT_NEAR(a(5, 1, 5, 2), -(1.0 - std::cos(phi)) / h, 1e-13);
  EXPECT_NEAR(a(5, 1, 6, 2), -2.0 * std::tan(phi / 2.0), 1e-14);
  EXPECT_NEAR(a(5, 2, 1, 1), 1.0 - g * len, 1e-15);
  EXPECT_NEAR(a(5, 2, 3, 1), -g * (2.0 - g * len), 1e-15);
  EXPECT_NEAR(a(5, 2, 1, 1) * a(5, 2, 4, 1) - a(5, 2, 2, 1) * a(5, 2, 3, 1), 1.0, 1e-14);
  // Combined-function bend focusing in x: K = h^2 - k, cos(sqrt(K) L), dispersion
  // -h (1 - cos) / K per 1000 dp; the vertical plane is the defocusing quadrupole alone.
  const double kk = h * h + 0.03, wk = std::sqrt(kk), lc = 2.0;
  EXPECT_NEAR(a(6, 1, 1, 1), std::cos(wk * lc), 1e-14);
  EXPECT_NEAR(a(6, 1, 2, 1), std::sin(wk * lc) / wk, 1e-13);
  EXPECT_NEAR(a(6, 1, 5, 2), -h * (1.0 - std::cos(wk * lc)) / kk, 1e-13);
  EXPECT_NEAR(a(6, 1, 6, 2), -h * std::sin(wk * lc) / wk, 1e-13);
  EXPECT_NEAR(a(6, 2, 1, 1), std::cosh(std::sqrt(0.03) * lc), 1e-14);
  EXPECT_NEAR(dael6.asda_series(6, 2, 1, 1), 0.0, 1e-18);  // the constant path term is the main plane's
  // A thin element stores zeros.
  EXPECT_EQ(a(4, 1, 1, 1), 0.0);
}

}  // namespace
}  // namespace zk

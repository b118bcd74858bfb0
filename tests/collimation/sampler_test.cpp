// Quantile tables of a density and sampling from them: the tables of densities whose
// cumulative distribution is known in closed form, the Gauss rule and the adaptive integral,
// the printed warnings of the failure paths, and the Rutherford sampling of one material binned
// against its density.
#include "collimation/sampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/ranlux.h"
#include "collimation/scattering.h"
#include "platform/io.h"
#include "tests/collimation/draws.h"

namespace zk {
namespace {

using test::count_draws;
using test::fresh;
using test::RandomSnapshot;

float uniform(float&) {
  return 1.0f;
}
float linear(float& x) {
  return x;
}  // F = x^2 on [0, 1]
float inverse_square(float& x) {
  return 1.0f / (x * x);
}
float zero(float&) {
  return 0.0f;
}
float negative_tail(float& x) {
  return x < 0.5f ? 1.0f : -1.0f;
}
float box(float& x) {
  return (x > 0.25f && x < 0.75f) ? 1.0f : 0.0f;
}  // non-zero inside only
float ninth(float& x) {
  return x * x * x * x * x * x * x * x * x;
}
float tenth(float& x) {
  return x * x * x * x * x * x * x * x * x * x;
}

// Standard output of a call, line by line.
std::vector<std::string> printed(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  f();
  io::flush_all();
  std::fflush(stdout);
  std::vector<std::string> v;
  std::istringstream in(::testing::internal::GetCapturedStdout());
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The 5-point rule is exact to degree 9, the 6-point one to degree 11: x^9 gives no error
// estimate beyond rounding, x^10 a visible one.
TEST(Rgs56p, DegreeOfExactness) {
  float r, e;
  rgs56p(ninth, 0.0f, 1.0f, r, e);
  EXPECT_NEAR(r, 0.1f, 1e-6f);
  EXPECT_LT(e, 1e-6f);
  rgs56p(tenth, 0.0f, 1.0f, r, e);
  EXPECT_NEAR(r, 1.0f / 11.0f, 1e-5f);
  EXPECT_GT(e, 1e-6f);
  rgs56p(uniform, 2.0f, 5.0f, r, e);
  EXPECT_NEAR(r, 3.0f, 1e-6f);
}

// A steep density integrated to the relative tolerance asked for, and the kept subdivision
// integrated again by a call with nseg = 0.
TEST(Radapt, AdaptiveIntegral) {
  float r, e;
  radapt(inverse_square, 0.001f, 0.01f, 1, 0.0002f, 0.0f, r, e);
  EXPECT_NEAR(r, 900.0f, 900.0f * 0.0005f);
  EXPECT_LE(e, std::fabs(r) * 0.0002f);
  EXPECT_GT(radapt_state.nter, 1);
  float r2, e2;
  radapt(inverse_square, 5.0f, 6.0f, 0, 0.0f, 0.0f, r2, e2);  // bounds ignored: the kept pieces
  EXPECT_FLOAT_EQ(r2, r);
  // An impossible tolerance stops at 100 pieces.
  radapt(inverse_square, 0.001f, 0.01f, 1, 0.0f, 0.0f, r, e);
  EXPECT_EQ(radapt_state.nter, 100);
}

// Tables of densities with a known cumulative distribution: every entry at its quantile.
TEST(Funlxp, TablesOfKnownDensities) {
  struct Case {
    const char* what;
    Density f;
    std::function<double(double)> quantile;  // x where F(x)/F(1) = q
    double tol;
  };
  const Case cases[] = {
      {"uniform", uniform, [](double q) { return q; }, 2e-6},
      {"linear", linear, [](double q) { return std::sqrt(q); }, 2e-4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    float T[200];
    const auto out = printed([&] { funlxp(c.f, T, 0.0f, 1.0f); });
    for (int k = 0; k <= 99; ++k) EXPECT_NEAR(T[k], c.quantile(k / 99.0), c.tol) << "main " << k;
    for (int k = 0; k <= 49; ++k) EXPECT_NEAR(T[100 + k], c.quantile(k / 2425.5), c.tol) << "lower " << k;
    for (int k = 0; k <= 49; ++k)
      EXPECT_NEAR(T[150 + k], c.quantile(97 / 99.0 + k / 2425.5), c.tol) << "upper " << k;
    for (const auto& l : out) EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
  }
}

// Uniform density: the inverse of its cumulative distribution is the identity, so every value
// comes back as the uniform number itself, in the main table and in both fine tail tables (the
// four-point interpolation of a linear table is exact). One RANLUX number per value.
TEST(Funlux, UniformDensityInverseIsTheIdentity) {
  float T[200];
  printed([&] { funlxp(uniform, T, 0.0f, 1.0f); });
  fresh(777);
  const int n = 20000;
  std::vector<float> u(n), v(n);
  const RandomSnapshot snap;
  ranlux(u.data(), n);
  snap.restore();
  const auto d = count_draws([&] { funlux(T, v.data(), n); });
  EXPECT_EQ(d.ranlux, n);
  int tails = 0;
  for (int i = 0; i < n; ++i) {
    ASSERT_NEAR(v[i], u[i], 4e-6) << u[i];
    tails += u[i] < 2 / 99.0 || u[i] >= 97 / 99.0;
  }
  EXPECT_GT(tails, 500);
}

// The failure paths print their lines and leave the table as it was (or as far as it got).
TEST(Funlxp, FailureMessages) {
  float T[200];
  for (float& t : T) t = -7.0f;
  auto out = printed([&] { funlxp(zero, T, 0.0f, 1.0f); });
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], "0CANNOT FIND NON-ZERO FUNCTION VALUE");
  EXPECT_EQ(out[1], " FUNCTION IS ZERO FROM X= 0.00000E+00 TO  0.10000E+01");
  EXPECT_EQ(out[2].rfind(" FUNLXP finds function range .LE.0", 0), 0u) << out[2];
  EXPECT_EQ(out[3], "  Fatal error in FUNLXP. FUNLUX will not work.");
  for (float t : T) ASSERT_EQ(t, -7.0f);

  out = printed([&] { funlxp(negative_tail, T, 0.0f, 1.0f); });
  ASSERT_GE(out.size(), 3u);
  bool report = false;
  for (const auto& l : out) report |= l == " FUNLUX fatal error in FUNPCT: function negative:";
  EXPECT_TRUE(report);
  EXPECT_EQ(out.back().find("Fatal error in FUNLXP. FUNLUX will not work."), 2u) << out.back();
}

// The support trimmed to where the density is non-zero, with a line for each end cut; a
// density positive at both ends keeps the interval and prints nothing.
TEST(Funlz, TrimsTheSupport) {
  float lo, hi;
  auto out = printed([&] { funlz(box, 0.0f, 1.0f, lo, hi); });
  EXPECT_NEAR(lo, 0.25f, 1e-6f);
  EXPECT_NEAR(hi, 0.75f, 1e-6f);
  EXPECT_LE(box(lo), 0.0f);  // both ends are the zero side of their edge
  EXPECT_LE(box(hi), 0.0f);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].rfind(" FUNCTION IS ZERO FROM X= 0.00000E+00 TO ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].substr(out[1].size() - 12), " 0.10000E+01") << out[1];
  scatin(450.0);
  coul.current_material = 3;
  out = printed([&] { funlz(ruth, float(coul.t_low), float(coul.t_high_cut(3)), lo, hi); });
  EXPECT_EQ(lo, float(coul.t_low));
  EXPECT_EQ(hi, float(coul.t_high_cut(3)));
  EXPECT_TRUE(out.empty());
}

// The Rutherford density of material m on its sampling interval, with its cumulative
// distribution from a fine double-precision Simpson integral (independent of the Gauss routines
// of the table); quantile(q) is where the cumulative reaches the fraction q.
struct RutherfordCdf {
  double a, b, h;
  std::vector<double> cum;
  explicit RutherfordCdf(int m) : a(coul.t_low), b(coul.t_high_cut(m)) {
    const double c = 856.1 * mater.emr(m) * mater.emr(m);
    auto f = [c](double t) { return std::exp(-t * c) / (t * t); };
    const int steps = 400000;
    cum.assign(steps + 1, 0.0);
    h = (b - a) / steps;
    for (int i = 0; i < steps; ++i) {
      const double x = a + i * h;
      cum[i + 1] = cum[i] + h / 6 * (f(x) + 4 * f(x + h / 2) + f(x + h));
    }
  }
  double quantile(double q) const {
    const double want = cum.back() * q;
    const auto it = std::lower_bound(cum.begin(), cum.end(), want);
    const std::size_t i = it == cum.begin() ? 0 : std::size_t(it - cum.begin()) - 1;
    if (i + 1 >= cum.size()) return b;
    return a + (double(i) + (want - cum[i]) / (cum[i + 1] - cum[i])) * h;
  }
};

// Chi-square of n draws of material m against bins with the given edges and probabilities.
double rutherford_chi2(int m, int n, const std::vector<double>& edge, const std::vector<double>& p) {
  std::vector<int> count(p.size(), 0);
  for (int i = 0; i < n; ++i) {
    float t;
    funlux(&coul.sampling_table(1, m), &t, 1);
    EXPECT_TRUE(t >= edge.front() * (1 - 1e-6) && t <= edge.back() * (1 + 1e-6)) << t;
    for (std::size_t k = 0; k < p.size(); ++k)
      if (t >= edge[2 * k] && t < edge[2 * k + 1]) ++count[k];
  }
  double chi2 = 0;
  for (std::size_t k = 0; k < p.size(); ++k) chi2 += std::pow(count[k] - n * p[k], 2) / (n * p[k]);
  for (std::size_t k = 0; k < p.size(); ++k) printf("bin %zu %d %g\n", k, count[k], n * p[k]);
  return chi2;
}

// Rutherford transfers of copper against the density: 20 bins of equal probability. Chi-square
// with 19 degrees of freedom: mean 19, sd sqrt(38); bound mean + 6 sd.
TEST(Funlux, RutherfordChiSquare) {
  scatin(450.0);
  const int m = 3;
  const RutherfordCdf F(m);
  const int bins = 20;
  std::vector<double> edge, p;
  for (int k = 0; k < bins; ++k) {
    edge.push_back(k == 0 ? F.a : F.quantile(double(k) / bins));
    edge.push_back(k == bins - 1 ? F.b * (1 + 1e-6) : F.quantile(double(k + 1) / bins));
    p.push_back(1.0 / bins);
  }
  fresh(13);
  EXPECT_LT(rutherford_chi2(m, 100000, edge, p), 19 + 6 * std::sqrt(38.0));
}

// The fine tails of the Rutherford table (the first and last 2/99 of the probability, where the
// transfer is smallest and largest) against the density, each tail binned in its 49 fine bins
// of 1/2425.5 of the probability, finest at the ends: a value drawn one fine bin off empties the
// first bins of a tail and overfills its last. Chi-square with 16 degrees of freedom: bound
// mean + 6 sd.
TEST(Funlux, RutherfordTailsFollowTheDensity) {
  scatin(450.0);
  const int m = 3;
  const RutherfordCdf F(m);
  const int fine[] = {0, 2, 5, 10, 20, 30, 40, 47, 49};  // bin edges in fine bins
  std::vector<double> edge, p;
  for (double start : {0.0, 97.0 / 99.0})
    for (int k = 0; k + 1 < int(std::size(fine)); ++k) {
      const double q0 = start + fine[k] / 2425.5, q1 = start + fine[k + 1] / 2425.5;
      edge.push_back(fine[k] == 0 && start == 0.0 ? F.a : F.quantile(q0));
      edge.push_back(q1 >= 1.0 - 1e-12 ? F.b * (1 + 1e-6) : F.quantile(q1));
      p.push_back(q1 - q0);
    }
  fresh(29);
  EXPECT_LT(rutherford_chi2(m, 400000, edge, p), 16 + 6 * std::sqrt(32.0));
}

}  // namespace
}  // namespace zk

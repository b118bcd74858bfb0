// Most-effective-corrector least squares against direct solutions computed here: the normal
// equations of the chosen correctors, and a brute-force search for the most effective one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "corrections/corrections.h"
#include "tests/control/captured_run.h"

namespace zk {
namespace {

struct Problem {
  int m, n;
  std::vector<std::vector<double>> a;  // a[i][j], monitor i, corrector j (the float values)
  std::vector<double> b;
};

Problem random_problem(int m, int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Problem p{m, n, std::vector<std::vector<double>>(m, std::vector<double>(n)), std::vector<double>(m)};
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < n; ++j) p.a[i][j] = u(g) * 100.0f;
    p.b[i] = u(g) * 3.0f;
  }
  return p;
}

struct Result {
  std::unique_ptr<OrbitMatrix> a = std::make_unique<OrbitMatrix>();
  OrbitVector b{}, x{}, r{};
  CorrectorList chosen{};
  float rms = 0.0f, ptp = 0.0f;
};

std::unique_ptr<Result> run_htls(const Problem& p, int iter, float stop_rms = 0.0f, float stop_ptp = 0.0f) {
  auto res = std::make_unique<Result>();
  for (int i = 1; i <= p.m; ++i) {
    res->b(i) = static_cast<float>(p.b[i - 1]);
    for (int j = 1; j <= p.n; ++j) (*res->a)(i, j) = static_cast<float>(p.a[i - 1][j - 1]);
  }
  res->rms = stop_rms;
  res->ptp = stop_ptp;
  htls(*res->a, res->b, p.m, p.n, res->x, res->chosen, res->r, iter, res->rms, res->ptp);
  return res;
}

// Least-squares kicks of the given correctors (0-based columns) by the normal equations, in
// long double, signed to cancel the orbit: minimises |b + A x|.
std::vector<long double> normal_solve(const Problem& p, const std::vector<int>& cols) {
  const int k = static_cast<int>(cols.size());
  std::vector<std::vector<long double>> n(k, std::vector<long double>(k + 1, 0.0L));
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c)
      for (int i = 0; i < p.m; ++i) n[r][c] += (long double)p.a[i][cols[r]] * p.a[i][cols[c]];
    for (int i = 0; i < p.m; ++i) n[r][k] -= (long double)p.a[i][cols[r]] * p.b[i];
  }
  for (int c = 0; c < k; ++c) {
    for (int r = c + 1; r < k; ++r) {
      const long double f = n[r][c] / n[c][c];
      for (int q = c; q <= k; ++q) n[r][q] -= f * n[c][q];
    }
  }
  std::vector<long double> x(k);
  for (int r = k - 1; r >= 0; --r) {
    long double s = n[r][k];
    for (int c = r + 1; c < k; ++c) s -= n[r][c] * x[c];
    x[r] = s / n[r][r];
  }
  return x;
}

long double residual_norm2(const Problem& p, const std::vector<int>& cols) {
  const auto x = normal_solve(p, cols);
  long double s = 0.0L;
  for (int i = 0; i < p.m; ++i) {
    long double v = p.b[i];
    for (size_t c = 0; c < cols.size(); ++c) v += p.a[i][cols[c]] * x[c];
    s += v * v;
  }
  return s;
}

TEST(Htls, KicksOfAllCorrectorsMatchTheNormalEquations) {
  // Float arithmetic on a well-conditioned random matrix: 1e-4 relative covers the rounding.
  for (unsigned seed : {1u, 2u, 3u}) {
    const Problem p = random_problem(9, 5, seed);
    const auto res = run_htls(p, 5);
    std::vector<int> cols;
    for (int k = 1; k <= 5; ++k) cols.push_back(res->chosen(k) - 1);
    EXPECT_EQ(std::set<int>(cols.begin(), cols.end()).size(), 5u);
    const auto x = normal_solve(p, cols);
    for (int k = 1; k <= 5; ++k)
      EXPECT_NEAR(res->x(k), (double)x[k - 1], 1e-4 * std::fabs((double)x[k - 1]) + 1e-7);
    // The residual is the orbit the kicks leave, b + A x with the original matrix.
    for (int i = 1; i <= p.m; ++i) {
      double v = p.b[i - 1];
      for (int k = 1; k <= 5; ++k) v += p.a[i - 1][cols[k - 1]] * res->x(k);
      EXPECT_NEAR(res->r(i), v, 1e-4);
    }
  }
}

TEST(Htls, EachStepTakesTheCorrectorThatReducesTheOrbitMost) {
  const Problem p = random_problem(12, 8, 7);
  const auto res = run_htls(p, 4);
  std::vector<int> taken;
  for (int k = 1; k <= 4; ++k) {
    int best = -1;
    long double best_s = 1e300L;
    for (int j = 0; j < p.n; ++j) {
      if (std::find(taken.begin(), taken.end(), j) != taken.end()) continue;
      std::vector<int> cols = taken;
      cols.push_back(j);
      const long double s = residual_norm2(p, cols);
      if (s < best_s) best_s = s, best = j;
    }
    EXPECT_EQ(res->chosen(k), best + 1) << "step " << k;
    taken.push_back(best);
  }
  // The other correctors follow the chosen ones.
  std::set<int> all;
  for (int j = 1; j <= p.n; ++j) all.insert(res->chosen(j));
  EXPECT_EQ(all.size(), size_t(p.n));
}

TEST(Htls, StopsWhenTheResidualReachesTheStopValues) {
  const Problem p = random_problem(10, 6, 11);
  // Reached after one step with a stop rms above any rms: values overwritten, later kicks 0.
  const auto one = run_htls(p, 4, 1e6f, 0.0f);
  OrbitVector r1 = one->r;
  float rms = 0.0f, ptp = 0.0f;
  calrms(r1, p.m, rms, ptp);
  EXPECT_EQ(one->rms, rms);
  EXPECT_EQ(one->ptp, ptp);
  EXPECT_NE(one->x(1), 0.0f);
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(one->x(k), 0.0f);
  // Stop values of 0: all steps are made and the stop values stay 0.
  const auto all = run_htls(p, 4);
  EXPECT_EQ(all->rms, 0.0f);
  EXPECT_EQ(all->ptp, 0.0f);
  for (int k = 1; k <= 4; ++k) EXPECT_NE(all->x(k), 0.0f);
}

TEST(Htls, SingleMonitorStopsAfterTheFirstStep) {
  // With one monitor and one corrector the kick cancels the orbit; peak-to-peak is always 0.
  const Problem p{1, 1, {{250.0}}, {1.5}};
  const auto res = run_htls(p, 1);
  EXPECT_NEAR(res->x(1), -1.5 / 250.0, 1e-9);
  EXPECT_EQ(res->ptp, 0.0f);
  EXPECT_NEAR(res->r(1), 0.0, 1e-6);
}

TEST(Htls, MoreStepsThanCorrectorsOrMonitorsTakeWhatExists) {
  const Problem p = random_problem(3, 3, 5);
  const auto res = run_htls(p, 6);
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(res->r(i), 0.0, 1e-5);  // square: exact
  for (int k = 4; k <= 6; ++k) {
    EXPECT_EQ(res->x(k), 0.0f);
    EXPECT_EQ(res->chosen(k), 0);
  }
}

TEST(Htls, ZeroOrbitGivesNoKicks) {
  Problem p = random_problem(5, 3, 9);
  for (double& v : p.b) v = 0.0;
  const auto res = run_htls(p, 3);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(res->x(k), 0.0f);
    EXPECT_EQ(res->chosen(k), k);
  }
}

TEST(Htls, ParallelCorrectorsAbortTheRun) {
  // Columns 2 and 3 are the same corrector response: once one is taken the other has no
  // remaining norm.
  Problem p = random_problem(6, 4, 13);
  for (int i = 0; i < p.m; ++i) p.a[i][2] = p.a[i][1];
  std::string out;
  int status = test::run_captured([&] { run_htls(p, 3); }, &out);
  EXPECT_EQ(status, 777);
  EXPECT_NE(out.find(" CORRECTION PROCESS ABORTED.\n DIVISION BY ZERO EXPECTED.\n"
                     " PROBABLY TWO CORRECTORS TOO CLOSE.\n SUSPECTED CORRECTOR: "),
            std::string::npos)
      << out;
}

TEST(Calrms, RmsAboutZeroAndPeakToPeak) {
  struct Case {
    std::vector<float> v;
    float rms, ptp;
  };
  const std::vector<Case> cases = {
      {{3.0f, 4.0f}, std::sqrt(12.5f), 1.0f},
      {{-1.0f, 1.0f}, 1.0f, 2.0f},
      {{2.0f}, 2.0f, 0.0f},
      {{}, 0.0f, 0.0f},  // an empty plane
  };
  for (const Case& c : cases) {
    OrbitVector v{};
    for (size_t i = 0; i < c.v.size(); ++i) v(i + 1) = c.v[i];
    float rms = -1.0f, ptp = -1.0f;
    calrms(v, static_cast<int>(c.v.size()), rms, ptp);
    EXPECT_FLOAT_EQ(rms, c.rms);
    EXPECT_FLOAT_EQ(ptp, c.ptp);
  }
}

TEST(Maxmin, FirstIndexOfTheExtreme) {
  OrbitVector v{};
  const float vals[] = {2.0f, -1.0f, 5.0f, -1.0f, 5.0f};
  for (int i = 1; i <= 5; ++i) v(i) = vals[i - 1];
  EXPECT_EQ(maxmin(v, 5, 0), 2);
  EXPECT_EQ(maxmin(v, 5, 1), 3);
  EXPECT_EQ(maxmin(v, 0, 1), 1);
}

}  // namespace
}  // namespace zk

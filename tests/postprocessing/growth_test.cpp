// Growth of the twin distance: the straight-line fits, the averaged samples and the table, on
// files whose distance is constant, grows like a power of the turn or grows exponentially.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/postprocessing.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

// Weighted least squares by the normal equations, in long double (weights g = w^2).
struct Line {
  long double a, b;
};
Line normal_equations(const std::vector<float>& x, const std::vector<float>& y, const std::vector<float>& w) {
  long double g = 0, gx = 0, gy = 0, gxx = 0, gxy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const long double gi = w.empty() ? 1.0L : (long double)w[i] * w[i];
    g += gi;
    gx += gi * x[i];
    gy += gi * y[i];
    gxx += gi * x[i] * x[i];
    gxy += gi * x[i] * y[i];
  }
  const long double det = g * gxx - gx * gx;
  return {(g * gxy - gx * gy) / det, (gxx * gy - gx * gxy) / det};
}

TEST(DistanceFit, SlopeAndInterceptMatchTheNormalEquations) {
  // Points off a line; float data, so the fits agree to float precision (2e-6 relative).
  const std::vector<float> x = {0.0f, 0.7f, 1.3f, 2.2f, 3.1f};
  const std::vector<float> y = {1.1f, 2.0f, 3.9f, 5.2f, 7.3f};
  const std::vector<float> w = {0.5f, 1.0f, 2.0f, 1.5f, 3.0f};
  for (int n = 3; n <= 5; ++n) {
    std::vector<float> xs(x.begin(), x.begin() + n), ys(y.begin(), y.begin() + n),
        ws(w.begin(), w.begin() + n);
    float a, b, c;
    lfit(xs.data(), ys.data(), n, 1, a, b, c);
    const Line u = normal_equations(xs, ys, {});
    EXPECT_NEAR(a, (double)u.a, 2e-6 * std::abs((double)u.a)) << n;
    EXPECT_NEAR(b, (double)u.b, 2e-6 * (1 + std::abs((double)u.b))) << n;
    long double res = 0;
    for (int i = 0; i < n; ++i) res += std::pow(ys[i] - (u.a * xs[i] + u.b), 2);
    EXPECT_NEAR(c, double(res / (n - 2)), 1e-5) << n;
    lfitw(xs.data(), ys.data(), ws.data(), n, 1, a, b, c);
    const Line v = normal_equations(xs, ys, ws);
    EXPECT_NEAR(a, (double)v.a, 2e-6 * std::abs((double)v.a)) << n;
    EXPECT_NEAR(b, (double)v.b, 2e-6 * (1 + std::abs((double)v.b))) << n;
  }
  // Two points: the line through them, no residual.
  float a, b, c;
  lfit(x.data(), y.data(), 2, 1, a, b, c);
  EXPECT_NEAR(a, (2.0 - 1.1) / 0.7, 1e-5);
  EXPECT_EQ(c, 0.0f);
}

TEST(DistanceFit, KeyZeroLeavesOutPointsOnTheAxis) {
  // y = 3x - 1 except two points with y = 0 that key 0 ignores.
  const std::vector<float> x = {1.0f, 2.0f, 5.0f, 3.0f, 4.0f};
  const std::vector<float> y = {2.0f, 0.0f, 0.0f, 8.0f, 11.0f};
  const std::vector<float> w = {1.0f, 7.0f, 9.0f, 1.0f, 2.0f};
  float a, b, c;
  lfit(x.data(), y.data(), 5, 0, a, b, c);
  EXPECT_NEAR(a, 3.0, 1e-6);
  EXPECT_NEAR(b, -1.0, 1e-6);
  lfitw(x.data(), y.data(), w.data(), 5, 0, a, b, c);
  EXPECT_NEAR(a, 3.0, 1e-6);
  EXPECT_NEAR(b, -1.0, 1e-6);
  lfit(x.data(), y.data(), 5, 1, a, b, c);
  EXPECT_LT(a, 2.0);  // with the axis points the line tilts
}

TEST(DistanceFit, SetsWithoutALineGiveZeros) {
  struct Case {
    const char* name;
    std::vector<float> x, y, w;
    int key;
  };
  const Case cases[] = {
      {"one point", {1.0f}, {2.0f}, {1.0f}, 1},
      {"all x equal", {2.0f, 2.0f, 2.0f}, {1.0f, 5.0f, 3.0f}, {1.0f, 2.0f, 3.0f}, 1},
      {"one usable point with key 0", {1.0f, 2.0f, 3.0f}, {0.0f, 4.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 0},
      // The first sample of a file at ln(1) = 0 has weight 0: two points, one weighted.
      {"one weighted point", {0.0f, 0.3466f}, {-2.0f, -1.5f}, {0.0f, 1.4427f}, 1},
      {"no weighted point", {0.0f, 1.0f, 2.0f}, {1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 0.0f}, 1},
  };
  for (const Case& t : cases) {
    const int n = int(t.x.size());
    float a = 9, b = 9, c = 9;
    lfitw(t.x.data(), t.y.data(), t.w.data(), n, t.key, a, b, c);
    EXPECT_EQ(a, 0.0f) << t.name;
    EXPECT_EQ(b, 0.0f) << t.name;
    EXPECT_EQ(c, 0.0f) << t.name;
    if (std::string(t.name).find("weight") != std::string::npos) continue;
    a = b = c = 9;
    lfit(t.x.data(), t.y.data(), n, t.key, a, b, c);
    EXPECT_EQ(a, 0.0f) << t.name;
    EXPECT_EQ(b, 0.0f) << t.name;
    EXPECT_EQ(c, 0.0f) << t.name;
  }
}

using Growth = PostDir;

// A one-particle file of linear motion whose distance field is d(turn), turns 0..last.
void write_distance_file(int unit, int last, const std::function<double(int)>& d) {
  TrackSpec s;
  s.unit = unit;
  s.code = 1;
  s.turns = last;
  s.x = Plane{5.0, 0.4, 1.0, 0.213, 0.3};
  ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k <= last; ++k) {
    double c[6];
    linear_coords(s, k, c);
    ASSERT_EQ(write_record(unit, k, 1, d(k), c), 0);
  }
  io::flush_all();
}

struct TableRow {
  int turn;
  double distance, slope, residual;
};
std::vector<TableRow> table_rows(const std::string& out) {
  std::vector<TableRow> rows;
  auto p = out.find("ANALYSING THE INCREASE OF THE DISTANCE IN PHASE-SPACE");
  if (p == std::string::npos) return rows;
  std::istringstream in(out.substr(p));
  std::string line;
  int rules = 0;
  while (std::getline(in, line) && rules < 3) {
    if (line.find("-----------") != std::string::npos) {
      ++rules;
      continue;
    }
    if (rules != 2) continue;
    for (char& ch : line)
      if (ch == 'D') ch = 'E';
    TableRow r{};
    std::istringstream l(line);
    l >> r.turn >> r.distance >> r.slope >> r.residual;
    rows.push_back(r);
  }
  return rows;
}

TEST_F(Growth, SampleMeansSitAtTheirTurnsAndTheFirstSampleHasNoWeight) {
  // IAV = 1, five records after the start record: K = 5 and four rows; D(1) spans the first
  // two records, D(j) record j + 1; the first sample closes at turn 1 (ln 1 = 0).
  const double d[] = {1e-3, 2e-3, 4e-3, 7e-3, 11e-3, 16e-3};
  write_distance_file(90, 5, [&d](int k) { return d[k]; });
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("** ERROR ** ----- WEIGHTING OF DISTANCE IN PHASE SPACE (FILE : 90) NOT POSSIBLE-----"),
            std::string::npos);
  const auto rows = table_rows(out);
  ASSERT_EQ(rows.size(), 4u) << out;
  const double want[] = {(d[1] + d[2]) / 2, d[3], d[4], d[5]};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(rows[j].turn, j + 2);
    EXPECT_NEAR(rows[j].distance, want[j], 1e-13);
  }
  // The first fit has one weighted point: zeros, not 0/0.
  EXPECT_EQ(rows[0].slope, 0.0);
  for (const auto& r : rows) EXPECT_TRUE(std::isfinite(r.slope));
  EXPECT_EQ(post_file.v(10), d[5]);
}

TEST_F(Growth, ConstantDistanceFitsSlopeZero) {
  // A linear machine keeps the twin distance: every L is 0 and so is every slope.
  for (int iwg : {0, 1}) {
    post_defaults();
    posti1.iwg = iwg;
    posti1.iav = 10;
    const int unit = 90 - iwg;
    write_distance_file(unit, 400, [](int) { return 2.5e-7; });
    const std::string out = run_postpr(unit);
    const auto rows = table_rows(out);
    ASSERT_EQ(rows.size(), 39u) << iwg;
    for (const auto& r : rows) {
      EXPECT_EQ(r.slope, 0.0) << iwg;
      EXPECT_EQ(r.residual, 0.0) << iwg;
      EXPECT_NEAR(r.distance, 2.5e-7, 1e-20) << iwg;
    }
    EXPECT_EQ(rows.back().turn, 400);
    EXPECT_EQ(post_file.v(11), 0.0);
    EXPECT_NEAR(post_file.v(10), 2.5e-7, 1e-20);
  }
}

TEST_F(Growth, PowerLawGrowthGivesItsExponentAsSlope) {
  // d - dmin = c t^p: ln(d - dmin) against ln t is a line of slope p. The sample abscissa is the
  // middle of ln t over the sample, which shifts the fit by O(1/t): 0.05 over 1000 turns.
  struct Case {
    double power;
    int iwg, iav;
  };
  const Case cases[] = {{1.0, 1, 1}, {1.0, 0, 1}, {1.0, 1, 5}, {2.0, 1, 1}, {0.5, 0, 4}};
  int unit = 90;
  for (const Case& c : cases) {
    post_defaults();
    posti1.iwg = c.iwg;
    posti1.iav = c.iav;
    write_distance_file(unit, 1000, [&c](int k) { return 1e-6 + 1e-8 * std::pow(double(k), c.power); });
    run_postpr(unit);
    const PostFile& f = post_file;
    ASSERT_GT(f.samples, 100);
    // No distance above 0.1: value 11 is the slope of the fit over all samples.
    EXPECT_EQ(f.v(11), double(f.slope(f.samples - 1)));
    EXPECT_NEAR(f.v(11), c.power, 0.05) << c.power << " " << c.iwg << " " << c.iav;
    // The fits of the growing prefixes are the fits of those prefixes alone, to the bit.
    for (std::int32_t i = 2; i <= f.samples; ++i) {
      float a = 0.0f, b = 0.0f, r = 0.0f;
      if (c.iwg == 1) lfitw(f.sx.data(), f.sy.data(), f.sw.data(), i, 1, a, b, r);
      if (c.iwg == 0) lfit(f.sx.data(), f.sy.data(), i, 1, a, b, r);
      ASSERT_EQ(f.slope(i - 1), a) << i;
      ASSERT_EQ(f.resid(i - 1), r) << i;
    }
    --unit;
  }
}

TEST_F(Growth, OtherWeightSwitchPrintsZeroSlopes) {
  posti1.iwg = 2;
  write_distance_file(90, 50, [](int k) { return 1e-6 * (1 + k); });
  const auto rows = table_rows(run_postpr(90));
  ASSERT_EQ(rows.size(), 49u);
  for (const auto& r : rows) EXPECT_EQ(r.slope, 0.0);
}

TEST_F(Growth, OneSampleGivesNoTable) {
  posti1.iav = 5;
  write_distance_file(90, 6, [](int k) { return 1e-6 * (1 + k); });
  const std::string out = run_postpr(90);
  EXPECT_EQ(out.find("ANALYSING THE INCREASE"), std::string::npos);
  EXPECT_EQ(post_file.v(10), 0.0);
  EXPECT_EQ(post_file.v(11), 0.0);
}

TEST_F(Growth, ExponentiallySeparatingTwinsShowTheirRateAndARisingSlope) {
  // Two-particle records, horizontal motion only: the twin's phase lags by delta(t) =
  // delta0 exp(lambda t), so the recomputed distance (the angle between the normalised vectors
  // over pi) grows at the rate lambda. The distance field holds garbage and must not be used.
  const double lambda = 0.011, delta0 = 1e-4;
  const int last = 800, iav = 10;
  posti1.iav = iav;
  TrackSpec s;
  s.code = 1;
  s.first_particle = 1;
  s.last_particle = 2;
  s.total_particles = 2;
  s.turns = last;
  s.x = Plane{5.0, 0.4, 1.0, 0.213, 0.3};
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ASSERT_EQ(write_header(s), 0);
  for (int k = 0; k <= last; ++k) {
    double a[6], b[6];
    linear_coords(s, k, a);
    TrackSpec twin = s;
    twin.x.phi0 = s.x.phi0 - delta0 * std::exp(lambda * k);
    linear_coords(twin, k, b);
    ASSERT_EQ(write_record2(90, k, 1, 123.0, a, b), 0);
  }
  io::flush_all();
  const std::string out = run_postpr(90);
  const auto rows = table_rows(out);
  ASSERT_EQ(rows.size(), size_t(last / iav - 1));
  // D(j) is the mean over sample j + 1: geometric means of ten turns, so neighbouring rows
  // differ by exp(10 lambda); the table's distances give the rate (1e-6: rounding of the
  // angles, which are 1e-4 at the start).
  for (std::size_t j = 5; j + 1 < rows.size(); j += 7) {
    const double rate = std::log(rows[j + 1].distance / rows[j].distance) / iav;
    EXPECT_NEAR(rate, lambda, 1e-6) << j;
  }
  // In log-log form exponential growth steepens: the slope rises along the table and the
  // largest one is reported, once some distance exceeds 0.1.
  double largest = 0.0;
  bool far = false;
  for (std::size_t j = rows.size() / 2; j + 1 < rows.size(); ++j) EXPECT_GT(rows[j + 1].slope, rows[j].slope);
  for (const auto& r : rows) {
    largest = std::max(largest, r.slope);
    far = far || r.distance > 0.1;
  }
  EXPECT_TRUE(far);
  EXPECT_NEAR(post_file.v(11), largest, 1e-9);
  EXPECT_GT(post_file.v(11), 2.0);
}

}  // namespace
}  // namespace zk::test

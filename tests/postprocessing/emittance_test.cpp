// Emittances, smear and stroboscopic invariants: the tools on their own, then whole files of
// linear motion (constant invariants) and of motion whose amplitude is modulated (known spread).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/postprocessing.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

TEST(Emittance, SinproGivesSpreadAndExtremesInPercentOfTheMean) {
  struct Case {
    double a, n, s, max, min;
    double smear, max_pct, min_pct;
  };
  const Case cases[] = {
      {2.0, 4.0, 0.16, 2.2, 1.8, 10.0, 10.0, -10.0},  // rms 0.2 of mean 2
      {2.0, 4.0, 0.0, 2.0, 2.0, 0.0, 0.0, 0.0},       // constant values
      {2.0, 0.0, 0.16, 2.2, 1.8, 0.0, 10.0, -10.0},   // no entries: no spread
      {1e-39, 4.0, 0.16, 2.2, 1.8, 0.0, 0.0, 0.0},    // vanishing mean: all zero
      {-2.0, 4.0, 0.16, -1.8, -2.2, -10.0, -10.0, 10.0},
  };
  for (const Case& c : cases) {
    double s = c.s, mx = c.max, mn = c.min;
    sinpro(c.a, c.n, s, mx, mn);
    EXPECT_NEAR(s, c.smear, 1e-12) << c.a << " " << c.n;
    EXPECT_NEAR(mx, c.max_pct, 1e-12) << c.a << " " << c.n;
    EXPECT_NEAR(mn, c.min_pct, 1e-12) << c.a << " " << c.n;
  }
}

class Strobe : public ::testing::Test {
 protected:
  void SetUp() override {
    const double twopi = 8.0 * std::atan(1.0);
    for (int k = 1; k <= 1001; ++k) invari.boundary(k) = (k - 1) * twopi / 1000.0;
  }
  // The interval of an angle by a scan over all of them; 0 when in none.
  static int scan(double w) {
    const double angle = w >= 0.0 ? w : w + 8.0 * std::atan(1.0);
    for (int k = 1; k <= 1000; ++k)
      if (invari.boundary(k) <= angle && angle < invari.boundary(k + 1)) return k;
    return 0;
  }
};

TEST_F(Strobe, EachAngleLandsInTheIntervalAScanFinds) {
  // Random angles and the boundaries themselves with their neighbouring doubles.
  std::vector<double> angles = {0.0, -0.0, 1e-300, -1e-300, M_PI, -M_PI, std::nextafter(M_PI, 0.0)};
  for (int k = 1; k <= 1001; k += 37) {
    const double b = invari.boundary(k);
    for (double a : {b, std::nextafter(b, 0.0), std::nextafter(b, 10.0)}) {
      angles.push_back(a);
      angles.push_back(a - 8.0 * std::atan(1.0));
    }
  }
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-M_PI, M_PI);
  for (int i = 0; i < 2000; ++i) angles.push_back(u(gen));
  for (double w : angles) {
    std::vector<double> sums(1000, 0.0);
    std::vector<std::int32_t> counts(1000, 0);
    std::int32_t count = 0;
    cinvar(0.0, 0.0, w, w + 8.0 * std::atan(1.0), count, 1.5, sums.data(), counts.data());
    const int k = scan(w);
    ASSERT_EQ(count, k != 0 ? 1 : 0) << w;
    for (int j = 1; j <= 1000; ++j) ASSERT_EQ(counts[j - 1], j == k ? 1 : 0) << w << " " << j;
  }
}

TEST_F(Strobe, WindowAndIntervalRestartRules) {
  std::vector<double> sums(1000, 0.0);
  std::vector<std::int32_t> counts(1000, 0);
  std::int32_t count = 0;
  const double twopi = 8.0 * std::atan(1.0);
  auto put = [&](double a, double window, double w, double value) {
    cinvar(a, window, w, w + twopi, count, value, sums.data(), counts.data());
  };
  put(0.06, 0.05, 0.1, 7.0);  // trigger outside the window: nothing
  EXPECT_EQ(count, 0);
  put(-0.05, 0.05, 0.0, 0.0);  // a zero first entry ...
  put(0.05, 0.05, 0.0, 2.0);   // ... is replaced by the next one
  EXPECT_EQ(count, 2);
  EXPECT_EQ(sums[0], 2.0);
  EXPECT_EQ(counts[0], 1);
  put(0.0, 0.0, 0.001, 3.0);
  EXPECT_EQ(sums[0], 5.0);
  EXPECT_EQ(counts[0], 2);
  put(0.0, 0.0, -1e-9, 4.0);  // just below 2 pi: the last interval
  EXPECT_EQ(counts[999], 1);
  EXPECT_EQ(count, 4);
  double angle = 9.0;
  caconv(angle, 0.0, 0.0);
  EXPECT_EQ(angle, 0.0);
  caconv(angle, -1.0, -1.0);
  EXPECT_NEAR(angle, -0.75 * M_PI, 1e-15);
}

using EmitFile = PostDir;

TrackSpec ellipse_spec() {
  TrackSpec s;
  s.x = Plane{12.0, -1.3, 0.8, 0.2137, 0.2};
  s.y = Plane{7.0, 0.6, 0.5, 0.1613, 1.1};
  s.turns = 1999;
  return s;
}

// The rows "HORIZONTAL", "VERTICAL", "SUM" after a report title: emittance, smear, max, min.
std::vector<std::vector<double>> report_rows(const std::string& out, const std::string& title) {
  std::vector<std::vector<double>> rows;
  const auto p = out.find(title);
  if (p == std::string::npos) return rows;
  std::istringstream in(out.substr(p));
  std::string line;
  while (std::getline(in, line) && rows.size() < 3) {
    std::istringstream l(line);
    std::string name;
    l >> name;
    if (name != "HORIZONTAL" && name != "VERTICAL" && name != "SUM") continue;
    std::vector<double> v;
    for (double x; l >> x;) v.push_back(x);
    if (v.size() == 4) rows.push_back(v);
  }
  return rows;
}

TEST_F(EmitFile, CourantSnyderEllipseHasItsAmplitudeSquaredOverBetaAndNoSmear) {
  // Exact linear motion on the ellipses of the header optics: every record has eps = E =
  // A^2 (A^2 = amplitude^2 / beta), so smear and extremes vanish to rounding (1e-8 %).
  const TrackSpec s = ellipse_spec();
  write_linear_file(s, 2000);
  postr.dphix = 0.05;
  postr.dphiy = 0.05;
  const std::string out = run_postpr(90);
  const double ex = 0.8 * 0.8, ey = 0.5 * 0.5;
  for (const char* title : {"LINEARLY DECOUPLED INVARIANTS", "CALCULATION OF THE AVERAGED EMITTANCES"}) {
    const auto rows = report_rows(out, title);
    ASSERT_EQ(rows.size(), 3u) << title << out;
    const double want[3] = {ex, ey, ex + ey};
    for (int r = 0; r < 3; ++r) {
      EXPECT_NEAR(rows[r][0], want[r], 1e-10) << title << r;
      for (int k = 1; k <= 3; ++k) EXPECT_NEAR(rows[r][k], 0.0, 1e-8) << title << r << k;
    }
  }
  EXPECT_NEAR(value_after(out, "INITIAL EMITTANCE MODE I   :"), ex, 1e-10);
  EXPECT_NEAR(value_after(out, "INITIAL ANGLE     MODE I   :"), std::atan2(-std::sin(0.2), std::cos(0.2)),
              1e-10);
  const auto start = out.find("START-EMITTANCE");
  ASSERT_NE(start, std::string::npos);
  EXPECT_NEAR(value_after(out.substr(start), "HORIZONTAL   "), ex, 1e-10);
  EXPECT_NEAR(value_after(out.substr(start), "VERTICAL     "), ey, 1e-10);
  const auto v = summary_records().at(0);
  auto V = [&v](int k) { return v[k - 1]; };
  for (int k : {19, 20, 21}) EXPECT_NEAR(V(k), 0.0, 1e-8) << k;
  // Amplitudes sqrt(E beta) of minimum, mean and maximum: all the start amplitude.
  for (int k = 28; k <= 30; ++k) EXPECT_NEAR(V(k), 0.8 * std::sqrt(12.0), 1e-10) << k;
  for (int k = 31; k <= 33; ++k) EXPECT_NEAR(V(k), 0.5 * std::sqrt(7.0), 1e-10) << k;
  for (int k = 34; k <= 36; ++k) EXPECT_NEAR(V(k), 0.8 * std::sqrt(12.0), 1e-10) << k;
  for (int k = 37; k <= 39; ++k) EXPECT_NEAR(V(k), 0.5 * std::sqrt(7.0), 1e-10) << k;
  // Sum emittance with the share of each plane: sqrt((Ex + Ey) beta_x Ex / (Ex + Ey)).
  EXPECT_NEAR(V(41), 0.8 * std::sqrt(12.0), 1e-10);
  EXPECT_NEAR(V(44), 0.5 * std::sqrt(7.0), 1e-10);
  // Stroboscoped invariants of linear motion are the emittances.
  const auto inv = out.find("THE CALCULATED INVARIANTS ARE IN UNITS OF [PI*MM*MRAD]");
  ASSERT_NE(inv, std::string::npos);
  EXPECT_NEAR(value_after(out.substr(inv), "HORIZONTAL"), ex, 1e-10);
  EXPECT_NEAR(value_after(out.substr(inv), "VERTICAL  "), ey, 1e-10);
  EXPECT_GT(post_file.strobo_x.count, 0);
  EXPECT_GT(post_file.strobo_y.count, 0);
  // Windows of +-0.05 rad catch about 0.1 / 2 pi of the records in each plane.
  EXPECT_NEAR(post_file.strobo_x.count, 2000 * 0.1 / (2 * M_PI), 12);
}

TEST_F(EmitFile, WithoutVerticalMotionEveryEntryIsHorizontal) {
  // DPHIX = DPHIY = 0: the vertical angle of a plane at rest is exactly 0, so every record is
  // sampled horizontally; the horizontal angle is never exactly 0, so none vertically. A store
  // below 1000 entries warns; exactly 1000 does not.
  for (int records : {999, 1000}) {
    post_defaults();
    TrackSpec s = ellipse_spec();
    s.y.amp = 0.0;
    s.unit = records == 999 ? 90 : 89;
    write_linear_file(s, records);
    const std::string out = run_postpr(s.unit);
    EXPECT_EQ(post_file.strobo_x.count, records);
    EXPECT_EQ(post_file.strobo_y.count, 0);
    const bool warned = out.find("WARNING ! CALCULATION OF THE HORIZONTAL INVARIANT MIGHT NOT BE PRECISE") !=
                        std::string::npos;
    EXPECT_EQ(warned, records < 1000);
    EXPECT_NE(out.find("WARNING ! CALCULATION OF THE VERTICAL INVARIANT MIGHT NOT BE PRECISE"),
              std::string::npos);
    EXPECT_NE(out.find("INCREASE THE HORIZONTAL ANGLE-INTERVAL <DPHIX>"), std::string::npos);
    // Tune 0.2137 over ~1000 turns visits most of the 1000 intervals, each with its emittance.
    EXPECT_GT(post_file.strobo_x.occupied, 500);
    EXPECT_NEAR(post_file.strobo_x.invariant, 0.64, 1e-10);
    EXPECT_NEAR(post_file.strobo_x.per_interval, double(records) / post_file.strobo_x.occupied, 1e-12);
    EXPECT_EQ(post_file.strobo_y.invariant, 0.0);
    EXPECT_EQ(post_file.strobo_y.occupied, 0);
  }
}

TEST_F(EmitFile, SmearIsTheSpreadOfTheRecordsTheMeanUses) {
  // The horizontal amplitude is modulated record by record, so E_x = A_k^2 varies; the smear
  // is 100 rms / mean over exactly the entries of the analysis. With NSTART = 11 and ISKIP = 2
  // those are turns 11, 13, 15, ...: counting from the first record instead would take the
  // even turns (another set) and more of them.
  struct Case {
    std::int32_t nstart, nstop, iskip;
  };
  const Case cases[] = {{0, 0, 1}, {11, 0, 2}, {11, 300, 3}, {5, 0, 4}};
  int unit = 90;
  for (const Case& c : cases) {
    post_defaults();
    postr.nstart = c.nstart;
    postr.nstop = c.nstop;
    postr.iskip = c.iskip;
    TrackSpec s = ellipse_spec();
    s.unit = unit;
    s.turns = 399;
    auto amp = [](int k) { return 0.8 * (1.0 + 0.1 * std::cos(0.37 * k * k)); };
    ASSERT_EQ(io::open(unit, io::Form::unformatted), 0);
    ASSERT_EQ(write_header(s), 0);
    for (int k = 0; k < 400; ++k) {
      TrackSpec m = s;
      m.x.amp = amp(k);
      double co[6];
      linear_coords(m, k, co);
      ASSERT_EQ(write_record(unit, k, 1, 0.0, co), 0);
    }
    io::flush_all();
    run_postpr(unit);
    std::vector<double> e;
    for (int k = c.nstart; k < 400 && (c.nstop == 0 || k <= c.nstop); k += c.iskip)
      e.push_back(amp(k) * amp(k));
    double mean = 0, dev = 0, mx = e[0], mn = e[0];
    for (double x : e) {
      mean += x;
      mx = std::max(mx, x);
      mn = std::min(mn, x);
    }
    mean /= e.size();
    for (double x : e) dev += (x - mean) * (x - mean);
    const double smear = 100 * std::sqrt(dev / e.size()) / mean;
    const PostFile& f = post_file;
    ASSERT_EQ(f.n, int(e.size())) << c.nstart << " " << c.iskip;
    const EmitStat& ex = f.emit(nf_x);
    EXPECT_NEAR(ex.mean, mean, 1e-12) << c.nstart << " " << c.iskip;
    EXPECT_NEAR(ex.smear, smear, 1e-9) << c.nstart << " " << c.iskip;
    EXPECT_NEAR(ex.max_pct, 100 * (mx - mean) / mean, 1e-9);
    EXPECT_NEAR(ex.min_pct, 100 * (mn - mean) / mean, 1e-9);
    EXPECT_NEAR(f.emit(cs_x).smear, smear, 1e-9);
    EXPECT_NEAR(f.v(19), smear, 1e-9);
    // The vertical plane is untouched by the modulation.
    EXPECT_NEAR(f.v(20), 0.0, 1e-8);
    --unit;
  }
}

}  // namespace
}  // namespace zk::test

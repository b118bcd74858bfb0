// Growth of the twin distance: the logarithm of (d - dmin) averaged in samples, straight-line fits
// against the logarithm of the turn number over a growing number of samples, and the table.
// Regular motion separates twins like a power of the turn (constant slope), chaotic motion
// exponentially (slope rising with the turn).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

void lfit(const float* x, const float* y, std::int32_t n, std::int32_t key, float& a, float& b, float& c) {
  a = 0.0f;
  b = 0.0f;
  c = 0.0f;
  if (n < 2) return;
  auto used = [&](int i) { return key != 0 || y[i] != 0.0f; };
  std::int32_t m = 0;
  double sx = 0.0, sy = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!used(i)) continue;
    m = m + 1;
    sx = sx + x[i];
    sy = sy + y[i];
  }
  if (m <= 1) return;
  const double xm = sx / m, ym = sy / m;
  double sxx = 0.0, sxy = 0.0, syy = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!used(i)) continue;
    const double dx = x[i] - xm, dy = y[i] - ym;
    sxx = sxx + dx * dx;
    sxy = sxy + dx * dy;
    syy = syy + dy * dy;
  }
  if (sxx == 0.0) return;
  const double aa = sxy / sxx;
  a = static_cast<float>(aa);
  b = static_cast<float>(ym - aa * xm);
  if (m >= 3) c = static_cast<float>((syy - aa * sxy) / (m - 2));
}

namespace {

// Weighted sums of the fit, accumulated point by point in the order of the points, so a fit of
// the first n points and a running fit over a growing prefix give the same bits.
struct WeightedSums {
  std::int32_t m = 0, weighted = 0;
  double g = 0.0, gx = 0.0, gy = 0.0, gxx = 0.0, gxy = 0.0, gyy = 0.0;

  void add(float x, float y, float w, std::int32_t key) {
    if (key == 0 && y == 0.0f) return;
    const double gi = double(w) * double(w);
    const double xi = x, yi = y;
    m = m + 1;
    if (gi != 0.0) weighted = weighted + 1;
    g = g + gi;
    gx = gx + gi * xi;
    gy = gy + gi * yi;
    gxx = gxx + gi * xi * xi;
    gxy = gxy + gi * xi * yi;
    gyy = gyy + gi * yi * yi;
  }

  void line(float& a, float& b, float& c) const {
    a = 0.0f;
    b = 0.0f;
    c = 0.0f;
    // One weighted point (the first sample at ln(1) = 0 has weight 0) or weighted points at one x
    // define no line: P and Q are then rounding residues and P / Q is 0/0 or arbitrary.
    if (weighted < 2) return;
    const double p = gxy - gy * gx / g;
    const double q = gxx - gx * gx / g;
    if (std::abs(q) <= 1e-14 * std::abs(gxx)) return;
    const double aa = p / q;
    a = static_cast<float>(aa);
    b = static_cast<float>((gy - aa * gx) / g);
    if (m >= 3) c = static_cast<float>((gyy - gy * gy / g - p * p / q) / (m - 2));
  }
};

}  // namespace

void lfitw(const float* x, const float* y, const float* w, std::int32_t n, std::int32_t key, float& a,
           float& b, float& c) {
  // Fewer than two points give fewer than two weighted ones: line() then sets the zero fit.
  WeightedSums s;
  for (int i = 0; i < n; ++i) s.add(x[i], y[i], w[i], key);
  s.line(a, b, c);
}

void post_distance_feed(PostFile& f, double d) {
  f.dist_sum = f.dist_sum + d;
  const double dd = d - f.dmin;
  double l = 0.0;
  if (dd > 0.0) l = std::log(dd);
  if (dd < 0.0) l = -std::log(-dd);
  f.log_sum = f.log_sum + l;
}

bool post_sample_close(PostFile& f, std::int32_t t) {
  if (f.samples >= post_max_samples) return false;
  const std::int32_t k = f.samples + 1;
  f.samples = k;
  const std::int32_t iav = posti1.iav;
  f.sy(k) = static_cast<float>(f.log_sum / iav);
  if (t <= 0) {
    // No logarithm of the turn: the sample sits at 0 without weight.
    f.sx(k) = 0.0f;
    f.sw(k) = 0.0f;
  } else {
    const double lt = static_cast<float>(std::log(static_cast<double>(t)));
    if (k >= 2) {
      // The raw sum is first cleared here: D(1) spans samples 1 and 2, hence the halving.
      f.sd(k - 1) = f.dist_sum / iav;
      if (k == 2) f.sd(1) = f.sd(1) / 2.0;
      f.dist_sum = 0.0;
    }
    f.sx(k) = static_cast<float>((f.prev_lt + lt) / 2.0);
    if (std::abs(lt - f.prev_lt) <= 1e-38) {
      empty_lines(2);
      io::fwrite(6,
                 "(10X,'** ERROR ** ----- WEIGHTING OF DISTANCE IN PHASE SPACE (FILE : ',I2,"
                 "') NOT POSSIBLE-----')",
                 f.unit);
      empty_lines(2);
      f.sw(k) = 0.0f;
    } else {
      f.sw(k) = static_cast<float>(1.0 / (lt - f.prev_lt));
    }
    f.prev_lt = lt;
  }
  f.log_sum = 0.0;
  return true;
}

void post_distance_fits(PostFile& f) {
  f.samples = std::max(f.samples, 1);
  // The weighted fits of the growing prefixes share their sums: one pass over the samples.
  WeightedSums sums;
  sums.add(f.sx(1), f.sy(1), f.sw(1), 1);
  for (std::int32_t i = 2; i <= f.samples; ++i) {
    float a = 0.0f, b = 0.0f, c = 0.0f;
    if (posti1.iwg == 1) {
      sums.add(f.sx(i), f.sy(i), f.sw(i), 1);
      sums.line(a, b, c);
    } else if (posti1.iwg == 0) {
      lfit(f.sx.data(), f.sy.data(), i, 1, a, b, c);
    }
    f.slope(i - 1) = a;
    f.resid(i - 1) = c;
  }
}

void post_distance_report(PostFile& f) {
  const std::int32_t k = f.samples;
  if (k <= 1) return;
  if (posti2.nprint == 1) {
    // Turns per entry, in integer arithmetic; a corrupt turn number must not overflow.
    const std::int64_t span = std::int64_t(f.last_turn3) - postr.nstart + f.turn_step;
    const std::int64_t p = f.n != 0 ? span / f.n : 0;
    empty_lines(1);
    report_line("ANALYSING THE INCREASE OF THE DISTANCE IN PHASE-SPACE");
    report_dashes(53);
    empty_lines(2);
    report_line(std::string(12, ' ') + "TURNS" + std::string(10, ' ') + "DISTANCE" + std::string(13, ' ') +
                "SLOPE          RESIDUAL");
    report_dashes(63);
    for (std::int32_t j = 1; j <= k - 1; ++j) {
      const double turn = double(p) * (j + 1) * posti1.iav;
      io::fwrite(6, "(10X,I7,6X,D16.10,2X,F15.10,2X,F15.10)", nint32(turn), f.sd(j), double(f.slope(j)),
                 double(f.resid(j)));
    }
    report_dashes(63);
    empty_lines(2);
  }
  f.v(10) = f.sd(k - 1);
  bool far = false;
  double largest = 0.0;
  for (std::int32_t j = 1; j <= k - 1; ++j) {
    if (f.sd(j) > 0.1) far = true;
    largest = std::max(largest, double(f.slope(j)));
  }
  f.v(11) = far ? largest : double(f.slope(k - 1));
}

}  // namespace zk

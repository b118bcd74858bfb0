// The FFT against a direct DFT, its scaling, and the rounding helper.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "postprocessing/postprocessing.h"

namespace zk {
namespace {

// Direct DFT in long double with the same sign convention and the 2/n scaling.
void direct_dft(const std::vector<double>& re, const std::vector<double>& im, std::vector<long double>& ore,
                std::vector<long double>& oim) {
  const std::size_t n = re.size();
  const long double pi = 3.141592653589793238462643383279502884L;
  ore.assign(n, 0.0L);
  oim.assign(n, 0.0L);
  for (std::size_t k = 0; k < n; ++k) {
    long double sr = 0.0L, si = 0.0L;
    for (std::size_t j = 0; j < n; ++j) {
      // The angle repeats every n steps, so j * k can be reduced first: for n = 8, j = 5 and k = 7
      // the product 35 becomes 3. This keeps the angle within one turn, where the reference loses
      // less to rounding.
      const long double a = -2.0L * pi * (long double)((j * k) % n) / (long double)n;
      sr += re[j] * std::cos(a) - im[j] * std::sin(a);
      si += re[j] * std::sin(a) + im[j] * std::cos(a);
    }
    // A real cosine splits evenly between a bin and its mirror, n/2 times its amplitude in each.
    // The factor 2/n makes either one show the amplitude itself.
    ore[k] = sr * 2.0L / n;
    oim[k] = si * 2.0L / n;
  }
}

TEST(Fft, MatchesDirectTransformForRealAndComplexInput) {
  // The fixed seed gives the same input on each run, so a failure can be repeated.
  std::mt19937 gen(12345);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int m : {3, 5, 8, 10}) {
    for (bool complex_input : {false, true}) {
      const int n = 1 << m;
      std::vector<double> re(n), im(n, 0.0);
      for (int j = 0; j < n; ++j) {
        re[j] = u(gen);
        if (complex_input) im[j] = u(gen);
      }
      std::vector<long double> ore, oim;
      direct_dft(re, im, ore, oim);
      std::int32_t got_n = 0;
      // The transform overwrites re and im with its result, so the reference has to be computed
      // before this call.
      fft(re.data(), im.data(), m, got_n);
      ASSERT_EQ(got_n, n);
      // Rounding of the twiddle recurrence grows like m * n * eps; the outputs are O(1).
      for (int k = 0; k < n; ++k) {
        EXPECT_NEAR(re[k], (double)ore[k], 1e-12) << "m=" << m << " k=" << k;
        EXPECT_NEAR(im[k], (double)oim[k], 1e-12) << "m=" << m << " k=" << k;
      }
    }
  }
}

TEST(Fft, CosineAtExactBinShowsItsAmplitudeAtBinAndMirror) {
  const int m = 6, n = 64, bin = 5;
  const double amp = 0.37;
  std::vector<double> re(n), im(n, 0.0);
  // Exactly five periods fit into the 64 samples, so nothing leaks into other bins.
  for (int j = 0; j < n; ++j) re[j] = amp * std::cos(2.0 * M_PI * bin * j / n);
  std::int32_t got = 0;
  fft(re.data(), im.data(), m, got);
  for (int k = 0; k < n; ++k) {
    const double a = std::hypot(re[k], im[k]);
    // The mirror of bin 5 is 64 - 5 = 59. Each of the two sums to 0.185 * 64 = 11.84, which 2/64
    // scales to 0.37.
    const double expect = (k == bin || k == n - bin) ? amp : 0.0;
    EXPECT_NEAR(a, expect, 1e-13) << "bin " << k;
  }
}

TEST(Nint32, RoundsHalfAwayFromZeroAndMapsTheUnrepresentable) {
  constexpr std::int32_t bad = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double x;
    std::int32_t expect;
  };
  // 0.49999999999999994 catches rounding by adding 0.5 and cutting off: that sum already rounds up
  // to 1. For -2147483648.0 the exact result and the marker for unrepresentable values are the
  // same number.
  const Case cases[] = {
      {0.5, 1},
      {-0.5, -1},
      {2.5, 3},
      {-2.5, -3},
      {2.4999999999999996, 2},
      {0.49999999999999994, 0},
      {1e9, 1000000000},
      {2147483647.0, 2147483647},
      {-2147483648.0, bad},
      {2147483648.0, bad},
      {1e300, bad},
      {std::numeric_limits<double>::quiet_NaN(), bad},
      {std::numeric_limits<double>::infinity(), bad},
      {-std::numeric_limits<double>::infinity(), bad},
  };
  for (const Case& c : cases) EXPECT_EQ(nint32(c.x), c.expect) << c.x;
}

TEST(WrappedProduct, WrapsLikeA32BitProduct) {
  // 70000 * 70000 is 4900000000; less 2^32 = 4294967296 this leaves 605032704.
  EXPECT_EQ(wrapped_product(70000, 70000), static_cast<std::int32_t>(605032704));
  EXPECT_EQ(wrapped_product(-3, 7), -21);
  // The product is exactly 2^31, one more than the largest value, and wraps to the smallest.
  EXPECT_EQ(wrapped_product(65536, 32768), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace zk

// Buffered uniform sources and Gaussian sources: stream identity with RANLUX across the batch
// boundaries, the restart replay, the draws each Gaussian call consumes, truncation, and the
// normal distribution itself (moments and one binned chi-square).
#include "collimation/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "collimation/ranlux.h"
#include "tests/collimation/seeding.h"

namespace zk {
namespace {

class Random : public ::testing::Test {
 protected:
  void SetUp() override {
    rlux = RanluxState{};
    rndm = RndmState{};
  }
  static void start(std::int32_t seed) { test::start(3, seed); }
  // The first n numbers of the RANLUX stream of a seed, drawn straight from the generator.
  static std::vector<float> stream(std::int32_t seed, std::int32_t n) {
    const RanluxState saved = rlux;
    rlux = RanluxState{};
    start(seed);
    std::vector<float> v(static_cast<std::size_t>(n));
    ranlux(v.data(), n);
    rlux = saved;
    return v;
  }
  // Places uniforms in the rndm4 buffer so that they are the next ones served.
  static void next_uniforms4(const std::vector<float>& u) {
    rndm.i4 = 2;
    std::int32_t k = 2;
    for (float x : u) rndm.buf4(k++) = x;
  }
};

constexpr double two_pi = 6.283185307179586;

// Call k of rndm4 is RANLUX number k while only rndm4 draws, across two refills; the 30000th call
// serves the last entry and the next one refills.
TEST_F(Random, Rndm4ServesTheRanluxStreamInBatches) {
  const auto ref = stream(777, 60001);
  start(777);
  long bad = 0;
  for (std::int32_t k = 1; k <= 60001; ++k) {
    bad += rndm4() != ref[k - 1];
    if (k == 30000) {
      EXPECT_EQ(rndm.i4, 1);
    }
  }
  EXPECT_EQ(bad, 0);
  // Three refills of 30000 numbers were taken from the generator, not one number per call.
  std::int32_t lout, inout, k1, k2;
  rluxat(lout, inout, k1, k2);
  EXPECT_EQ(k1, 90000 + 199 * (90000 / 24));
}

// The two buffers share one stream: rndm5 after the first rndm4 refill takes numbers
// 30001..60000; rndm5(1) drops the rest of its batch and serves the first of a fresh one.
TEST_F(Random, Rndm5RefillsFromTheSharedStream) {
  const auto ref = stream(4242, 90000);
  start(4242);
  EXPECT_EQ(rndm4(), ref[0]);
  EXPECT_EQ(rndm5(1), ref[30000]);
  EXPECT_EQ(rndm5(0), ref[30001]);
  EXPECT_EQ(rndm5(7), ref[30002]);  // any flag other than 1 draws normally
  EXPECT_EQ(rndm5(1), ref[60000]);
  EXPECT_EQ(rndm4(), ref[1]);  // rndm4 keeps serving its own batch
}

// Restarting RANLUX leaves buffered numbers alone; the next refill then replays the stream from
// the restart seed, so a restart with the same seed repeats the numbers already served.
TEST_F(Random, RestartDoesNotFlushAndRefillReplays) {
  const auto ref = stream(99, 30000);
  start(99);
  for (int k = 0; k < 10; ++k) rndm4();
  start(99);
  EXPECT_EQ(rndm4(), ref[10]);
  for (std::int32_t k = 12; k <= 30000; ++k) rndm4();
  EXPECT_EQ(rndm4(), ref[0]);  // call 30001 after the restart: number 1 again
  EXPECT_EQ(rndm4(), ref[1]);
}

// Pair structure of ran_gauss: two calls are r cos and r sin of one pair with r^2 = -2 ln u1, so
// g1^2 + g2^2 = -2 ln u1 for the stream's own u1; two pairs use four uniforms.
TEST_F(Random, RanGaussReturnsBothValuesOfAPair) {
  const auto ref = stream(31, 8);
  start(31);
  for (int pair = 0; pair < 2; ++pair) {
    const double g1 = ran_gauss(0.0), g2 = ran_gauss(0.0);
    const double u1 = ref[2 * pair], u2 = ref[2 * pair + 1];
    EXPECT_NEAR(g1 * g1 + g2 * g2, -2.0 * std::log(u1), 1e-12 * (1 - 2 * std::log(u1)));
    EXPECT_NEAR(std::atan2(g2, g1), std::remainder(two_pi * u2, two_pi), 1e-12);
  }
  EXPECT_EQ(rndm.i4, 5);
}

// myran_gauss starts a new pair on every call: two calls are the cosine values of two pairs,
// drawn from rndm5, and rndm4 is untouched.
TEST_F(Random, MyranGaussStartsAPairPerCall) {
  const auto ref = stream(31, 30004);
  start(31);
  const double g1 = myran_gauss(0.0), g2 = myran_gauss(0.0);
  EXPECT_NEAR(g1, std::sqrt(-2.0 * std::log(double(ref[0]))) * std::cos(two_pi * ref[1]), 1e-13);
  EXPECT_NEAR(g2, std::sqrt(-2.0 * std::log(double(ref[2]))) * std::cos(two_pi * ref[3]), 1e-13);
  EXPECT_EQ(rndm.i5, 5);
  EXPECT_EQ(rndm.i4, 1);
}

// Rejection with a cut: a rejected first value passes on to the second value of its pair; a
// rejected second value starts a new pair. Table of hand-placed uniforms: r = 3 from
// u1 = exp(-4.5), and phases that put the large value first or second.
TEST_F(Random, TruncationConsumesDrawsInPairOrder) {
  const float u_r3 = float(std::exp(-4.5));  // r = 3 (to float rounding of u1)
  struct Case {
    const char* what;
    std::vector<float> u;  // uniforms placed in the buffer
    double cut;
    int used;     // uniforms consumed by the call
    bool second;  // the value returned is the sine of the first pair
  };
  const Case cases[] = {
      {"no cut keeps the first value", {u_r3, 0.01f}, 0.0, 2, false},
      {"cut 0.5 means no truncation", {u_r3, 0.01f}, 0.5, 2, false},
      {"first rejected, second kept", {u_r3, 0.01f}, 2.0, 2, true},
      {"cut above both keeps the first", {u_r3, 0.01f}, 3.5, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rndm = RndmState{};
    next_uniforms4(c.u);
    const double g = ran_gauss(c.cut);
    EXPECT_EQ(rndm.i4, 2 + c.used);
    const double r = std::sqrt(-2.0 * std::log(double(c.u[0])));
    const double expect = c.second ? r * std::sin(two_pi * c.u[1]) : r * std::cos(two_pi * c.u[1]);
    EXPECT_DOUBLE_EQ(g, expect);
    // After a first value the next call serves the sine of the same pair without drawing.
    if (!c.second) {
      ran_gauss(0.0);
      EXPECT_EQ(rndm.i4, 2 + c.used);
    }
  }
  // Both values of the first pair rejected: the second pair's cosine, four uniforms in all.
  rndm = RndmState{};
  next_uniforms4({u_r3, 0.125f, 0.3f, 0.0f});  // 3 cos(pi/4) = 3 sin(pi/4) = 2.12 > 2
  const double g = ran_gauss(2.0);
  EXPECT_EQ(rndm.i4, 6);
  EXPECT_DOUBLE_EQ(g, std::sqrt(-2.0 * std::log(double(0.3f))));
  // The same placed numbers through myran_gauss on the second buffer.
  rndm = RndmState{};
  rndm.i5 = 2;
  const float placed[] = {u_r3, 0.125f, 0.3f, 0.0f};
  for (std::int32_t k = 0; k < 4; ++k) rndm.buf5(k + 2) = placed[k];
  EXPECT_DOUBLE_EQ(myran_gauss(2.0), std::sqrt(-2.0 * std::log(double(0.3f))));
  EXPECT_EQ(rndm.i5, 6);
}

// A uniform below 2^-32 is clamped, giving the largest radius sqrt(-2 ln 2^-32) = 6.660437.
TEST_F(Random, RadiusUniformIsClamped) {
  for (float tiny : {1e-12f, 3.5527137e-15f /* 2^-48, the smallest RANLUX output */}) {
    rndm = RndmState{};
    next_uniforms4({tiny, 0.0f});
    EXPECT_DOUBLE_EQ(ran_gauss(0.0), std::sqrt(64.0 * std::log(2.0)));
  }
}

// The normal distribution over 1e6 values: mean 0, variance 1 and kurtosis 3 within 5 standard
// errors (sd of the mean 1/sqrt(N), of the variance sqrt(2/N), of the fourth moment sqrt(96/N));
// every value within the clamp bound; and one binned chi-square against the normal density.
TEST_F(Random, RanGaussIsStandardNormal) {
  start(20061);
  constexpr int n = 1000000, nbin = 40;
  constexpr double lo = -4.0, hi = 4.0, w = (hi - lo) / nbin;
  std::vector<long> bins(nbin + 2, 0);  // under- and overflow at the ends
  double s1 = 0, s2 = 0, s4 = 0, gmax = 0;
  for (int k = 0; k < n; ++k) {
    const double g = ran_gauss(0.0);
    s1 += g;
    s2 += g * g;
    s4 += g * g * g * g;
    gmax = std::max(gmax, std::abs(g));
    const int b = g < lo ? 0 : g >= hi ? nbin + 1 : std::min(1 + int((g - lo) / w), nbin);
    ++bins[b];
  }
  EXPECT_NEAR(s1 / n, 0.0, 5.0 / std::sqrt(double(n)));
  EXPECT_NEAR(s2 / n, 1.0, 5.0 * std::sqrt(2.0 / n));
  EXPECT_NEAR(s4 / n, 3.0, 5.0 * std::sqrt(96.0 / n));
  EXPECT_LE(gmax, std::sqrt(64.0 * std::log(2.0)));
  auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
  double chi2 = 0.0;
  for (int b = 0; b <= nbin + 1; ++b) {
    const double a = b == 0 ? -INFINITY : lo + (b - 1) * w;
    const double z = b == nbin + 1 ? INFINITY : lo + b * w;
    const double expect = n * (phi(z) - phi(a));
    chi2 += (bins[b] - expect) * (bins[b] - expect) / expect;
  }
  // 41 degrees of freedom: mean 41, sd sqrt(82); 5 sd above the mean is far beyond chance.
  EXPECT_LT(chi2, 41 + 5 * std::sqrt(82.0));
}

// Truncated normals: no value beyond the cut, and the variance of a normal cut at c,
// 1 - 2 c phi(c) / (2 Phi(c) - 1), within 5 standard errors (sd of the variance < sqrt(2/N)).
TEST_F(Random, TruncatedVarianceMatchesTheCutNormal) {
  struct Case {
    double cut;
    double variance;
  };
  const Case cases[] = {{2.0, 0.773741}, {3.0, 0.973337}, {5.0, 0.999985}};
  start(5);
  constexpr int n = 200000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    const double phi_c = std::exp(-0.5 * c.cut * c.cut) / std::sqrt(two_pi);
    const double mass = std::erf(c.cut / std::sqrt(2.0));
    EXPECT_NEAR(1.0 - 2.0 * c.cut * phi_c / mass, c.variance, 1e-6);  // the table itself
    double s2 = 0, s2m = 0, gmax = 0, gmaxm = 0;
    for (int k = 0; k < n; ++k) {
      const double g = ran_gauss(c.cut), h = myran_gauss(c.cut);
      s2 += g * g;
      s2m += h * h;
      gmax = std::max(gmax, std::abs(g));
      gmaxm = std::max(gmaxm, std::abs(h));
    }
    EXPECT_LE(gmax, c.cut);
    EXPECT_LE(gmaxm, c.cut);
    EXPECT_NEAR(s2 / n, c.variance, 5.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(s2m / n, c.variance, 5.0 * std::sqrt(2.0 / n));
  }
}

}  // namespace
}  // namespace zk

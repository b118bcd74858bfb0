// The RANECU generator and its Gaussian numbers, checked against the published constants and
// against a plain 64-bit reimplementation of the two congruences (no Schrage factorisation).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "control/machine_errors.h"

namespace zk {
namespace {

// The same generator written directly: s <- a s mod m in 64-bit arithmetic.
struct Reference {
  std::int64_t s1, s2;
  double uniform() {
    s1 = (40014 * s1) % 2147483563;
    s2 = (40692 * s2) % 2147483399;
    std::int64_t z = s1 - s2;
    if (z < 1) z += 2147483562;
    return static_cast<double>(z) / 2147483648.0;  // 2^-31
  }
  double gauss() {
    const double u1 = uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
  }
};

std::vector<double> draw(int n, int cut) {
  std::vector<double> v(n);
  ranecu(v.data(), n, cut);
  return v;
}

// Known values of the default seeds 12345, 67890. The 1e-12 tolerance separates the
// single-precision multiplier (exactly 2^-31) from a double 4.656613e-10, which moves the 8th
// digit; it is far above the rounding of log and cos.
TEST(Ranecu, FirstValuesOfTheDefaultSeeds) {
  recuin(12345, 67890);
  const auto v = draw(3, 0);
  EXPECT_NEAR(v[0], 0.2857611669426065, 1e-12);
  EXPECT_NEAR(v[1], -1.9509568056895559, 1e-12);
  EXPECT_NEAR(v[2], -0.136365242014495, 1e-12);
}

// Seeds (0, 0) stay 0: every z is 2147483562 and u1 = u2 = 1 - 2^-31.
TEST(Ranecu, ZeroSeedsGiveOneConstantValue) {
  recuin(0, 0);
  const auto v = draw(5, 0);
  for (double x : v) EXPECT_NEAR(x, 2.830083797711262e-4, 1e-12);
  std::int32_t s1 = -1, s2 = -1;
  recuut(s1, s2);
  EXPECT_EQ(s1, 0);
  EXPECT_EQ(s2, 0);
}

// Schrage's factorisation against plain modular arithmetic over many steps, for the default
// seeds, the (seed, 0) form the deck uses, and seeds near the moduli; 1e-13 allows only the
// last-bit differences of log/cos between the two routes.
TEST(Ranecu, AgreesWithPlainModularArithmetic) {
  struct Seeds {
    std::int32_t s1, s2;
  };
  for (Seeds s : {Seeds{12345, 67890}, Seeds{1, 0}, Seeds{987654321, 0}, Seeds{2147483562, 2147483398}}) {
    recuin(s.s1, s.s2);
    Reference ref{s.s1, s.s2};
    const auto v = draw(20000, 0);
    for (int i = 0; i < 20000; ++i) {
      ASSERT_NEAR(v[i], ref.gauss(), 1e-13) << "seeds " << s.s1 << "," << s.s2 << " i " << i;
    }
    std::int32_t a = 0, b = 0;
    recuut(a, b);
    EXPECT_EQ(a, ref.s1);
    EXPECT_EQ(b, ref.s2);  // with (s, 0) the second generator stays 0
  }
}

// A cut keeps every value within it and spends both uniforms of a rejected draw, so the
// stored numbers are exactly the reference draws that pass, in order.
TEST(Ranecu, CutDiscardsWholeDraws) {
  recuin(7, 0);
  const int n = 20000;
  const auto v = draw(n, 2);
  Reference ref{7, 0};
  int drawn = 0;
  for (int i = 0; i < n; ++i) {
    double g;
    do {
      g = ref.gauss();
      ++drawn;
    } while (std::abs(g) > 2.0);
    ASSERT_DOUBLE_EQ(v[i], g) << i;
  }
  // The kept fraction is erf(sqrt 2) = 0.9545; 5 binomial sigmas of the drawn count.
  const double kept = static_cast<double>(n) / drawn;
  EXPECT_NEAR(kept, std::erf(std::sqrt(2.0)), 5.0 * std::sqrt(0.0455 * 0.9545 / drawn));
}

// A negative cut would reject every draw for ever; it acts as its magnitude.
TEST(Ranecu, NegativeCutActsAsItsMagnitude) {
  recuin(3, 0);
  const auto a = draw(1000, -1);
  recuin(3, 0);
  const auto b = draw(1000, 1);
  EXPECT_EQ(a, b);
  for (double x : a) EXPECT_LE(std::abs(x), 1.0);
}

// The seeds carry over between calls: two calls of n give the values of one call of 2n.
TEST(Ranecu, StateCarriesOverBetweenCalls) {
  recuin(12345, 67890);
  const auto whole = draw(10, 0);
  recuin(12345, 67890);
  auto first = draw(5, 0);
  const auto second = draw(5, 0);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(first, whole);
}

TEST(Recu, RoundTripWithoutDraw) {
  recuin(424242, 171717);
  std::int32_t a = 0, b = 0;
  recuut(a, b);
  EXPECT_EQ(a, 424242);
  EXPECT_EQ(b, 171717);
}

}  // namespace
}  // namespace zk

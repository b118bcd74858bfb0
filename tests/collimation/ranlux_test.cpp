// RANLUX against an independent standard-library route, fixed-seed gold values, the draw count,
// the continuation by rluxat/rluxgo and rluxut/rluxin, and the uniformity of the output.
#include "collimation/ranlux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/io.h"
#include "platform/stop.h"
#include "tests/collimation/ranlux_reference.h"
#include "tests/collimation/seeding.h"

namespace zk {
namespace {

class Ranlux : public ::testing::Test {
 protected:
  void SetUp() override { rlux = RanluxState{}; }
};

using test::start;

std::vector<float> draw(std::int32_t n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  ranlux(v.data(), n);
  return v;
}

// Bit-for-bit identity with the reference route over 1e6 numbers for three seeds, drawn in
// batches of the collimation buffer size so that batch boundaries fall inside skip cycles.
TEST_F(Ranlux, MatchesStandardLibraryRouteBitForBit) {
  for (std::int32_t seed : {314159265, 12345, 1}) {
    SCOPED_TRACE(seed);
    rlux = RanluxState{};
    start(3, seed);
    test::RanluxReference ref(static_cast<std::uint32_t>(seed), 223);
    constexpr std::int32_t batch = 30000, n = 1000000;
    std::vector<float> v(batch);
    double sum = 0.0, sum2 = 0.0;
    float lo = 1.0f, hi = 0.0f;
    long mismatches = 0;
    for (std::int32_t done = 0; done < n; done += batch) {
      const std::int32_t len = std::min(batch, n - done);
      ranlux(v.data(), len);
      for (std::int32_t k = 0; k < len; ++k) {
        const float r = ref.next();
        if (v[k] != r && mismatches++ < 5)
          ADD_FAILURE() << "number " << done + k + 1 << ": " << v[k] << " != " << r;
        lo = std::min(lo, v[k]);
        hi = std::max(hi, v[k]);
        sum += v[k];
        sum2 += double(v[k]) * v[k];
      }
    }
    EXPECT_EQ(mismatches, 0);
    // About 1e6/4096 numbers take the small-number padding; make sure the comparison saw them.
    EXPECT_GT(ref.padded(), 150);
    // Uniform on (0, 1): mean 1/2 and variance 1/12, each within 5 standard errors
    // (sd of the mean 0.289/sqrt(n), of the variance 0.0745/sqrt(n)).
    EXPECT_GT(lo, 0.0f);
    EXPECT_LT(hi, 1.0f);
    const double mean = sum / n, var = sum2 / n - mean * mean;
    EXPECT_NEAR(mean, 0.5, 5 * 0.2887 / std::sqrt(double(n)));
    EXPECT_NEAR(var, 1.0 / 12.0, 5 * 0.0745 / std::sqrt(double(n)));
  }
}

// Fixed-seed gold values at luxury level 3 (float printed to 9 digits reads back exactly).
TEST_F(Ranlux, GoldValues) {
  struct Case {
    std::int32_t seed;
    float first[3];
  };
  const Case cases[] = {
      {314159265, {0.539818168f, 0.761550426f, 0.0602993965f}},
      {12345, {0.0754063129f, 0.146752298f, 0.623057663f}},
      {1, {0.945894897f, 0.473478496f, 0.951527894f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    start(3, c.seed);
    auto v = draw(30001);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(v[k], c.first[k]) << "number " << k + 1;
    if (c.seed == 314159265) {
      EXPECT_EQ(v[29999], 0.635760725f);
      EXPECT_EQ(v[30000], 0.836698055f);
    }
  }
}

// Seeds near the top of the 32-bit range go through the same seeding recurrence without
// overflow (the product split keeps every term below 2^31).
TEST_F(Ranlux, LargeSeedsMatchTheReference) {
  for (std::int32_t seed : {2147483562, 2147483564, 2147483647}) {
    SCOPED_TRACE(seed);
    rlux = RanluxState{};
    start(3, seed);
    test::RanluxReference ref(static_cast<std::uint32_t>(seed), 223);
    long bad = 0;
    for (float x : draw(5000)) bad += x != ref.next();
    EXPECT_EQ(bad, 0);
  }
}

// The first ranlux call without rluxgo starts from the default seed at level 3; so do a zero
// and a negative seed, and the most negative integer (what the clock gives when it is absent).
TEST_F(Ranlux, DefaultSeedRoutesGiveOneSequence) {
  start(3, 314159265);
  const auto expect = draw(100);
  for (std::int32_t seed : {0, -7, INT_MIN}) {
    SCOPED_TRACE(seed);
    rlux = RanluxState{};
    start(3, seed);
    EXPECT_EQ(draw(100), expect);
    std::int32_t lout, inout, k1, k2;
    rluxat(lout, inout, k1, k2);
    EXPECT_EQ(inout, 314159265);
  }
  rlux = RanluxState{};
  EXPECT_EQ(draw(100), expect);
  EXPECT_EQ(rlux.luxlev, 3);
}

// Luxury levels and p-values select the number thrown away per 24; each must match the
// reference with that p. A p-value of a standard level is that level; 5..23 and >2000 give 4.
TEST_F(Ranlux, LuxuryLevelsAndPValues) {
  struct Case {
    std::int32_t lux;
    std::int32_t level;  // level reported by rluxat
    int p;               // numbers per cycle of 24 delivered
  };
  const Case cases[] = {{-1, 3, 223}, {0, 0, 24},     {1, 1, 48},      {2, 2, 97},
                        {3, 3, 223},  {4, 4, 389},    {223, 3, 223},   {48, 1, 48},
                        {10, 4, 389}, {2001, 4, 389}, {100, 100, 100}, {24, 0, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lux);
    rlux = RanluxState{};
    start(c.lux, 4711);
    test::RanluxReference ref(4711, c.p);
    const auto v = draw(2000);
    long bad = 0;
    for (float x : v) bad += x != ref.next();
    EXPECT_EQ(bad, 0);
    std::int32_t lout, inout, k1, k2;
    rluxat(lout, inout, k1, k2);
    EXPECT_EQ(lout, c.level);
    EXPECT_EQ(inout, 4711);
  }
}

// The count covers delivered and skipped numbers: n + (p - 24) per completed cycle of 24, split
// at 10^9 into k1 + 10^9 k2. A change in how many raw steps a number costs fails here.
TEST_F(Ranlux, CountsDeliveredAndSkippedNumbers) {
  start(3, 99);
  std::int32_t lout, inout, k1, k2;
  for (std::int32_t n : {1, 23, 24, 25, 30000}) {
    rlux = RanluxState{};
    start(3, 99);
    draw(n);
    rluxat(lout, inout, k1, k2);
    EXPECT_EQ(k1, n + 199 * (n / 24)) << n;
    EXPECT_EQ(k2, 0);
    EXPECT_EQ(rlux.in24, n % 24);
  }
  // Across the 10^9 wrap the count is carried into k2 (level 0: no skipping).
  rlux = RanluxState{};
  start(0, 5);
  rlux.kount = 999999990;
  draw(25);
  rluxat(lout, inout, k1, k2);
  EXPECT_EQ(k1, 15);
  EXPECT_EQ(k2, 1);
}

// rluxgo(lux, seed, k1, k2) with the pair rluxat returned continues the sequence exactly,
// whatever the position inside the 24-number cycle.
TEST_F(Ranlux, RestartFromCountContinuesTheSequence) {
  for (std::int32_t first : {0, 1, 23, 24, 47, 30000, 30001}) {
    SCOPED_TRACE(first);
    rlux = RanluxState{};
    start(3, 271828);
    const auto whole = draw(first + 500);
    rlux = RanluxState{};
    start(3, 271828);
    draw(first);
    std::int32_t lout, inout, k1, k2;
    rluxat(lout, inout, k1, k2);
    rlux = RanluxState{};
    start(lout, inout, k1, k2);
    const auto rest = draw(500);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + first));
  }
}

// A count that falls inside a skip cycle cannot come from rluxat; the restart then begins a new
// cycle of 24 after the skipped numbers.
TEST_F(Ranlux, RestartInsideSkipCycleStartsNewCycle) {
  start(3, 8, 30, 0);
  EXPECT_EQ(rlux.in24, 0);
  std::int32_t lout, inout, k1, k2;
  rluxat(lout, inout, k1, k2);
  EXPECT_EQ(k1, 30);
  // Same as 30 raw steps from the fresh state with a full cycle ahead.
  rlux = RanluxState{};
  start(0, 8, 30, 0);  // level 0 skips nothing, so its first numbers are raw steps 31, 32, ...
  const auto raw_after = draw(24);
  rlux = RanluxState{};
  start(3, 8, 30, 0);
  EXPECT_EQ(draw(24), raw_after);
}

// rluxut then rluxin restores the exact state, carry included, and inseed becomes -1.
TEST_F(Ranlux, SaveAndRestoreStateVector) {
  for (std::int32_t first : {0, 5, 24, 1000}) {
    SCOPED_TRACE(first);
    rlux = RanluxState{};
    start(3, 31337);
    draw(first);
    Vec<std::int32_t, 25> isd{};
    rluxut(isd);
    for (int i = 1; i <= 24; ++i) EXPECT_EQ(isd(i), std::lround(rlux.seeds(i) * 16777216.0));
    EXPECT_EQ(std::abs(isd(25)), rlux.i24 + 100 * rlux.j24 + 10000 * rlux.in24 + 1000000 * 3);
    EXPECT_EQ(isd(25) < 0, rlux.carry > 0.0f);
    const auto expect = draw(1000);
    rlux = RanluxState{};
    rlux.kount = 777;  // rluxin leaves the count as it stood
    rluxin(isd);
    std::int32_t lout, inout, k1, k2;
    rluxat(lout, inout, k1, k2);
    EXPECT_EQ(lout, 3);
    EXPECT_EQ(inout, -1);
    EXPECT_EQ(k1, 777);
    EXPECT_EQ(draw(1000), expect);
  }
}

// A state vector with a lag index outside 1..24 cannot have come from rluxut: it stops instead of
// indexing outside the ring.
TEST_F(Ranlux, RestoreRefusesCorruptLagIndices) {
  Vec<std::int32_t, 25> isd{};
  isd(25) = 3000000 + 100 * 10 + 25;  // i24 = 25
  EXPECT_THROW(rluxin(isd), Stop);
}

// The seed equal to the modulus of the seeding chain, 2147483563, maps to 0 and leaves every lag
// 0 (the chain itself shows it); it stops with its line instead of starting a dead generator.
TEST_F(Ranlux, SeedOfTheSeedingModulusIsRefused) {
  const std::int64_t m = 2147483563, s = 2147483563;
  EXPECT_EQ(40014 * s % m, 0);
  std::int32_t lux = 3, ins = 2147483563, k1 = 0, k2 = 0;
  testing::internal::CaptureStdout();
  int status = 0;
  try {
    rluxgo(lux, ins, k1, k2);
  } catch (const Stop& e) {
    status = e.status;
  }
  io::flush_all();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find(" RANLUX SEED  2147483563 GIVES ALL-ZERO LAGS: CHOOSE ANOTHER SEED"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace zk

// Power-series products: damul of two dense series (every monomial present), reported as time
// per multiply-add pair (pairs whose orders add up to at most the truncation order) next to the
// time per product (ns_per_pair is in nanoseconds). The pack of the work area over all monomials
// is part of each product.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "tpsa/tpsa.h"

namespace {

using namespace zk;

// Fills h with every monomial of the package, coefficients in (-1, 1).
void dense(int h, std::mt19937& g) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  dacon(h, 0.0);
  for (int n = 1; n <= dai.mono_count; ++n) {
    DaExp j;
    dancd(dai.ie1(n), dai.ie2(n), j);
    dapok(h, j, u(g));
  }
}

// Multiply-add pairs of a dense product at full truncation order.
double pair_count() {
  std::int64_t per_order[da_lno + 1] = {};
  for (int n = 1; n <= dai.mono_count; ++n) ++per_order[dai.ieo(n)];
  double pairs = 0;
  for (int oa = 0; oa <= dai.nomax; ++oa)
    for (int ob = 0; ob <= dai.nomax - oa; ++ob) pairs += double(per_order[oa]) * double(per_order[ob]);
  return pairs;
}

void BM_damul(benchmark::State& state) {
  const int no = static_cast<int>(state.range(0));
  const int nv = static_cast<int>(state.range(1));
  daini(no, nv, 0);
  std::int32_t a = 0, b = 0, c = 0;
  daall(a, "A", no, nv);
  daall(b, "B", no, nv);
  daall(c, "C", no, nv);
  std::mt19937 g(1);
  dense(a, g);
  dense(b, g);
  const double pairs = pair_count();
  for (auto _ : state) {
    damul(a, b, c);
    benchmark::DoNotOptimize(da.pool(dai.vec_start(c)));
  }
  state.counters["pairs"] = pairs;
  state.counters["ns_per_pair"] = benchmark::Counter(
      pairs * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// (order, variables): the chromaticity run (4, 7), the largest order for 6 variables, and two
// deep low-dimensional packages. Orders 6 and 10 in 6 variables exceed the 500-monomial limit.
BENCHMARK(BM_damul)->Args({4, 7})->Args({5, 6})->Args({3, 8})->Args({10, 3})->Args({30, 2});

}  // namespace

BENCHMARK_MAIN();

// Power-series products, compositions and inversions. damul of two dense series (every monomial present),
// reported as time per multiply-add pair (pairs whose orders add up to at most the truncation order) next to
// the time per product (ns_per_pair is in nanoseconds). Packing the result into its terms is part of each
// product; the dense references below have none. BM_dense_gather_reference is the product with the fewest
// operations: each coefficient summed in a register over its pairs. BM_dense_scatter_overhead adds every
// pair into the result in memory, as damul did: it measures the cost of that walk, not the product.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

// The package (order, variables) of the benchmark's arguments and two dense factors a, b in it,
// the same for every product benchmark; c for the result.
struct DenseFactors {
  int no, nv;
  std::int32_t a = 0, b = 0, c = 0;
  explicit DenseFactors(const benchmark::State& state)
      : no(static_cast<int>(state.range(0))), nv(static_cast<int>(state.range(1))) {
    daini(no, nv, 0);
    daall(a, "A", no, nv);
    daall(b, "B", no, nv);
    daall(c, "C", no, nv);
    std::mt19937 g(1);
    dense(a, g);
    dense(b, g);
  }
};

void count_pairs(benchmark::State& state) {
  const double pairs = pair_count();
  state.counters["pairs"] = pairs;
  state.counters["ns_per_pair"] = benchmark::Counter(
      pairs * double(state.iterations()) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_damul(benchmark::State& state) {
  const DenseFactors f(state);
  for (auto _ : state) {
    damul(f.a, f.b, f.c);
    benchmark::DoNotOptimize(da.pool(dai.vec_start(f.c)));
  }
  count_pairs(state);
}

// (order, variables): the chromaticity run (4, 7), the largest order for 6 variables, and two
// deep low-dimensional packages. Orders 6 and 10 in 6 variables exceed the 500-monomial limit.
BENCHMARK(BM_damul)->Args({4, 7})->Args({5, 6})->Args({3, 8})->Args({10, 3})->Args({30, 2});

// Dense products of the same two series outside the package. Monomials graded (numbered by rising order),
// the pairs (i, j, i j) within the truncation order listed once.
struct DenseProduct {
  int n = 0;
  std::vector<int> graded;  // package monomial number of graded monomial i
  // Scattered: the pairs of graded monomial i are [first[i], last[i]), by rising order of j.
  std::vector<int> first, last, factor, product;
  // Gathered: the pairs of graded monomial k are [from[k], from[k + 1]), each (i, j) with i j = k.
  std::vector<int> from;
  std::vector<std::uint16_t> left, right;

  explicit DenseProduct(int no) {
    n = dai.mono_count;
    for (int o = 0; o <= no; ++o)
      for (int m = 1; m <= n; ++m)
        if (dai.ieo(m) == o) graded.push_back(m);
    std::vector<int> rank(n + 1);
    for (int i = 0; i < n; ++i) rank[graded[i]] = i;
    std::vector<std::vector<std::pair<int, int>>> of(n);
    for (int i = 0; i < n; ++i) {
      first.push_back(int(factor.size()));
      const int mi = graded[i];
      for (int j = 0; j < n; ++j) {
        const int mj = graded[j];
        if (dai.ieo(mi) + dai.ieo(mj) > no) break;  // graded: the rest are higher still
        const int k = rank[dai.ia1(dai.ie1(mi) + dai.ie1(mj)) + dai.ia2(dai.ie2(mi) + dai.ie2(mj))];
        factor.push_back(j);
        product.push_back(k);
        of[k].emplace_back(i, j);
      }
      last.push_back(int(factor.size()));
    }
    for (int k = 0; k < n; ++k) {
      from.push_back(int(left.size()));
      for (const auto& [i, j] : of[k]) {
        left.push_back(std::uint16_t(i));
        right.push_back(std::uint16_t(j));
      }
    }
    from.push_back(int(left.size()));
  }
  // Dense coefficients of a stored series, graded.
  std::vector<double> load(int h) const {
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
      DaExp j;
      dancd(dai.ie1(graded[i]), dai.ie2(graded[i]), j);
      dapek(h, j, v[i]);
    }
    return v;
  }
  [[gnu::noinline]] void gather(const double* __restrict a, const double* __restrict b,
                                double* __restrict c) const {
    for (int k = 0; k < n; ++k) {
      double s = 0.0;
      for (int p = from[k]; p < from[k + 1]; ++p) s += a[left[p]] * b[right[p]];
      c[k] = s;
    }
  }
  [[gnu::noinline]] void scatter(const double* __restrict a, const double* __restrict b,
                                 double* __restrict c) const {
    for (int k = 0; k < n; ++k) c[k] = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = a[i];
      for (int p = first[i]; p < last[i]; ++p) c[product[p]] += x * b[factor[p]];
    }
  }
};

// A dense product of the benchmark's factors, checked against damul to rounding (the sums run in
// their own order) before it is timed.
template <class Product>
void dense_product(benchmark::State& state, Product product) {
  const DenseFactors f(state);
  const DenseProduct ref(f.no);
  const std::vector<double> va = ref.load(f.a), vb = ref.load(f.b);
  std::vector<double> vc(ref.n);
  damul(f.a, f.b, f.c);
  product(ref, va.data(), vb.data(), vc.data());
  const std::vector<double> want = ref.load(f.c);
  for (int k = 0; k < ref.n; ++k)
    if (std::abs(vc[k] - want[k]) > 1e-12 * (1.0 + std::abs(want[k]))) {
      state.SkipWithError("the dense product disagrees with damul");
      return;
    }
  for (auto _ : state) {
    product(ref, va.data(), vb.data(), vc.data());
    benchmark::DoNotOptimize(vc.data());
  }
  count_pairs(state);
}

void BM_dense_gather_reference(benchmark::State& state) {
  dense_product(
      state, [](const DenseProduct& r, const double* a, const double* b, double* c) { r.gather(a, b, c); });
}
BENCHMARK(BM_dense_gather_reference)->Args({4, 7})->Args({5, 6})->Args({3, 8})->Args({10, 3})->Args({30, 2});

void BM_dense_scatter_overhead(benchmark::State& state) {
  dense_product(
      state, [](const DenseProduct& r, const double* a, const double* b, double* c) { r.scatter(a, b, c); });
}
BENCHMARK(BM_dense_scatter_overhead)->Args({4, 7})->Args({5, 6})->Args({3, 8})->Args({10, 3})->Args({30, 2});

// A map of nv dense components near the identity: x_i + 0.1 (dense series).
void near_identity_map(std::int32_t* m, int nv, std::mt19937& g) {
  for (int i = 0; i < nv; ++i) {
    dense(m[i], g);
    dacmu(m[i], 0.1, m[i]);
    DaExp j;
    j.fill(0);
    j(i + 1) = 1;
    double c;
    dapek(m[i], j, c);
    dapok(m[i], j, c + 1.0);
    j.fill(0);
    dapok(m[i], j, 0.0);
  }
}

// Composition of two 6-component maps in 6 variables. Order 5 is the largest a 6-variable
// package holds (500 monomials); an order-6 map in 6 variables does not fit.
void BM_dacct(benchmark::State& state) {
  const int no = static_cast<int>(state.range(0));
  const int nv = 6;
  daini(no, nv, 0);
  std::int32_t a[6] = {}, b[6] = {}, c[6] = {};
  daall(a, nv, "A", no, nv);
  daall(b, nv, "B", no, nv);
  daall(c, nv, "C", no, nv);
  std::mt19937 g(2);
  near_identity_map(a, nv, g);
  near_identity_map(b, nv, g);
  for (auto _ : state) {
    dacct(a, nv, b, nv, c, nv);
    benchmark::DoNotOptimize(da.pool(dai.vec_start(c[0])));
  }
}
BENCHMARK(BM_dacct)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

// Inversion of a 6-component map in 6 variables (two compositions per order).
void BM_dainv(benchmark::State& state) {
  const int no = static_cast<int>(state.range(0));
  const int nv = 6;
  daini(no, nv, 0);
  std::int32_t a[6] = {}, b[6] = {};
  daall(a, nv, "A", no, nv);
  daall(b, nv, "B", no, nv);
  std::mt19937 g(3);
  near_identity_map(a, nv, g);
  for (auto _ : state) {
    dainv(a, nv, b, nv);
    benchmark::DoNotOptimize(da.pool(dai.vec_start(b[0])));
  }
}
BENCHMARK(BM_dainv)->Arg(3)->Arg(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

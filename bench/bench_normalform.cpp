// Normal form of a one-turn map in two planes: linear rotations after a thin sextupole and
// octupole kick, normalised to order 6 (and 4 for comparison) with the tune functions of both
// planes. One iteration is one lieinit plus mapnorm plus dhdj, as in one power-series run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "normalform/normalform.h"
#include "tpsa/tpsa.h"

namespace {

using namespace zk;

void term(int h, double c, int e1, int e2, int e3, int e4) {
  DaExp j;
  j.fill(0);
  j(1) = e1;
  j(2) = e2;
  j(3) = e3;
  j(4) = e4;
  double old = 0.0;
  dapek(h, j, old);
  dapok(h, j, old + c);
}

// m := rotations by the tunes (0.31, 0.23) after the kick dpx = b (x^2 - y^2) + a (x^3 - 3 x y^2),
// dpy = -2 b x y + a (y^3 - 3 x^2 y).
void one_turn_map(const std::int32_t* m) {
  const double b = 0.4, a = 0.7;
  std::int32_t k[4], r[4];
  etall(k, 4);
  etall(r, 4);
  etini(k);
  term(k[1], b, 2, 0, 0, 0);
  term(k[1], -b, 0, 0, 2, 0);
  term(k[1], a, 3, 0, 0, 0);
  term(k[1], -3.0 * a, 1, 0, 2, 0);
  term(k[3], -2.0 * b, 1, 0, 1, 0);
  term(k[3], a, 0, 0, 3, 0);
  term(k[3], -3.0 * a, 2, 0, 1, 0);
  const double mu[2] = {2.0 * std::numbers::pi * 0.31, 2.0 * std::numbers::pi * 0.23};
  for (int i = 0; i < 2; ++i) {
    const double c = std::cos(mu[i]), s = std::sin(mu[i]);
    dacon(r[2 * i], 0.0);
    dacon(r[2 * i + 1], 0.0);
    term(r[2 * i], c, i == 0, 0, i == 1, 0);
    term(r[2 * i], s, 0, i == 0, 0, i == 1);
    term(r[2 * i + 1], -s, i == 0, 0, i == 1, 0);
    term(r[2 * i + 1], c, 0, i == 0, 0, i == 1);
  }
  etcct(r, k, m);
  dadal(r, 4);
  dadal(k, 4);
}

void BM_mapnorm(benchmark::State& state) {
  const int no = static_cast<int>(state.range(0));
  for (auto _ : state) {
    idprset(-101);
    lieinit(no, 4, 2, 0, 0, 0);
    std::int32_t m[4], a2[4], a1[4], xy[4], t[4], h = 0, hf = 0;
    etall(m, 4);
    etall(a2, 4);
    etall(a1, 4);
    etall(xy, 4);
    etall(t, 4);
    etall1(h);
    etall1(hf);
    one_turn_map(m);
    mapnorm(m, h, a2, a1, xy, hf, 1);
    dhdj(hf, t);
    benchmark::DoNotOptimize(tunerad.tunes(1));
  }
}
BENCHMARK(BM_mapnorm)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

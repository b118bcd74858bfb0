// One-turn pass of the linear optics over a long thin lattice: it runs inside every closed-orbit
// step, every optics computation and every correction iteration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"

namespace {

using namespace zk;

// A thin FODO of 2000 cells, 5 structure positions each (10000 positions): QF, drift block, QD,
// sextupole, drift block.
void thin_ring() {
  std::memset(static_cast<void*>(&str), 0, sizeof str);
  std::memset(static_cast<void*>(&str2), 0, sizeof str2);
  set_kons();
  rand0.orga_count = -1;
  for (int i = 1; i <= nblz; ++i) {
    rand1.tilt_cos(i) = 1.0;
    rand1.tilt_sin(i) = 0.0;
  }
  tit.thick_flag = 0;
  auto add = [](int typ, double h, double l) {
    const int e = ++str.single_element_count;
    ell.typ(e) = typ;
    ell.inverse_radius(e) = h;
    ell.strength(e) = 0.0;
    ell.length(e) = l;
    return e;
  };
  const int d = add(0, 0.0, 2.5);
  const int qf = add(2, -0.1, 0.0);
  const int qd = add(2, 0.1, 0.0);
  const int sx = add(3, 0.01, 0.0);
  str.block_count = 1;
  str2.member_count(1) = 1;
  str2.member(1, 1) = d;
  const int cell[] = {qf + nblo, 1, qd + nblo, sx + nblo, 1};
  for (int c = 0; c < 2000; ++c)
    for (const int e : cell) str.structure(++str.structure_length) = e;
  envar(0.0);
}

void BM_umlauf_thin_10000(benchmark::State& state) {
  thin_ring();
  const int nray = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int j = 1; j <= 5; ++j)
      for (int l = 1; l <= 2; ++l) tra.ray_position(j, l) = tra.ray_slope(j, l) = 0.0;
    tra.ray_position(1, 1) = 0.1;
    tra.ray_position(2, 1) = 1.0;
    int flag = 0;
    umlauf(0.0, nray, flag);
    benchmark::DoNotOptimize(tra.ray_position(1, 1));
  }
  state.SetItemsProcessed(state.iterations() * str.structure_length);
}
BENCHMARK(BM_umlauf_thin_10000)->Arg(1)->Arg(5);

}  // namespace

BENCHMARK_MAIN();

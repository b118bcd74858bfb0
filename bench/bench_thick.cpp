// The thick-lens block walks: 64 particles through linear blocks of thick elements, in 4D
// (each slot's block matrices) and in 6D (member by member with each slot's element maps and
// path-length coefficients), reported per particle and block (4D) or per particle and member
// (6D) as "per_particle_block" / "per_particle_member" (seconds), in 4D also on momentum, where
// every slot has the same matrices and the blocks map with one; and the coefficient refresh of
// a cavity passage on a ring of 1000 distinct thick elements against one turn of that ring.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/bench_particles.h"
#include "bench/lattice.h"
#include "control/control.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;

using bench::zero;

// A new single element as bench::add makes it, with its strength k.
int add(int typ, double h, double k, double l) {
  const int e = bench::add(typ, h, l);
  ell.strength(e) = k;
  return e;
}

// `blocks` blocks of `members` thick members each (quadrupoles, drifts and sector bends in
// turn); distinct elements give every member its own row. 64 particles with their own dp, or
// all on momentum.
void machine(int blocks, int members, bool distinct, bool on_momentum = false) {
  zero(str), zero(str2), zero(ell), zero(main1), zero(main2), zero(main3), zero(track), zero(tra1),
      zero(syos);
  tit.thick_flag = 1;
  syn.reference_energy = 26000.0;
  syn.particle_mass = 938.271998;
  main4.reference_momentum = std::sqrt(26000.0 * 26000.0 - syn.particle_mass * syn.particle_mass);
  syos.dcx = syos.dcy = 1;
  int shared[3] = {add(2, 0.0, 0.05, 1.0), add(0, 0.0, 0.0, 2.0), add(3, 0.002, 0.0, 3.0)};
  for (int b = 1; b <= blocks; ++b) {
    str2.member_count(b) = members;
    for (int m = 1; m <= members; ++m) {
      const int kind = (m - 1) % 3;
      const double sign = (b + m) % 2 == 0 ? 1.0 : -1.0;
      int e = shared[kind];
      if (distinct)
        e = kind == 0   ? add(2, 0.0, 0.05 * sign, 1.0)
            : kind == 1 ? add(0, 0.0, 0.0, 2.0)
                        : add(3, 0.002, 0.0, 3.0);
      str2.member(b, m) = e;
    }
    str.structure(++str.structure_length) = b;
  }
  str.block_count = blocks;
  bench::bench_particles(on_momentum);
  tracking_energy_setup();
}

// 40 distinct blocks, each passed 10 times per turn (a ring repeats its cells).
void block_walk_4d(benchmark::State& state, bool on_momentum) {
  machine(40, 9, false, on_momentum);
  load_slots_thick_4d();
  for (auto _ : state) {
    for (int r = 0; r < 10; ++r)
      for (int b = 1; b <= 40; ++b) kick_thick_block(b, 1.0, 1.0);
    benchmark::ClobberMemory();
  }
  state.counters["per_particle_block"] = benchmark::Counter(
      400.0 * npart, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_thick4d_block_walk(benchmark::State& state) {
  block_walk_4d(state, false);
}
void BM_thick4d_block_walk_on_momentum(benchmark::State& state) {
  block_walk_4d(state, true);
}

void BM_thick6d_block_walk(benchmark::State& state) {
  machine(400, 9, false);
  load_slots_thick_6d();
  for (auto _ : state) {
    for (int b = 1; b <= 400; ++b) kick_thick_block_6d(b, 1.0, 1.0);
    benchmark::ClobberMemory();
  }
  state.counters["per_particle_member"] = benchmark::Counter(
      400.0 * 9 * npart, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// 100 blocks of 10 distinct members: one turn of block walks, and one refresh.
void BM_thick6d_turn_1000_elements(benchmark::State& state) {
  machine(100, 10, true);
  load_slots_thick_6d();
  for (auto _ : state) {
    for (int b = 1; b <= 100; ++b) kick_thick_block_6d(b, 1.0, 1.0);
    benchmark::ClobberMemory();
  }
}

void BM_synuthck_1000_elements(benchmark::State& state) {
  machine(100, 10, true);
  for (auto _ : state) {
    synuthck();
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_thick4d_block_walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_thick4d_block_walk_on_momentum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_thick6d_block_walk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_thick6d_turn_1000_elements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_synuthck_1000_elements)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

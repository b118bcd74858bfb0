// The thin-lens 6D collimation turn loop against the thin-lens 4D loop on the same 15000-position
// thin lattice (no collimators): 64 particles, reported per particle and structure position as
// "per_particle_element" (seconds). The collimation loop adds the path length of every drift,
// the amplitude sample after every drift and kick, the parking test at every position and the
// end-of-turn bookkeeping.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/lattice.h"
#include "collimation/blocks.h"
#include "collimation/run.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;
using namespace zk::bench;

// 1875 cells of 8 positions: QF, D, SX, D, QD, D, OC, D with 2.5 m drift blocks.
void machine() {
  scratch_folder();
  zero(str), zero(str2), zero(ell), zero(main1), zero(main2), zero(main3), zero(track), zero(tra1);
  zero(rand1), zero(mult1), zero(dkic), zero(ripp), zero(corcom), zero(syn), zero(beam), zero(rtwiss);
  set_kons();
  beo.aperture(1) = beo.aperture(2) = 1000.0;
  tit.thick_flag = 0;
  const int drift = add(0, 0.0, 2.5);
  const int qf = add(2, -0.1, 0.0), qd = add(2, 0.1, 0.0), sx = add(3, 0.01, 0.0), oc = add(4, 0.1, 0.0);
  ring(1875, sx, oc, qf, qd, drift);
  for (int i = 1; i <= str.structure_length; ++i) {
    rtwiss.betax(i) = 20.0;
    rtwiss.betay(i) = 20.0;
  }
  syn.reference_energy = 26000.0;
  main4.reference_momentum = 26000.0;
  corcom.plane_count = 2;
  corcom.scale_momentum = corcom.scale_path_length = 1.0;
  tra1.write_interval(3) = 1000;
  tra1.write_interval(4) = 100000;
  tra1.live_particle_count = tra1.original_particle_count = npart;
  for (int p = 59; p <= 90; ++p) io::open(p, io::Form::unformatted);
}

void load_particles() {
  for (int j = 1; j <= npart; ++j) {
    main1.position(1, j) = 0.01 * j;
    main1.position(2, j) = -0.005 * j;
    main1.slope(1, j) = 1e-4 * j;
    main1.slope(2, j) = 0.0;
    main1.momentum_deviation(j) = 0.0;
    main2.inverse_one_plus_dp(j) = 1.0;
    main1.energy(j) = main1.momentum(j) = 26000.0;
    main1.velocity_ratio(j) = 1.0;
    main1.path_length(j) = 0.0;
    track.chromatic_factor(j) = 0.0;
  }
}

constexpr int turns = 10;

void report(benchmark::State& state) {
  const double work = double(turns) * npart * str.structure_length;
  state.counters["per_particle_element"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_thin4d_15000(benchmark::State& state) {
  machine();
  load_particles();
  tra1.turn_count = turns;
  tracking_setup();
  for (auto _ : state) {
    std::int32_t status = 0;
    thin4d(status);
    if (status != 0 || tra1.live_particle_count != npart) state.SkipWithError("particles lost");
    benchmark::ClobberMemory();
  }
  report(state);
}

void thin6d_loop(benchmark::State& state, bool amplitude_table) {
  machine();
  load_particles();
  tra1.turn_count = turns;
  tracking_setup();
  grd.do_coll = true;
  grd.dowrite_amplitude = amplitude_table;
  grd.nominal_beam_energy = 26000.0;
  ralph.emit_x = ralph.emit_y = 1e-9;
  ralph.rselect = 64.0;
  napx00.particles_per_sample = npart;
  firstrun.first_run = 0;  // the first-sample set-up reads a collimator database
  io::open(44, io::Form::formatted, "survival.dat");
  for (auto _ : state) {
    load_particles();
    std::int32_t status = 0;
    thin6d(status);
    if (status != 0 || tra1.live_particle_count != npart) state.SkipWithError("particles lost");
    benchmark::ClobberMemory();
  }
  report(state);
}

// With the amplitude table (DOWRITE_AMPLITUDE) every drift takes an amplitude sample of every
// particle in every sample; without it the loop forms no sums.
void BM_thin6d_collimation_15000(benchmark::State& state) {
  thin6d_loop(state, false);
}
void BM_thin6d_collimation_amplitude_table_15000(benchmark::State& state) {
  thin6d_loop(state, true);
}

BENCHMARK(BM_thin4d_15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin6d_collimation_15000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin6d_collimation_amplitude_table_15000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

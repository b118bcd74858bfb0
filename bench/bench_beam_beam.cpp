// The 4D beam-beam kick on 64 particles spread over a few beam sizes: a round opposite beam,
// an elliptic one with the direct complex error function (errf, point by point) and the same
// with the table (wzsubv, two batch calls); and the 6D interaction of 1, 5 and 15 slices with
// errf and with the table (wzsub). Reported per particle and kick as "per_particle_kick"
// (seconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tracking/blocks.h"
#include "tracking/complex_error_function.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;

// One beam-beam element at position 1 (slot 1) with the opposite beam's sizes, and 64 particles
// on a spiral out to four sizes.
void set_up(double sx, double sy, int fast) {
  str.single_element_count = 1;
  ell.typ(1) = 20;
  str.structure_length = 1;
  str.structure(1) = 401;
  beam.beam_beam_on = 1;
  beam.element_params(1, 2) = 0.0;  // a 4D element
  beam.element_strength_value(1) = 1.0;
  beam.fast_kick = fast;
  beam.orbit_kick_mode = 0;
  syn.beam_beam_factor = 0.05;
  set_kons();
  bb6d.slot_of_position(1) = 1;
  bb6d.strong_beam_table(1, 11) = 1.0;
  beam.sigma(1, 1) = sx;
  beam.sigma(2, 1) = sy;
  tra1.live_particle_count = npart;
  for (int j = 1; j <= npart; ++j) {
    const double r = 4.0 * j / npart, a = 0.7 * j;
    main1.position(1, j) = r * sx * std::cos(a);
    main1.position(2, j) = r * sy * std::sin(a);
    main1.slope(1, j) = main1.slope(2, j) = 0.0;
    main2.inverse_one_plus_dp(j) = 1.0;
  }
  tracking_setup();
  load_slots();
}

void kick(benchmark::State& state, double sx, double sy, int fast) {
  static bool table = false;
  if (fast == 1 && !table) {
    wzset();
    table = true;
  }
  set_up(sx, sy, fast);
  const int kind = track.kind(1);
  for (auto _ : state) {
    kick_beam_beam(1, 1, kind);
    benchmark::DoNotOptimize(slots.xp[0]);
  }
  state.counters["per_particle_kick"] = benchmark::Counter(
      double(state.iterations()) * npart, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void round_beam(benchmark::State& state) {
  kick(state, 1.2, 1.2, 0);
}
void elliptic_errf(benchmark::State& state) {
  kick(state, 2.0, 1.0, 0);
}
void elliptic_table(benchmark::State& state) {
  kick(state, 2.0, 1.0, 1);
}

// One 6D interaction (crossing at 0.15 mrad, an elliptic opposite beam) on 64 particles with
// the slice count as the argument.
void six_d(benchmark::State& state, int fast) {
  static bool table = false;
  if (fast == 1 && !table) {
    wzset();
    table = true;
  }
  const int slices = int(state.range(0));
  beam.element_params(1, 1) = 1.5e-4;
  beam.element_params(1, 2) = slices;
  beam.element_params(1, 3) = 0.0;
  beam.element_params(1, 4) = -2.5e-8;
  for (int k = 1; k <= 12; ++k) bb6d.strong_beam_table(1, k) = 0.0;
  bb6d.strong_beam_table(1, 1) = 2.0e-6;
  bb6d.strong_beam_table(1, 2) = 1.0e-6;
  Mat<double, 6, npart> start;
  for (int j = 1; j <= npart; ++j) {
    const double r = 4.0 * j / npart, a = 0.7 * j;
    start(1, j) = r * 1.4e-3 * std::cos(a);
    start(3, j) = r * 1.0e-3 * std::sin(a);
    start(2, j) = start(4, j) = start(6, j) = 0.0;
    start(5, j) = 0.01 * std::sin(1.3 * j);
  }
  for (auto _ : state) {
    beam.coords_6d = start;
    beamint(npart, beam.coords_6d, beam.element_params, 0.08, bb6d.strong_beam_table, 1, 1, fast, 0);
    benchmark::DoNotOptimize(beam.coords_6d(2, 1));
  }
  state.counters["per_particle_kick"] = benchmark::Counter(
      double(state.iterations()) * npart, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
void six_d_errf(benchmark::State& state) {
  six_d(state, 0);
}
void six_d_table(benchmark::State& state) {
  six_d(state, 1);
}

BENCHMARK(round_beam);
BENCHMARK(six_d_errf)->Arg(1)->Arg(5)->Arg(15);
BENCHMARK(six_d_table)->Arg(1)->Arg(5)->Arg(15);
BENCHMARK(elliptic_errf);
BENCHMARK(elliptic_table);

}  // namespace

BENCHMARK_MAIN();

// The collimation run on a 14996-position thin FODO ring: 10 samples of 64 particles, 200
// turns, with two zero-length collimators (a carbon primary after the first focusing lens, a
// copper secondary after the first defocusing lens). Variants:
//   no_collimators     the same positions as markers: the collimation turn loop alone;
//   gaps_far_out       collimators at 50 sigma: every pass converts and rebuilds, nothing hits;
//   gaps_in_the_halo   a 6 sigma halo on a 5.7 sigma primary and a 7 sigma secondary;
//   ..._without_memo   the same, preparing the scattering tables at every jaw pass;
//   ..._five_slices    the same with both jaws cut in five flat slices.
// The machine is prepared once per variant by a run of the program with no turns; the timed part
// is the collimation run driver. "per_particle_element" is the time per particle and position
// of the full samples; "per_jaw_call" the time per collimator pass (for the difference of two
// variants, subtract their times and divide by the passes).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/lattice.h"
#include "collimation/run.h"
#include "collimation/scattering.h"
#include "control/control.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tracking/blocks.h"

namespace {

using namespace zk;
using zk::bench::scratch_folder;

constexpr int samples = 10;
constexpr int turns = 200;
constexpr int cells = 3747;  // 2 + 6 + 4 x 3747 = 14996 positions (the table keeps one free)

// Runs f with the program's standard output sent to /dev/null.
template <class F>
void quietly(F&& f) {
  if (std::getenv("ZK_BENCH_LOUD") != nullptr) return f();
  std::fflush(stdout);
  const int saved = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  f();
  io::flush_all();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
}

std::string deck(bool collimators, double nsig_primary, double nsig_secondary, int slices) {
  const char* c1 = collimators ? "QWB.PRIMARY" : "MKA";
  const char* c2 = collimators ? "QWZF.SECOND" : "MKB";
  std::ostringstream d;
  d << "FREE        collimation benchmark ring\nSING\n"
       "QF         2  -0.10    0.0   0.0\nQD         2   0.10    0.0   0.0\n"
       "MK         0   0.0     0.0   0.0\nDR         0   0.0     0.0   5.0\n"
    << c1 << " 0 0.0 0.0 0.0\n"
    << c2 << " 0 0.0 0.0 0.0\nNEXT\nBLOC\n1  1\nDRB  DR\nNEXT\nSTRU\nMK CAV\nQF " << c1 << " DRB QD " << c2
    << " DRB\n"
    << cells << "(\nQF DRB QD DRB\n)\nNEXT\nLINE\nELEMENT 0 1 1 1.0 1.0\nNEXT\n"
    << "TRAC\n0 0 32 0.0 0.0 0 1 1 1\n1 1 0 0 1\n0 0 1 1 1 10000 1 0\nNEXT\nINIT\n2 0.0 0.0 1.0 0\n";
  for (int k = 0; k < 12; ++k) d << "0.0\n";
  d << "7e6\n7e6\n7e6\nNEXT\nSYNC\n10 0.001 1 0.0 50.0 938.272 1 0.0\n1.0 1.0\n"
    << "BEAM\n0.0 3.5 3.5 0.075 1.1e-4 0 0 1 0\nNEXT\n"
    << "COLL\nT\n"
    << samples << " 7e6\n1 6.0 0.0 0.0 0.0 'NONE' 0.0 0.0\nT 0 0 0 0 " << nsig_primary << " "
    << nsig_secondary << " 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0\n"
    << slices
    << "\n0\n0\n0 0\nF F 5 F 'NONE' F F F F\n0 0 0 0\n"
       "0 0 0 0 0 0 0 0 0 0 F\nF 0 0\n0 0 F F\n0\n'coll.db' 1\nF F 'x' 0 0.0 0.0\nENDE\n";
  return d.str();
}

const char* const database =
    "# database\n2\n# primary\nQWB.PRIMARY\nQWB.PRIMARY\n5.7\n'C '\n0.6\n0.0\n0.0\n1.0\n1.0\n"
    "# secondary\nQWZF.SECOND\nQWZF.SECOND\n7.0\n'CU'\n1.0\n0.0\n0.0\n1.0\n1.0\n";

// Prepares the machine by a run with no turns (the collimation run then tracks nothing).
void prepare(bool collimators, double nsig_primary, double nsig_secondary, int slices) {
  scratch_folder();
  std::ofstream("fort.3") << deck(collimators, nsig_primary, nsig_secondary, slices);
  std::ofstream("coll.db") << database;
  quietly([] {
    try {
      MAIN();
    } catch (const Stop&) {
    }
  });
  io::close_all();
}

void run(benchmark::State& state, bool collimators, double nsig_primary, double nsig_secondary, bool memo,
         int slices = 0) {
  prepare(collimators, nsig_primary, nsig_secondary, slices);
  scatin_memo.enabled = memo;
  std::int64_t particle_positions = 0;
  for (auto _ : state) {
    tra1.turn_count = turns;
    tra1.live_particle_count = 64;
    track.binary_write_interval = 10 * turns;  // one turn record per sample
    for (int p = 59; p <= 90; ++p) io::open(p, io::Form::unformatted);
    std::int32_t status = 0;
    bool stopped = false;
    quietly([&] {
      try {
        collrun(status);
      } catch (const Stop&) {
        stopped = true;
      }
    });
    if (stopped) state.SkipWithError("the collimation run stopped (ZK_BENCH_LOUD=1 shows why)");
    io::close_all();
    if (status != 0) state.SkipWithError("a turn record failed");
    particle_positions += std::int64_t(samples) * turns * 64 * str.structure_length;
  }
  scatin_memo.enabled = true;
  state.counters["per_particle_element"] = benchmark::Counter(
      double(particle_positions), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (collimators)
    state.counters["per_jaw_call"] =
        benchmark::Counter(double(state.iterations()) * samples * turns * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_collimation_no_collimators(benchmark::State& state) {
  run(state, false, 0.0, 0.0, true);
}
void BM_collimation_gaps_far_out(benchmark::State& state) {
  run(state, true, 50.0, 50.0, true);
}
void BM_collimation_gaps_in_the_halo(benchmark::State& state) {
  run(state, true, 5.7, 7.0, true);
}
void BM_collimation_gaps_in_the_halo_without_memo(benchmark::State& state) {
  run(state, true, 5.7, 7.0, false);
}
void BM_collimation_gaps_in_the_halo_five_slices(benchmark::State& state) {
  run(state, true, 5.7, 7.0, true, 5);
}
BENCHMARK(BM_collimation_no_collimators)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_collimation_gaps_far_out)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_collimation_gaps_in_the_halo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_collimation_gaps_in_the_halo_without_memo)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_collimation_gaps_in_the_halo_five_slices)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

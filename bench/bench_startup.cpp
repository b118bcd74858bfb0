// Whole runs in-process: the start-up of a trivial deck (one thin FODO cell, nothing to do) and
// the map run of the chromaticity correction on a thick ring of 100 cells (sector bends, thin
// sextupoles, the power-series map at order 4 in 7 variables). The report goes to /dev/null.
// Process start (page faults of the static blocks, peak memory) is measured on the whole
// process from outside; these figures are what is left inside the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "control/control.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace {

const char* trivial_deck =
    "FREE        trivial deck: one thin FODO cell, no tracking\n"
    "SING\n"
    "QF         2  -0.10    0.0   0.0\n"
    "QD         2   0.09    0.0   0.0\n"
    "DR         0   0.0     0.0   5.0\n"
    "NEXT\n"
    "BLOC\n"
    "1  1\n"
    "DRB  DR\n"
    "NEXT\n"
    "STRU\n"
    "QF DRB QD DRB\n"
    "NEXT\n"
    "ENDE\n";

// Cell: QF/2 - bend - QD - bend - QF/2, a thin sextupole next to each quadrupole.
const char* chromaticity_deck =
    "FREE        thick FODO ring of 100 cells with sector bends, chromaticity set with the map\n"
    "SING\n"
    "QFH        2   0.0   -0.05   0.5\n"
    "QD         2   0.0    0.05   1.0\n"
    "DR         0   0.0    0.0    1.0\n"
    "MB         3   0.01256637061435917   0.0   2.5\n"
    "SF         3   0.02   0.0   0.0\n"
    "SD         3  -0.03   0.0   0.0\n"
    "NEXT\n"
    "BLOC\n"
    "1  1\n"
    "HALF QFH DR MB DR\n"
    "FLAH DR MB DR QFH\n"
    "QDB  QD\n"
    "NEXT\n"
    "STRU\n"
    "100(\n"
    "SF HALF SD QDB SD FLAH SF\n"
    ")\n"
    "NEXT\n"
    "CHRO\n"
    "SF 2.0 2\n"
    "SD 1.0\n"
    "TRAC\n"
    "0 0 1 2.0 2.0 0 2 1 1\n"
    "1 1 0 0 0\n"
    "0 0 1 1 1 10000 1 0\n"
    "NEXT\n"
    "INIT\n"
    "2 0.0 90.0 0.25 0\n"
    "0.0\n0.0\n0.0\n0.0\n0.0\n0.0001\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n"
    "26000.0\n26000.0\n26000.0\n"
    "NEXT\n"
    "ENDE\n";

// Runs the deck in a scratch folder once per iteration, each in a fresh folder.
void whole_run(benchmark::State& state, const char* deck) {
  const std::filesystem::path old = std::filesystem::current_path();
  std::string tmpl = (std::filesystem::temp_directory_path() / "zk_bench_run_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("no scratch folder");
    return;
  }
  const std::filesystem::path dir = tmpl;
  std::fflush(stdout);
  const int saved = dup(1), null = ::open("/dev/null", O_WRONLY);
  int status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& f : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(f.path());
    std::filesystem::current_path(dir);
    std::ofstream(dir / "fort.3") << deck;
    state.ResumeTiming();
    dup2(null, 1);
    try {
      zk::MAIN();
    } catch (const zk::Stop& s) {
      status = s.status;
    }
    zk::io::close_all();
    std::fflush(stdout);
    dup2(saved, 1);
    std::filesystem::current_path(old);
  }
  close(null);
  close(saved);
  std::filesystem::remove_all(dir);
  if (status != 0) state.SkipWithError("the run stopped with a non-zero status");
}

void BM_trivial_deck(benchmark::State& state) {
  whole_run(state, trivial_deck);
}
BENCHMARK(BM_trivial_deck)->Unit(benchmark::kMillisecond);

void BM_chromaticity_map_run(benchmark::State& state) {
  whole_run(state, chromaticity_deck);
}
BENCHMARK(BM_chromaticity_map_run)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

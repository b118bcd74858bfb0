// The thin-lens 4D turn loop, the program's hot path: 64 particles through 10000 structure
// positions per turn. Reported per particle and structure position (drifts included) as
// "per_particle_element" (seconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "control/blocks.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;

template <class T>
void zero(T& b) {
  std::memset(static_cast<void*>(&b), 0, sizeof b);
}

// The turn records land in a scratch folder, not where the benchmark is started.
void scratch_folder() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string tmpl = (std::filesystem::temp_directory_path() / "zk_bench_XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) std::filesystem::current_path(tmpl);
}

int add(int typ, double h, double l) {
  const int e = ++str.single_element_count;
  ell.typ(e) = typ;
  ell.inverse_radius(e) = h;
  ell.length(e) = l;
  return e;
}

// 1250 cells of 8 positions: QF, D, b, D, QD, D, c, D with 2.5 m drift blocks; b and c are
// the two element rows given (sextupole and octupole, or two multipole blocks).
void ring(int b, int c, int qf, int qd, int drift) {
  str.block_count = 1;
  str2.member_count(1) = 1;
  str2.member(1, 1) = drift;
  const int cell[] = {qf + 400, 1, b + 400, 1, qd + 400, 1, c + 400, 1};
  for (int k = 0; k < 1250; ++k)
    for (const int e : cell) str.structure(++str.structure_length) = e;
  for (int i = 1; i <= str.structure_length; ++i) {
    rand1.tilt_cos(i) = 1.0;
    const int e = str.structure(i);
    if (e > 400) main1.position_strength(i) = ell.inverse_radius(e - 400);
  }
}

void machine(bool blocks) {
  scratch_folder();
  zero(str), zero(str2), zero(ell), zero(main1), zero(main2), zero(main3), zero(track), zero(tra1);
  zero(rand1), zero(mult1), zero(dkic), zero(ripp), zero(corcom), zero(syn), zero(beam);
  kons.pi = 4.0 * std::atan(1.0);
  beo.aperture(1) = beo.aperture(2) = 1000.0;
  tit.thick_flag = 0;
  const int drift = add(0, 0.0, 2.5);
  const int qf = add(2, -0.1, 0.0), qd = add(2, 0.1, 0.0);
  if (blocks) {
    const int m1 = add(11, 1.0, 0.0), m2 = add(11, 1.0, 0.0);
    for (int m : {m1, m2}) {
      ell.strength(m) = 1.0;
      mult1.order_count(m) = mmul;
    }
    ring(m1, m2, qf, qd, drift);
    for (int i = 1; i <= str.structure_length; ++i) {
      if (str.structure(i) != m1 + 400 && str.structure(i) != m2 + 400) continue;
      double scale = 1e-4;
      for (int k = 1; k <= mmul; ++k, scale *= 0.1) {
        main1.multipole_normal(k, i) = scale;
        main1.multipole_skew(k, i) = 0.5 * scale;
      }
    }
  } else {
    ring(add(3, 0.01, 0.0), add(4, 0.1, 0.0), qf, qd, drift);
  }
  syn.reference_energy = 26000.0;
  corcom.plane_count = 2;
  corcom.scale_momentum = corcom.scale_path_length = 1.0;
  tra1.write_interval(3) = 1000;
  tra1.write_interval(4) = 100000;
  tra1.live_particle_count = tra1.original_particle_count = npart;
  for (int j = 1; j <= npart; ++j) {
    main1.position(1, j) = 0.01 * j;
    main1.position(2, j) = -0.005 * j;
    main1.slope(1, j) = 1e-4 * j;
    main1.momentum_deviation(j) = 1e-5 * (j % 5);
    main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + main1.momentum_deviation(j));
    main1.energy(j) = main1.momentum(j) = 26000.0;
    for (int k = 1; k <= 6; ++k) main3.particle_matrix6(j, k, k) = 1.0;
  }
  for (int p = 59; p <= 90; ++p) io::open(p, io::Form::unformatted);
}

void turn_loop(benchmark::State& state, bool blocks) {
  machine(blocks);
  constexpr int turns = 10;
  tra1.turn_count = turns;
  tracking_setup();
  for (auto _ : state) {
    std::int32_t status = 0;
    thin4d(status);
    if (status != 0 || tra1.live_particle_count != npart) state.SkipWithError("particles lost");
    benchmark::ClobberMemory();
  }
  const double work = double(turns) * npart * str.structure_length;
  state.counters["per_particle_element"] =
      benchmark::Counter(work, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_thin4d_multipoles(benchmark::State& state) {
  turn_loop(state, false);
}
void BM_thin4d_multipole_blocks(benchmark::State& state) {
  turn_loop(state, true);
}
BENCHMARK(BM_thin4d_multipoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_multipole_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

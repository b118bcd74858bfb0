// The thin-lens turn loops, the program's hot path: 64 particles through 10000 structure
// positions per turn, in 4D (thin4d) and in 6D with a cavity (thin6dua at flat top, the same
// ring with one lumped cavity in front). Reported per particle and structure position (drifts
// included) as "per_particle_element" (seconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_particles.h"
#include "bench/lattice.h"
#include "control/blocks.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;
using namespace zk::bench;

// 1250 cells of 8 positions: QF, D, b, D, QD, D, c, D with 2.5 m drift blocks; b and c are
// the two element rows given (sextupole and octupole, or two multipole blocks).
void ring(int b, int c, int qf, int qd, int drift) {
  str.block_count = 1;
  str2.member_count(1) = 1;
  str2.member(1, 1) = drift;
  const int cell[] = {qf + nblo, 1, b + nblo, 1, qd + nblo, 1, c + nblo, 1};
  for (int k = 0; k < 1250; ++k)
    for (const int e : cell) str.structure(++str.structure_length) = e;
  for (int i = 1; i <= str.structure_length; ++i) {
    rand1.tilt_cos(i) = 1.0;
    const int e = str.structure(i);
    if (e > nblo) main1.position_strength(i) = ell.inverse_radius(e - nblo);
  }
}

void machine(bool blocks, bool cavity = false) {
  scratch_folder();
  zero(str), zero(str2), zero(ell), zero(main1), zero(main2), zero(main3), zero(track), zero(tra1);
  zero(rand1), zero(mult1), zero(dkic), zero(ripp), zero(corcom), zero(syn), zero(beam);
  kons.pi = 4.0 * std::atan(1.0);
  beo.aperture(1) = beo.aperture(2) = 1000.0;
  tit.thick_flag = 0;
  const int drift = add(0, 0.0, 2.5);
  if (cavity) {
    // The lumped cavity row ("CAV": type 0, role 6) at position 1.
    const int cav = add(0, 0.0, 0.0);
    ell.role(cav) = 6;
    str.structure(++str.structure_length) = cav + nblo;
  }
  const int qf = add(2, -0.1, 0.0), qd = add(2, 0.1, 0.0);
  if (blocks) {
    const int m1 = add(11, 1.0, 0.0), m2 = add(11, 1.0, 0.0);
    for (int m : {m1, m2}) {
      ell.strength(m) = 1.0;
      mult1.order_count(m) = mmul;
    }
    ring(m1, m2, qf, qd, drift);
    for (int i = 1; i <= str.structure_length; ++i) {
      if (str.structure(i) != m1 + nblo && str.structure(i) != m2 + nblo) continue;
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
  syn.particle_mass = 938.271998;
  main4.reference_momentum = std::sqrt(26000.0 * 26000.0 - syn.particle_mass * syn.particle_mass);
  if (cavity) {
    // 8 MV at harmonic 35640 of the 25 km ring, deck phase 30 degrees (flat top: phase 0),
    // ITION -1 (below transition without dipoles); wave number already in 1/mm.
    syn.sync_on = 1;
    syn.ition = -1;
    syn.cavity_phase = kons.pi / 6.0;
    syn.cavity_params(1) = 8.0;
    syn.cavity_params(3) = -2.0 * kons.pi * 35640.0 / 25000.0 * 1e-3;
  }
  corcom.plane_count = 2;
  corcom.scale_momentum = corcom.scale_path_length = 1.0;
  tra1.write_interval(3) = 1000;
  tra1.write_interval(4) = 100000;
  bench::bench_particles();
  for (int p = 59; p <= 90; ++p) io::open(p, io::Form::unformatted);
}

// Courant-Snyder invariant x^2/beta + beta x'^2 (mm^2/m) of slot j at the entry of the first
// QF, from the analytic thin-lens FODO optics of the ring: quadrupoles f = 10 m apart by
// L = 5 m, sin(mu/2) = L/(2f), beta at the quadrupole centre 2L(1 + sin(mu/2))/sin(mu) with
// alpha 0 there, half a kick (x/(2f), mrad for mm and m) behind the entry.
double fodo_invariant(int j) {
  const double f = 10.0, l = 5.0;
  const double s = l / (2.0 * f), mu = 2.0 * std::asin(s);
  const double beta = 2.0 * l * (1.0 + s) / std::sin(mu);
  const double x = main1.position(1, j), xp = main1.slope(1, j) - x / (2.0 * f);
  return x * x / beta + beta * xp * xp;
}

void turn_loop(benchmark::State& state, bool blocks, bool six_d = false) {
  machine(blocks, six_d);
  constexpr int turns = 10;
  tra1.turn_count = turns;
  tracking_setup();
  if (!blocks && !six_d) {
    // Physics before speed: slot 5 (dp = 0, 0.05 mm) keeps its linear invariant over the
    // turns; the sextupole changes it by about 1e-5 per kick there, without secular growth.
    const double w0 = fodo_invariant(5);
    std::int32_t status = 0;
    thin4d(status);
    const double w1 = fodo_invariant(5);
    if (status != 0 || !(std::fabs(w1 - w0) <= 1e-3 * w0)) {
      state.SkipWithError("the FODO invariant is not kept: the loop tracks the wrong physics");
      return;
    }
  }
  for (auto _ : state) {
    std::int32_t status = 0;
    if (six_d)
      thin6dua(status);
    else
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
void BM_thin6dua_multipoles(benchmark::State& state) {
  turn_loop(state, false, true);
}
BENCHMARK(BM_thin4d_multipoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin6dua_multipoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_multipole_blocks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

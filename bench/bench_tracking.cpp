// The thin-lens turn loops, the program's hot path: 64 particles through 10000 structure
// positions per turn, in 4D (thin4d) and in 6D with a cavity (thin6dua at flat top, the same
// ring with one lumped cavity in front). Reported per particle and structure position (drifts
// included) as "per_particle_element" (seconds).
//
// Beside them, the reference of the thin 4D loop: a kernel of the same lattice and physics
// (drifts, quadrupoles, sextupoles, octupoles, the global aperture test after every kick) with
// the fewest operations, one flat table of positions and one loop per position over the slots:
// an untilted quadrupole is x' += k g x, y' -= k g y, the sextupole and octupole kicks are
// their real and imaginary parts written out, and on momentum (every g = 1) the factor g is
// not applied. It is checked against thin4d to 1e-14 of each coordinate's largest magnitude
// before it is timed (not bit for bit: its sums are formed in another order).
//
// The overhead copy repeats thin4d's own arithmetic on AVX2 lanes (the frame of a plain
// position, the power started at (1, 0), both strength terms, the factor g) and is checked bit
// for bit: beside the loop it measures what the walk adds to the same operations, the dispatch
// and the records, and nothing of the arithmetic. The fixed cost of a position visit is the
// project's loop with 2 particles ("per_position"), beside the reference and the copy with the
// same few particles.
#include <benchmark/benchmark.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZK_REF_X86 1
#endif

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_particles.h"
#include "bench/lattice.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace {

using namespace zk;
using namespace zk::bench;

// 1250 cells; the two rows b and c of the ring: a sextupole and an octupole, two multipole
// blocks of 11 orders, or two dipole terms with their blocks (a curved horizontal and a
// straight vertical one, kinds 34 and 40) at tilted positions.
enum class Rows { multipoles, blocks, dipole_terms };

void machine(Rows rows, bool cavity = false, bool on_momentum = false, int cells = 1250) {
  const bool blocks = rows != Rows::multipoles;
  scratch_folder();
  zero(str), zero(str2), zero(ell), zero(main1), zero(main2), zero(main3), zero(track), zero(tra1);
  zero(rand1), zero(mult1), zero(dkic), zero(ripp), zero(corcom), zero(syn), zero(beam);
  set_kons();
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
    if (rows == Rows::dipole_terms) {
      dkic.dipole_kick(m1, 1) = 1e-8;
      dkic.dipole_kick(m1, 3) = 1.0;
      dkic.dipole_kick(m2, 2) = -1e-8;
    }
    ring(cells, m1, m2, qf, qd, drift);
    for (int i = 1; i <= str.structure_length; ++i) {
      if (str.structure(i) != m1 + nblo && str.structure(i) != m2 + nblo) continue;
      if (rows == Rows::dipole_terms) {
        rand1.tilt_cos(i) = std::cos(1e-3);
        rand1.tilt_sin(i) = std::sin(1e-3);
      }
      double scale = 1e-4;
      for (int k = 1; k <= mmul; ++k, scale *= 0.1) {
        main1.multipole_normal(k, i) = scale;
        main1.multipole_skew(k, i) = 0.5 * scale;
      }
    }
  } else {
    ring(cells, add(3, 0.01, 0.0), add(4, 0.1, 0.0), qf, qd, drift);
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
  bench::bench_particles(on_momentum);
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

void turn_loop(benchmark::State& state, Rows rows, bool six_d = false, bool on_momentum = false) {
  machine(rows, six_d, on_momentum);
  const bool blocks = rows != Rows::multipoles;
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

// ---- the overhead copy of the thin 4D loop: thin4d's own arithmetic on AVX2 lanes ----

// One position of the flat table: a drift of length a, or a normal multipole of order n
// (2..4) with the tilted strengths a, b in a plain frame (no displacement, no tilt).
struct RefOp {
  int n;
  double a, b;
};

struct RefSlots {
  alignas(64) double x[npart], xp[npart], y[npart], yp[npart], g[npart];
};

// The table of the set-up lattice; false when a position is not one the reference covers.
bool reference_table(std::vector<RefOp>& ops) {
  ops.clear();
  for (int i = 1; i <= str.structure_length; ++i) {
    const int kind = track.kind(i);
    if (kind == 0) continue;  // no action, no aperture test
    if (kind == tracking_kind::linear_block) {
      ops.push_back({0, track.kick_strength(i), 0.0});
      continue;
    }
    const int order = kind - 10;
    const bool plain = main1.position_offset_x(i) == 0.0 && main1.position_offset_y(i) == 0.0 &&
                       rand1.tilt_cos(i) == 1.0 && rand1.tilt_sin(i) == 0.0;
    if (order < 2 || order > 4 || !plain) return false;
    ops.push_back({order, track.kick_strength_cos(i), track.kick_strength_sin(i)});
  }
  return true;
}

// The scalar form, for processors without AVX2: the operations of the project's kicks.
template <int N>
bool ref_multipole_scalar(RefSlots& p, int n, double kc, double ks, double ax, double ay) {
  int hit = 0;
  for (int j = 0; j < n; ++j) {
    const double xe = p.x[j] + p.y[j] * 0.0;
    const double ye = p.y[j] - p.x[j] * 0.0;
    double r = 1.0, im = 0.0;
    for (int m = 1; m < N; ++m) {
      const double rn = xe * r - ye * im;
      im = xe * im + ye * r;
      r = rn;
    }
    p.xp[j] = p.xp[j] + (kc * r + ks * im) * p.g[j];
    p.yp[j] = p.yp[j] + (ks * r - kc * im) * p.g[j];
    hit |= int(std::fabs(p.x[j]) > ax) | int(std::fabs(p.y[j]) > ay);
  }
  return hit == 0;
}

bool reference_scalar(const std::vector<RefOp>& ops, RefSlots& p, int n, int turns, double ax, double ay) {
  for (int t = 0; t < turns; ++t)
    for (const RefOp& o : ops) {
      bool in = true;
      switch (o.n) {
        case 0:
          for (int j = 0; j < n; ++j) {
            p.x[j] = p.x[j] + o.a * p.xp[j];
            p.y[j] = p.y[j] + o.a * p.yp[j];
          }
          break;
        case 2:
          in = ref_multipole_scalar<2>(p, n, o.a, o.b, ax, ay);
          break;
        case 3:
          in = ref_multipole_scalar<3>(p, n, o.a, o.b, ax, ay);
          break;
        default:
          in = ref_multipole_scalar<4>(p, n, o.a, o.b, ax, ay);
          break;
      }
      if (!in) return false;
    }
  return true;
}

#ifdef ZK_REF_X86
// Four slots per lane group; the kick and the aperture test share the loads of x and y.
template <int N>
__attribute__((target("avx2"))) bool ref_multipole_avx2(RefSlots& p, int n, double kc, double ks, double ax,
                                                        double ay) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d vkc = _mm256_set1_pd(kc), vks = _mm256_set1_pd(ks);
  const __m256d vax = _mm256_set1_pd(ax), vay = _mm256_set1_pd(ay);
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffffLL));
  __m256d hit = zero;
  for (int j = 0; j < n; j += 4) {
    const __m256d x = _mm256_load_pd(p.x + j), y = _mm256_load_pd(p.y + j);
    const __m256d xe = _mm256_add_pd(x, _mm256_mul_pd(y, zero));
    const __m256d ye = _mm256_sub_pd(y, _mm256_mul_pd(x, zero));
    __m256d r = one, im = zero;
    for (int m = 1; m < N; ++m) {
      const __m256d rn = _mm256_sub_pd(_mm256_mul_pd(xe, r), _mm256_mul_pd(ye, im));
      im = _mm256_add_pd(_mm256_mul_pd(xe, im), _mm256_mul_pd(ye, r));
      r = rn;
    }
    const __m256d g = _mm256_load_pd(p.g + j);
    const __m256d kx = _mm256_add_pd(_mm256_mul_pd(vkc, r), _mm256_mul_pd(vks, im));
    const __m256d ky = _mm256_sub_pd(_mm256_mul_pd(vks, r), _mm256_mul_pd(vkc, im));
    _mm256_store_pd(p.xp + j, _mm256_add_pd(_mm256_load_pd(p.xp + j), _mm256_mul_pd(kx, g)));
    _mm256_store_pd(p.yp + j, _mm256_add_pd(_mm256_load_pd(p.yp + j), _mm256_mul_pd(ky, g)));
    hit = _mm256_or_pd(hit, _mm256_cmp_pd(_mm256_and_pd(x, magnitude), vax, _CMP_GT_OQ));
    hit = _mm256_or_pd(hit, _mm256_cmp_pd(_mm256_and_pd(y, magnitude), vay, _CMP_GT_OQ));
  }
  return _mm256_movemask_pd(hit) == 0;
}

// Slots > 0: that many slots, a constant of the loops (all 64 in BM_thin4d_reference); else n.
template <int Slots>
__attribute__((target("avx2"))) bool reference_avx2(const std::vector<RefOp>& ops, RefSlots& p, int slots_n,
                                                    int turns, double ax, double ay) {
  const int n = Slots > 0 ? Slots : slots_n;
  for (int t = 0; t < turns; ++t)
    for (const RefOp& o : ops) {
      bool in = true;
      switch (o.n) {
        case 0: {
          const __m256d l = _mm256_set1_pd(o.a);
          for (int j = 0; j < n; j += 4) {
            const __m256d x = _mm256_load_pd(p.x + j), y = _mm256_load_pd(p.y + j);
            _mm256_store_pd(p.x + j, _mm256_add_pd(x, _mm256_mul_pd(l, _mm256_load_pd(p.xp + j))));
            _mm256_store_pd(p.y + j, _mm256_add_pd(y, _mm256_mul_pd(l, _mm256_load_pd(p.yp + j))));
          }
          break;
        }
        case 2:
          in = ref_multipole_avx2<2>(p, n, o.a, o.b, ax, ay);
          break;
        case 3:
          in = ref_multipole_avx2<3>(p, n, o.a, o.b, ax, ay);
          break;
        default:
          in = ref_multipole_avx2<4>(p, n, o.a, o.b, ax, ay);
          break;
      }
      if (!in) return false;
    }
  return true;
}
#endif

// n: the slots tracked, a multiple of 4.
bool reference(const std::vector<RefOp>& ops, RefSlots& p, int n, int turns, double ax, double ay) {
#ifdef ZK_REF_X86
  if (__builtin_cpu_supports("avx2"))
    return n == npart ? reference_avx2<npart>(ops, p, n, turns, ax, ay)
                      : reference_avx2<0>(ops, p, n, turns, ax, ay);
#endif
  return reference_scalar(ops, p, n, turns, ax, ay);
}

// Slots 1..live of main1; the others zero (they stay zero: every kick is times g = 0).
RefSlots slots_of_main1(int live = npart) {
  RefSlots p{};
  for (int j = 1; j <= live; ++j) {
    p.x[j - 1] = main1.position(1, j);
    p.xp[j - 1] = main1.slope(1, j);
    p.y[j - 1] = main1.position(2, j);
    p.yp[j - 1] = main1.slope(2, j);
    p.g[j - 1] = main2.inverse_one_plus_dp(j);
  }
  return p;
}

// The timed runs of a kernel from the slots start: run(p) tracks p over the turns, false when a
// particle is lost; per particle and position, or per position visit.
template <class Run>
void timed_runs(benchmark::State& state, const RefSlots& start, int live, int turns, bool per_visit,
                Run&& run) {
  for (auto _ : state) {
    RefSlots p = start;
    if (!run(p)) state.SkipWithError("particles lost");
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
  }
  const double visits = double(turns) * str.structure_length;
  if (per_visit)
    state.counters["per_position"] = benchmark::Counter(
        visits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  else
    state.counters["per_particle_element"] = benchmark::Counter(
        visits * live, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The copy with live particles (all 64, or the few of a position visit, run on whole groups of
// four lanes), checked bit for bit against thin4d on the live slots before it is timed; per
// particle and position, or per position visit.
void overhead_copy_run(benchmark::State& state, int live, bool per_visit) {
  machine(Rows::multipoles);
  constexpr int turns = 10;
  tra1.turn_count = turns;
  tra1.live_particle_count = tra1.original_particle_count = live;
  tracking_setup();
  std::vector<RefOp> ops;
  if (!reference_table(ops)) {
    state.SkipWithError("the lattice has a position the reference does not cover");
    return;
  }
  const double ax = beo.aperture(1), ay = beo.aperture(2);
  const int n = (live + 3) / 4 * 4;
  const RefSlots start = slots_of_main1(live);
  // Bit for bit against the project's loop over the same turns before any timing.
  RefSlots mine = start;
  std::int32_t status = 0;
  thin4d(status);
  const RefSlots project = slots_of_main1(live);
  const std::size_t bytes = sizeof(double) * std::size_t(live);
  if (status != 0 || !reference(ops, mine, n, turns, ax, ay) || std::memcmp(mine.x, project.x, bytes) != 0 ||
      std::memcmp(mine.xp, project.xp, bytes) != 0 || std::memcmp(mine.y, project.y, bytes) != 0 ||
      std::memcmp(mine.yp, project.yp, bytes) != 0) {
    state.SkipWithError("the overhead copy does not give thin4d's coordinates bit for bit");
    return;
  }
  timed_runs(state, start, live, turns, per_visit,
             [&](RefSlots& p) { return reference(ops, p, n, turns, ax, ay); });
}

void BM_thin4d_overhead_copy(benchmark::State& state) {
  overhead_copy_run(state, npart, false);
}
void BM_thin4d_overhead_copy_position_visit(benchmark::State& state) {
  overhead_copy_run(state, int(state.range(0)), true);
}

// ---- the reference: the same physics with the fewest operations ----

// A position of the flat table: a drift of length k, or a normal multipole of order n (2..4)
// with strength k in a plain frame.
struct FewOp {
  int n;
  double k;
};

// The table of the set-up lattice; false when a position is not one the reference covers (a
// tilted, displaced or skew one).
bool fewest_table(std::vector<FewOp>& ops) {
  std::vector<RefOp> plain;
  if (!reference_table(plain)) return false;
  ops.clear();
  for (const RefOp& o : plain) {
    if (o.b != 0.0) return false;
    ops.push_back({o.n, o.a});
  }
  return true;
}

// The aperture test of a slot, 64 bits wide so that it stays in the vector lanes.
inline std::int64_t beyond(double x, double y, double ax, double ay) {
  return std::int64_t(std::fabs(x) > ax) | std::int64_t(std::fabs(y) > ay);
}

// A kick of order N on n slots; OnMomentum: every g is 1 and is not applied. True when no slot
// is beyond the aperture. (x + i y)^(N-1) written out: x + i y, x^2 - y^2 + 2 i x y,
// x (x^2 - 3 y^2) + i y (3 x^2 - y^2); the kick is x' += k g Re, y' -= k g Im.
template <int N, bool OnMomentum>
inline __attribute__((always_inline)) bool fewest_kick(RefSlots& p, int n, double k, double ax, double ay) {
  const double* __restrict x = p.x;
  const double* __restrict y = p.y;
  double* __restrict xp = p.xp;
  double* __restrict yp = p.yp;
  const double* __restrict g = p.g;
  std::int64_t hit = 0;
  for (int j = 0; j < n; ++j) {
    const double xj = x[j], yj = y[j];
    hit |= beyond(xj, yj, ax, ay);
    const double kg = OnMomentum ? k : k * g[j];
    double re, im;
    if constexpr (N == 2) {
      re = xj;
      im = yj;
    } else if constexpr (N == 3) {
      re = (xj + yj) * (xj - yj);
      im = 2.0 * xj * yj;
    } else {
      const double x2 = xj * xj, y2 = yj * yj;
      re = xj * (x2 - 3.0 * y2);
      im = yj * (3.0 * x2 - y2);
    }
    xp[j] += kg * re;
    yp[j] -= kg * im;
  }
  return hit == 0;
}

// Slots > 0: that many slots, a constant of the loops (all 64); else n.
template <int Slots, bool OnMomentum>
inline __attribute__((always_inline)) bool fewest_turns(const std::vector<FewOp>& ops, RefSlots& p,
                                                        int slots_n, int turns, double ax, double ay) {
  const int n = Slots > 0 ? Slots : slots_n;
  for (int t = 0; t < turns; ++t)
    for (const FewOp& o : ops) {
      bool in = true;
      switch (o.n) {
        case 0: {
          double* __restrict x = p.x;
          double* __restrict y = p.y;
          const double* __restrict xp = p.xp;
          const double* __restrict yp = p.yp;
          for (int j = 0; j < n; ++j) {
            x[j] += o.k * xp[j];
            y[j] += o.k * yp[j];
          }
          break;
        }
        case 2:
          in = fewest_kick<2, OnMomentum>(p, n, o.k, ax, ay);
          break;
        case 3:
          in = fewest_kick<3, OnMomentum>(p, n, o.k, ax, ay);
          break;
        default:
          in = fewest_kick<4, OnMomentum>(p, n, o.k, ax, ay);
          break;
      }
      if (!in) return false;
    }
  return true;
}

// The loops built for the base instruction set and, where the processor has it, for AVX2 (the
// compiler's own vectorisation of the loops above).
template <int Slots, bool OnMomentum>
bool fewest_base(const std::vector<FewOp>& ops, RefSlots& p, int n, int turns, double ax, double ay) {
  return fewest_turns<Slots, OnMomentum>(ops, p, n, turns, ax, ay);
}
#ifdef ZK_REF_X86
template <int Slots, bool OnMomentum>
__attribute__((target("avx2"))) bool fewest_avx2(const std::vector<FewOp>& ops, RefSlots& p, int n, int turns,
                                                 double ax, double ay) {
  return fewest_turns<Slots, OnMomentum>(ops, p, n, turns, ax, ay);
}
#endif

template <int Slots, bool OnMomentum>
bool fewest_on(const std::vector<FewOp>& ops, RefSlots& p, int n, int turns, double ax, double ay) {
#ifdef ZK_REF_X86
  if (__builtin_cpu_supports("avx2")) return fewest_avx2<Slots, OnMomentum>(ops, p, n, turns, ax, ay);
#endif
  return fewest_base<Slots, OnMomentum>(ops, p, n, turns, ax, ay);
}

bool fewest(const std::vector<FewOp>& ops, RefSlots& p, int n, int turns, double ax, double ay,
            bool on_momentum) {
  if (n == npart)
    return on_momentum ? fewest_on<npart, true>(ops, p, n, turns, ax, ay)
                       : fewest_on<npart, false>(ops, p, n, turns, ax, ay);
  return on_momentum ? fewest_on<0, true>(ops, p, n, turns, ax, ay)
                     : fewest_on<0, false>(ops, p, n, turns, ax, ay);
}

// Largest |a - b| over the first n slots against tol times the largest |b|, per coordinate.
bool close_to(const RefSlots& a, const RefSlots& b, int n, double tol) {
  const double* pa[] = {a.x, a.xp, a.y, a.yp};
  const double* pb[] = {b.x, b.xp, b.y, b.yp};
  for (int c = 0; c < 4; ++c) {
    double diff = 0.0, scale = 0.0;
    for (int j = 0; j < n; ++j) {
      diff = std::fmax(diff, std::fabs(pa[c][j] - pb[c][j]));
      scale = std::fmax(scale, std::fabs(pb[c][j]));
    }
    if (!(diff <= tol * scale)) return false;
  }
  return true;
}

// The reference with live particles (all 64, or the few of a position visit, run on whole
// groups of four lanes), on momentum or with the five deviations, checked against thin4d
// before it is timed; per particle and position, or per position visit.
void reference_run(benchmark::State& state, int live, bool per_visit, bool on_momentum) {
  constexpr int turns = 10;
  const int n = (live + 3) / 4 * 4;
  const auto set_up = [&](int cells, int turn_count) {
    machine(Rows::multipoles, false, on_momentum, cells);
    tra1.turn_count = turn_count;
    tra1.live_particle_count = tra1.original_particle_count = live;
    tracking_setup();
  };
  // Against thin4d over one turn of a ring of 10 cells: over more positions the rounding
  // differences add up (8e-14 in one turn of the timed ring of 1250 cells).
  set_up(10, 1);
  {
    std::vector<FewOp> ops;
    RefSlots mine = slots_of_main1(live);
    std::int32_t status = 0;
    thin4d(status);
    const RefSlots project = slots_of_main1(live);
    if (!fewest_table(ops) || status != 0 ||
        !fewest(ops, mine, n, 1, beo.aperture(1), beo.aperture(2), on_momentum) ||
        !close_to(mine, project, live, 1e-14)) {
      state.SkipWithError("the reference kernel does not give thin4d's coordinates to 1e-14");
      return;
    }
  }
  set_up(1250, turns);
  std::vector<FewOp> ops;
  if (!fewest_table(ops)) {
    state.SkipWithError("the lattice has a position the reference does not cover");
    return;
  }
  const double ax = beo.aperture(1), ay = beo.aperture(2);
  const RefSlots start = slots_of_main1(live);
  bool unit_g = true;
  for (int j = 0; j < live; ++j) unit_g = unit_g && start.g[j] == 1.0;
  if (unit_g != on_momentum) {
    state.SkipWithError("the particles are not on momentum as the reference assumes");
    return;
  }
  timed_runs(state, start, live, turns, per_visit,
             [&](RefSlots& p) { return fewest(ops, p, n, turns, ax, ay, on_momentum); });
}

void BM_thin4d_reference(benchmark::State& state) {
  reference_run(state, npart, false, false);
}
void BM_thin4d_reference_on_momentum(benchmark::State& state) {
  reference_run(state, npart, false, true);
}

// The reference with few particles: the floor of a position visit of the same physics, which
// with 2 particles is the latency of the chain of operations from one position to the next.
void BM_thin4d_reference_position_visit(benchmark::State& state) {
  reference_run(state, int(state.range(0)), true, false);
}

// The project's thin 4D loop with few particles: what a position visit costs besides the slots.
void BM_thin4d_position_visit(benchmark::State& state) {
  machine(Rows::multipoles);
  constexpr int turns = 10;
  tra1.turn_count = turns;
  const int live = int(state.range(0));
  tra1.live_particle_count = tra1.original_particle_count = live;
  tracking_setup();
  for (auto _ : state) {
    std::int32_t status = 0;
    thin4d(status);
    if (status != 0 || tra1.live_particle_count != live) state.SkipWithError("particles lost");
    benchmark::ClobberMemory();
  }
  const double visits = double(turns) * str.structure_length;
  state.counters["per_position"] =
      benchmark::Counter(visits, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_thin4d_multipoles(benchmark::State& state) {
  turn_loop(state, Rows::multipoles);
}
void BM_thin4d_multipoles_on_momentum(benchmark::State& state) {
  turn_loop(state, Rows::multipoles, false, true);
}
void BM_thin4d_multipole_blocks(benchmark::State& state) {
  turn_loop(state, Rows::blocks);
}
void BM_thin4d_dipole_terms(benchmark::State& state) {
  turn_loop(state, Rows::dipole_terms);
}
void BM_thin6dua_multipoles(benchmark::State& state) {
  turn_loop(state, Rows::multipoles, true);
}
void BM_thin6dua_dipole_terms(benchmark::State& state) {
  turn_loop(state, Rows::dipole_terms, true);
}
BENCHMARK(BM_thin4d_multipoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin6dua_multipoles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_multipole_blocks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_dipole_terms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin6dua_dipole_terms)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_multipoles_on_momentum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_reference_on_momentum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_overhead_copy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_position_visit)->Arg(2)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_reference_position_visit)->Arg(2)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thin4d_overhead_copy_position_visit)->Arg(2)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

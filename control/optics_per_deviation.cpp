// Optics at each momentum deviation of the run: the closed orbit, the start optics and tunes,
// and the normalising matrix of the linear one-turn map, stored per particle slot so that the
// particles of every deviation start on their own orbit and are normalised with their own map.
// Slot m = (k - 1) n + j holds particle j = 1..n of the k-th deviation.
#include "control/optics_per_deviation.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "control/control.h"
#include "control/deck.h"
#include "control/driver.h"
#include "control/machine_errors.h"
#include "damap/blocks.h"
#include "damap/damap.h"
#include "normalform/blocks.h"
#include "optics/blocks.h"
#include "optics/matrix/matrix_kernel.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

namespace {

// Optics functions of plane p in mode q from the normalising matrix (planes x, y, s).
struct PlaneOptics {
  Mat<double, 3, 3> beta, alpha, gamma;
};

// The power-series optics print uses the print list as the deck gave it, not the beam-beam one.
template <class F>
void with_deck_print_list(F run) {
  const std::int32_t count = linop.print_count;
  linop.print_count = driver.saved_print_count;
  run();
  linop.print_count = count;
}

// 6D with the closed-orbit search (first deviation only; later ones reuse co6d, tune and tasm).
void branch_6d_search(int k, double dp) {
  if (k != 1) return;
  if (tra1.orbit_guess_from_file == 0) {
    co6d.orbit_position(1) = tra.clo(1);
    co6d.orbit_position(2) = tra.clo(2);
    co6d.orbit_position(3) = 0.0;
    co6d.orbit_slope(1) = tra.clop(1);
    co6d.orbit_slope(2) = tra.clop(2);
    co6d.orbit_slope(3) = 0.0;
  } else {
    io::or_stop(33, read_checked_list(33, "6D CLOSED-ORBIT GUESS (FILE fort.33)", co6d.orbit_position(1),
                                      co6d.orbit_slope(1), co6d.orbit_position(2), co6d.orbit_slope(2),
                                      co6d.orbit_position(3), co6d.orbit_slope(3)));
  }
  clorb(0.0);
  betalf(0.0, main1.start_optics_result);
  phasad(0.0, main1.tune);
  syos.orbit_sigma0(1) = co6d.orbit_position(3);
  syos.orbit_dp0(1) = co6d.orbit_slope(3);
  qmodda(3, main1.tune);
  if (linop.optics_mode >= 2) {
    with_deck_print_list([] {
      correct.da_optics_mode = 1;
      mydaini(2, 2, 6, 3, 6, 1);
    });
  }
  anf.momentum_deviation = dp + co6d.orbit_slope(3);
}

// 6D without the closed-orbit search: tunes from the map on the numeric optics at dp = 0.
void branch_6d(std::int32_t corrector_count) {
  clos.corrector_count = 1;
  clorb(0.0);
  betalf(0.0, main1.start_optics_result);
  phasad(0.0, main1.tune);
  mydaini_beam_beam(6, 3, 6);
  clos.corrector_count = corrector_count;
  correct.da_mode = 3;
  mydaini(2, 2, 6, 3, 6, 1);
  for (int p = 1; p <= 2; ++p) main1.tune(p) = correct.da_tunes(p) + std::trunc(main1.tune(p));
  if (linop.optics_mode >= 2) {
    with_deck_print_list([] {
      correct.da_optics_mode = 1;
      mydaini(2, 2, 6, 3, 6, 1);
    });
  }
}

// 4D: numeric orbit, optics and tunes at dp, the normalising matrix from the map.
void branch_4d(double dp, std::int32_t corrector_count) {
  syos.orbit_dp0(1) = dp;
  clos.corrector_count = 1;
  clorb(dp);
  betalf(dp, main1.start_optics_result);
  phasad(dp, main1.tune);
  anf.momentum_deviation = syos.orbit_dp0(1);
  clos.corrector_count = corrector_count;
  if (dial.phase_variables <= 5) {
    const std::int32_t ition = syn.ition;
    syn.ition = 0;
    qmodda(2, main1.tune);
    syn.ition = ition;
  }
  if (dial.phase_variables <= 4 && tit.thick_flag == 1) envar(dp);
  if (linop.optics_mode >= 2) {
    with_deck_print_list([] {
      correct.da_mode = 2;
      mydaini(1, 2, 5, 2, 5, 1);
      correct.da_optics_mode = 1;
      mydaini(2, 2, 5, 2, 5, 1);
    });
  }
  if (qmodi.da_tune_switch == 1) copy_family_strengths(qmodi.family(1), qmodi.family(2));
}

void store_6d_slot(int m) {
  for (int i = 1; i <= 3; ++i) {
    main3.orbit_position(i, m) = co6d.orbit_position(i);
    main3.orbit_conjugate(i, m) = co6d.orbit_slope(i);
    main3.particle_tunes(m, i) = main1.tune(i);
  }
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) main3.linear_map6(m, r, c) = tasm.matrix(r, c);
}

// The map at a momentum deviation dp works in the canonical slopes x'(1 + dp), y'(1 + dp); the
// particles and their files in x', y'. The normalising matrix A of the canonical one-turn map
// becomes that of the (x, x') map D M D^-1, D = diag(1, 1/(1 + dp)), as sqrt(1 + dp) D A: the
// scalar keeps it symplectic, so its betas are those of the (x, x') optics at dp. At dp = 0 the
// factors are exactly 1 and the matrix is copied as it stands.
void store_4d_slot(int m, double dp) {
  for (int i = 1; i <= 2; ++i) {
    main3.orbit_position(i, m) = tra.clo(i);
    main3.orbit_conjugate(i, m) = tra.clop(i);
    main3.particle_tunes(m, i) = main1.tune(i);
  }
  main3.particle_tunes(m, 3) = 0.0;
  const double root = std::sqrt(1.0 + dp);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c)
      main3.linear_map6(m, r, c) = r % 2 == 1 ? tasm.matrix(r, c) * root : tasm.matrix(r, c) / root;
}

// Betas, alphas and gammas of every plane in every mode from the normalising matrix of slot m;
// the longitudinal column and row are brought to mm and 1e-3 first.
PlaneOptics optics_functions(int m) {
  Mat<double, 6, 6> a;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) a(r, c) = main3.linear_map6(m, r, c);
  for (int r = 1; r <= 5; ++r) a(r, 6) = 0.001 * a(r, 6);
  for (int c = 1; c <= 5; ++c) a(6, c) = 1000.0 * a(6, c);
  PlaneOptics o;
  for (int p = 1; p <= 3; ++p)
    for (int q = 1; q <= 3; ++q) {
      const double u = a(2 * p - 1, 2 * q - 1), up = a(2 * p - 1, 2 * q);
      const double w = a(2 * p, 2 * q - 1), wp = a(2 * p, 2 * q);
      o.beta(p, q) = u * u + up * up;
      o.gamma(p, q) = w * w + wp * wp;
      o.alpha(p, q) = -(u * w + up * wp);
    }
  return o;
}

void print_optics_table(const PlaneOptics& o) {
  const bool phase_zero = std::fabs(syn.cavity_phase) <= pic;
  const bool synchrotron = syn.sync_on == 1 && std::abs(syn.ition) == 1;
  const int planes = synchrotron && tra1.iclo6 != 0 ? 3 : 2;
  io::fwrite(
      6, "(9X,A)",
      synchrotron ? "TRACKING WITH SYNCHROTRON OSCILLATIONS" : "TRACKING FOR CONSTANT MOMENTUM DEVIATION");
  if (syn.sync_on == 0 || phase_zero)
    io::fwrite(6, "(15X,A)", "------ NO ACCELERATION ------");
  else
    io::fwrite(6, "(15X,A,F8.4)", "ACCELERATION WITH PHASE = ", 180.0 * syn.cavity_phase / kons.pi);
  io::fwrite(6, "(14X,A,A)", "       TUNE         CLO            CLOP           ",
             "   BET0           ALF0           GAMMA      ");
  io::write_line(6, "");
  static const char* const label[] = {"", "  X  ", "  Y  ", "  S  "};
  for (int p = 1; p <= planes; ++p) {
    double clo, clop;
    if (tra1.iclo6 == 0) {
      clo = p <= 2 ? tra.clo(p) : 0.0;
      clop = p <= 2 ? tra.clop(p) : 0.0;
    } else {
      clo = co6d.orbit_position(p);
      clop = co6d.orbit_slope(p);
    }
    // The longitudinal plane of an unstable fixed point has no tune (the map's normal form gave
    // its growth per turn, which the eigen-analysis printed).
    if (p == 3 && istable.unstable_flags(3) == 1)
      io::fwrite(6, "(9X,A,A14,1X,G14.8,1X,G14.8,1X,F15.9,1X,F15.10,F15.9)", label[p], "unstable", clo, clop,
                 o.beta(p, p), o.alpha(p, p), o.gamma(p, p));
    else
      io::fwrite(6, "(9X,A,F14.10,1X,G14.8,1X,G14.8,1X,F15.9,1X,F15.10,F15.9)", label[p], main1.tune(p), clo,
                 clop, o.beta(p, p), o.alpha(p, p), o.gamma(p, p));
    for (int q = 1; q <= planes; ++q) {
      if (q == p) continue;
      io::fwrite(6, "(59X,F15.9,F15.10,F15.9)", o.beta(p, q), o.alpha(p, q), o.gamma(p, q));
    }
  }
}

void print_orbit_summary() {
  io::write_line(6, "");
  io::fwrite(6, "(5X,A)", "---- CLOSED ORBIT AND DECOUPLING (1=COU,0=DECOU)");
  if (tra1.iclo6 == 0) {
    io::fwrite(6, "(5X,A,F47.33)", "/CLX /", tra.clo(1));
    io::fwrite(6, "(5X,A,F47.33)", "/CLXP/", tra.clop(1));
    io::fwrite(6, "(5X,A,F47.33)", "/CLY /", tra.clo(2));
    io::fwrite(6, "(5X,A,F47.33)", "/CLYP/", tra.clop(2));
  } else {
    io::fwrite(6, "(5X,A,F47.33)", "/CLX /", co6d.orbit_position(1));
    io::fwrite(6, "(5X,A,F47.33)", "/CLXP/", co6d.orbit_slope(1));
    io::fwrite(6, "(5X,A,F47.33)", "/CLY /", co6d.orbit_position(2));
    io::fwrite(6, "(5X,A,F47.33)", "/CLYP/", co6d.orbit_slope(2));
    io::fwrite(6, "(5X,A,F47.33)", "/CLS /", co6d.orbit_position(3));
    io::fwrite(6, "(5X,A,F47.33)", "/CLSP/", co6d.orbit_slope(3));
  }
  io::fwrite(6, "(5X,A,I4)", "/DCX / ", syos.dcx);
  io::fwrite(6, "(5X,A,I4)", "/DCY / ", syos.dcy);
  io::fwrite(6, "(5X,A,I4)", "/IVER /", tra1.iver);
  io::fwrite(6, "(5X,A,I4)", "/IDFOR/", tra1.idfor);
  io::fwrite(6, "(5X,A,I4)", "/ICLO6/", tra1.iclo6);
  io::fwrite(6, "(5X,A,I4)", "/ITION/", syn.ition);
  io::write_line(6, "     ");
}

}  // namespace

void normalisation_inverse(int m) {
  auto& t = main3.pair_matrix;
  // The twin distance applies the stored matrix transposed (row k meets coordinate k): invert
  // the transpose of the normalised-to-physical map so that it applies the inverse map itself.
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) t(r, c) = main3.linear_map6(m, c, r);
  for (int d = 1; d <= 5; d += 2) {
    if (std::fabs(t(d, d)) <= pic && std::fabs(t(d + 1, d + 1)) <= pic) {
      t(d, d) = 1.0;
      t(d + 1, d + 1) = 1.0;
    }
  }
  std::int32_t work[6];
  int ifail = 0;
  dinv(6, t.data(), 6, work, ifail);
  // A singular matrix would leave garbage start coordinates and twin distances.
  if (ifail != 0) deck_error("NORMALISATION MATRIX OF PARTICLE " + std::to_string(m) + " IS SINGULAR");
  corcom.longitudinal_coupled = 0;
  if (tra1.twin_mode != 2) {
    double s = 0.0;
    for (int c = 1; c <= 4; ++c) s = s + std::fabs(t(5, c)) + std::fabs(t(6, c));
    for (int c = 5; c <= 6; ++c)
      for (int r = 1; r <= 6; ++r) s = s + std::fabs(t(r, c));
    if (std::fabs(s - 2.0) >= pic) corcom.longitudinal_coupled = 1;
  }
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) main3.particle_matrix6(m, r, c) = t(r, c);
}

bool optics_per_deviation() {
  const double dp1 = anf.momentum_deviation;
  const int deviations = tra1.momentum_variation_count;
  const int n = tra1.live_particle_count;
  // The deck end refuses more particles than slots; never write past the last slot.
  if (n < 1 || deviations < 1 || n * deviations > npart) prror(54);
  const double h = deviations > 1 ? 2.0 * dp1 / (deviations - 1) : 0.0;

  for (int k = 1; k <= deviations; ++k) {
    const double dp = deviations > 1 ? dp1 - (k - 1) * h : dp1;
    if (deviations > 1) anf.momentum_deviation = dp;
    const std::int32_t corrector_count = clos.corrector_count;
    const bool synchrotron = syn.sync_on == 1 && std::abs(syn.ition) == 1;
    if (!synchrotron) tra1.iclo6 = 0;
    const int first = (k - 1) * n + 1;

    if (tra1.iclo6 == 1 || tra1.iclo6 == 2) {
      branch_6d_search(k, dp);
      if (qmodi.da_tune_switch == 1) copy_family_strengths(qmodi.family(1), qmodi.family(2));
      for (int m = first; m < first + n; ++m) store_6d_slot(m);
    } else {
      // 6D without the orbit search takes its map at dp = 0; the 4D map is at the deviation.
      const double map_dp = synchrotron ? 0.0 : dp;
      if (synchrotron)
        branch_6d(corrector_count);
      else
        branch_4d(dp, corrector_count);
      for (int m = first; m < first + n; ++m) store_4d_slot(m, map_dp);
    }
    for (int m = first; m < first + n; ++m) {
      main3.dispersion_x(m) = beo.dispersion(1);
      main3.dispersion_y(m) = beo.dispersion(2);
      main3.dispersion_slope_x(m) = beo.dispersion_slope(1);
      main3.dispersion_slope_y(m) = beo.dispersion_slope(2);
    }

    const PlaneOptics o = optics_functions(first);
    for (int p = 1; p <= 2; ++p) {
      tra.bet0(p) = o.beta(p, p);
      tra.alf0(p) = o.alpha(p, p);
    }
    for (int m = first; m < first + n; ++m) normalisation_inverse(m);

    if (erro.status != 0) {
      io::fwrite(6, "(9X,A,2X,F19.16,2X,A)", "NO OPTICAL SOLUTION FOR", anf.momentum_deviation,
                 "RELATIVE MOMENTUM DEVIATION");
      return false;
    }
    io::write_line(6, "");
    deck_print::dashes();
    print_optics_table(o);
    io::write_line(6, "");
    io::fwrite(6, "(9X,A,F19.16)", "REL. MOMENTUM DEVIATION=", anf.momentum_deviation);
    io::fwrite(6, "(7X,A)", std::string(40, '='));

    main4.reference_momentum =
        std::sqrt(syn.reference_energy * syn.reference_energy - syn.particle_mass * syn.particle_mass);
    print_orbit_summary();

    for (int j = 1; j <= n; ++j) {
      const int m = first + j - 1;
      for (int i = 1; i <= 2; ++i) {
        main2.start_orbit(i, m) = tra.clo(i);
        main2.start_orbit_slope(i, m) = tra.clop(i);
        main2.start_beta(m, i) = tra.bet0(i);
        main2.start_alpha(m, i) = tra.alf0(i);
      }
      main2.start_amplitude_x(m) = tra.amplitude(1) - damp.amplitude_step * (j - 1);
      main1.initial_momentum_deviation(m) = dp;
      main1.momentum_deviation(m) = dp;
      main2.inverse_one_plus_dp(m) = 1.0 / (1.0 + anf.momentum_deviation);
      main1.seed_multiplier(m) = 1;
      for (int e = 1; e <= nele; ++e) main1.particle_element_strength(m, e) = ell.strength(e);
    }
  }
  return true;
}

}  // namespace zk

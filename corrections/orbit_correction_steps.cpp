// Closed-orbit correction with the most effective correctors: a linear response model of each
// plane from the optics at monitors and correctors, the least-squares choice of correctors and
// kicks, the kicks carried by the correctors' random-error numbers, the optional scaling of all
// dipole kicks to the rms goals, and the monitor orbits on fort.28 and fort.29.
#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "corrections/print.h"
#include "optics/blocks.h"
#include "optics/error_rules.h"
#include "optics/linopt.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

using error_rules::element_of;
using error_rules::is_active_multipole_block;
using error_rules::numbers_per_position;
using error_rules::takes_errors;

using corr_print::put;

// Working data of one correction, shared by the two planes.
struct Work {
  // Rows are monitors and columns are correctors. htls factorises the matrix in place, so
  // build_model must refill it before each solve.
  OrbitMatrix response;
  // htls transforms this vector as well, so after solve it no longer holds the measured orbit; rms
  // and ptp still do describe it.
  OrbitVector orbit;
  OrbitVector kicks;
  OrbitVector residual;
  // chosen(j) is the original column number of the j-th corrector picked and kicks(j) its kick.
  // Both belong to the plane solved last.
  CorrectorList chosen;
  float stop_rms, stop_ptp;
  Vec<float, 2> rms, ptp;
  Vec<double, 3> tunes;
};
Work wk;

// Print settings of the optics table, kept while the collecting pass runs.
struct SavedPrint {
  int32_t print_positions, per_block, cpltwis_interval, print_count;
  Vec<Name16, nele> print_name;
};
SavedPrint saved;

// Swaps the print list for the elements of role 3, -3, 4 and -4 while linopt collects monitor and
// corrector data. Each way out of orbit_correction must call restore_print_settings, or the
// temporary list stays in linop.
void save_print_settings() {
  saved.print_positions = linop.print_positions;
  saved.per_block = linop.per_block;
  saved.cpltwis_interval = linop.cpltwis_interval;
  saved.print_count = linop.print_count;
  for (int k = 1; k <= linop.print_count && k <= nele; ++k) saved.print_name(k) = linop.print_name(k);
  linop.per_block = 0;
  linop.cpltwis_interval = 0;
  int n = 0;
  for (int e = 1; e <= str.single_element_count; ++e) {
    const int r = ell.role(e);
    if (r == 3 || r == -3 || r == 4 || r == -4) linop.print_name(++n) = linop.name(e);
  }
  linop.print_count = n;
}

void restore_print_settings() {
  linop.print_positions = saved.print_positions;
  linop.per_block = saved.per_block;
  linop.cpltwis_interval = saved.cpltwis_interval;
  linop.print_count = saved.print_count;
  for (int k = 1; k <= saved.print_count && k <= nele; ++k) linop.print_name(k) = saved.print_name(k);
  // The corrector count is used up by one correction: unless it is set again, the next
  // orbit_correction reports error 84.
  clos.corrector_count = 0;
}

int monitors(int plane) {
  return plane == 1 ? cororb.hmon_count : cororb.vmon_count;
}
int correctors(int plane) {
  return plane == 1 ? cororb.hcor_count : cororb.vcor_count;
}

// Orbit at the monitors of one plane as floats, and its rms and peak-to-peak.
void measure(int plane) {
  const int m = monitors(plane);
  for (int i = 1; i <= m; ++i) wk.orbit(i) = static_cast<float>(cororb.monitor_orbit(i, plane));
  calrms(wk.orbit, m, wk.rms(plane), wk.ptp(plane));
}

// Response of monitor i to a unit kick (rad) of corrector j, in mm, from the optics of the
// collecting pass and the tune of the plane.
void build_model(int plane) {
  const long double pi = 3.141592653589793238462643383279502884L;
  const long double q = wk.tunes(plane);
  // The denominator goes to 0 as the tune nears an integer, where the closed-orbit response grows
  // without limit.
  const long double den = 2.0L * std::sin(pi * q);
  const int m = monitors(plane), n = correctors(plane);
  for (int j = 1; j <= n; ++j) {
    const long double bc = cororb.corrector_beta(j, plane);
    const long double mc = cororb.corrector_phase(j, plane);
    for (int i = 1; i <= m; ++i) {
      const long double bm = cororb.monitor_beta(i, plane);
      const long double mm = cororb.monitor_phase(i, plane);
      // The phases are in radians and the factor 1000 turns m into mm. With both betas 100 m,
      // equal phases and tune 0.25, cos(-pi/4) / (2 sin(pi/4)) is 0.5, so the response is 50000 mm
      // per rad, or 50 mm per mrad.
      const long double v = 1000.0L * std::sqrt(bm * bc) * std::cos(std::fabs(mm - mc) - pi * q) / den;
      wk.response(i, j) = static_cast<float>(v);
    }
  }
  measure(plane);
}

void solve(int plane) {
  // The requested number of correctors is the step count of htls. The limits are passed instead of
  // wk.rms and wk.ptp, because htls overwrites these arguments and the measured values are still
  // needed for printing and the goal tests.
  htls(wk.response, wk.orbit, monitors(plane), correctors(plane), wk.kicks, wk.chosen, wk.residual,
       clos.corrector_count, wk.stop_rms, wk.stop_ptp);
}

void iteration_lines(int it) {
  put("(T5,'---- CORRECTION ITERATION NO. ',I4,' HOR.-RMS: ',F6.3,' VER.-RMS: ',F6.3)", it, wk.rms(1),
      wk.rms(2));
  put("(T5,'---- CORRECTION ITERATION NO. ',I4,' HOR.-PTP: ',F6.3,' VER.-PTP: ',F6.3)", it, wk.ptp(1),
      wk.ptp(2));
}

void used_list(const char* label) {
  io::or_stop(6, io::write_line(6, ""));
  const int n = std::min<int>(clos.corrector_count, ncor1);
  for (int j0 = 1; j0 <= n; j0 += 10) {
    std::string line = std::string(4, ' ') + label;
    for (int j = j0; j <= n && j < j0 + 10; ++j) line += io::fformat("(I4)", wk.chosen(j));
    io::or_stop(6, io::write_line(6, line));
  }
}

void limit_lines() {
  put("(T10,'MAXIMUM NUMBER OF ITERATIONS ACHIVED: ',I4)", clo.itco);
  put("(T10,'INCREASE ITCO TO INCREASE THE NUMBER OF CLOSED ORBIT ITERATIONS'/)");
}

// The working arrays are sized by ncor1, so this test has to pass before build_model fills them.
bool too_many(int count, const char* what) {
  if (count <= ncor1) return false;
  put("(/T5,'ERROR: NUMBER OF ',A,' TOO BIG.')", what);
  put("(T5,'    THERE ARE ',I4,1X,A,' SET, BUT ONLY ',I4,' ALLOWED.')", count, what, ncor1);
  put("(T5,'    NO CORRECTION DONE.'/)");
  return true;
}

// Factor of one plane's scaling; a plane without any orbit left keeps its dipoles.
double scale_factor(double goal, float rms) {
  // A goal of 0.5 mm with an rms of 2 mm gives the factor 0.25.
  return rms == 0.0f ? 1.0 : goal / rms;
}

void scale_dipoles(double fh, double fv) {
  for (int e = 1; e <= str.single_element_count; ++e) {
    const int t = ell.typ(e);
    // Only dipoles of practically zero length are scaled here, type 1 with the horizontal and type
    // -1 with the vertical factor. Mean and random part get the same factor, so the whole kick
    // scales while the random numbers stay as they are.
    if ((t == 1 || t == -1) && ell.length(e) < 1e-38) {
      const double f = t == 1 ? fh : fv;
      ell.inverse_radius(e) = ell.inverse_radius(e) * f;
      ell.strength(e) = ell.strength(e) * f;
    } else if (t == 11 && mult1.block_of_element(e) != 0) {
      // In a multipole block only order 1, the dipole component, is scaled: the skew part acts
      // vertically and the normal part horizontally.
      const int m = mult1.block_of_element(e);
      multi.skew_mean(m, 1) = multi.skew_mean(m, 1) * fv;
      multi.skew_rms(m, 1) = multi.skew_rms(m, 1) * fv;
      multi.normal_mean(m, 1) = multi.normal_mean(m, 1) * fh;
      multi.normal_rms(m, 1) = multi.normal_rms(m, 1) * fh;
    }
  }
}

void orbit_scaling() {
  // One positive goal is enough to start the scaling; with both at 0 the dipoles stay untouched.
  const double g1 = clos.rms_goal(1), g2 = clos.rms_goal(2);
  if (!(g1 > 1e-38 || g2 > 1e-38)) return;
  for (int n = 1; n <= clo.itco; ++n) {
    put("(T5,'---- ORBIT SCALING USING ALL POSSIBLE ELEMENTS ')");
    // Needs wk.rms of the present orbit. One step would be exact only if the orbit were
    // proportional to these kicks, so the orbit is computed and measured again after each scaling
    // and the next factor starts from the new rms.
    scale_dipoles(scale_factor(g1, wk.rms(1)), scale_factor(g2, wk.rms(2)));
    linopt(0.0);
    measure(1);
    measure(2);
    put("(T5,'---- SCALING ITERATION NO. ',I4,' HOR.-RMS: ',F6.3,' VER.-RMS: ',F6.3)", n, wk.rms(1),
        wk.rms(2));
    put("(T5,'---- SCALING ITERATION NO. ',I4,' HOR.-PTP: ',F6.3,' VER.-PTP: ',F6.3/)", n, wk.ptp(1),
        wk.ptp(2));
    if (std::fabs(double(wk.rms(1)) - g1) < clo.rms_precision &&
        std::fabs(double(wk.rms(2)) - g2) < clo.rms_precision)
      return;
  }
  limit_lines();
}

void write_monitor_orbits() {
  io::or_stop(28, io::open(28, io::Form::formatted));
  io::or_stop(29, io::open(29, io::Form::formatted));
  // Each record holds the monitor's number within its plane and its orbit from the latest linopt
  // pass.
  for (int i = 1; i <= std::min(cororb.hmon_count, ncor1); ++i)
    io::or_stop(28, io::lwrite(28, i, cororb.monitor_orbit(i, 1)));
  for (int i = 1; i <= std::min(cororb.vmon_count, ncor1); ++i)
    io::or_stop(29, io::lwrite(29, i, cororb.monitor_orbit(i, 2)));
}

// Corrector kinds of the random-error walk.
bool thin_corrector(int e, int plane) {
  return plane == 1 ? (ell.role(e) == 4 && ell.typ(e) == 1) : (ell.role(e) == -4 && ell.typ(e) == -1);
}
bool multipole_corrector(int e, int plane) {
  return is_active_multipole_block(e) && mult1.order_count(e) > 0 && ell.role(e) == (plane == 1 ? 4 : -4);
}

// Walks the positions that take random-error numbers, with the start index of each.
template <class F>
void error_walk(F&& f) {
  // The callback gets the element and the offset k0 of its numbers, so its first number is k0 + 1.
  // With a negative orga_count the offsets are assigned here in a running count: if the first
  // position takes 3 numbers, the next one starts at 3. Otherwise the stored offsets are used
  // unchanged.
  int c = 0;
  for (int i = 1; i <= str.structure_length; ++i) {
    const int e = element_of(str.structure(i));
    if (e == 0 || !takes_errors(e)) continue;
    if (rand0.orga_count < 0) rand0.random_start(i) = c;
    const int k0 = rand0.random_start(i);
    f(e, k0);
    c = k0 + numbers_per_position(e);
  }
}

}  // namespace

// Turns the random-error slot of each corrector into a carrier for its kick: the number becomes 0
// and its rms 1, so the number then holds the added kick directly. It must run before the first
// putorb, which divides by that rms.
void orbinit() {
  error_walk([](int e, int k0) {
    if (thin_corrector(e, 1) || thin_corrector(e, 2)) {
      rand0.random_numbers(k0 + 1) = 0.0;
      ell.strength(e) = 1.0;
      cororb.corrector_flag(e) = 1;
    }
    if (is_active_multipole_block(e) && mult1.order_count(e) > 0) {
      const int m = mult1.block_of_element(e);
      if (ell.role(e) == -4) {
        // Offset 4 is the slot of the skew dipole error and offset 5 that of the normal one;
        // putorb addresses the same two.
        rand0.random_numbers(k0 + 4) = 0.0;
        multi.skew_rms(m, 1) = 1.0;
      } else if (ell.role(e) == 4) {
        rand0.random_numbers(k0 + 5) = 0.0;
        multi.normal_rms(m, 1) = 1.0;
      }
    }
  });
}

// Adds the solved kicks to the random numbers of the chosen correctors. htls already returns them
// with the sign that cancels the orbit, so they are added, and repeated iterations accumulate.
void putorb(const OrbitVector& kicks, const CorrectorList& chosen, int plane) {
  int c = 0, u = 0;
  const int nchosen = std::min<int>(clos.corrector_count, ncor1);
  error_walk([&](int e, int k0) {
    const bool thin = thin_corrector(e, plane);
    const bool mpole = !thin && multipole_corrector(e, plane);
    if (!thin && !mpole) return;
    // Counts the plane's correctors in structure order. This count is compared with the column
    // numbers in chosen, so it must follow the order in which the corrector optics were collected.
    ++c;
    for (int j = 1; j <= nchosen; ++j) {
      if (chosen(j) != c) continue;
      ++u;
      double old = 0.0, now = 0.0;
      if (thin) {
        double& z = rand0.random_numbers(k0 + 1);
        old = (ell.strength(e) * z + ell.thin_strength(e)) * 1000.0;
        // With strength 1, number 0 and no mean kick, a kick of 2e-5 rad makes the number 2e-5 and
        // the printed new value 0.02 mrad.
        z = z + kicks(j) / ell.strength(e);
        now = (ell.strength(e) * z + ell.thin_strength(e)) * 1000.0;
      } else {
        const int m = mult1.block_of_element(e);
        const double r = ell.inverse_radius(e);
        const double mean = plane == 2 ? multi.skew_mean(m, 1) : multi.normal_mean(m, 1);
        const double rms = plane == 2 ? multi.skew_rms(m, 1) : multi.normal_rms(m, 1);
        double& z = rand0.random_numbers(plane == 2 ? k0 + 4 : k0 + 5);
        old = (rms * z + mean) * r;
        // The coefficient changes by 1000 kick / r (kick in rad, coefficient x r in mrad),
        // whatever its mean.
        z = z + kicks(j) / r * 1000.0 / rms;
        // For r = 0.5, rms 1 and zero mean, a kick of 2e-5 rad raises the number by 0.04, and 0.04
        // x 0.5 gives 0.02 mrad.
        now = (rms * z + mean) * r;
      }
      put("(T5,I4,I4,1X,A16,'  OLD: ',D13.7,' MRAD   NEW: ',D13.7,' MRAD')", u, c, linop.name(e), old, now);
    }
  });
}

void orbit_correction() {
  // With limits of 0, htls takes all the steps it can unless the residual vanishes.
  wk.stop_rms = 0.0f;
  wk.stop_ptp = 0.0f;
  for (int j = 1; j <= ncor1; ++j) {
    wk.kicks(j) = 0.0f;
    wk.chosen(j) = 0;
  }
  put("(/T5,'---- ORBIT CORRECTION WITH MOST EFFCTIVE CORRECTOR STRATEGY ----')");
  if (clos.corrector_count == 0) prror(84);
  if (clos.correction_iterations > 0) {
    put("(T5,'     ORBIT CORRECTION WITH ',I4,' CORRECTORS AND ',I4,' ITERATIONS.')", clos.corrector_count,
        clos.correction_iterations);
  } else {
    put("(T5,'     ORBIT CORRECTION WITH ',I4,' CORRECTORS UNTIL')", clos.corrector_count);
    put("(T5,'       HOR. RMS SMALLER THAN ',F6.3,' MM')", clos.rms_goal(1));
    put("(T5,'       VER. RMS SMALLER THAN ',F6.3,' MM')", clos.rms_goal(2));
  }
  io::or_stop(6, io::write_line(6, ""));

  save_print_settings();
  // This pass supplies the optics, orbit and counts used below, and phasad the tunes for
  // build_model.
  linopt(0.0);
  phasad(0.0, wk.tunes);
  put("(/T5,'NUMBER OF HOR. MONITORS: ',I4,'  NUMBER OF HOR. CORRECTORS: ',I4)", cororb.hmon_count,
      cororb.hcor_count);
  put("(T5,'NUMBER OF VER. MONITORS: ',I4,'  NUMBER OF VER. CORRECTORS: ',I4)", cororb.vmon_count,
      cororb.vcor_count);
  if (too_many(cororb.hmon_count, "MONITORS") || too_many(cororb.vmon_count, "MONITORS") ||
      too_many(cororb.hcor_count, "CORRECTORS") || too_many(cororb.vcor_count, "CORRECTORS")) {
    restore_print_settings();
    return;
  }
  // When steps use up all the rows, the remaining columns have almost no norm left, which can make
  // htls abort the run.
  if (cororb.hmon_count < cororb.hcor_count || cororb.vmon_count < cororb.vcor_count) {
    put("(/T5,'WARNING: NUMBER OF MONITORS IS SMALLER THAN NUMBER OF CORRECTORS.')");
    put("(T5,'    NUMERICAL PROBLEMS MIGHT BE ENCOUNTERED.')");
  }
  io::or_stop(6, io::write_line(6, ""));

  orbinit();
  // The mode has to be noted first, since the next line replaces the 0 that marks it by the
  // iteration limit.
  const bool goal_mode = clos.correction_iterations == 0;
  if (goal_mode) clos.correction_iterations = clo.itco;
  bool hdone = false, vdone = false, both = false;
  for (int it = 1; it <= clos.correction_iterations; ++it) {
    build_model(1);
    solve(1);
    // Reuses the response and orbit storage of the horizontal plane, but leaves its kicks and
    // chosen list alone until solve(2). The horizontal putorb must therefore come before that
    // call.
    build_model(2);
    iteration_lines(it - 1);
    if (goal_mode) {
      // The goal is tested on the orbit before this iteration's kicks. Once reached, the flag
      // stays set and the plane gets no further kicks, even if correcting the other plane moves
      // its orbit.
      if (wk.rms(1) < clos.rms_goal(1) && !hdone) {
        put("(T10,'HORIZONTAL RMS GOAL REACHED')");
        hdone = true;
      }
      if (wk.rms(2) < clos.rms_goal(2) && !vdone) {
        put("(T10,'VERTICAL RMS GOAL REACHED')");
        vdone = true;
      }
    }
    if (!hdone) {
      used_list("     HORIZONTAL CORRECTORS USED:");
      putorb(wk.kicks, wk.chosen, 1);
    }
    solve(2);
    if (!vdone) {
      used_list("     VERTICAL   CORRECTORS USED:");
      putorb(wk.kicks, wk.chosen, 2);
    }
    // In this iteration neither plane received kicks, so the optics and wk.rms are still current
    // and no new pass is needed.
    if (hdone && vdone) {
      both = true;
      break;
    }
    // The kicks change orbit and optics, so the linear model is rebuilt from a fresh pass.
    linopt(0.0);
    phasad(0.0, wk.tunes);
  }
  if (!both) {
    // wk.rms still describes the orbit before the last kicks; scaling and printing need the one
    // after them.
    measure(1);
    measure(2);
    iteration_lines(clos.correction_iterations);
    io::or_stop(6, io::write_line(6, ""));
    if (std::max(clos.correction_iterations, 0) == clo.itco) limit_lines();
  }
  // Scaling comes first so that the files show the final orbit, and the print settings return last
  // because the scaling passes still need the collecting list.
  orbit_scaling();
  write_monitor_orbits();
  restore_print_settings();
}

}  // namespace zk

// Tunes from the power-series map, with the Newton adjustment of two quadrupole families whose
// strengths are extra variables of the map.
#include <cmath>
#include <string>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "damap/family_fill.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"

namespace zk {

namespace {

// Strength word of a tune family: thick focusing strength, or the thin strength.
double& family_strength(int e) {
  // The returned reference lets the Newton step in qmodda write the same word that it reads. The
  // choice rests on the length alone, so a change of strength cannot switch it.
  return ell.length(e) > pic ? ell.strength(e) : ell.inverse_radius(e);
}

// The strengths are read at the time of the call, while the tunes are the caller's. Inside the
// correction loop a table therefore shows the tunes of the map just computed next to strengths
// that have already been stepped.
void print_table(int n2, bool before, const Vec<double, 3>& tunes, int iteration, double accuracy,
                 const Vec<double, 2>& initial) {
  const std::string when = before ? "BEFORE CORRECTION" : "AFTER CORRECTION";
  io::fwrite(6,
             "(/,A,/,T10,I1,A,/,T10,A,26X,A,A,/,T10,A,15X,G20.14,G20.14,/,T10,A,17X,G20.14,G20.14,/,/,"
             "T10,A,21X,I3,/,T10,A,17X,G16.10,/)",
             std::string(131, '-'), n2, "D DA TUNE-VARIATION", "TUNE", "THEORET.       ", when, "HORIZONTAL",
             qmodi.target_tune(1), tunes(1), "VERTICAL", qmodi.target_tune(2), tunes(2),
             "ITERATION:", iteration, "ACCURACY:", accuracy);
  const int qf = qmodi.family(1), qd = qmodi.family(2);
  io::fwrite(6, "(T10,A,6X,G16.10,4X,G16.10,A,A16,/,T10,25X,G16.10,4X,G16.10,A,A16)", "QUADRUPOLE STRENGTH",
             initial(1), family_strength(qf), "   TYP     ", linop.name(qf), initial(2), family_strength(qd),
             "           ", linop.name(qd));
}

}  // namespace

void qmodda(const std::int32_t& dimension, Vec<double, 3>& tunes) {
  const int m = dimension, n2 = 2 * m;
  const bool adjust = qmodi.da_tune_switch == 1;
  // The count is forced to one for the map runs below; both returns have to put the saved value
  // back.
  const std::int32_t corrector_count = clos.corrector_count;
  clos.corrector_count = 1;
  // The map yields fractional tunes, so the integer parts come from the caller's values: an
  // incoming 62.28 keeps 62, and a map tune of 0.31 then gives 62.31. The third tune gets no
  // integer part.
  const double i1 = std::trunc(tunes(1)), i2 = std::trunc(tunes(2));
  const double integer_part[3] = {i1, i2, 0.0};
  const int qf = qmodi.family(1), qd = qmodi.family(2);
  Vec<double, 2> initial;
  initial.fill(0.0);
  double accuracy = 0.0, best = 1e38;
  if (adjust) {
    initial(1) = family_strength(qf);
    initial(2) = family_strength(qd);
    sixdim.family_strength1 = initial(1);
    sixdim.family_strength2 = initial(2);
  }
  const auto take_tunes = [&](const Vec<double, 3>& fraction) {
    for (int k = 1; k <= m; ++k) tunes(k) = integer_part[k - 1] + fraction(k);
  };
  int last_pass = clo.tune_iterations + 1;
  bool stopped = false;
  for (int p = 1; p <= clo.tune_iterations + 1; ++p) {
    mydaini_beam_beam(n2, m, n2);
    if (adjust)
      io::fwrite(6, "(/,T10,A,I1,A)", "Initial ", n2, "-D DA CLOSED ORBIT IN QMODDA");
    else
      io::fwrite(6, "(/,T10,A,I1,A,A)", "Initial ", n2, "-D DA CLOSED ORBIT IN QMODDA (NO ",
                 "TUNE ADJUSTEMENT)");
    if (m == 2) {
      for (int k = 1; k <= 2; ++k) io::fwrite(6, "(1X,F47.33,/,1X,F47.33)", tra.clo(k), tra.clop(k));
    } else {
      for (int k = 1; k <= 3; ++k)
        io::fwrite(6, "(1X,F47.33,/,1X,F47.33)", co6d.orbit_position(k), co6d.orbit_slope(k));
    }
    // In mode 2 umlauda stores the end orbit as the new start point, so the later runs of this
    // pass expand around it.
    correct.da_mode = 2;
    mydaini(1, 1, n2, m, n2, 1);
    if (!adjust) {
      correct.da_mode = 3;
      mydaini(2, 2, n2, m, n2, 1);
      take_tunes(correct.da_tunes);
      clos.corrector_count = corrector_count;
      return;
    }
    io::fwrite(6, "(/,A,/,T10,A,I1,A)", std::string(131, '-'), "ENTERING ", n2, "D DA TUNE-VARIATION");
    // Mode 1 makes the two family strengths extra variables, hence n2 + 2. Row 1 of the
    // sensitivity then holds the tunes, rows 2 and 3 the inverse of their derivatives by the
    // strengths.
    correct.da_mode = 1;
    mydaini(2, 3, n2 + 2, m, n2, 1);
    Vec<double, 3> row1;
    for (int k = 1; k <= 3; ++k) row1(k) = correct.sensitivity(1, k);
    take_tunes(row1);
    const double dqx = tunes(1) - qmodi.target_tune(1), dqy = tunes(2) - qmodi.target_tune(2);
    if (p == 1) accuracy = std::sqrt(dqx * dqx + dqy * dqy);
    last_pass = p;
    // Both planes have to be within the precision. Pass 1 measures the uncorrected machine, so
    // success there is reported as iteration 0.
    if (std::fabs(dqx) <= clo.tune_precision && std::fabs(dqy) <= clo.tune_precision) {
      io::fwrite(6, "(/,T10,I1,A,I4,/)", n2, "D DA TUNE-VARIATION SUCCESSFUL IN ITERATION: ", p - 1);
      stopped = true;
      break;
    }
    accuracy = std::sqrt(dqx * dqx + dqy * dqy);
    // The distance to the target has to shrink from pass to pass, otherwise the loop ends before
    // another step is taken.
    if (p > 1 && accuracy >= best) {
      io::fwrite(6, "(/,T5,A,I1,A,A,I4,/)", "---- NO IMPROVEMENT OF ", n2, "D DA TUNE-VARIATION ",
                 "IN ITERATION: ", p - 1);
      stopped = true;
      break;
    }
    best = accuracy;
    const Mat<double, 3, 3>& s = correct.sensitivity;
    // Newton step with the inverse derivative matrix: with dqx = 0.01, dqy = 0 and s(2, 1) = 2 the
    // first strength drops by 0.02. Both errors were taken before the update, so the two lines do
    // not influence each other.
    family_strength(qf) = family_strength(qf) - dqx * s(2, 1) - dqy * s(2, 2);
    family_strength(qd) = family_strength(qd) - dqx * s(3, 1) - dqy * s(3, 2);
    fill_family_positions(qf, qd, ell.inverse_radius(qf), ell.inverse_radius(qd));
    sixdim.family_strength1 = family_strength(qf);
    sixdim.family_strength2 = family_strength(qd);
    print_table(n2, p == 1, tunes, p - 1, accuracy, initial);
  }
  // Coupled elements take their ratio times the final strength of their master: ratio 0.5 and
  // strength 0.02 give 0.01. This has to precede the mode 3 run, which measures the tunes for the
  // last table.
  for (int e = 1; e <= str.single_element_count; ++e) {
    if (combin.element_master(e) == qf) ell.strength(e) = combin.element_ratio(e) * ell.strength(qf);
    if (combin.element_master(e) == qd) ell.strength(e) = combin.element_ratio(e) * ell.strength(qd);
  }
  correct.da_mode = 3;
  mydaini(2, 2, n2, m, n2, 1);
  take_tunes(correct.da_tunes);
  if (!stopped)
    io::fwrite(6, "(/,T10,I1,A,/,T10,A,2X,I4,/,T10,A)", n2, "D DA TUNE-VARIATION",
               "MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->", clo.tune_iterations,
               "PROCEDURE MAY NOT HAVE CONVERGED");
  // A stop on pass 3 means two corrections were made. Without a stop, all tune_iterations + 1
  // passes made one.
  const int iteration = stopped ? last_pass - 1 : clo.tune_iterations + 1;
  print_table(n2, stopped && last_pass == 1, tunes, iteration, accuracy, initial);
  clos.corrector_count = corrector_count;
}

}  // namespace zk

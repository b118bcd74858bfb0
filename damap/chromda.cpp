// Chromaticity correction with two thin sextupole families on the power-series map, whose
// variables are the momentum and the two family strengths.
#include <cmath>
#include <string>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "damap/family_fill.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"

namespace zk {

// Rewrites the per-position strengths of both families as ratio times family strength plus that
// position's error. The value is set afresh and not added to, so repeated calls don't accumulate.
// Structure entries up to 400 are not single elements and are skipped; 407 means element 7. An
// element belongs to a family when it is the family element or has it as master, and family 1 wins
// if both match.
void fill_family_positions(int f1, int f2, double s1, double s2) {
  for (int i = 1; i <= str.structure_length; ++i) {
    const int ix = str.structure(i);
    if (ix <= 400) continue;
    const int e = ix - 400;
    if (e == f1 || combin.element_master(e) == f1)
      xz.strength(i) = combin.element_ratio(e) * s1 + xz.strength_error(i);
    else if (e == f2 || combin.element_master(e) == f2)
      xz.strength(i) = combin.element_ratio(e) * s2 + xz.strength_error(i);
  }
}

namespace {

void print_table(bool before, int k, double accuracy, const Vec<double, 2>& initial) {
  const std::string when = before ? "BEFORE CORRECTION" : "AFTER CORRECTION";
  const Mat<double, 3, 3>& s = correct.sensitivity;
  io::fwrite(
      6,
      "(/,A,/,T10,A,18X,A,A,/,T10,A,15X,G20.14,1X,G20.14,/,T10,A,17X,G20.14,1X,G20.14,/,/,T10,A,21X,I3,/,"
      "T10,A,17X,G16.10,/)",
      std::string(131, '-'), "CHROMATICITY", "THEORET.        ", when, "HORIZONTAL",
      chrom.target_chromaticity(1), 1000.0 * s(1, 1), "VERTICAL", chrom.target_chromaticity(2),
      1000.0 * s(1, 2), "ITERATION:", k, "ACCURACY:", accuracy);
  const int f1 = chrom.family(1), f2 = chrom.family(2);
  io::fwrite(6, "(T10,A,5X,G16.10,2X,G16.10,A,A16,/,T10,23X,G16.10,2X,G16.10,A,A16)", "SEXTUPOLE STRENGTH",
             initial(1), ell.inverse_radius(f1), "   TYP     ", linop.name(f1), initial(2),
             ell.inverse_radius(f2), "           ", linop.name(f2));
}

}  // namespace

// Newton iteration: each pass expands the map at the current strengths, compares its
// chromaticities with the targets and steps both strengths by the derivatives the same map
// supplies.
void chromda() {
  io::fwrite(6, "(/,A,/,T10,A,/)", std::string(131, '-'), "ENTERING DA CHROMATICITY CORRECTION");
  syos.orbit_dp0(1) = syn.momentum_offset + anf.momentum_deviation;
  // The corrector count is 1 only for the preparatory optics and beam-beam runs, then put back
  // before the iteration.
  const std::int32_t corrector_count = clos.corrector_count;
  clos.corrector_count = 1;
  Vec<double, 2> q2;
  Vec<double, 3> q3;
  clorb(anf.momentum_deviation);
  betalf(anf.momentum_deviation, q2);
  phasad(anf.momentum_deviation, q3);
  mydaini_beam_beam(4, 2, 4);
  clos.corrector_count = corrector_count;
  const int f1 = chrom.family(1), f2 = chrom.family(2);
  Vec<double, 2> initial;
  initial(1) = ell.inverse_radius(f1);
  initial(2) = ell.inverse_radius(f2);
  double s1 = initial(1), s2 = initial(2);
  sixdim.family_strength1 = s1;
  sixdim.family_strength2 = s2;
  double accuracy = 0.0, best = 1e38;
  bool stopped = false;
  int last = clo.chroma_iterations + 1;
  for (int k = 0; k <= clo.chroma_iterations; ++k) {
    // mydaini clears the mode words on return, so the mode is set again before each of the two
    // runs: first the closed orbit, then the fourth-order map.
    correct.da_chroma_mode = 2;
    mydaini(1, 1, 4, 2, 4, 1);
    correct.da_chroma_mode = 1;
    mydaini(2, 4, 7, 2, 5, 1);
    const Mat<double, 3, 3>& s = correct.sensitivity;
    // The map's chromaticities are a thousandth of the target's unit. With target 2 and s(1,1) =
    // 0.0035, dx is 0.0015, which alone gives an accuracy of 1.5.
    const double dx = s(1, 1) - 0.001 * chrom.target_chromaticity(1);
    const double dy = s(1, 2) - 0.001 * chrom.target_chromaticity(2);
    if (k == 0) accuracy = 1000.0 * std::sqrt(dx * dx + dy * dy);
    // The accuracy tested is the one of the previous pass: success follows one step later.
    if (accuracy <= clo.chroma_precision) {
      io::fwrite(6, "(T5,/,T10,A,A,I4,/)", "DA CHROMATICITY CORRECTION SUCCESSFUL IN ", "ITERATION: ", k);
      stopped = true;
      last = k;
      break;
    }
    accuracy = 1000.0 * std::sqrt(dx * dx + dy * dy);
    if (k > 0 && accuracy >= best) {
      io::fwrite(6, "(/,T5,A,A,I4,/)", "---- NO IMPROVEMENT OF DA CHROMATICITY CORRECTION ",
                 "IN ITERATION: ", k);
      stopped = true;
      last = k;
      break;
    }
    best = accuracy;
    // Rows 2 and 3 of the sensitivity act as strength change per unit of chromaticity: dx =
    // 0.0015, s(2,1) = 10 and dy = 0 lower s1 by 0.015.
    s1 = s1 - dx * s(2, 1) - dy * s(2, 2);
    s2 = s2 - dx * s(3, 1) - dy * s(3, 2);
    // The strengths live in the element table, the structure positions and sixdim; all three must
    // agree before the next map is built.
    ell.inverse_radius(f1) = s1;
    ell.inverse_radius(f2) = s2;
    fill_family_positions(f1, f2, s1, s2);
    sixdim.family_strength1 = s1;
    sixdim.family_strength2 = s2;
    print_table(k == 0, k, accuracy, initial);
  }
  correct.chromaticity(1) = correct.sensitivity(1, 1);
  correct.chromaticity(2) = correct.sensitivity(1, 2);
  if (!stopped)
    io::fwrite(6, "(/,T10,A,/,T10,A,2X,I4,/,T10,A)", "DA CHROMATICITY CORRECTION",
               "MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->", clo.chroma_iterations,
               "PROCEDURE MAY NOT HAVE CONVERGED");
  // Only a stop at pass 0 leaves the strengths untouched, hence the "before" heading then.
  print_table(stopped && last == 0, last, accuracy, initial);
}

}  // namespace zk

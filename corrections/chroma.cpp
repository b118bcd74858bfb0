// Chromaticity correction with two families of thin sextupoles: the chromaticity as the
// least-squares slope of the tunes over five momentum deviations, its sensitivity to each
// family by a finite difference, and a 2 x 2 Newton step per iteration.
#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "corrections/print.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_map.h"

namespace zk {
namespace {

using corr_print::blank;
using corr_print::dashes;
using corr_print::put;

// Chromaticity about the 4D closed orbit; a failed orbit stops the run.
void measure_chromaticity(Vec<double, 2>& xi) {
  // The lambda captures nothing, so it converts to the plain function pointer that the slope
  // routine takes.
  chromaticity_slope(
      [](double dp) {
        clorb(dp);
        if (erro.status > 0) prror(12);
      },
      xi);
}

// Adds dk to the strength of e; for role 5 the combination partners are then set again from the
// new value. Calling it with -dk takes a trial change back.
void change(int e, double dk) {
  ell.inverse_radius(e) = ell.inverse_radius(e) + dk;
  if (ell.role(e) == 5) combel(e);
}

}  // namespace

// The deviations are symmetric about zero, so the constant part of the tune cancels and the slope
// is sum(dp q) / sum(dp dp). With de = 0.001 the divisor is 2.5e-6; a tune of 0.28 + 2 dp gives
// 5e-6 above it, hence slope 2. The interval must not be zero.
void chromaticity_slope(void (*orbit)(double), Vec<double, 2>& xi) {
  const double de = clo.chroma_dp_interval;
  const double dps[5] = {de, de / 2.0, 0.0, -de / 2.0, -de};
  double sx = 0.0, sy = 0.0, s2 = 0.0;
  Vec<double, 3> q{};
  for (double dp : dps) {
    orbit(dp);
    phasad(dp, q);
    sx = sx + dp * q(1);
    sy = sy + dp * q(2);
    s2 = s2 + dp * dp;
  }
  xi(1) = sx / s2;
  xi(2) = sy / s2;
}

void chroma() {
  blank();
  dashes();
  const double step = clo.sext_strength_step;
  // One row per pass: unchanged, first family raised, second family raised, and unchanged again to
  // measure the corrected machine.
  double pert[4][2] = {{0.0, 0.0}, {step, 0.0}, {0.0, step}, {0.0, 0.0}};
  double previous = 1e38;
  const int fam[2] = {chrom.family(1), chrom.family(2)};
  Vec<double, 2> xi[4];
  double a11 = 0.0, a12 = 0.0, a21 = 0.0, a22 = 0.0;
  double noted[2] = {0.0, 0.0};
  for (int it = 1; it <= clo.chroma_iterations; ++it) {
    for (int pass = 1; pass <= 4; ++pass) {
      for (int f = 0; f < 2; ++f) {
        // The range test comes first, so the type table is not read with an index outside it.
        if (fam[f] < 1 || fam[f] > nele || ell.typ(fam[f]) != 3) prror(11);
        change(fam[f], pert[pass - 1][f]);
      }
      measure_chromaticity(xi[pass - 1]);
      for (int f = 0; f < 2; ++f) change(fam[f], -pert[pass - 1][f]);
      // The first three passes supply the base point and both differences; the step is applied
      // here, before pass 4 measures its effect.
      if (pass != 3) continue;
      const double dx = xi[0](1) - chrom.target_chromaticity(1);
      const double dy = xi[0](2) - chrom.target_chromaticity(2);
      a11 = (xi[1](1) - xi[0](1)) / step;
      a21 = (xi[1](2) - xi[0](2)) / step;
      a12 = (xi[2](1) - xi[0](1)) / step;
      a22 = (xi[2](2) - xi[0](2)) / step;
      const double len = std::sqrt(dx * dx + dy * dy);
      // From the second iteration on, the distance to the target must shrink. The negated test
      // also stops on a NaN distance. The strengths of the preceding step stay in place.
      if (it != 1 && !(len < previous)) {
        put("(/T5,'---- NO Improvement in last Step ----'/)");
        return;
      }
      previous = len;
      const double det = a11 * a22 - a12 * a21;
      // Cramer's rule for a c = -(dx, dy). With a11 = 2, a12 = 1, a21 = -1, a22 = -3, dx = 5 and
      // dy = 0, det is -5, c1 is -3 and c2 is 1, which changes the chromaticities by -5 and 0.
      const double c1 = (a12 * dy - a22 * dx) / det;
      const double c2 = (dx * a21 - dy * a11) / det;
      // Two families acting alike leave the step undefined: keep the strengths as they are.
      if (!std::isfinite(c1) || !std::isfinite(c2)) {
        put("(/T5,'---- SEXTUPOLE FAMILIES ACT ALIKE: NO CORRECTION ----'/)");
        return;
      }
      // Saved before the step so that the table can print the old strengths beside the new ones.
      noted[0] = ell.inverse_radius(fam[0]);
      noted[1] = ell.inverse_radius(fam[1]);
      change(fam[0], c1);
      change(fam[1], c2);
    }
    blank();
    dashes();
    blank();
    put("(T10,'DATA BLOCK CHROMATICITY CORRECTION')");
    put("(T10,'CHROMATICITIES         BEFORE           AFTER CORRECTION')");
    put("(T10,'HORIZONTAL       ',D16.10,7X,D16.10)", xi[0](1), xi[3](1));
    put("(T10,'VERTICAL         ',D16.10,7X,D16.10)", xi[0](2), xi[3](2));
    blank();
    put("(T10,'SEXTUP.STRENGTHS ',G16.10,7X,G16.10,'   INDEX   ',A16)", noted[0], ell.inverse_radius(fam[0]),
        linop.name(fam[0]));
    put("(T10,17X,G16.10,7X,G16.10,'           ',A16)", noted[1], ell.inverse_radius(fam[1]),
        linop.name(fam[1]));
    put("(T10,'SEXTUPOLE SENSITIVITIES    XI/M1 XI/M2 YI/M1 YI/M2  ',4D15.8)", a11, a12, a21, a22);
    blank();
    dashes();
    correct.chromaticity(1) = 0.001 * xi[3](1);
    correct.chromaticity(2) = 0.001 * xi[3](2);
    // Both planes must be within the precision; otherwise the next iteration measures the
    // sensitivities afresh from the corrected strengths.
    if (std::fabs(xi[3](1) - chrom.target_chromaticity(1)) < clo.chroma_precision &&
        std::fabs(xi[3](2) - chrom.target_chromaticity(2)) < clo.chroma_precision)
      return;
  }
  // Reached when the iterations run out; the strengths of the last step are kept.
  blank();
  dashes();
  blank();
  put("(T10,'CHROMATICITY CORRECTION'/T10,'MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->',2X,I4/"
      "T10,'PROCEDURE MAY NOT HAVE CONVERGED')",
      clo.chroma_iterations);
}

}  // namespace zk

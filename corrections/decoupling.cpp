// Linear decoupling at the start point: four skew-quadrupole families drive the vertical parts
// M(3,1), M(3,2), M(4,1), M(4,2) of the horizontal eigenvectors to zero, two quadrupole
// families optionally bring the tunes to their targets; Newton steps from a finite-difference
// Jacobian, always at zero momentum deviation.
#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "corrections/print.h"
#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

using corr_print::dashes;
using corr_print::put;

// Skew families are thin kicks; a tune family varies its own strength slot by its length.
double varied(int i) {
  const int e = skew.family(i);
  return i >= 5 ? family_strength(e) : ell.inverse_radius(e);
}

void change(int i, double d) {
  const int e = skew.family(i);
  if (i >= 5)
    set_family_strength(e, varied(i) + d);
  else
    ell.inverse_radius(e) = varied(i) + d;
  if (ell.role(e) == 5) combel(e);
}

void measure(double y[7]) {
  const double dp = 0.0;
  Vec<double, 2> ph;
  Vec<double, 3> q;
  betalf(dp, ph);
  phasad(dp, q);
  y[1] = beo.eigenvectors(3, 1);
  y[2] = beo.eigenvectors(3, 2);
  y[3] = beo.eigenvectors(4, 1);
  y[4] = beo.eigenvectors(4, 2);
  y[5] = q(1);
  y[6] = q(2);
}

}  // namespace

void decoup() {
  const int n = skew.decoupling_mode == 1 ? 6 : 4;
  double y0[7] = {}, x0[7] = {}, step[7] = {}, ycur[7] = {}, b[7] = {}, g[7] = {};
  double jac[36] = {};  // (variable, equation), leading dimension 6
  put("(T5,'---- ENTRY DECOUP ----')");
  if (n == 6) {
    g[5] = skew.target_tune(1);
    g[6] = skew.target_tune(2);
  }
  double y[7];
  measure(y);
  for (int i = 1; i <= n; ++i) {
    x0[i] = varied(i);
    step[i] = i <= 4 ? clo.sext_strength_step : clo.quad_strength_step;
    b[i] = y[i] - g[i];
    ycur[i] = y0[i] = y[i];
  }
  for (int it = 1; it <= clo.chroma_iterations; ++it) {
    for (int i = 1; i <= n; ++i) {
      change(i, step[i]);
      double ym[7];
      measure(ym);
      for (int k = 1; k <= n; ++k) jac[(i - 1) + (k - 1) * 6] = (ym[k] - ycur[k]) / step[i];
      change(i, -step[i]);
    }
    int flag = 0;
    loesd(jac, b + 1, n, 6, flag);
    if (flag == 1) prror(64);
    for (int i = 1; i <= n; ++i) change(i, -b[i]);
    double ym[7];
    measure(ym);
    for (int k = 1; k <= 6; ++k) ycur[k] = ym[k];

    dashes();
    put("(/10X,'DECOUPLING ROUTINE  ITERATION #',I2/ /30X,'BEFORE         AFTER     DECOUPLING'/ /"
        "17X,'   M(3,1)      ',2G15.5/17X,'   M(3,2)      ',2G15.5/17X,'   M(4,1)      ',2G15.5/"
        "17X,'   M(4,2)      ',2G15.5/ /5X,'SKEW QUDRUPOLE STRENGTHS')",
        it, y0[1], ycur[1], y0[2], ycur[2], y0[3], ycur[3], y0[4], ycur[4]);
    for (int i = 1; i <= 4; ++i)
      put("(14X,A16,2X,G16.10,1X,G16.10)", linop.name(skew.family(i)), x0[i], varied(i));
    dashes();
    if (n == 6) {
      put("(10X,'Q-VARIATION'/10X,'Q-VALUE            THEORET.        AFTER     COMPENSATION'/10X,"
          "'HORIZONTAL     ',2G15.7/10X,'VERTICAL       ',2G15.7/)",
          skew.target_tune(1), ycur[5], skew.target_tune(2), ycur[6]);
      put("(10X,'QUADRU.STRENGTH',2G15.8,'   INDEX ',I3/10X,15X,2G15.8,9X,I3)", x0[5], varied(5),
          skew.family(5), x0[6], varied(6), skew.family(6));
    } else {
      put("(10X,'CURRENT TUNE'/10X,'Q-VALUE'/10X,'HORIZONTAL     ',G15.7/10X,'VERTICAL       ',G15.7/)",
          ycur[5], ycur[6]);
    }
    bool done = true;
    for (int k = 1; k <= n; ++k)
      if (std::fabs(ycur[k] - g[k]) > clo.rms_precision) done = false;
    if (done) return;
    for (int k = 1; k <= n; ++k) b[k] = ycur[k] - g[k];
  }
}

}  // namespace zk

// Resonance compensation: a Newton iteration that drives the driving terms of up to three
// resonances of one order to zero with two families each, optionally with both chromaticities
// to zero and both tunes to their targets, from a finite-difference sensitivity matrix.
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

// Strength a compensation varies: the kick of resonance and sextupole families; the focusing
// strength of a thick tune family, the kick of a thin one.
double varied(int e, bool tune_family) {
  return tune_family ? family_strength(e) : ell.inverse_radius(e);
}
void set_varied(int e, bool tune_family, double v) {
  if (tune_family)
    set_family_strength(e, v);
  else
    ell.inverse_radius(e) = v;
}

// Variable j and equation j share one index from 1 to nr: a cosine and a sine slot per resonance
// come first, then two for the chromaticity, then two for the tunes. Three resonances with both
// extras give 6 + 2 + 2 = 10, which fills the arrays; their element 0 stays unused.
struct Compensation {
  int nres = 0, nr = 0;
  int ich = 0, iqm = 0;  // first equation of the chromaticity, of the tunes (0 none)
  int fam[11] = {};
  bool tune[11] = {};
  double x0[11] = {}, y0[11] = {}, y[11] = {}, step[11] = {}, f[11] = {};
  double jac[100] = {};  // (variable, equation), leading dimension 10

  // Writes only the slots of the blocks that are switched on and leaves the rest of out untouched,
  // so callers must not read other entries. The momentum deviation reaches the driving terms
  // alone; the tunes are taken on the orbit for zero deviation.
  void measure(double dp, double out[11]) {
    if (nres != 0) {
      resex(dp);
      for (int i = 1; i <= 2 * nres; ++i) out[i] = secom1.driving_term(i);
    }
    if (ich != 0) {
      Vec<double, 2> xi;
      chromaticity_slope(clorb2, xi);
      out[ich] = xi(1);
      out[ich + 1] = xi(2);
    }
    if (iqm != 0) {
      clorb2(0.0);
      Vec<double, 3> q;
      phasad(0.0, q);
      out[iqm] = q(1);
      out[iqm + 1] = q(2);
    }
  }
  void change(int j, double d) {
    set_varied(fam[j], tune[j], varied(fam[j], tune[j]) + d);
    // Families of role 5 pass through combel after every store, so trial steps, their undoing and
    // the Newton step all repeat it.
    if (ell.role(fam[j]) == 5) combel(fam[j]);
  }
  // Prints the kick directly, which is right only for resonance and sextupole pairs; report writes
  // the tune pair itself through varied.
  void family_lines(int j) {
    for (int k = j; k <= j + 1; ++k)
      put("(14X,A16,2X,G16.10,1X,G16.10)", linop.name(fam[k]), x0[k], ell.inverse_radius(fam[k]));
  }
  void report(int it) {
    dashes();
    if (nres != 0) {
      put("(/10X,'RESONANCE-CORRECTION     ITERATION #',I2/ /15X,'DRIVING-TERM',13X,"
          "'BEFORE         AFTER     COMPENSATION'/ /10X,'NY=',I2,'  COS-COMPONENT  ',2G15.5/17X,"
          "'SIN-COMPONENT  ',2G15.5/)",
          it, secom1.ny(1), y0[1], y[1], y0[2], y[2]);
      for (int i = 2; i <= nres; ++i)
        put("(10X,'NY=',I2,'  COS-COMPONENT  ',2G15.5/17X,'SIN-COMPONENT  ',2G15.5/)", secom1.ny(i),
            y0[2 * i - 1], y[2 * i - 1], y0[2 * i], y[2 * i]);
      put("(10X,'  ELEMENT NAME'/)");
      for (int i = 1; i <= nres; ++i) family_lines(2 * i - 1);
      dashes();
    }
    if (ich != 0) {
      put("(10X,'CHROMATICITY-CORRECTION'/15X,'CHROMATICITY',13X,'BEFORE         AFTER     COMPENSATION'/ /"
          "19X,'HORIZONTAL   ',2G15.5/19X,'VERTICAL     ',2G15.5/10X,'   SEXTUPOLE'/)",
          y0[ich], y[ich], y0[ich + 1], y[ich + 1]);
      family_lines(ich);
      dashes();
    }
    if (iqm != 0) {
      put("(10X,'Q-VARIATION'/10X,'Q-VALUE            THEORET.        AFTER     COMPENSATION'/10X,"
          "'HORIZONTAL     ',2G15.7/10X,'VERTICAL       ',2G15.7/)",
          qmodi.target_tune(1), y[iqm], qmodi.target_tune(2), y[iqm + 1]);
      const int a = fam[iqm], b = fam[iqm + 1];
      put("(10X,'QUADRU.STRENGTH',2G15.8,'   INDEX ',I3/10X,15X,2G15.8,9X,I3)", x0[iqm], varied(a, true), a,
          x0[iqm + 1], varied(b, true), b);
    }
  }
};

Compensation comp;

}  // namespace

void rmod(double dp) {
  // The shared order limits are narrowed to the compensated order, because the walk behind resex
  // reads them. They must be put back before returning.
  const int lo = subres.lowest_order, hi = subres.highest_order;
  const int nn = secom1.resonance_order;
  subres.lowest_order = nn;
  subres.highest_order = nn;
  Compensation& c = comp;
  c = Compensation{};
  c.nres = secom1.resonance_count;

  if (c.nres != 0) {
    put("(T5,'---- ENTRY RMOD ----')");
    put("(/10X,'N=',I1,' IS THE ORDER OF RESONACE, THAT WILL BE',' COMPENSATED'/ /10X,'L=',F15.6,'; "
        "QX=',F10.5,"
        "'; QY=',F10.5,'; AMAX=',F10.5)",
        nn, subres.machine_length, subres.tune_x, subres.tune_y, subres.amplitude_x);
    double v[11];
    // Both ich and iqm are still 0 here, so this call fills only the driving terms.
    c.measure(dp, v);
    for (int i = 1; i <= c.nres; ++i) {
      for (int j = 2 * i - 1; j <= 2 * i; ++j) {
        c.fam[j] = secom.family(j);
        c.x0[j] = ell.inverse_radius(c.fam[j]);
        c.step[j] = clo.sext_strength_step;
        // The goal of a driving term is zero, so the measured value is also the residual.
        c.y0[j] = c.y[j] = c.f[j] = v[j];
      }
      put("(/10X,I1,' RESONANCE; NY=',I2,';CHANGE OF P=',I2)", i, secom1.ny(i), secom.p_change(i));
    }
    c.nr = 2 * c.nres;
  }
  if (secom1.subresonance_count != 0) {
    put("(/10X,'NUMBER OF SUBRESONANCES THAT ARE CONSIDERED IS ',I2)", secom1.subresonance_count);
    for (int i = 1; i <= secom1.subresonance_count; ++i)
      put("(/10X,'NU=',I2,' IS THE ',I1,' SUBRESONANCE-MULTIPOLE-ORDER')", secom1.subresonance_order(i), i);
  }
  if (secom1.chroma_switch != 0) {
    put("(/10X,'CHROMATICITY IS COMPENSATED')");
    // Equations are packed while the family slots are fixed: with one resonance nr is 2, so the
    // chromaticity takes equations 3 and 4 but still reads families 7 and 8.
    c.ich = c.nr + 1;
    for (int k = 0; k <= 1; ++k) {
      const int j = c.ich + k;
      c.fam[j] = secom.family(7 + k);
      c.x0[j] = ell.inverse_radius(c.fam[j]);
      c.step[j] = clo.sext_strength_step;
    }
    c.nr = c.nr + 2;
    const int keep = c.nres;
    // Hiding the resonances for this call spares a full ring walk whose results are already held.
    c.nres = 0;
    const int iq = c.iqm;
    double v[11];
    c.measure(dp, v);
    c.nres = keep;
    c.iqm = iq;
    for (int j = c.ich; j <= c.ich + 1; ++j) c.y0[j] = c.y[j] = c.f[j] = v[j];
  }
  if (secom1.tune_switch != 0) {
    put("(/10X,'Q-VALUES ARE ADJUSTED')");
    c.iqm = c.nr + 1;
    for (int k = 0; k <= 1; ++k) {
      const int j = c.iqm + k;
      c.fam[j] = secom.family(9 + k);
      c.tune[j] = true;
      c.x0[j] = varied(c.fam[j], true);
      c.step[j] = clo.quad_strength_step;
    }
    c.nr = c.nr + 2;
    const int keep = c.nres, kch = c.ich;
    c.nres = 0;
    c.ich = 0;
    double v[11];
    c.measure(dp, v);
    c.nres = keep;
    c.ich = kch;
    for (int k = 0; k <= 1; ++k) {
      const int j = c.iqm + k;
      c.y0[j] = c.y[j] = v[j];
      // Only f has the target subtracted; y stays the raw tune, since the difference quotients
      // compare it with newly measured raw values.
      c.f[j] = v[j] - qmodi.target_tune(1 + k);
    }
  }

  for (int it = 1; it <= clo.chroma_iterations; ++it) {
    for (int j = 1; j <= c.nr; ++j) {
      c.change(j, c.step[j]);
      double v[11];
      c.measure(dp, v);
      // One-sided difference against y, which must belong to the present strengths. Variable 2 and
      // equation 3 land at index 1 + 2 * 10 = 21.
      for (int i = 1; i <= c.nr; ++i) c.jac[(j - 1) + (i - 1) * 10] = (v[i] - c.y[i]) / c.step[j];
      // Each trial step is undone before the next family is probed, so a quotient shows the effect
      // of one family alone.
      c.change(j, -c.step[j]);
    }
    int flag = 0;
    if (c.nr >= 1) {
      loesd(c.jac, c.f + 1, c.nr, 10, flag);
      if (flag == 1) prror(38);
    }
    // The solver receives the residuals in f and hands back the step in the same array; it is
    // subtracted because f is value minus goal.
    for (int j = 1; j <= c.nr; ++j) c.change(j, -c.f[j]);
    double v[11];
    c.measure(dp, v);
    bool done = true;
    for (int i = 1; i <= c.nr; ++i) {
      c.y[i] = v[i];
      // The tunes are the last two equations, so with iqm = 7, i = 8 gives target_tune(2);
      // everything before them aims at zero.
      const double goal = c.iqm != 0 && i >= c.iqm ? qmodi.target_tune(i - c.iqm + 1) : 0.0;
      if (std::fabs(c.y[i] - goal) > clo.rms_precision) done = false;
    }
    c.report(it);
    // The test follows the step, so one correction is made even when the start already meets the
    // tolerance. With nothing to vary, the report is written once and the loop ends.
    if (c.nr < 1 || done) break;
    // The solve has overwritten f, so the residuals are rebuilt from the fresh y before the next
    // pass.
    for (int i = 1; i <= c.nr; ++i) {
      const double goal = c.iqm != 0 && i >= c.iqm ? qmodi.target_tune(i - c.iqm + 1) : 0.0;
      c.f[i] = c.y[i] - goal;
    }
  }
  subres.lowest_order = lo;
  subres.highest_order = hi;
}

}  // namespace zk

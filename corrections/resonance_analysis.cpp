// Printed analysis of the nonlinear content of the machine at the start amplitudes: optics at
// start and end of one pass, precise length and tunes, first-order amplitude detuning of the
// even multipoles, and the driving terms of every resonance in the order window, split by
// exciting order and sub-resonance, with the distance from each line and its width.
#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "corrections/print.h"
#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

using corr_print::dashes;
using corr_print::put;

// The start row takes its optics from tra with zero phases, the end row from the walk. Both print
// the same start dispersion from beo, as the walk record carries none.
void optics_row(int nr, const char* typ, double s, double len, const DrivingWalk& w, bool start) {
  const double bx = start ? tra.bet0(1) : w.betx, by = start ? tra.bet0(2) : w.bety;
  const double ax = start ? tra.alf0(1) : w.alfx, ay = start ? tra.alf0(2) : w.alfy;
  const double px = start ? 0.0 : w.phix, py = start ? 0.0 : w.phiy;
  const double cx = start ? tra.clo(1) : w.orbit(1), cxp = start ? tra.clop(1) : w.orbit(2);
  const double cy = start ? tra.clo(2) : w.orbit(3), cyp = start ? tra.clop(2) : w.orbit(4);
  put("(1X,I4,1X,A8,1X,F8.2,1X,F7.3,2(1X,F7.2,1X,F6.2,1X,F6.2,1X,F6.2,1X,F6.3,1X,F6.2,1X,F6.3))", nr, typ, s,
      len, bx, ax, px, beo.dispersion(1), beo.dispersion_slope(1), cx, cxp, by, ay, py, beo.dispersion(2),
      beo.dispersion_slope(2), cy, cyp);
}

// One-sided difference of two closed orbits; d must not be 0. The orbit at dp is searched last, so
// tra is left on it for the optics calls that follow. An orbit shift of 0.2 mm for d = 1e-4 gives
// a dispersion of 2000 mm.
void start_dispersion(double dp, double d) {
  clorb(dp + d);
  const double x[4] = {tra.clo(1), tra.clop(1), tra.clo(2), tra.clop(2)};
  clorb(dp);
  for (int k = 1; k <= 2; ++k) {
    beo.dispersion(k) = (x[2 * k - 2] - tra.clo(k)) * (1.0 / d);
    beo.dispersion_slope(k) = (x[2 * k - 1] - tra.clop(k)) * (1.0 / d);
  }
}

void detuning_report(const DrivingWalk& w) {
  put("(/T11,'NONLINEAR DETUNING  '/)");
  const char* order[4] = {" 4. ORDER ", " 6. ORDER ", " 8. ORDER ", "10. ORDER "};
  const char* plane[2] = {"CHANGE IN QX", "CHANGE IN QY"};
  for (int pl = 1; pl <= 2; ++pl) {
    put("(T11,A)", plane[pl - 1]);
    double total = 0.0;
    // iv is half the multipole order, so 2 to 5 select the labels for orders 4 to 10.
    for (int iv = 2; iv <= 5; ++iv) {
      put("(T11,A,F15.12)", order[iv - 2], w.tune_shift(pl, iv));
      total = total + w.tune_shift(pl, iv);
    }
    put("(T11,'   TOTAL  ',F15.12)", total);
  }
  put("(/T11,'DETUNING ORDER BY ORDER'/)");
  put("(T11,'Qx - COEFFICIENT   Ex  EY'/T11,'-------------------------')");
  for (int pl = 1; pl <= 2; ++pl) {
    if (pl == 2) put("(/T11,'Qy - COEFFICIENT   Ex  Ey'/T11,'-------------------------')");
    // p is the power of Ex and q that of Ey; vanishing coefficients are left out. An order 4 term
    // (iv = 2) contributes to Qx only at the powers 1 0 and 0 1.
    for (int iv = 1; iv <= 5; ++iv)
      for (int q = 0; q <= 4; ++q)
        for (int p = 0; p <= 4; ++p)
          if (std::fabs(w.coeff(pl, iv, p, q)) > 1e-38)
            put("(10X,G16.10,3X,I2,2X,I2)", w.coeff(pl, iv, p, q), p, q);
  }
}

void explanation(bool all) {
  put("(/ /T11,'E=NX*QX+NY*QY-P'/ /T11,'CLOSESET P-VALUE CHANGED ','BY D-P'/ /"
      "T11,'DELTA-E STANDS FOR THE RESONANCE-WIDTH'/)");
  if (all)
    put("(T11,'!!!! ALL SUBRESONANCES ARE INCLUDED !!!! ')");
  else
    put("()");
  dashes();
}

// A sub of 0 means that no sub-resonance order is printed.
void table_head(int order, int sub) {
  if (sub > 0)
    put("(/ /T21,'RESONANCE-ORDER =',I2,5X,'SUBRESONANCE-ORDER = ',I2)", order, sub);
  else
    put("(/ /T21,'RESONANCE-ORDER =',I2)", order);
  put("(T21,100('-'))");
  put("(T21,'| NY |','   P  | D-P |',2X,'DRIVING-COS ',3X,'|',2X,'DRIVING-SIN ',3X,'|',8X,'E',8X,'|',5X,"
      "'DELTA-E',5X,'|')");
}

// ny runs from -(n - 1) to n, so n + ny gives the columns 1 to 2n; for n = 3, ny = -2 is column 1
// and ny = 3 column 6. The width is the length of the cosine and sine pair: 3e-4 and 4e-4 give
// 5e-4.
void table_row(const DrivingWalk& w, int n, int ny, double c, double s) {
  put("(20X,'| ',I2,' | ',I4,' | ',I3,' |',G16.8,' |',G16.8,' |',G16.8,' |',G16.8,' |')", ny,
      w.p_value(n, n + ny), w.pass_shift, c, s, w.e_value(n, n + ny), std::sqrt(c * c + s * s));
}

// Kept after the pass for last_analysis; the next pass overwrites it, so a caller sees the final
// one.
DrivingWalk analysis_walk;

void pass(double dp, int shift) {
  DrivingWalk& w = analysis_walk;
  w = DrivingWalk{};
  w.mode = DrivingMode::analysis;
  w.pass_shift = shift;
  // The tables are shared and the end of a pass adds sums into them, so old contents would carry
  // over into the next shift.
  secom.driving_cos.fill(0.0);
  secom.driving_sin.fill(0.0);
  dashes();
  put("(T5,'---- ENTRY SUBRES ----')");
  // Must precede the optics calls and the walk, which start from the closed orbit and dispersion
  // it leaves behind.
  start_dispersion(dp, clo.dispersion_dp_interval);
  dashes();
  put("(T8,'  PLANE     DISP(MM)     DISP(MRAD)   '/T6,'      X  ',2(F12.3,3X)/T10,'  Y  ',2(F12.3,3X)/)",
      beo.dispersion(1), beo.dispersion_slope(1), beo.dispersion(2), beo.dispersion_slope(2));
  Vec<double, 2> q2;
  Vec<double, 3> q;
  betalf(dp, q2);
  phasad(dp, q);
  // The status is read once after both optics calls; status 1 becomes error 23.
  if (erro.status != 0) prror(22 + erro.status);
  put("(/T11,'RELATIVE ENERGY DEVIATION  ',T40,F10.7/T11,'TUNES -HORIZONTAL',T40,F10.7/"
      "T11,'      -VERTICAL  ',T40,F10.7)",
      dp, q(1), q(2));
  envar(dp);
  dashes();
  put("(A,A,A)", "  NR  TYP      L-TOTAL  LENGTH   BETAH  ALFAH  ", " PHIH   DISH  DISPH   CLOH  CLOPH",
      "   BETAV  ALFAV   PHIV   DISV  DISPV   CLOV  CLOPV");
  put("(1X,A,A,A)", "                 (M)      (M)     (M)           ", "(QE)   (M)   (RAD)   (MM) (MRAD)",
      "    (M)           (QE)   (M)   (RAD)   (MM) (MRAD)");
  dashes();
  optics_row(0, "START   ", 0.0, 0.0, w, true);
  // Amplitude squared over beta: 2 mm at a beta of 40 m gives 0.1 pi mm mrad.
  const double ex = subres.amplitude_x * subres.amplitude_x / tra.bet0(1);
  const double ey = subres.amplitude_y * subres.amplitude_y / tra.bet0(2);
  put("(/ /T8,'INIT. X-AMPLITUDE=',G15.8,'X-EMITTANCE=',G15.8/ /T8,'INIT. Y-AMPLITUDE=',G15.8,"
      "'Y-EMITTANCE=',G15.8,'UNITS ARE (PI X MM X MRAD)'/ /)",
      subres.amplitude_x, ex, subres.amplitude_y, ey);
  dashes();

  driving_walk(dp, w);

  put("()");
  dashes();
  optics_row(w.count, "END     ", w.s, 0.0, w, false);
  dashes();
  put("(/T11,'PRECISE LENGTH OF THE MACHINE : ',F43.33/ /T11,'   PRECISE HORIZONTAL Q-VALUE : ',F43.33/ /"
      "T11,'     PRECISE VERTICAL Q-VALUE : ',F43.33/)",
      w.s, q(1), q(2));
  dashes();
  detuning_report(w);
  explanation(false);

  const int lo = subres.lowest_order, hi = subres.highest_order;
  // The walk leaves unscaled sums, so this must come before any table row is printed as a width.
  driving_scale(w, lo, hi);
  for (int m = lo; m <= hi; ++m) {
    put("(/T11,'RESONANCE EXCITING MULTIPOLE-ORDER = ',I2)", m);
    dashes();
    // An exciting order m drives resonances of order m, m - 2 and so on down to 1 or 2. For m = 6
    // and n = 2 there are three levels, added with signs +, -, +.
    for (int n = m; n >= 1; n -= 2) {
      const int lv = (m - n) / 2 + 1;
      table_head(m, n < m ? n : 0);
      for (int ny = -(n - 1); ny <= n; ++ny) {
        double c = 0.0, s = 0.0;
        for (int l = 1; l <= lv; ++l) {
          const double sg = l % 2 == 1 ? 1.0 : -1.0;  // (-1)^(l-1)
          c = c + sg * secom.driving_cos(n, n + ny, m, l);
          s = s + sg * secom.driving_sin(n, n + ny, m, l);
        }
        table_row(w, n, ny, c, s);
      }
    }
  }
  explanation(true);
  // Starts at 1 rather than lo, because orders inside the window also drive lower resonances:
  // order 3 feeds n = 1.
  for (int n = 1; n <= hi; ++n) {
    table_head(n, 0);
    for (int ny = -(n - 1); ny <= n; ++ny) {
      // References, so the sum replaces the main term in the table. The added terms have a higher
      // exciting order and are never among the entries changed here, so the loop order does not
      // spoil them.
      double& c = secom.driving_cos(n, n + ny, n, 1);
      double& s = secom.driving_sin(n, n + ny, n, 1);
      // For n = 2 and hi = 6 this adds two levels of order 4 and three of order 6.
      for (int k = 1; n + 2 * k <= hi; ++k)
        for (int l = 1; l <= k + 1; ++l) {
          const double sg = (k + l - 1) % 2 == 0 ? 1.0 : -1.0;
          c = c + secom.driving_cos(n, n + ny, n + 2 * k, l) * sg;
          s = s + secom.driving_sin(n, n + ny, n + 2 * k, l) * sg;
        }
      table_row(w, n, ny, c, s);
    }
  }
}

}  // namespace

const DrivingWalk& last_analysis() {
  return analysis_walk;
}

void subre(double dp) {
  // A p_shift of 1 runs the shifts -1, 0 and 1 in turn; 0 gives one unshifted pass, and other
  // values one pass with shift 1.
  if (subres.p_shift == 1) {
    for (int shift = -1; shift <= 1; ++shift) pass(dp, shift);
  } else {
    pass(dp, subres.p_shift == 0 ? 0 : 1);
  }
  // The passes leave orbit and dispersion at dp; this sets both back to zero momentum deviation
  // for later users of tra and beo.
  start_dispersion(0.0, clo.dispersion_dp_interval);
}

}  // namespace zk

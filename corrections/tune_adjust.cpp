// Tune adjustment: a Newton iteration on the strengths of two (or, for a split tune, three)
// quadrupole families, with the tune sensitivities measured by one-sided finite differences.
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

namespace zk {
namespace {

using corr_print::blank;
using corr_print::dashes;
using corr_print::put;

// Role 5 makes combel set the partners of e to their ratio times its strength. It has to run after
// each set_family_strength, or the tunes would be measured with partners still at the old
// strength.
void follow(int e) {
  if (ell.role(e) == 5) combel(e);
}

// Tunes at zero deviation about the closed orbit.
void measure(Vec<double, 3>& q) {
  clorb(0.0);
  if (erro.status > 0) prror(9);
  phasad(0.0, q);
}

// The noted strength is refreshed after each report, so a report compares the strengths before and
// after its own iteration, not since the start.
struct Family {
  int e;
  double noted;  // strength before the iteration, for the report
};

// In s the family index runs fastest, so a printed row is one family and a column one tune. It
// must be the copy taken before loesd, which overwrites its matrix.
void report(int n, const Family* f, const Vec<double, 3>& q, const Vec<double, 3>& shift, const double* s) {
  const bool split = n == 3;
  blank();
  blank();
  dashes();
  blank();
  put("(T10,'DATA BLOCK TUNE-VARIATION')");
  blank();
  if (split)
    put("(T10,'TUNE',26X,'THEORET.     AFTER CORRECTION')");
  else
    put("(T10,'TUNE',26X,'THEORET.      AFTER CORRECTION')");
  put("(T10,'HORIZONTAL',17X,G16.10,2X,G16.10)", qmodi.target_tune(1), q(1));
  put("(T10,'VERTICAL',19X,G16.10,2X,G16.10)", qmodi.target_tune(2), q(2));
  if (split) put("(T10,'PART-HORIZONTAL',12X,G16.10,2X,G16.10)", qmodi.target_tune(3), q(3));
  blank();
  put("(T10,'QUADRU.STRENGTHS',7X,G16.10,2X,G16.10,'   TYP     ',A16)", f[0].noted, family_strength(f[0].e),
      linop.name(f[0].e));
  put("(T10,23X,G16.10,2X,G16.10,'           ',A16)", f[1].noted, family_strength(f[1].e),
      linop.name(f[1].e));
  if (split)
    put("(T10,'QUADRU.STRENGTHS',7X,G16.10,2X,G16.10,'   TYP     ',A16)", f[2].noted, family_strength(f[2].e),
        linop.name(f[2].e));
  if (split) {
    put("(T10,'TOTAL TUNE SHIFT',10X,'QX =',F10.7,'    QY =',F10.7,'   QXH =',F10.7)", shift(1), shift(2),
        shift(3));
    put("(T10,'QUADRUPOLE SENSITIVITIES',6X,'D-QX',14X,'D-QY',14X,'D-QXH')");
  } else {
    put("(T10,'TOTAL TUNE SHIFT',10X,'QX =',F10.7,'    QY =',F10.7)", shift(1), shift(2));
    put("(T10,'QUADRUPOLE SENSITIVITIES',6X,'D-QX',14X,'D-QY')");
  }
  const char* label[3] = {"QF   ", "QD   ", "QF2  "};
  for (int j = 1; j <= n; ++j) {
    std::string line = std::string(29, ' ') + label[j - 1];
    for (int i = 1; i <= n; ++i)
      line += io::fformat(i == 1 ? "(D15.8)" : "(3X,D15.8)", s[(j - 1) + (i - 1) * n]);
    io::or_stop(6, io::write_line(6, line));
  }
  blank();
  dashes();
  blank();
  blank();
}

}  // namespace

void qmod0() {
  blank();
  dashes();
  Family f[3] = {{qmodi.family(1), 0.0}, {qmodi.family(2), 0.0}, {qmodi.family(3), 0.0}};
  // The range test comes first, so ell.typ is not read with an index out of range. The third
  // family is checked only when its target tune is set.
  for (int k = 0; k < 2; ++k)
    if (f[k].e < 1 || f[k].e > nele || ell.typ(f[k].e) != 2) prror(8);
  for (int k = 0; k < 2; ++k) {
    f[k].noted = family_strength(f[k].e);
    // Partners are brought to their ratios before the start tunes are measured, so that base
    // belongs to the same setting the finite differences return to.
    follow(f[k].e);
  }
  int n = 2;
  if (std::fabs(qmodi.target_tune(3)) > 1e-38) {
    if (f[2].e < 1 || f[2].e > nele || ell.typ(f[2].e) != 2) prror(8);
    f[2].noted = family_strength(f[2].e);
    follow(f[2].e);
    n = 3;
  }
  Vec<double, 3> base{}, q{}, shift{};
  for (int i = 1; i <= 3; ++i) shift(i) = 0.0;
  measure(base);
  if (n == 3) {
    put("(T5,'---- QMOD FOR SPLIT-Q-VALUES ENTRY ---- (ZERO MOMENTUM-DEVIATION)')");
    put("(T10,'START-QX-QY-QXH',3F12.7,' END-QX-QY-QXH',3F12.7)", base(1), base(2), base(3),
        qmodi.target_tune(1), qmodi.target_tune(2), qmodi.target_tune(3));
  } else {
    put("(T5,'---- QMOD ENTRY ---- (ZERO MOMENTUM-DEVIATION)')");
    put("(T10,'START-QX-QY',2F12.7,' END-QX-QY',2F12.7)", base(1), base(2), qmodi.target_tune(1),
        qmodi.target_tune(2));
  }
  const double step = clo.quad_strength_step;
  for (int it = 1; it <= clo.tune_iterations; ++it) {
    double s[9], sens[9], d[3];
    for (int j = 1; j <= n; ++j) {
      const int e = f[j - 1].e;
      // One family at a time is raised by step, measured and put back. The second follow returns
      // the partners too, so the next family is measured against the same base.
      set_family_strength(e, family_strength(e) + step);
      follow(e);
      measure(q);
      if (n == 3)
        put("(T10,'ITER=',I3,'/QUAD=',I3,'/QX-QY-QXH',3F12.7)", it, j, q(1), q(2), q(3));
      else
        put("(T10,'ITER=',I3,'/QUAD=',I3,'/QX-QY',2F12.7)", it, j, q(1), q(2));
      set_family_strength(e, family_strength(e) - step);
      follow(e);
      // The step divides here and must not be zero. The layout is the a(j, i) of loesd: with n =
      // 3, family 3 and tune 2 land at index 2 + 3 = 5.
      for (int i = 1; i <= n; ++i) s[(j - 1) + (i - 1) * n] = (q(i) - base(i)) / step;
    }
    for (int k = 0; k < n * n; ++k) sens[k] = s[k];
    for (int i = 1; i <= n; ++i) {
      // The solution is subtracted from the strengths, hence measured minus target. With one tune
      // at 0.30, a target of 0.28 and a sensitivity of 2, the strength drops by 0.01 and the tune
      // by about 0.02.
      d[i - 1] = base(i) - qmodi.target_tune(i);
      // Absolute distances add up over the iterations, so the reported shift is not the net tune
      // change.
      shift(i) = shift(i) + std::fabs(d[i - 1]);
    }
    int flag = 0;
    loesd(s, d, n, n, flag);
    // The flag stays 1 when the best pivot is below 1e-20, for instance when the families act on
    // the tunes in the same proportion.
    if (flag == 1) prror(35);
    for (int j = 1; j <= n; ++j) {
      const int e = f[j - 1].e;
      set_family_strength(e, family_strength(e) - d[j - 1]);
      follow(e);
    }
    // These tunes serve the report and the convergence test, and are also the base of the next
    // iteration's differences.
    measure(base);
    report(n, f, base, shift, sens);
    for (int j = 0; j < n; ++j) f[j].noted = family_strength(f[j].e);
    bool met = std::fabs(base(1) - qmodi.target_tune(1)) < clo.tune_precision &&
               std::fabs(base(2) - qmodi.target_tune(2)) < clo.tune_precision;
    if (n == 3) met = met && std::fabs(base(3) - qmodi.target_tune(3)) < clo.tune_precision;
    if (met) return;
  }
  // Reached only when no iteration met the precision; the strengths of the last correction stay in
  // place.
  put("(T5/T10,'TUNE ADJUSTMENT'/T10,'MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->',2X,I4/"
      "T10,'PROCEDURE MAY NOT HAVE CONVERGED')",
      clo.tune_iterations);
}

}  // namespace zk

// Linear optics printout from the power-series map: at every print point the map from the
// start, composed with the start's normalising map, gives the betas of all modes, the phase
// advance since the last point and the dispersion.
#include "damap/optics_printout.h"

#include <cmath>
#include <string>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

// Results for one plane at one point: index 0 is the plane's own mode, and 1 and 2 follow the
// order of others(). In 4D index 2 stays zero.
struct Plane {
  double beta[3], alpha[3], gamma[3];  // own mode, then the two others
  double d, dp;
};

// The other two modes of plane l, in print order.
void others(int l, int& m1, int& m2) {
  // Plane 1 gives 2, 3; plane 2 gives 1, 3; plane 3 gives 1, 2. In 4D m2 is 3 but is not used, as
  // the mode loop stops after two.
  m1 = l == 1 ? 2 : 1;
  m2 = l == 3 ? 2 : 3;
}

// Row for a coupled mode k of the plane; phase, dispersion and orbit columns stay blank because
// they belong to the plane's own row.
void line3(std::string_view name, const char* plane, const Plane& p, int k) {
  io::fwrite(6,
             "('|',6X,'|',A8,'|',12X,'|',A1,'|',12X,'|',F12.6,'|',F13.7,'|',F11.6,'|',11X,'|',11X,'|',11X,'|'"
             ",11X,'|')",
             std::string(name), plane, p.beta[k], p.alpha[k], p.gamma[k]);
}

// Row for the plane's own mode. The length comes from the shared optics_printout; only the first
// row of a point shows it, with number and name.
void line8(int nr, std::string_view name, bool first, const char* plane, double phi, const Plane& p,
           double o1, double o2) {
  if (first)
    io::fwrite(6,
               "('|',I6,'|',A8,'|',F12.5,'|',A1,'|',F12.7,'|',F12.6,'|',F13.7,'|',F11.6,'|',F11.7,'|',F11.7,'"
               "|',F11.7,"
               "'|',F11.7,'|')",
               nr, std::string(name), optics_printout.length, plane, phi, p.beta[0], p.alpha[0], p.gamma[0],
               p.d, p.dp, o1, o2);
  else
    io::fwrite(6,
               "('|',6X,'|',8X,'|',12X,'|',A1,'|',F12.7,'|',F12.6,'|',F13.7,'|',F11.6,'|',F11.7,'|',F11.7,'|'"
               ",F11.7,'|',"
               "F11.7,'|')",
               plane, phi, p.beta[0], p.alpha[0], p.gamma[0], p.d, p.dp, o1, o2);
}

}  // namespace

// Must run before the first da_optics_point of a walk, since it clears the phases. It leaves a,
// ainv, a1 and d0 alone, so those have to be prepared separately.
void da_optics_header() {
  const int nd = norf.degrees_of_freedom;
  io::fwrite(6, "(/,T5,A,I1,A)", "---- ENTRY ", 2 * nd, "D LINOPT ----");
  if (linop.per_block == 1)
    io::fwrite(6, "(A,A,/,A,A,/)", "  LINEAR OPTICS CALCULATION WITH PRINTOUT ", "AFTER EACH BLOCK",
               "   A T T E N T I O N : BETATRON PHASE CALCULATION MIGHT BE WRONG",
               " BY A MULTIPLE OF 0.5 FOR EACH LARGE BLOCK");
  io::fwrite(6, "(A)", std::string(132, '-'));
  io::fwrite(6, "(A,A,A,/,1X,A,A,A)", "  NR     TYP      L-TOTAL    P     PHI          ",
             "BETA         ALFA         GAMMA        DIS        DISP         ", "CLO        CLOP",
             "                    (M)           (2*PI)        ",
             "(M)          (RAD)         (M)         (M)        (RAD)        ", "(MM)       (MRAD)");
  io::fwrite(6, "(A)", std::string(132, '-'));
  optics_printout.length = 0.0;
  // Zero previous coefficients mark that no point has been seen yet; the first point then stores
  // its values without advancing the phase.
  optics_printout.previous1.fill(0.0);
  optics_printout.previous2.fill(0.0);
  optics_printout.phase.fill(0.0);
}

// Has to be called at unprinted points too, as each call advances the phase from the last one. The
// order matters: split off the orbit, take the 4D dispersion, compose with a1, then read betas and
// phases.
void da_optics_point(int i, std::string_view name, bool composed_with_corrnew) {
  OpticsPrintout& op = optics_printout;
  const int nd = norf.degrees_of_freedom, nv = dial.variable_count;
  // An empty name list selects every point; otherwise the whole name must match an entry.
  bool print = linop.print_count == 0;
  for (int k = 1; k <= linop.print_count && !print; ++k)
    if (linop.print_name(k).view() == name) print = true;
  const int t1 = scratch(1);
  for (int k = 1; k <= 2; ++k) {
    dacad(daele.dpda, 1.0, t1);
    // The slopes are multiplied by 1 + dpda to give momentum-like variables for the normalising
    // map.
    damul(walk.y(k), t1, walk.yp(k));
  }
  dacmu(daele.dpda, 1000.0, daele.dpda1);
  const std::int32_t c[6] = {walk.x(1), walk.yp(1), walk.x(2), walk.yp(2), daele.sigmda, daele.dpda1};
  Vec<double, 6> orbit;
  orbit.fill(0.0);
  for (int k = 1; k <= 4; ++k) {
    orbit(k) = dare(c[k - 1]);
    // The constant part is kept for the orbit columns and removed from the map, so that the
    // compositions below act on deviations from the orbit.
    dacsu(c[k - 1], orbit(k), op.a(k));
  }
  Plane pl[3] = {};
  if (nd == 3) {
    for (int k = 5; k <= 6; ++k) {
      orbit(k) = dare(c[k - 1]);
      dacsu(c[k - 1], orbit(k), op.a(k));
    }
    // corrnew has to be applied before a1, giving a(corrnew(a1)); the other order would be a
    // different map.
    if (composed_with_corrnew) dacct(op.a.data(), nv, walk.corrnew.data(), nv, op.a.data(), nv);
  } else {
    dacop(daele.dpda1, op.a(5));
    // The start dispersion d0 is carried through the 4 x 4 part, and the direct momentum term,
    // variable 5, is added. This must precede the composition with a1, which overwrites a.
    for (int l = 1; l <= 2; ++l) {
      double d = 0.0, dp = 0.0;
      for (int v = 1; v <= 4; ++v) {
        d += da_coefficient(op.a(2 * l - 1), v) * op.d0(v);
        dp += da_coefficient(op.a(2 * l), v) * op.d0(v);
      }
      pl[l - 1].d = d + da_coefficient(op.a(2 * l - 1), 5);
      pl[l - 1].dp = dp + da_coefficient(op.a(2 * l), 5);
    }
  }
  dacct(op.a.data(), nv, op.a1.data(), nv, op.a.data(), nv);
  double u5 = 0.0, u6 = 0.0;
  if (nd == 3) {
    // u5 and u6 tell how much the two normalised longitudinal variables change per unit of the
    // sixth variable. Multiplied by the longitudinal columns of a, they give the 6D dispersion.
    dainv(op.a.data(), nv, op.ainv.data(), nv);
    u5 = da_coefficient(op.ainv(5), 6);
    u6 = da_coefficient(op.ainv(6), 6);
  }
  for (int l = 1; l <= nd; ++l) {
    int m1 = 0, m2 = 0;
    others(l, m1, m2);
    const int modes[3] = {l, m1, m2};
    const int ra = op.a(2 * l - 1), rb = op.a(2 * l);
    for (int k = 0; k < (nd == 3 ? 3 : 2); ++k) {
      // Mode j owns columns 2j - 1 and 2j. Example: am = 2, an = 0, bm = -0.5, bn = 0.5 gives beta
      // 4, alpha 1 and gamma 0.5, so beta gamma - alpha^2 = 1.
      const int m = 2 * modes[k] - 1, n = 2 * modes[k];
      const double am = da_coefficient(ra, m), an = da_coefficient(ra, n), bm = da_coefficient(rb, m),
                   bn = da_coefficient(rb, n);
      pl[l - 1].beta[k] = am * am + an * an;
      pl[l - 1].alpha[k] = -(am * bm + an * bn);
      pl[l - 1].gamma[k] = bm * bm + bn * bn;
    }
    if (nd == 3) {
      pl[l - 1].d = da_coefficient(ra, 5) * u5 + da_coefficient(ra, 6) * u6;
      pl[l - 1].dp = da_coefficient(rb, 5) * u5 + da_coefficient(rb, 6) * u6;
    }
    const double a1 = da_coefficient(ra, 2 * l - 1), a2 = da_coefficient(ra, 2 * l);
    const double p1 = op.previous1(l), p2 = op.previous2(l);
    // num and den are proportional to the sine and cosine of the angle from the previous pair to
    // the present one. From (1, 0) to (0, 1) they are 1 and 0, which adds 0.25. A step beyond half
    // a turn is aliased: 0.6 counts as -0.4.
    const double num = a2 * p1 - a1 * p2, den = a1 * p1 + a2 * p2;
    // Skips the angle when both are practically zero, as at the first point after the header.
    if (std::fabs(num) > 1e-15 || std::fabs(den) > 1e-15)
      op.phase(l) = op.phase(l) + std::atan2(num, den) / (8.0 * std::atan(1.0));
    op.previous1(l) = a1;
    op.previous2(l) = a2;
  }
  // Leaving only now keeps the phase and the previous coefficients current at points that are not
  // printed.
  if (!print) return;
  const int nr = name.substr(0, 8) == "START   " ? 0 : i;
  // The name needs at least 8 characters, because substr(8, 8) throws on a shorter one.
  const std::string_view n1 = name.substr(0, 8), n2 = name.substr(8, 8);
  const std::string sep = std::string(102, '-');
  line8(nr, n1, true, "X", op.phase(1), pl[0], orbit(1), orbit(2));
  // The second half of the name goes on the last row of the first plane: Y in 4D, S in 6D.
  if (nd == 2) {
    line3(n2, "Y", pl[0], 1);
  } else {
    line3("        ", "Y", pl[0], 1);
    line3(n2, "S", pl[0], 2);
  }
  io::fwrite(6, "('|',6X,'|',8X,'|',12X,'|',A)", sep);
  line8(nr, n1, false, "Y", op.phase(2), pl[1], orbit(3), orbit(4));
  line3("        ", "X", pl[1], 1);
  if (nd == 3) {
    line3("        ", "S", pl[1], 2);
    io::fwrite(6, "('|',6X,'|',8X,'|',12X,'|',A)", sep);
    line8(nr, n1, false, "S", op.phase(3), pl[2], orbit(5), orbit(6));
    line3("        ", "X", pl[2], 1);
    line3("        ", "Y", pl[2], 2);
  }
  io::fwrite(6, "(A)", std::string(132, '-'));
}

}  // namespace zk

// Linear-optics printout: one walk of the closed orbit, the four parts of the normalised
// eigenvectors and the dispersion through the structure, with a row per element or per
// linear block. The dispersion is carried as a sixth ray: as a ray through drifts and
// trombones, by a finite difference of the matrices at dp and dp + h through thick elements
// and blocks, and at thin kicks by the linear kick plus the change of the kick with dp.
#include "optics/linopt.h"

#include <cmath>
#include <string>
#include <string_view>

#include "optics/blocks.h"
#include "optics/optics.h"
#include "optics/optics_walk.h"
#include "optics/thin_kick.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int fort34 = 34;

struct Linopt {
  OpticsWalk w;
  ElementMatrices em_h;  // element matrices at dp + h (thick lattice)
  BlockMatrices fwd_h;   // block products at dp + h
  BlockMatrices bwd_h;   // reversed block products at dp + h
  double dp, h;
  int row;        // row number
  double length;  // accumulated length, m
  bool printing;  // false while the orbit correction collects
};
Linopt st;

void out(int unit, int status) {
  io::or_stop(unit, status);
}

void dashes(int n) {
  out(6, io::write_line(6, std::string(static_cast<std::size_t>(n), '-')));
}

OpticsRays rays() {
  OpticsRays r;
  for (int j = 1; j <= 6; ++j) {
    r(j, 1) = st.w.pos(j, 1);
    r(j, 2) = st.w.slope(j, 1);
    r(j, 3) = st.w.pos(j, 2);
    r(j, 4) = st.w.slope(j, 2);
  }
  return r;
}

Vec<double, 2> phases() {
  Vec<double, 2> q;
  q(1) = st.w.qi;
  q(2) = st.w.qii;
  return q;
}

// A row with the current number; numbered() advances it first.
void row(const FixedText<16>& name, int element, int position) {
  writelin(st.row, name, st.length, phases(), rays(), element, position);
}
void numbered(const FixedText<16>& name, int element, int position) {
  st.row += 1;
  row(name, element, position);
}
// A fort.11 record after rows whose number is a multiple of the interval.
void fort11_check(const FixedText<16>& name) {
  const int n = linop.cpltwis_interval;
  if (st.printing && n != 0 && st.row % n == 0) cpltwis(name, rays(), st.length, phases());
}

// The dispersion of plane l through a map A at dp and A' at dp + h, about the orbit before it.
void dispersion_step(int l, const PlaneMap& a, const PlaneMap& ah) {
  const double h = st.h, dp = st.dp;
  const double u = st.w.pos(1, l), up = st.w.slope(1, l);
  const double d = st.w.pos(6, l), dd = st.w.slope(6, l);
  st.w.pos(6, l) = (ah.a11 * (u + h * d) + ah.a12 * (up + h * dd) + 1000.0 * (dp + h) * ah.a5 -
                    (a.a11 * u + a.a12 * up + 1000.0 * dp * a.a5)) /
                   h;
  st.w.slope(6, l) = (ah.a21 * (u + h * d) + ah.a22 * (up + h * dd) + 1000.0 * (dp + h) * ah.a6 -
                      (a.a21 * u + a.a22 * up + 1000.0 * dp * a.a6)) /
                     h;
}

// A thick element or block: the dispersion first, then the orbit and eigenvector rays.
template <class A>
void thick_step(const A& m, const A& mh, int row_no, PhaseAt k) {
  measure_before(st.w, k);
  for (int l = 1; l <= 2; ++l) {
    const PlaneMap a = plane_map(m, row_no, l);
    dispersion_step(l, a, plane_map(mh, row_no, l));
    transport(st.w, l, a, 5);
  }
  measure_after(st.w, k);
}

// One fort.34 line: length, name, order code, value, beta_x of mode I, beta_y of mode II, phases.
void fort34_line(std::string_view name, int code, double value) {
  const OpticsWalk& w = st.w;
  const double bx = w.pos(2, 1) * w.pos(2, 1) + w.pos(3, 1) * w.pos(3, 1);
  const double by = w.pos(4, 2) * w.pos(4, 2) + w.pos(5, 2) * w.pos(5, 2);
  out(fort34, io::fwrite(fort34, "(1X,1P,G21.14,1X,A,1X,I4,5(1X,1P,G21.14))", st.length, name, code, value,
                         bx, by, w.qi, w.qii));
}

// The nonlinear strengths of a thin element on fort.34.
void fort34_element(int e, const KickRecord& rec) {
  const int t = ell.typ(e);
  const FixedText<16>& name = linop.name(e);
  if (t == 11) {
    const int n = rec.order_count;
    if (n >= 2 && std::fabs(rec.a[2]) > pic) fort34_line(name.view(), -2, rec.a[2]);
    for (int j = 3; j <= n; ++j) {
      if (std::fabs(rec.b[j]) > pic) fort34_line(name.view(), j, rec.b[j]);
      if (std::fabs(rec.a[j]) > pic) fort34_line(name.view(), -j, rec.a[j]);
    }
  } else if ((t == -2 || t >= 3 || t <= -3) && std::fabs(rec.kn) > pic) {
    fort34_line(name.view(), t, rec.kn);
  }
}

// Block entry b in element mode: its members one by one.
void block_members(int b, int i) {
  const int ib = b < 0 ? -b : b;
  const int n = str2.member_count(ib);
  int last = 0;
  for (int jm = 1; jm <= n; ++jm) {
    const int e = str2.member(ib, b < 0 ? n + 1 - jm : jm);
    last = e;
    if (ell.typ(e) != 0) {
      if (tit.thick_flag != 1) {  // a thin lattice walks its blocks as drifts only
        row(linop.name(e), 0, i);
        return;
      }
      if (ell.typ(e) != 8) st.length = st.length + ell.length(e);
      thick_step(mat.element_matrix, st.em_h, e, ell.typ(e) == 8 ? PhaseAt::thick_edge : PhaseAt::thick);
    } else {
      st.length = st.length + ell.length(e);
      walk_drift(st.w, ell.length(e));
    }
    numbered(linop.name(e), 0, i);
    fort11_check(linop.name(e));
  }
  if (last != 0) row(linop.name(last), 0, i);
}

// Block entry b in block mode: the block matrix at once.
void whole_block(int b, int i) {
  const int ib = b < 0 ? -b : b;
  st.length = st.length + linop.block_length(ib);
  if (b >= 1) {
    thick_step(mat.block_matrix, st.fwd_h, ib, PhaseAt::thick);
  } else {
    thick_step(mat.block_matrix_reversed, st.bwd_h, ib, PhaseAt::thick);
  }
  numbered(linop.block_name(ib), 0, i);
  fort11_check(linop.block_name(ib));
}

// Single element e at position i.
void single_element(int e, int i, int& n_run) {
  const FixedText<16>& name = linop.name(e);
  const int t = ell.typ(e);
  if (ell.role(e) == 6) {
    row(name, e, i);
    return;
  }
  if (t == 20 && beam.beam_beam_on >= 1) {
    numbered(name, e, i);
    row(name, e, i);
    return;
  }
  if (t == 22) {
    if (trom.element_trombone(e) >= 1) walk_trombone(st.w, trom.element_trombone(e));
    row(name, e, i);
    fort11_check(name);
    row(name, e, i);
    return;
  }
  if (t == 0 || t == 20) {
    row(name, e, i);
    return;
  }
  KickRecord rec;
  thin_kick(i, e, st.dp, n_run, RaySet{st.w.pos, st.w.slope, 6}, &rec);
  st.w.slope(6, 1) = st.w.slope(6, 1) + rec.dkick_x;
  st.w.slope(6, 2) = st.w.slope(6, 2) + rec.dkick_y;
  const bool multipole = t != 0 && t >= -10 && t <= 10;
  const bool block_with_orders = t == 11 && std::fabs(ell.strength(e)) > pic && mult1.order_count(e) != 0;
  if (!multipole && !block_with_orders) {
    row(name, e, i);
    return;
  }
  if (st.printing) fort34_element(e, rec);
  numbered(name, e, i);
  fort11_check(name);
}

// Orbits at dp + h and dp: the second stays in tra; the dispersion between them into beo.
void orbit_and_dispersion(double dp, double h) {
  clorb(dp + h);
  double x[2], xp[2];
  for (int k = 1; k <= 2; ++k) {
    x[k - 1] = tra.clo(k);
    xp[k - 1] = tra.clop(k);
  }
  clorb(dp);
  for (int k = 1; k <= 2; ++k) {
    beo.dispersion(k) = (x[k - 1] - tra.clo(k)) / h;
    beo.dispersion_slope(k) = (xp[k - 1] - tra.clop(k)) / h;
  }
}

void print_dispersion() {
  dashes(132);
  out(6, io::fwrite(6,
                    "(T8,'  PLANE          DISP(MM)                 DISP(MRAD)'/T6,'      X  ',2(F20.12,6X)/"
                    "T10,'  Y  ',2(F20.12,6X)/)",
                    beo.dispersion(1), beo.dispersion_slope(1), beo.dispersion(2), beo.dispersion_slope(2)));
}

void print_tunes(double dp, const Vec<double, 3>& q) {
  out(6, io::fwrite(6,
                    "(/10X,'RELATIVE ENERGY DEVIATION  ',T40,F10.7/10X,'TUNES -HORIZONTAL',T40,F10.7/"
                    "10X,'      -VERTICAL  ',T40,F10.7/)",
                    dp, q(1), q(2)));
}

void print_table_head() {
  dashes(132);
  if (linop.per_block == 1) {
    out(6, io::write_line(6, "  LINEAR OPTICS CALCULATION WITH PRINTOUT AFTER EACH BLOCK"));
    out(6, io::write_line(6,
                          "   A T T E N T I O N : BETATRON PHASE CALCULATION MIGHT BE WRONG BY A MULTIPLE OF "
                          "0.5 FOR EACH LARGE BLOCK"));
  }
  out(6,
      io::write_line(6,
                     "  NR     TYP      L-TOTAL    P     PHI          BETA         ALFA         GAMMA        "
                     "DIS        DISP         CLO        CLOP"));
  out(6, io::write_line(
             6,
             "                     (M)           (2*PI)        (M)          (RAD)         (M)         "
             "(M)        (RAD)        (MM)       (MRAD)"));
  dashes(132);
}

}  // namespace

void linopt(double dp) {
  cororb.hmon_count = cororb.hcor_count = cororb.vmon_count = cororb.vcor_count = 0;
  st.printing = clos.corrector_count == 0;
  st.dp = dp;
  st.h = clo.dispersion_dp_interval;
  if (st.printing) {
    dashes(132);
    out(6, io::fwrite(6, "(T5,'---- ENTRY LINOPT ----')"));
  }
  orbit_and_dispersion(dp, st.h);
  const double d0[4] = {beo.dispersion(1), beo.dispersion_slope(1), beo.dispersion(2),
                        beo.dispersion_slope(2)};
  if (st.printing) print_dispersion();

  Vec<double, 2> qb;
  betalf(dp, qb);
  if (erro.status != 0) prror(22 + erro.status);
  Vec<double, 3> q;
  phasad(dp, q);
  if (st.printing) print_tunes(dp, q);

  envar(dp);
  if (tit.thick_flag == 1) envardis(dp + st.h, st.em_h, st.fwd_h, st.bwd_h);

  walk_start(st.w, dp, 6);
  st.w.pos(6, 1) = d0[0];
  st.w.slope(6, 1) = d0[1];
  st.w.pos(6, 2) = d0[2];
  st.w.slope(6, 2) = d0[3];
  // The dispersion ray carries x per unit dp, so its momentum column is that of 1000 dp.
  st.w.delta(6) = 1000.0;
  st.row = 0;
  st.length = 0.0;
  if (st.printing) print_table_head();

  const FixedText<16> start("START");
  writelin(0, start, 0.0, phases(), rays(), 0, 1);
  fort11_check(start);
  if (linop.print_positions < 1 || linop.print_positions > str.structure_length)
    linop.print_positions = str.structure_length;

  const bool block_mode = tit.thick_flag == 1 && linop.per_block == 1;
  int n_run = 0;
  for (int i = 1; i <= linop.print_positions; ++i) {
    const int b = str.structure(i);
    if (b <= nblo) {
      if (block_mode) {
        whole_block(b, i);
      } else {
        block_members(b, i);
      }
    } else {
      single_element(b - nblo, i, n_run);
    }
  }

  orbit_and_dispersion(0.0, st.h);
  if (st.printing) {
    fort34_line("END", 100, 0.0);
    for (int k = 0; k < 2; ++k) out(6, io::write_line(6, ""));
    dashes(131);
    for (int k = 0; k < 2; ++k) out(6, io::write_line(6, ""));
  }
}

}  // namespace zk

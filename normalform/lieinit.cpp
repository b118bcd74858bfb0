// Start-up of the Lie library for one power-series run, its settings, the normal-form set-up of
// the per-plane results and the map containers.
#include <cmath>

#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

// Fatal stop of the library's own checks (message already printed, no tag line).
[[noreturn]] void lie_stop() {
  // Flushing first lets the message just printed reach its output before the process ends.
  io::flush_all();
  stop(1);
}

// The resonance table has 20 rows.
void check_resonance_count(int nres) {
  if (nres < 0 || nres > 20) {
    io::lwrite(6, " RESONANCE COUNT ", nres, " OUTSIDE 0..20");
    lie_stop();
  }
}

}  // namespace

// The order of steps matters: the dimensions must be stored before vectors are allocated, and the
// coasting settings before initpert, which uses both to count planes.
void lieinit(int no, int nv, int nd, int icoast, int iref, int nscr) {
  // The per-plane tables hold three planes; more would overrun them.
  if (nd < 1 || nd > 3 || 2 * nd > nv) {
    io::lwrite(6, " LETHAL ERROR IN LIEINIT: ", nd, " DEGREES OF FREEDOM IN ", nv, " VARIABLES");
    lie_stop();
  }
  if (nscr < 0 || nscr > nda_scratch) {
    io::lwrite(6, " LETHAL ERROR IN LIEINIT: ", nscr, " SCRATCH VECTORS, AT MOST ", nda_scratch);
    lie_stop();
  }
  daexter();
  // Odd indices pick the first eigenvector of each pair; mapflol uses them when the printing level
  // is -100.
  choice.eigenplane(1) = 1;
  choice.eigenplane(2) = 3;
  choice.eigenplane(3) = 5;
  for (int i = 1; i <= 3; ++i) {
    plane_start.stability(i) = 1.0;
    plane_start.angle(i) = 0.0;
    plane_start.damping(i) = 0.0;
  }
  ii = Ii{no, nv, nd, 2 * nd};
  for (int i = 1; i <= nda_scratch; ++i) dascr.handles(i) = 0;
  daini(no, nv, 0);
  if (nscr > 0) etallnom(dascr.handles.data(), nscr, "$$IS");

  const int nd2 = ii.phase_space_dim;
  if (icoast == 0) {
    coast.momentum_variable = 0;
    coast.time_variable = 0;
    coast.coasting = 0;
  } else {
    // The coasting variable must belong to the last plane, and its partner becomes the time
    // variable. With three planes, icoast = 5 gives 6 and icoast = 6 gives 5; other nonzero values
    // stop the run.
    coast.momentum_variable = icoast;
    coast.coasting = 1;
    if (icoast == nd2) {
      coast.time_variable = nd2 - 1;
    } else {
      coast.time_variable = nd2;
      if (icoast != nd2 - 1) {
        io::lwrite(6, " LETHAL ERROR IN LIEINIT");
        lie_stop();
      }
    }
  }
  coast.coasting_dim = 2 * coast.coasting;

  // Unit 0 makes this first initpert call clear the resonances without reading a file. The real
  // unit is stored afterwards, with -1 standing for none so that later calls keep the table.
  resfile.unit = 0;
  initpert(plane_start.stability, plane_start.angle, plane_start.damping);
  resfile.unit = iref;
  tunedef.flag = iref != 0 ? 1 : 0;
  if (iref == 0) resfile.unit = -1;

  if (printing.level == 1) io::lwrite(6, " NO = ", no, " IN DA-CALCULATIONS ");

  for (int i = 0; i <= 20; ++i) integratedex.coefficients(i) = 0.0;
  integratedex.coefficients(0) = 1.0;
  integratedex.coefficients(1) = 0.5;
  integratedex.coefficients(2) = 0.08333333333333334;
  // The division is done in single precision and then widened; a double-precision quotient would
  // change the results slightly.
  integratedex.coefficients(4) = static_cast<double>(-1.0f / 720.0f);
  integratedex.coefficients(6) = 3.306878306878064e-05;
  integratedex.coefficients(8) = static_cast<double>(-1.0f / 1209600.0f);
  integratedex.coefficients(10) = 4.592886537931051e-08;
}

void liepeek(Vec<std::int32_t, 4>& iia, Vec<std::int32_t, 4>& icoast) {
  iia(1) = ii.order;
  iia(2) = ii.variable_count;
  iia(3) = ii.degrees_of_freedom;
  iia(4) = ii.phase_space_dim;
  icoast(1) = coast.coasting;
  icoast(2) = coast.coasting_dim;
  icoast(3) = coast.time_variable;
  icoast(4) = coast.momentum_variable;
}

// Changes the working order but not ii.order, so a later flofac call sets the order back to
// ii.order.
void lienot(int no) {
  danot(no);
}

// A negative n allocates |n| vectors and turns those beyond phase space into plain variables: with
// four phase-space dimensions, n = -6 makes x[4] and x[5] variables 5 and 6. Handles still in use
// must be freed beforehand, since zeroing loses them.
void etallnom(std::int32_t* x, int n, std::string_view name) {
  const int m = std::abs(n);
  // Entries are zeroed first: whatever they held, new vectors are allocated.
  for (int i = 0; i < m; ++i) x[i] = 0;
  daallno(x, m, name);
  if (n < 0) {
    for (int i = ii.phase_space_dim + 1; i <= m; ++i) davar(x[i - 1], 0.0, i);
  }
}

void etall(std::int32_t* x, int n) {
  etallnom(x, n, "ETALL");
}

void etall1(std::int32_t& x) {
  x = 0;
  daallno(&x, 1, "ETALL");
}

void dadal1(std::int32_t& x) {
  dadal(&x, 1);
}

void idprset(int p) {
  printing.level = p;
}

// Call this after lieinit, which sets the number of planes used here and resets the eigenplane
// choice.
void setidpr(int p, const Vec<std::int32_t, 3>& values) {
  for (int i = 1; i <= ii.degrees_of_freedom; ++i) choice.eigenplane(i) = values(i);
  printing.level = p;
}

// The unit selects the source of the resonances: positive reads them from that file, zero clears
// them, and negative keeps the count and rows already stored.
void initpert(const Vec<double, 3>& st, const Vec<double, 3>& ang, const Vec<double, 3>& damp) {
  const int unit = resfile.unit;
  if (unit > 0) {
    io::lwrite(6, unit);
    io::lread(unit, reson.count);
    // The table has 20 rows; a count outside 0..19 cannot be stored.
    if (reson.count >= 20 || reson.count < 0) {
      io::lwrite(6, " NRESO IN NORMAL FORM TOO SMALL ");
      lie_stop();
    }
  } else if (unit == 0) {
    reson.count = 0;
  }
  if (reson.count != 0) io::lwrite(6, " warning resonances left in the map");
  if (unit > 0) {
    // A coasting plane has no column in the file; f starts at zero for each row, so its entry
    // stays 0.
    const int nt = ii.degrees_of_freedom - coast.coasting;
    for (int r = 1; r <= reson.count; ++r) {
      Vec<std::int32_t, 3> f{};
      io::lread(unit, io::items(f.data(), static_cast<std::size_t>(nt)));
      for (int k = 1; k <= nt; ++k) reson.resonances(r, k) = f(k);
    }
  }
  for (int r = reson.count + 1; r <= 20; ++r)
    for (int k = 1; k <= 3; ++k) reson.resonances(r, k) = 0;

  // 0.01 of the flag rounding is the single-precision constant.
  const double guard = static_cast<double>(0.01f);
  // Planes beyond the degrees of freedom keep these values, with both flags at 0.
  for (int i = 1; i <= 3; ++i) {
    stable.stability(i) = 0.0;
    stable.instability(i) = 1.0;
    stable.angles(i) = 0.0;
    stable.decrements(i) = 0.0;
    istable.stable_flags(i) = 0;
    istable.unstable_flags(i) = 0;
  }
  for (int i = 1; i <= ii.degrees_of_freedom; ++i) {
    stable.stability(i) = st(i);
    stable.instability(i) = 1.0 - st(i);
    stable.angles(i) = ang(i);
    stable.decrements(i) = damp(i);
    istable.stable_flags(i) = static_cast<std::int32_t>(stable.stability(i) + guard);
    istable.unstable_flags(i) = static_cast<std::int32_t>(stable.instability(i) + guard);
  }
}

void flowpara(int ifl, int jtu) {
  vecflow.component = ifl;
  vecflow.filter_all = jtu;
}

// Entries beyond the degrees of freedom are not written and keep the caller's values.
void pertpeek(Vec<double, 3>& st, Vec<double, 3>& ang, Vec<double, 3>& ra) {
  for (int i = 1; i <= ii.degrees_of_freedom; ++i) {
    st(i) = stable.stability(i);
    ang(i) = stable.angles(i);
    ra(i) = stable.decrements(i);
  }
}

// The file unit is left as it is, so a later initpert keeps this table only if the unit is
// negative.
void inputres(const Mat<std::int32_t, 20, 3>& mx, int nres) {
  check_resonance_count(nres);
  reson.count = nres;
  reson.resonances.fill(0);
  for (int r = nres; r >= 1; --r)
    for (int k = 1; k <= 3; ++k) reson.resonances(r, k) = mx(r, k);
}

void respoke(const Mat<std::int32_t, 20, 3>& mres, int nres, int iref) {
  check_resonance_count(nres);
  resfile.unit = iref;
  reson.count = nres;
  for (int r = 1; r <= 20; ++r)
    for (int k = 1; k <= ii.degrees_of_freedom; ++k) reson.resonances(r, k) = mres(r, k);
  const Vec<double, 3> zero{};
  // With a negative iref the rows just stored survive this call; a positive one replaces them from
  // the file and zero clears them. The zero stabilities flag each plane in use as unstable.
  initpert(zero, zero, zero);
}

}  // namespace zk

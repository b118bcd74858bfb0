// Element kicks by tracking kind, on the working copy of the live slots. The element frame and
// the slot loops of the drift and the multipoles are those of tracking/kick_kernels.h.
#include "tracking/kicks.h"

#include <cmath>
#include <cstdlib>

#include "optics/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kick_kernels.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

template <int N, bool Skew>
ZK_SLOT_KERNEL bool multipole(const Frame& fr, double kc, double ks, double ax, double ay) {
  if (plain(fr)) return multipole_loop<N, Skew, true>(slots.n, fr, kc, ks, ax, ay);
  return multipole_loop<N, Skew, false>(slots.n, fr, kc, ks, ax, ay);
}

template <bool Skew>
ZK_SLOT_KERNEL bool multipole_of_order(int order, const Frame& fr, double kc, double ks, double ax,
                                       double ay) {
  switch (order) {
    case 2:
      return multipole<2, Skew>(fr, kc, ks, ax, ay);
    case 3:
      return multipole<3, Skew>(fr, kc, ks, ax, ay);
    case 4:
      return multipole<4, Skew>(fr, kc, ks, ax, ay);
    case 5:
      return multipole<5, Skew>(fr, kc, ks, ax, ay);
    case 6:
      return multipole<6, Skew>(fr, kc, ks, ax, ay);
    case 7:
      return multipole<7, Skew>(fr, kc, ks, ax, ay);
    case 8:
      return multipole<8, Skew>(fr, kc, ks, ax, ay);
    case 9:
      return multipole<9, Skew>(fr, kc, ks, ax, ay);
    case 10:
      return multipole<10, Skew>(fr, kc, ks, ax, ay);
    default:
      return outside_aperture_loop(slots.n, ax, ay);
  }
}

}  // namespace

ZK_SLOT_LOOP void kick_trombone(int ix) {
  const int tb = trom.element_trombone(ix);
  // A trombone element that no TROM line names has no map: the coordinates stay.
  if (tb < 1 || tb > ntr) return;
  const double m11 = trom.matrix(tb, 1, 1), m12 = trom.matrix(tb, 1, 2);
  const double m21 = trom.matrix(tb, 2, 1), m22 = trom.matrix(tb, 2, 2);
  const double m33 = trom.matrix(tb, 3, 3), m34 = trom.matrix(tb, 3, 4);
  const double m43 = trom.matrix(tb, 4, 3), m44 = trom.matrix(tb, 4, 4);
  const double m16 = trom.matrix(tb, 1, 6) * double(syos.dcx);
  const double m26 = trom.matrix(tb, 2, 6) * double(syos.dcx);
  const double m36 = trom.matrix(tb, 3, 6) * double(syos.dcy);
  const double m46 = trom.matrix(tb, 4, 6) * double(syos.dcy);
  const double o1 = trom.offset(tb, 1), o2 = trom.offset(tb, 2);
  const double o3 = trom.offset(tb, 3), o4 = trom.offset(tb, 4);
  const int n = slots.n;
  double* __restrict x = slots.x;
  double* __restrict xp = slots.xp;
  double* __restrict y = slots.y;
  double* __restrict yp = slots.yp;
  const double* __restrict e = slots.e;
  for (int j = 0; j < n; ++j) {
    const double x0 = x[j], xp0 = xp[j], y0 = y[j], yp0 = yp[j];
    x[j] = m11 * x0 + m12 * xp0 + m16 * e[j] + o1;
    xp[j] = m21 * x0 + m22 * xp0 + m26 * e[j] + o2;
    y[j] = m33 * y0 + m34 * yp0 + m36 * e[j] + o3;
    yp[j] = m43 * y0 + m44 * yp0 + m46 * e[j] + o4;
  }
}

ZK_SLOT_LOOP bool kick_multipole(int i, int kind, ApertureLimits lim) {
  const double kc = track.kick_strength_cos(i);
  const double ks = track.kick_strength_sin(i);
  const double ax = lim.h, ay = lim.v;
  if (kind == tracking_kind::normal_dipole) return dipole_loop<false>(slots.n, kc, ks, ax, ay);
  if (kind == tracking_kind::skew_dipole) return dipole_loop<true>(slots.n, kc, ks, ax, ay);
  if (kind < tracking_kind::skew_dipole)
    return multipole_of_order<false>(kind - 10, frame_of(i), kc, ks, ax, ay);
  return multipole_of_order<true>(kind - 20, frame_of(i), kc, ks, ax, ay);
}

ZK_SLOT_LOOP bool kick_multipole_block(int i, int ix, ApertureLimits lim) {
  const int m = mult1.order_count(ix);
  const Frame fr = frame_of(i);
  const double ax = lim.h, ay = lim.v;
  if (plain(fr)) return block_kick<true>(slots.n, i, m, fr, ax, ay);
  return block_kick<false>(slots.n, i, m, fr, ax, ay);
}

namespace {

// The dipole term of kind 33..40 at position i, in the 6D loops (Sigma) with its path-length row
// in the same pass, then for the even kinds the block.
template <bool Sigma>
ZK_SLOT_KERNEL bool dipole_term(int i, int ix, int kind, ApertureLimits lim) {
  using namespace tracking_kind;
  const Frame fr = frame_of(i);
  const DipoleTerm t = dipole_term_of(i, ix, kind <= h_dipole_multipole);
  const double ax = lim.h, ay = lim.v;
  const int n = slots.n;
  bool hit = false;
  switch (kind) {
    case h_dipole_curved:
    case h_dipole_curved_multipole:
      hit = dipole_term_loop<true, true, Sigma, true, true>(n, fr, t, ax, ay);
      break;
    case h_dipole:
    case h_dipole_multipole:
      hit = dipole_term_loop<true, false, Sigma, true, true>(n, fr, t, ax, ay);
      break;
    case v_dipole_curved:
    case v_dipole_curved_multipole:
      hit = dipole_term_loop<false, true, Sigma, true, true>(n, fr, t, ax, ay);
      break;
    default:  // v_dipole, v_dipole_multipole
      hit = dipole_term_loop<false, false, Sigma, true, true>(n, fr, t, ax, ay);
      break;
  }
  if (kind % 2 == 0) kick_multipole_block(i, ix, lim);
  return hit;
}

}  // namespace

ZK_SLOT_LOOP bool kick_dipole_term(int i, int ix, int kind, ApertureLimits lim) {
  return dipole_term<false>(i, ix, kind, lim);
}

// ---- the 6D rows: sigma terms of the drift, the trombone and the dipole terms ----

ZK_SLOT_LOOP void kick_drift_6d(double l) {
  drift_6d_loop(slots.n, l);
}

ZK_SLOT_LOOP void kick_trombone_sigma(int ix) {
  const int tb = trom.element_trombone(ix);
  if (tb < 1 || tb > ntr) return;
  const double o5 = trom.offset(tb, 5);
  const double m51 = trom.matrix(tb, 5, 1), m52 = trom.matrix(tb, 5, 2);
  const double m53 = trom.matrix(tb, 5, 3), m54 = trom.matrix(tb, 5, 4);
  const int n = slots.n;
  double* __restrict s = slots.s;
  const double* __restrict x = slots.x;
  const double* __restrict xp = slots.xp;
  const double* __restrict y = slots.y;
  const double* __restrict yp = slots.yp;
  for (int j = 0; j < n; ++j) s[j] = s[j] + o5 + m51 * x[j] + m52 * xp[j] + m53 * y[j] + m54 * yp[j];
}

ZK_SLOT_LOOP bool kick_dipole_term_6d(int i, int ix, int kind, ApertureLimits lim) {
  return dipole_term<true>(i, ix, kind, lim);
}

ApertureCheck act_6d(int i, int ix, int kind, std::int32_t n) {
  using namespace tracking_kind;
  if (kind == phase_trombone) {
    kick_trombone_sigma(ix);
  } else if (kind >= h_dipole_curved && kind <= v_dipole_multipole) {
    return kick_dipole_term_6d(i, ix, kind, check_limits(ix)) ? aperture_outside : aperture_inside;
  } else if (kind == beam_beam_6d) {
    kick_beam_beam_6d(i, ix);
    return aperture_test;
  }
  return act_4d(i, ix, kind, n);
}

ApertureCheck act_4d(int i, int ix, int kind, std::int32_t n) {
  using namespace tracking_kind;
  if (kind == phase_trombone) {
    kick_trombone(ix);
  } else if (kind >= normal_dipole && kind <= last_multipole) {
    return kick_multipole(i, kind, check_limits(ix)) ? aperture_outside : aperture_inside;
  } else if (kind == multipole_block) {
    return kick_multipole_block(i, ix, check_limits(ix)) ? aperture_outside : aperture_inside;
  } else if (kind >= h_dipole_curved && kind <= v_dipole_multipole) {
    return kick_dipole_term(i, ix, kind, check_limits(ix)) ? aperture_outside : aperture_inside;
  } else if (kind >= beam_beam_round && kind <= beam_beam_flat_y) {
    kick_beam_beam(i, ix, kind);
  } else if (kind == wire) {
    kick_wire(ix);
  } else if (kind == ac_dipole_h || kind == ac_dipole_v) {
    kick_ac_dipole(i, ix, n, kind);
  } else {
    // Kind 31 has no kick, only the aperture check point that follows; 0, 2, 44, 4-10, 46-50
    // and codes outside the table do nothing, not even the check.
    return kind == aperture_check ? aperture_test : no_aperture_check;
  }
  return aperture_test;
}

ApertureLimits check_limits(int ix) {
  if (ix >= 1) {
    const int r = std::abs(ell.role(ix));
    if (r == 2 || r == 3) return {apert.apert_h(ix), apert.apert_v(ix)};
  }
  return {beo.aperture(1), beo.aperture(2)};
}

bool own_limits(int ix) {
  const ApertureLimits lim = check_limits(ix);
  return lim.h != beo.aperture(1) || lim.v != beo.aperture(2);
}

namespace {

// An element ellipse of its own (limits other than the global ones): the box around it cannot
// decide, since a particle inside the box can be outside the ellipse, so its own test is made
// at every visit. Orbit monitors share the role; without a LIMI line of their own they hold
// the global limits and keep the pre-test.
bool own_ellipse(int role, int ix) {
  return role == 3 && own_limits(ix);
}

}  // namespace

ZK_SLOT_LOOP bool outside_aperture(ApertureLimits lim) {
  return outside_aperture_loop(slots.n, lim.h, lim.v);
}

void aperture_check_point(std::int32_t i, std::int32_t ix, std::int32_t& status, const SlotCopy& copy,
                          ApertureCheck check, std::uint64_t fallen) {
  // A block of zero length has no element: the global test, with no element number.
  const int r = ix >= 1 ? std::abs(ell.role(ix)) : 0;
  if (fallen == 0 && !own_ellipse(r, ix)) {
    if (check == aperture_inside) return;
    if (check != aperture_outside && !outside_aperture(check_limits(ix))) return;
  }
  copy.store();
  const std::int32_t s = r == 2   ? lostpar3(i, ix, fallen)
                         : r == 3 ? lostpar4(i, ix, fallen)
                                  : lostpar2(i, ix >= 1 ? ix : 0, fallen);
  if (s != tracking_status::ok) status = s;
  copy.load();
}

}  // namespace zk

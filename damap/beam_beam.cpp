// Beam-beam elements in the power-series one-turn map: the optics pass that numbers the slots
// and finds the opposite beam's moments at each element from the normal form of the map, the
// closed orbit at each slot, the 4D kick of a round or elliptic Gaussian beam as a series
// around the orbit (the twin of the tracking kick) and the 6D kick through beaminf.
#include <cmath>
#include <cstdint>
#include <utility>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "normalform/normalform.h"
#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

inline double sgn(double v) {
  return v < 0.0 ? -1.0 : 1.0;
}

// Replaces the constant part of h by c.
void set_constant(int h, double c) {
  DaExp j;
  j.fill(0);
  dapok(h, j, c);
}

// A. The opposite beam at the element: slot, second moments from the phase-averaged squares of
// the one-turn map seen at the element, sizes and frame.
void optics_step(int i, int ix) {
  RunMaps& m = run_maps;
  const int nd = norf.degrees_of_freedom, nv = 2 * nd;
  walk.bb_slot_count = walk.bb_slot_count + 1;
  if (walk.bb_slot_count > nbb) prror(102);
  const int slot = walk.bb_slot_count;
  bb6d.slot_of_position(i) = slot;
  const int t1 = scratch(1);
  for (int p = 1; p <= 2; ++p) {
    dacad(daele.dpda, 1.0, t1);
    damul(t1, walk.y(p), walk.yp(p));
  }
  dacmu(daele.dpda, 1000.0, daele.dpda1);
  const int c[6] = {walk.x(1), walk.yp(1), walk.x(2), walk.yp(2), daele.sigmda, daele.dpda1};
  for (int k = 1; k <= nv; ++k) dacsu(c[k - 1], dare(c[k - 1]), m.posmap(k));
  if (walk.map_rebased && tit.thick_flag == 1)
    dacct(m.posmap.data(), nv, walk.corrnew.data(), nv, m.posmap.data(), nv);
  dainv(m.posmap.data(), nv, m.posmapinv.data(), nv);
  dacct(m.posmap.data(), nv, m.nfmap.data(), nv, m.nfmappos.data(), nv);
  dacct(m.posmap.data(), nv, m.turnmap.data(), nv, m.posmap.data(), nv);
  dacct(m.posmap.data(), nv, m.posmapinv.data(), nv, m.posmap.data(), nv);
  static constexpr int pair[10][2] = {{1, 1}, {3, 3}, {1, 3}, {1, 2}, {1, 4},
                                      {2, 2}, {2, 3}, {2, 4}, {3, 4}, {4, 4}};
  const bool six_d = beam.element_params(ix, 2) > 0.0;
  const int moments = six_d ? 10 : 3;
  for (int k = 1; k <= moments; ++k) {
    damul(m.posmap(pair[k - 1][0]), m.posmap(pair[k - 1][1]), m.momfun);
    averaged(m.momfun, m.nfmappos.data(), 0, m.momfun);
    double e =
        beam.emittance_x * da_coefficient(m.momfun, 1, 2) + beam.emittance_y * da_coefficient(m.momfun, 3, 4);
    if (nd == 3) e = e + beam.emittance_s * da_coefficient(m.momfun, 5, 6);
    bb6d.strong_beam_table(slot, k) = 2.0 * e;
  }
  auto col = [slot](int k) -> double& { return bb6d.strong_beam_table(slot, k); };
  if (beam.swap_planes == 1) {
    std::swap(col(1), col(2));
    std::swap(col(4), col(9));
    std::swap(col(5), col(7));
    std::swap(col(6), col(10));
  }
  const double t11 = col(1), t22 = col(2), t12 = col(3);
  if (t11 <= pic || t22 <= pic) prror(88);
  strong_beam_frame(t11, t22, t12, beam.coupled_rotation == 1, beam.sigma(1, slot), beam.sigma(2, slot),
                    col(11), col(12));
  if (six_d)
    for (int k = 1; k <= 10; ++k) col(k) = col(k) * 1e-6;
}

// B. The closed orbit at the slot before the kick.
void record_orbit(int slot) {
  if (correct.da_optics_mode != 0) return;
  const double dp = dare(daele.dpda);
  beam.slot_orbit(1, slot) = dare(walk.x(1));
  beam.slot_orbit(2, slot) = dare(walk.x(2));
  beam.slot_orbit(4, slot) = (1.0 + dp) * dare(walk.y(1));
  beam.slot_orbit(5, slot) = (1.0 + dp) * dare(walk.y(2));
  if (norf.degrees_of_freedom == 3) {
    beam.slot_orbit(3, slot) = dare(daele.sigmda);
    beam.slot_orbit(6, slot) = dp;
  }
}

// The kick (kx, ky) found in the beam's frame, less the closed-orbit kick, on the slopes.
void apply_kick(int kx, int ky, double cs, double sn) {
  const int u = scratch(1), v = scratch(2), onep = scratch(3), t = scratch(4);
  dacsu(kx, bb_orbit_kick.x, u);
  dacsu(ky, bb_orbit_kick.y, v);
  dacad(daele.dpda, 1.0, onep);
  if (beam.coupled_rotation == 0) {
    dadiv(u, onep, t);
    daadd(walk.y(1), t, walk.y(1));
    dadiv(v, onep, t);
    daadd(walk.y(2), t, walk.y(2));
    return;
  }
  dalin(u, cs, v, -sn, walk.cccc);
  dadiv(walk.cccc, onep, t);
  daadd(walk.y(1), t, walk.y(1));
  dalin(u, sn, v, cs, walk.cccc);
  dadiv(walk.cccc, onep, t);
  daadd(walk.y(2), t, walk.y(2));
}

// C. 4D kick of element ix (zero slices) at slot.
void kick_4d(int ix, int slot) {
  record_orbit(slot);
  const double s1 = beam.sigma(1, slot), s2 = beam.sigma(2, slot);
  const double sepx = ell.inverse_radius(ix), sepy = ell.strength(ix);
  const double cs = bb6d.strong_beam_table(slot, 11), sn = bb6d.strong_beam_table(slot, 12);
  const double f = syn.beam_beam_factor * beam.element_strength_value(ix);
  const int u = walk.crkvebf, v = walk.cikvebf;
  dacop(walk.x(1), u);
  set_constant(u, dare(walk.x(1)) - beam.slot_orbit(1, slot) + sepx);
  dacop(walk.x(2), v);
  set_constant(v, dare(walk.x(2)) - beam.slot_orbit(2, slot) + sepy);
  if (beam.coupled_rotation == 1) {
    const int t1 = scratch(1);
    dalin(u, cs, v, sn, t1);
    dalin(u, -sn, v, cs, v);
    dacop(t1, u);
  }
  double rx = sepx, ry = sepy;
  if (beam.coupled_rotation != 0) {
    rx = cs * sepx + sn * sepy;
    ry = -sn * sepx + cs * sepy;
  }
  const bool round = round_beam(s1 * s1, s2 * s2);
  if (beam.orbit_kick_mode == 1) {
    // The numeric field of the tracking kick at the closed orbit's separation, with errf.
    if (std::fabs(s1) < pic || (!round && std::fabs(s2) < pic)) prror(88);
    double ex, ey;
    const bool on = beam_beam_field(s1, s2, f, rx, ry, false, ex, ey);
    bb_orbit_kick.x = on ? ex : 0.0;
    bb_orbit_kick.y = on ? ey : 0.0;
  }
  const int kx = scratch(10), ky = scratch(11), t1 = scratch(12), t2 = scratch(13);
  if (round) {
    dasqr(u, t1);
    dasqr(v, t2);
    daadd(t1, t2, walk.rho2bf);
    if (std::fabs(s1) < pic) prror(88);
    const double ss2 = 2.0 * round_size_squared(s1, s2);
    dacdi(walk.rho2bf, ss2, walk.tkbf);
    if (std::fabs(dare(walk.rho2bf)) <= pic) {
      // Head-on: the field's series in t has no pole, (1 - e^-t)/t = 1 - t/2 + ...
      one_minus_exp_over(walk.tkbf, t2);
      dacmu(t2, f / ss2, t1);
      damul(u, t1, kx);
      damul(v, t1, ky);
    } else {
      dacmu(walk.tkbf, -1.0, t1);
      dafun("EXP", t1, t2);
      dasuc(t2, 1.0, t2);  // 1 - exp(-t)
      dacmu(u, syn.beam_beam_factor, t1);
      dadiv(t1, walk.rho2bf, t1);
      dacmu(t1, beam.element_strength_value(ix), t1);
      damul(t1, t2, kx);
      dacmu(v, syn.beam_beam_factor, t1);
      dadiv(t1, walk.rho2bf, t1);
      dacmu(t1, beam.element_strength_value(ix), t1);
      damul(t1, t2, ky);
    }
    apply_kick(kx, ky, cs, sn);
    return;
  }
  if (std::fabs(s1) < pic || std::fabs(s2) < pic) prror(88);
  const bool wide_x = s1 > s2;
  const double dd = std::sqrt(2.0 * (wide_x ? s1 * s1 - s2 * s2 : s2 * s2 - s1 * s1));
  const double fp = f * kons.sqrt_pi / dd;
  dacdi(u, dd, walk.xrbf);
  if (dare(walk.xrbf) < 0.0) dacmu(walk.xrbf, -1.0, walk.xrbf);
  dacdi(v, dd, walk.zrbf);
  if (dare(walk.zrbf) < 0.0) dacmu(walk.zrbf, -1.0, walk.zrbf);
  // Gaussian exponent at the separation.
  dasqr(u, t1);
  dacdi(t1, s1 * s1, t1);
  dasqr(v, t2);
  dacdi(t2, s2 * s2, t2);
  daadd(t1, t2, t1);
  dacdi(t1, 2.0, walk.tkbf);
  dacmu(walk.xrbf, s2, t1);
  dacdi(t1, s1, walk.xbbf);
  dacmu(walk.zrbf, s1, t1);
  dacdi(t1, s2, walk.zbbf);
  if (wide_x) {
    errff(walk.xrbf, walk.zrbf, walk.crxbf, walk.crzbf);
    errff(walk.xbbf, walk.zbbf, walk.cbxbf, walk.cbzbf);
  } else {
    errff(walk.zrbf, walk.xrbf, walk.crzbf, walk.crxbf);
    errff(walk.zbbf, walk.xbbf, walk.cbzbf, walk.cbxbf);
  }
  const double gx = sgn(dare(u)), gy = sgn(dare(v));
  dacmu(walk.tkbf, -1.0, t1);
  dafun("EXP", t1, t2);  // exp(-t)
  damul(t2, walk.cbzbf, t1);
  dasub(walk.crzbf, t1, t1);
  dacmu(t1, fp * gx, kx);
  damul(t2, walk.cbxbf, t1);
  dasub(walk.crxbf, t1, t1);
  dacmu(t1, fp * gy, ky);
  apply_kick(kx, ky, cs, sn);
}

// D. 6D kick of element ix at slot: the interaction on the deviations from the current orbit
// (m and rad, the separations added to the positions), back about the orbit less the
// closed-orbit change; sigma keeps its value.
void kick_6d(int ix, int slot) {
  record_orbit(slot);
  beam.element_params(ix, 4) = -(syn.beam_beam_factor * beam.element_strength_value(ix) * 0.5 * 1e-6);
  const Vec<std::int32_t, 6>& tr = walk.tracki;
  const int t1 = scratch(1);
  for (int p = 1; p <= 2; ++p) {
    dacad(daele.dpda, 1.0, t1);
    damul(t1, walk.y(p), walk.yp(p));
  }
  const double cx = dare(walk.x(1)), cy = dare(walk.x(2)), cxp = dare(walk.yp(1)), cyp = dare(walk.yp(2));
  const double cs = dare(daele.sigmda), cd = dare(daele.dpda);
  dacad(walk.x(1), ell.inverse_radius(ix) - cx, t1);
  dacmu(t1, 1e-3, tr(1));
  dacsu(walk.yp(1), cxp, t1);
  dacmu(t1, 1e-3, tr(2));
  dacad(walk.x(2), ell.strength(ix) - cy, t1);
  dacmu(t1, 1e-3, tr(3));
  dacsu(walk.yp(2), cyp, t1);
  dacmu(t1, 1e-3, tr(4));
  dacsu(daele.sigmda, cs, t1);
  dacmu(t1, 1e-3, tr(5));
  dacsu(daele.dpda, cd, tr(6));
  beaminf(tr, beam.element_params, beam.bunch_length, slot, ix, beam.coupled_rotation);
  double q1 = 0.0, q3 = 0.0, q6 = 0.0;
  bb_orbit_kick.x = bb_orbit_kick.y = 0.0;
  if (beam.orbit_kick_mode == 1) {
    q1 = 1000.0 * dare(tr(1));
    q3 = 1000.0 * dare(tr(3));
    bb_orbit_kick.x = 1000.0 * dare(tr(2));
    bb_orbit_kick.y = 1000.0 * dare(tr(4));
    q6 = dare(tr(6));
  }
  // Without the closed-orbit change subtracted (mode 0) the separation stays in the positions,
  // as in the tracking's 6D kick.
  dacmu(tr(1), 1000.0, t1);
  dacad(t1, cx - q1, walk.x(1));
  dacmu(tr(3), 1000.0, t1);
  dacad(t1, cy - q3, walk.x(2));
  dacmu(tr(2), 1000.0, t1);
  dacad(t1, cxp - bb_orbit_kick.x, walk.yp(1));
  dacmu(tr(4), 1000.0, t1);
  dacad(t1, cyp - bb_orbit_kick.y, walk.yp(2));
  dacad(tr(6), cd - q6, daele.dpda);
  dacmu(daele.dpda, 1000.0, daele.dpda1);
  for (int p = 1; p <= 2; ++p) {
    dacad(daele.dpda, 1.0, t1);
    dadiv(walk.yp(p), t1, walk.y(p));
  }
  // The new momentum, energy and velocity ratio.
  da_energies(main4.reference_momentum);
  // Delta now depends on all six variables: a 6-variable map re-expands at the next position,
  // as after a cavity. Otherwise the thick element series follow the new momentum in its
  // pure-delta powers.
  if (!request_reexpansion() && tit.thick_flag == 1) envada();
}

}  // namespace

void one_minus_exp_over(int t, int g) {
  const int no = dial.nord;
  double fact = 1.0;  // (k + 1)!
  for (int k = 1; k <= no; ++k) fact = fact * (k + 1);
  // Horner from the top term (-1)^no / (no + 1)! down to 1.
  dacon(g, ((no % 2 == 0) ? 1.0 : -1.0) / fact);
  for (int k = no - 1; k >= 0; --k) {
    fact = fact / (k + 2);
    damul(g, t, g);
    dacad(g, ((k % 2 == 0) ? 1.0 : -1.0) / fact, g);
  }
}

void strong_beam_frame(double t11, double t22, double t12, bool coupled, double& s1, double& s2, double& c,
                       double& d) {
  if (!coupled) {
    c = 1.0;
    s1 = std::sqrt(t11);
    s2 = std::sqrt(t22);
    return;
  }
  // The frame that diagonalises the moments of the opposite beam seen mirrored (the x-y
  // correlation changes sign), as the 6D slices do; the sizes are its principal sizes.
  const double s = t11 + t22, dd = t11 - t22, g = sgn(dd);
  const double r = std::sqrt(dd * dd + 4.0 * t12 * t12);
  if (r > s) prror(103);
  if (r <= pic) {  // round and uncoupled: no turn
    c = 1.0;
    d = 0.0;
    s1 = std::sqrt(t11);
    s2 = std::sqrt(t22);
    return;
  }
  const double a = g * dd / r;
  const double big = (s + g * r) / 2.0, small = (s - g * r) / 2.0;
  if (big <= pic || small <= pic) prror(88);
  s1 = std::sqrt(big);
  s2 = std::sqrt(small);
  c = std::sqrt((1.0 + a) / 2.0);
  d = -g * std::sqrt((1.0 - a) / 2.0);
  if (t12 < 0.0) d = -d;
}

void beam_beam_da(int i, int e) {
  if (correct.da_optics_mode == 2) {
    if (beam.beam_beam_on >= 1) optics_step(i, e);
    return;
  }
  if (correct.da_mode == 4) return;
  const double slices = beam.element_params(e, 2);
  if (slices == 0.0) {
    if (beam.beam_beam_on >= 1) kick_4d(e, beam_beam_slot(i));
    return;
  }
  if (slices > 0.0) kick_6d(e, beam_beam_slot(i));
}

}  // namespace zk

// A small thin-lens ring laid out directly in the shared blocks for the power-series map
// tests: single elements, one-member drift blocks and the per-position strengths, with the
// run settings that a deck would leave (energy, aperture, orbit iteration limits).
#pragma once

#include <initializer_list>

#include "optics/blocks.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"

namespace zk::test {

// Element rows of the ring: 1 QF, 2 QD, 3 drift, 4 sextupole, 5 dipole kick, 6 cavity.
struct ThinRing {
  double kf = -0.075;   // half focusing quadrupole, 1/m (negative: focusing in x)
  double kd = 0.15;     // defocusing quadrupole, 1/m
  double drift = 5.0;   // m
  double k3 = 0.0;      // thin sextupole strength at the end of the ring
  double kick = 0.0;    // thin horizontal dipole kick at the start, rad
  bool cavity = false;  // lumped cavity (element 6) at the very start
  int cells = 10;
};

inline void place(int& i, int e) {
  ++i;
  str.structure(i) = e + 400;
  xz.strength(i) = ell.inverse_radius(e);
  xz.strength_error(i) = 0.0;
  xz.x_displacement(i) = 0.0;
  xz.y_displacement(i) = 0.0;
  rand1.tilt_cos(i) = 1.0;
  rand1.tilt_sin(i) = 0.0;
}

inline void place_block(int& i) {
  ++i;
  str.structure(i) = 1;
}

// Element e as a thin element of type t and integrated strength k.
inline void element(int e, int t, double k) {
  ell.typ(e) = t;
  ell.inverse_radius(e) = k;
  ell.length(e) = 0.0;
  ell.strength(e) = 0.0;
  ell.role(e) = 0;
  combin.element_master(e) = 0;
  combin.element_ratio(e) = 1.0;
}

// Cells QF/2 - drift - QD - drift - QF/2; the dipole kick first, the sextupole last.
inline void build_ring(const ThinRing& r) {
  element(1, 2, r.kf);
  element(2, 2, r.kd);
  element(3, 0, 0.0);
  ell.length(3) = r.drift;
  element(4, 3, r.k3);
  element(5, 1, r.kick);
  str2.member_count(1) = 1;
  str2.member(1, 1) = 3;
  element(6, 0, 0.0);
  ell.role(6) = 6;
  int i = 0;
  if (r.cavity) place(i, 6);
  if (r.kick != 0.0) place(i, 5);
  for (int c = 0; c < r.cells; ++c) {
    place(i, 1);
    place_block(i);
    place(i, 2);
    place_block(i);
    place(i, 1);
  }
  if (r.k3 != 0.0) place(i, 4);
  str.structure_length = i;
  tit.thick_flag = 0;
  syn.reference_energy = 26000.0;
  syn.particle_mass = 938.271998;
  syn.sync_on = 0;
  syn.ition = 0;
  syn.momentum_offset = 0.0;
  beo.aperture(1) = 1000.0;
  beo.aperture(2) = 1000.0;
  dial.da_epsilon = 1e-38;
  dial.nord = 5;
  dial.variable_count = 4;
  dial.phase_variables = 4;
  dial.map_switch = 1;
  norf.degrees_of_freedom = 2;
  norf.map_flag = 1;
  clo.itco = 50;
  clo.orbit_position_precision = 1e-10;
  clo.orbit_slope_precision = 1e-10;
  syos.dcx = 1;
  syos.dcy = 1;
  tra1.map_start_position = 1;
  linop.optics_mode = 0;
  correct.da_mode = 0;
  correct.da_chroma_mode = 0;
  correct.da_optics_mode = 0;
  tra.clo.fill(0.0);
  tra.clop.fill(0.0);
  tra.ray_position.fill(0.0);
  tra.ray_slope.fill(0.0);
  syos.orbit_sigma0.fill(0.0);
  syos.orbit_dp0.fill(0.0);
}

// Plain 2x2 transfer matrices of one plane (first entry the position), for the checks.
struct M2 {
  double a, b, c, d;
};
inline M2 operator*(const M2& x, const M2& y) {  // x after y
  return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}
// One turn of plane p (1 x, 2 y) at momentum deviation dp; thin kicks K/(1 + dp).
inline M2 ring_matrix(const ThinRing& r, int p, double dp) {
  const double sign = p == 1 ? 1.0 : -1.0;
  const M2 qf{1.0, 0.0, sign * r.kf / (1.0 + dp), 1.0};
  const M2 qd{1.0, 0.0, sign * r.kd / (1.0 + dp), 1.0};
  const M2 dr{1.0, r.drift, 0.0, 1.0};
  const M2 cell = qf * dr * qd * dr * qf;
  M2 m{1.0, 0.0, 0.0, 1.0};
  for (int c = 0; c < r.cells; ++c) m = cell * m;
  return m;
}

}  // namespace zk::test

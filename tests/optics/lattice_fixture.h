// Small machines built directly in the shared blocks for the optics tests: thin and thick FODO
// rings with optional kicks, without reading a deck.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "optics/blocks.h"
#include "runtime/blocks.h"
#include "state/blocks.h"

namespace zk::test {

template <class T>
void zero_block(T& b) {
  std::memset(static_cast<void*>(&b), 0, sizeof b);
}

// The blocks the linear optics reads, in the state the clearing and the deck defaults leave
// them: no errors, no tilts, no ORGA block, the ITER defaults.
inline void reset_machine() {
  zero_block(ell);
  zero_block(str);
  zero_block(str2);
  zero_block(mat);
  zero_block(tra);
  zero_block(beo);
  zero_block(skew);
  zero_block(trom);
  zero_block(rand0);
  zero_block(rand1);
  zero_block(pla);
  zero_block(dkic);
  zero_block(mult1);
  zero_block(multi);
  zero_block(qmodi);
  zero_block(clos);
  erro.status = 0;
  tit.thick_flag = 0;
  set_kons();
  rand0.orga_count = -1;
  for (int i = 1; i <= nblz; ++i) rand1.tilt_cos(i) = 1.0;
  beo.aperture(1) = beo.aperture(2) = 1000.0;
  clo.itco = 50;
  clo.orbit_position_precision = 1e-12;
  clo.orbit_slope_precision = 1e-15;
  clo.dispersion_dp_interval = 1e-9;
  clo.print_switch = 0;
}

// Appends an element row; returns its row number.
inline int add_element(int typ, double inverse_radius, double strength, double length) {
  const int e = ++str.single_element_count;
  ell.typ(e) = typ;
  ell.inverse_radius(e) = inverse_radius;
  ell.strength(e) = strength;
  ell.length(e) = length;
  if (std::fabs(length) > 1e-38 && typ != 0) tit.thick_flag = 1;
  return e;
}

// Appends a linear block of the given element rows; returns its number.
inline int add_block(std::initializer_list<int> members) {
  const int b = ++str.block_count;
  int j = 0;
  for (int e : members) str2.member(b, ++j) = e;
  str2.member_count(b) = j;
  return b;
}

// Structure entries: a block number, or an element row + 400 (use elem()).
inline int elem(int row) {
  return row + 400;
}
inline void append(int entry) {
  str.structure(++str.structure_length) = entry;
}

// Thin FODO ring: ncell cells QF/2 - D - QD - D - QF/2 with drifts of length ld (m) and thin
// quadrupoles of integrated strength kq (1/m); QF focuses horizontally (kick -kq x).
struct ThinFodo {
  int qfh, qd, drift, drift_block;
  double ld, kq;
  int ncell;
};
inline ThinFodo thin_fodo(int ncell, double ld, double kq) {
  ThinFodo f{};
  f.ld = ld;
  f.kq = kq;
  f.ncell = ncell;
  f.drift = add_element(0, 0.0, 0.0, ld);
  f.qfh = add_element(2, -kq / 2.0, 0.0, 0.0);
  f.qd = add_element(2, kq, 0.0, 0.0);
  f.drift_block = add_block({f.drift});
  for (int c = 0; c < ncell; ++c) {
    append(elem(f.qfh));
    append(f.drift_block);
    append(elem(f.qd));
    append(f.drift_block);
    append(elem(f.qfh));
  }
  return f;
}

// Analytic thin-lens FODO cell (cell length lc = 2 ld, focal length f = 1/kq):
// sin(mu/2) = lc/(4f), beta at the QF centre = lc (1 + sin(mu/2)) / sin(mu), at the QD
// centre lc (1 - sin(mu/2)) / sin(mu), alpha 0 at both.
struct FodoCell {
  double mu, beta_max, beta_min;
};
inline FodoCell fodo_cell(double ld, double kq) {
  const double lc = 2.0 * ld;
  const double s = lc * kq / 4.0;
  const double mu = 2.0 * std::asin(s);
  return {mu, lc * (1.0 + s) / std::sin(mu), lc * (1.0 - s) / std::sin(mu)};
}

class Machine : public testing::Test {
 protected:
  void SetUp() override { reset_machine(); }
};

}  // namespace zk::test

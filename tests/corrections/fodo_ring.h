// Thin 90-degree FODO rings for the resonance tests, with thin elements slotted in after the
// first half focusing quadrupole (beta_x maximum, alpha 0) or after the defocusing one.
#pragma once

#include <cmath>

#include "tests/optics/lattice_fixture.h"

namespace zk::test {

// 90-degree thin FODO cells (ld = 1 m): sin(mu/2) = lc kq / 4 with lc = 2 m.
inline const double kq90 = 2.0 * std::sqrt(0.5);

struct FodoRing {
  int qf, qd;
};

// Ring of ncell cells QF/2 - D - QD - D - QF/2; after_qf(c) and after_qd(c) append what cell c
// holds after its first QF/2 and after its QD. split scales the QF strength.
template <class AfterQf, class AfterQd>
FodoRing fodo_ring_with(int ncell, AfterQf after_qf, AfterQd after_qd, double split = 1.0) {
  const int d = add_element(0, 0.0, 0.0, 1.0);
  const int qf = add_element(2, -split * kq90 / 2.0, 0.0, 0.0);
  const int qd = add_element(2, kq90, 0.0, 0.0);
  const int db = add_block({d});
  for (int c = 0; c < ncell; ++c) {
    append(elem(qf));
    after_qf(c);
    append(db);
    append(elem(qd));
    after_qd(c);
    append(db);
    append(elem(qf));
  }
  return {qf, qd};
}

}  // namespace zk::test

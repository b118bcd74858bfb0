// Linear-optics printout: the walk of the closed orbit, the normalised eigenvectors and the
// dispersion through the structure at one momentum deviation, the optics table it prints, the
// per-position optics table rtwiss, the optics at orbit monitors and correctors (cororb), the
// coupled-optics file fort.11 and the list of thin nonlinear elements on fort.34.
#pragma once

#include <string_view>

#include "platform/farray.h"
#include "platform/fixed_text.h"

namespace zk {

// Rays of one optics row r(ray, coordinate): ray 1 the closed orbit, rays 2-3 the real and
// imaginary part of the mode-I eigenvector, rays 4-5 those of mode II, ray 6 the dispersion;
// coordinates x, x', y, y' (mm, mrad; the dispersion per unit dp).
using OpticsRays = Mat<double, 6, 4>;

// Walks the structure at dp and prints its linear optics (silently collects the optics at
// monitors and correctors while clos.corrector_count is non-zero). Leaves tra at the orbit of
// dp = 0 and beo.dispersion at its dispersion.
void linopt(double dp);

// One optics row of a selected name: into rtwiss at max(position, 1), then printed, or in
// collection mode stored into cororb by the role of single element row `element` (element < 1:
// the row is not a single element and is not collected). phase in turns, length in m.
void writelin(int row, const FixedText<16>& name, double length, const Vec<double, 2>& phase,
              const OpticsRays& r, int element, int position);

// One 272-byte record of the coupled optics of a selected name on unit 11.
void cpltwis(const FixedText<16>& name, const OpticsRays& r, double length, const Vec<double, 2>& phase);

// True when the name passes the LINE print list (all names when the list is empty, none when
// its count is negative).
bool print_selected(const FixedText<16>& name);

}  // namespace zk

// Thin-element kick shared by the one-turn pass and the phase-advance walk: the full kick of
// the orbit ray (random strength error, displacement, tilt) and its linear coefficients applied
// to the tangent (or eigenvector) rays.
#pragma once

#include "platform/farray.h"

namespace zk {

// Rays (ray 1..6, plane 1..2) as in tra: ray 1 the orbit, rays 2..nray linearised about it.
struct RaySet {
  Mat<double, 6, 2>& pos;    //!< x, y, mm
  Mat<double, 6, 2>& slope;  //!< x', y', mrad
  int nray;                  //!< rays in use
};

// Kick of single element e at structure position i and momentum deviation dp. n_run is the
// running random-number start (numbering the positions when there is no ORGA block); it is
// advanced by 3, or 25 for a multipole block of non-zero strength.
void thin_kick(int i, int e, double dp, int& n_run, RaySet r);

}  // namespace zk

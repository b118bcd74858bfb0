// Thin-element kick shared by the one-turn pass and the phase-advance walk: the full kick of
// the orbit ray (random strength error, displacement, tilt) and its linear coefficients applied
// to the tangent (or eigenvector) rays.
#pragma once

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Rays (ray 1..6, plane 1..2) as in tra: ray 1 the orbit, rays 2..nray linearised about it.
struct RaySet {
  Mat<double, 6, 2>& pos;    //!< x, y, mm
  Mat<double, 6, 2>& slope;  //!< x', y', mrad
  int nray;                  //!< rays in use
};

// What the linear-optics printout needs of a kick besides the rays: the change of the orbit
// kick with dp at a fixed position (the momentum term of the dispersion) and the strengths.
struct KickRecord {
  double dkick_x, dkick_y;  //!< partial derivative of the orbit kick x', y' in dp, mrad
  double kn;                //!< single multipole: strength of its order, k 10^(-3(n-2))
  int order_count;          //!< multipole block: orders applied (0: none)
  double a[mmul + 1];       //!< multipole block: skew coefficient of order j, before the tilt
  double b[mmul + 1];       //!< multipole block: normal coefficient of order j
};

// Kick of single element e at structure position i and momentum deviation dp. n_run is the
// running random-number start (numbering the positions when there is no ORGA block); it is
// advanced by 3, or 25 for a multipole block of non-zero strength. rec, when given, is filled.
void thin_kick(int i, int e, double dp, int& n_run, RaySet r, KickRecord* rec = nullptr);

}  // namespace zk

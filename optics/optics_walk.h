// Walk of the closed orbit and the eigenvector rays through the structure, shared by the tune
// walk and the linear-optics printout: drifts, matrices of thick elements and blocks, phase
// trombones, and the phase advance of the two eigenmodes measured across each of them.
#pragma once

#include "platform/farray.h"

namespace zk {

// Ray 1 the orbit, rays 2..5 the eigenvector columns 1..4 (real and imaginary part of mode I,
// then of mode II), ray 6 the dispersion when the walk carries it.
struct OpticsWalk {
  Mat<double, 6, 2> pos;    //!< (ray, plane): x, y, mm (dispersion: mm per unit dp)
  Mat<double, 6, 2> slope;  //!< (ray, plane): x', y', mrad (dispersion: mrad per unit dp)
  Vec<double, 6> delta;     //!< momentum column per ray: 1000 dp for the orbit
  int nray;                 //!< rays carried through drifts and trombones (5 or 6)
  double qi, qii;           //!< accumulated phases of mode I and mode II, turns
  double bi, bii;           //!< principal phases before the current element, rad
  double two_pi;            //!< 2 pi
};

// What a phase is measured across: a vanishing reference component counts as pi/2 at a drift
// and as 0 elsewhere; only the thin edge (thick type 8) may turn a phase back.
enum class PhaseAt { drift, thick, thick_edge, trombone };

// The 2x2 map of one plane and its two momentum terms: u = a11 u + a12 u' + a5 delta, ...
struct PlaneMap {
  double a11, a12, a21, a22, a5, a6;
};
template <class A>
PlaneMap plane_map(const A& m, int row, int l) {
  return {m(row, l, 1), m(row, l, 2), m(row, l, 3), m(row, l, 4), m(row, l, 5), m(row, l, 6)};
}

// Starts a walk: orbit from tra, eigenvectors from beo, phases zero, delta of the orbit
// 1000 dp and of the other rays 0.
void walk_start(OpticsWalk& w, double dp, int nray);
void measure_before(OpticsWalk& w, PhaseAt k);
// Adds the advance since measure_before to the accumulated phases.
void measure_after(OpticsWalk& w, PhaseAt k);
// Rays 1..last of plane l through the map (old values on the right).
void transport(OpticsWalk& w, int l, const PlaneMap& a, int last);
// A drift of length len for all nray rays, with its phase advance.
void walk_drift(OpticsWalk& w, double len);
// Phase trombone tb: per plane the uncoupled 2x2 block with the momentum column for all nray
// rays, the offsets on the orbit only, with the phase advance of each plane.
void walk_trombone(OpticsWalk& w, int tb);

}  // namespace zk

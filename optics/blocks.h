// Shared blocks filled by the linear optics: start-point optics and the global aperture, the
// closed orbit and one-turn rays, the per-position optics table, the element and block
// transfer matrices, the optics at monitors and correctors, and the per-particle thick-element
// coefficients of 6D tracking. Arrays are 1-based, first index fastest.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

struct Beo {
  Vec<double, 2> aperture;          //!< global aperture x, y, mm (1000)
  Vec<double, 2> dispersion;        //!< start dispersion x, y, mm per unit dp
  Vec<double, 2> dispersion_slope;  //!< start dispersion slope x', y', mrad per unit dp
  Mat<double, 6, 6> eigenvectors;   //!< (coordinate x,x',y,y', column): mode I cols 1-2, mode II 3-4
};
inline Beo beo;

struct Tra {
  Mat<double, 6, 2> ray_position;  //!< (ray, plane): x, y of the one-turn rays, mm
  Mat<double, 6, 2> ray_slope;     //!< (ray, plane): x', y', mrad
  Vec<double, 2> amplitude;        //!< horizontal start amplitude and the derived vertical, mm
  Vec<double, 2> bet0;             //!< start beta x, y, m
  Vec<double, 2> alf0;             //!< start alpha x, y
  Vec<double, 2> clo;              //!< closed orbit x, y, mm
  Vec<double, 2> clop;             //!< closed-orbit slopes x', y', mrad
};
inline Tra tra;

struct Rtwiss {
  Vec<double, nblz> betax;    //!< horizontal beta of mode I, m (<= 0: none recorded)
  Vec<double, nblz> betay;    //!< vertical beta of mode II, m
  Vec<double, nblz> alphax;   //!< horizontal alpha of mode I
  Vec<double, nblz> alphay;   //!< vertical alpha of mode II
  Vec<double, nblz> orbitx;   //!< closed-orbit x, mm
  Vec<double, nblz> orbitxp;  //!< closed-orbit x', mrad
  Vec<double, nblz> orbity;   //!< closed-orbit y, mm
  Vec<double, nblz> orbityp;  //!< closed-orbit y', mrad
  Vec<double, nblz> tdispx;   //!< horizontal dispersion, m
  Vec<double, nblz> tdispy;   //!< vertical dispersion, m
};
inline Rtwiss rtwiss;

// The block "mat"; its type is MatBlock because Mat is the name of the array template.
struct MatBlock {
  Arr3<double, nele, 2, 6> element_matrix;         //!< (row, plane, a11 a12 a21 a22 d1 d2)
  Arr3<double, nblo, 2, 6> block_matrix;           //!< (block, plane, entry): forward product
  Arr3<double, nblo, 2, 6> block_matrix_reversed;  //!< (block, plane, entry): backward product
};
inline MatBlock mat;

struct Cororb {
  Mat<double, ncor1, 2> monitor_beta;     //!< (monitor, plane): beta, m
  Mat<double, ncor1, 2> monitor_phase;    //!< (monitor, plane): phase, rad
  Mat<double, ncor1, 2> corrector_beta;   //!< (corrector, plane): beta, m
  Mat<double, ncor1, 2> corrector_phase;  //!< (corrector, plane): phase, rad
  Mat<double, ncor1, 2> monitor_orbit;    //!< (monitor, plane): closed orbit, mm
  int32_t hmon_count;                     //!< horizontal monitors found
  int32_t hcor_count;                     //!< horizontal correctors found
  int32_t vmon_count;                     //!< vertical monitors found
  int32_t vcor_count;                     //!< vertical correctors found
  Vec<int32_t, nele> corrector_flag;      //!< 1 for a thin-dipole corrector prepared by ORBI
};
inline Cororb cororb;

struct Syos {
  Arr4<double, 6, 2, npart, nele> path_length_coeffs;  //!< (s1..s6, plane, slot, row)
  Arr4<double, 6, 2, npart, nele> transfer_coeffs;     //!< (t1..t6, plane, slot, row)
  Vec<double, 6> orbit_sigma0;                         //!< (1): sigma of the 6D orbit, mm
  Vec<double, 6> orbit_dp0;                            //!< (1): dp of the 6D orbit
  int32_t dcx;                                         //!< horizontal decoupling factor (1)
  int32_t dcy;                                         //!< vertical decoupling factor (1)
};
inline Syos syos;

}  // namespace zk

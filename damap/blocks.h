// Shared blocks of the power-series one-turn map: the 6D closed orbit, the linear
// normalising map, the results and run modes of the map corrections, the scratch pool,
// the handles and stored series of the element maps, and the 6D beam-beam slot data.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

struct Co6d {
  Vec<double, 3> orbit_position;  //!< x, y, sigma of the 6D closed orbit, mm
  Vec<double, 3> orbit_slope;     //!< x', y' (mrad), dp of the 6D closed orbit
};
inline Co6d co6d;

struct Tasm {
  Mat<double, 6, 6> matrix;  //!< (map coordinate, normalised variable) of the normalising map
};
inline Tasm tasm;

struct Correct {
  Mat<double, 3, 3> sensitivity;   //!< row 1 current values, rows 2-3 inverse derivatives
  Vec<double, 2> chromaticity;     //!< last chromaticities x 0.001 (9.999999e23: none)
  Vec<double, 3> da_tunes;         //!< fractional Qx, Qy, |Qs| of the last map
  Vec<double, 6> da_closed_orbit;  //!< closed orbit at the map start position
  int32_t da_mode;                 //!< run mode A: 2 orbit, 3 tunes, 4 orbit with beam-beam
  int32_t da_chroma_mode;          //!< run mode B
  int32_t da_optics_mode;          //!< 1 linear-optics print, 2 beam-beam optics pass
};
inline Correct correct;

struct Dascr {
  Vec<int32_t, nda_scratch> handles;      //!< power-series scratch handles
  Vec<double, nda_scratch> real_scratch;  //!< numeric temporaries
  Vec<int32_t, nda_scratch> int_scratch;  //!< integer temporaries
  int32_t base;                           //!< offset of every scratch index (0)
};
inline Dascr dascr;

struct Daele {
  Mat<int32_t, 2, 6> alda;   //!< (plane, entry): transfer-matrix handles
  Mat<int32_t, 2, 6> asda;   //!< (plane, entry): path-length handles
  Mat<int32_t, 2, 6> aldaq;  //!< tune-family transfer-matrix handles
  Mat<int32_t, 2, 6> asdaq;  //!< tune-family path-length handles
  Vec<int32_t, 10> smida;    //!< handles of the running multipole sums
  Vec<int32_t, 2> xx;        //!< position handles x, y
  Vec<int32_t, 2> yy;        //!< slope handles x', y'
  int32_t dpda;              //!< handle of dp
  int32_t dpda1;             //!< handle of 1000 dp
  int32_t sigmda;            //!< handle of sigma
  int32_t ej1;               //!< handle of the energy
  int32_t ejf1;              //!< handle of the momentum
  int32_t rv;                //!< handle of the velocity ratio
};
inline Daele daele;

struct Dael6 {
  Arr4<double, nele, 2, 6, nda_order> alda_series;  //!< (row, plane, entry, power+1)
  Arr4<double, nele, 2, 6, nda_order> asda_series;  //!< (row, plane, entry, power+1)
};
inline Dael6 dael6;

struct Sixdim {
  Mat<double, 6, 6> matrix_minus_unit;  //!< one-turn derivative matrix minus the unit matrix
  double family_strength1;              //!< current strength of correction family 1
  double family_strength2;              //!< current strength of correction family 2
};
inline Sixdim sixdim;

struct Bb6d {
  Mat<double, nbb, 12> strong_beam_table;  //!< (slot, i): second moments 1-10, cos/sin 11-12
  int32_t hirata_6d;                       //!< 1 when a BEAM line named a type-20 element
  Vec<int32_t, nblz> slot_of_position;     //!< beam-beam slot per position
};
inline Bb6d bb6d;

}  // namespace zk

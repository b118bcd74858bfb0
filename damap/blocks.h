// Blocks of the power-series one-turn map: the 6D closed orbit, the linear normalising map,
// the handles and stored series of the element maps. The results and run modes of the map
// corrections and the 6D beam-beam slot data, which other subsystems read, are in
// state/blocks_map.h; the scratch pool belongs to the normal-form library.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"
#include "state/blocks_map.h"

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

// Closed-orbit kick the 4D beam-beam map kicks subtract; it keeps its value from one element
// and one map run to the next. Not carried by the restart dump.
struct BbOrbitKick {
  double x;  //!< x', mrad
  double y;  //!< y', mrad
};
inline BbOrbitKick bb_orbit_kick;

}  // namespace zk

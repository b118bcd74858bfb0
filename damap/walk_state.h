// Handles of the series that the one-turn map walk and its element kicks share during one run:
// the coordinates, the work vectors of the kicks and the re-expansion maps.
#pragma once

#include <cstdint>

#include "damap/blocks.h"
#include "normalform/blocks.h"
#include "platform/farray.h"

namespace zk {

struct WalkState {
  Vec<std::int32_t, 2> x;         //!< positions x, y, mm
  Vec<std::int32_t, 2> y;         //!< slopes x', y', mrad
  Vec<std::int32_t, 2> yp;        //!< canonical slopes x'(1 + dp), y'(1 + dp), mrad
  std::int32_t dkip;              //!< dipole kick of a multipole block over (1 + dp)
  Vec<std::int32_t, 16> corrold;  //!< identity in the phase-space variables
  Vec<std::int32_t, 16> corrnew;  //!< map up to the last re-expansion
  Vec<std::int32_t, 16> corrau1;  //!< work map
  Vec<std::int32_t, 16> corrau2;  //!< work map
  std::int32_t pux;               //!< entrance position of the plane in a block, mm
  std::int32_t puz;               //!< entrance slope of the plane in a block, mrad
  std::int32_t ejf0;              //!< momentum before the last cavity kick, MeV/c
  std::int32_t ekk;               //!< strength of the current thin multipole
  std::int32_t xl;                //!< horizontal position in the element frame, mm
  std::int32_t zl;                //!< vertical position in the element frame, mm
  std::int32_t crkve;             //!< real part of the complex power of the position
  std::int32_t cikve;             //!< imaginary part of the complex power
  std::int32_t crkveuk;           //!< spare real part
  std::int32_t yv1j;              //!< horizontal kick sum of a multipole block
  std::int32_t yv2j;              //!< vertical kick sum of a multipole block
  Vec<std::int32_t, 6> tracki;    //!< coordinates handed to the 6D beam-beam kick, m and rad
  std::int32_t cbzbf;             //!< second W of the elliptic beam-beam kick, imaginary part
  std::int32_t crkvebf;           //!< horizontal separation from the opposite beam, mm
  std::int32_t cikvebf;           //!< vertical separation from the opposite beam, mm
  std::int32_t rho2bf;            //!< squared separation, mm^2
  std::int32_t tkbf;              //!< exponent of the Gaussian at the separation
  std::int32_t xrbf;              //!< first W argument, real part
  std::int32_t cccc;              //!< kick turned back from the beam's frame
  std::int32_t zrbf;              //!< first W argument, imaginary part
  std::int32_t xbbf;              //!< second W argument, real part
  std::int32_t zbbf;              //!< second W argument, imaginary part
  std::int32_t crxbf;             //!< first W, real part
  std::int32_t cbxbf;             //!< second W, real part
  std::int32_t crzbf;             //!< first W, imaginary part
  std::int32_t bb_slot_count;     //!< beam-beam slots numbered so far in this walk
  // A cavity or a 6D beam-beam kick makes delta depend on all six variables, which the stored
  // pure-delta element series do not follow: the map is re-expanded at the next position.
  bool reexpand_pending;        //!< from such a kick until the next position has re-expanded
  bool map_rebased;             //!< such a kick was passed: in a thick structure the map so far is
                                //!< CORRNEW composed with the coordinates
  std::int32_t nps_of_run;      //!< variables of the run's map (the deck's NV)
  std::int32_t reexpand_count;  //!< re-expansions of the map in this walk
};
inline WalkState walk;

// The eleven maps of one run, allocated in this order after the series.
struct RunMaps {
  Vec<std::int32_t, 6> posmap;     //!< coordinates at the current point; the one-turn map at the end
  Vec<std::int32_t, 6> posmapinv;  //!< its inverse
  Vec<std::int32_t, 6> turnmap;    //!< the map read back from fort.18, without constant parts
  std::int32_t momfun;             //!< a single function (a moment, phase-averaged)
  std::int32_t nftrans;            //!< generator of the normalising transformation
  Vec<std::int32_t, 6> nfmap;      //!< linear normalising map
  Vec<std::int32_t, 6> nfmappos;   //!< nfmap carried to the current point
  Vec<std::int32_t, 6> fixmap;     //!< fixed-point map of the normal form
  Vec<std::int32_t, 6> normmap;    //!< normalised map
  std::int32_t nfham;              //!< generating function of the normal form
  Vec<std::int32_t, 6> dqdj;       //!< tune derivatives
};
inline RunMaps run_maps;

// Scratch series k of the pool of the run.
inline std::int32_t scratch(int k) {
  return dascr.handles(dascr.base + k);
}

}  // namespace zk

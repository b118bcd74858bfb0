// Resonance driving terms of the ring at one momentum deviation, their compensation, the search
// for correctors, the printed resonance analysis and the first-order amplitude detuning.
#pragma once

#include <cstdint>

#include "corrections/corrections.h"
#include "platform/farray.h"

namespace zk {

// Driving-term walk serving the compensation (resex values), the search (subsea) and the
// printed analysis (phases in turns, P shifted by the pass, detuning, element count).
// Detuning coefficients (plane, order/2, power of Ex 0..4, power of Ey 0..4).
using DetuneCoeff = FArray<double, Dim<1, 2>, Dim<1, 5>, Dim<0, 4>, Dim<0, 4>>;

enum class DrivingMode { compensation, search, analysis };

struct DrivingWalk {
  DrivingMode mode;
  int pass_shift;                //!< analysis: D-P of the pass
  Mat<int32_t, 9, 18> p_value;   //!< (n, n+ny): integer P of the resonance line
  Mat<double, 9, 18> e_value;    //!< (n, n+ny): analysis: distance E0 - P
  Vec<double, 4> orbit;          //!< closed-orbit ray at the end: x, x', y, y' (mm, mrad)
  double s;                      //!< path length walked, m
  double phix, phiy;             //!< phase advances (rad; analysis: turns)
  double betx, bety;             //!< beta functions at the current element, m
  double alfx, alfy;             //!< alpha functions (analysis)
  double ex, ey;                 //!< emittances, amplitude^2 / start beta (pi mm mrad)
  int32_t count;                 //!< analysis: elements counted
  Mat<double, 2, 5> tune_shift;  //!< analysis: detuning sums (plane, order/2)
  DetuneCoeff coeff;             //!< analysis: detuning coefficients
};

// Walks the structure from the rays of tra and beo at dp into secom (unscaled tables).
void driving_walk(double dp, DrivingWalk& w);
// Scales the tables of orders lo..hi into resonance widths.
void driving_scale(const DrivingWalk& w, int lo, int hi);

// Driving terms for the resonance compensation, with its residuals in secom1.driving_term.
void resex(double dp);
// Driving terms for the corrector search, P shifted by subres.p_shift; no failing orbit.
void subsea(double dp);

// The walk of the last pass of the printed analysis (subre).
const DrivingWalk& last_analysis();

// First-order amplitude detuning of one normal term of order 2 iv with coefficient b.
void detune(int iv, double b, const Vec<double, 2>& emittance, const Vec<double, 2>& beta,
            Mat<double, 2, 5>& shift, DetuneCoeff& coeff, const VecB<double, 0, 9>& fact);

}  // namespace zk

// Random values from a tabulated density: a non-negative density f on an interval is turned
// into 200 quantiles of its cumulative integral (99 equal bins over the interval and 49 finer
// bins in each of the first and last 2/99), and values are drawn by four-point interpolation of
// the inverse cumulative distribution. Everything is single precision, as the table is.
#pragma once

#include <cstdint>

#include "collimation/ranlux.h"

namespace zk {

// A density: single-precision argument by reference, single-precision value.
using Density = float (*)(float&);

// Prepares the 200-entry quantile table T of density f on [x1, x2]; prints and leaves T as it
// was when the density is zero everywhere or negative somewhere.
void funlxp(Density f, float* T, float x1, float x2);
// Fills T(nlo..nlo+nbins) (1-based into T) with the points where the integral of f from a
// reaches k/nbins of total; ierr = 1 when f is negative or total is not positive.
void funpct(Density f, std::int32_t counter, float a, float b, float* T, std::int32_t nlo, std::int32_t nbins,
            float total, std::int32_t& ierr);
// Trims [a, b] to the part where f is non-zero, by bisection to 20 halvings at each end.
void funlz(Density f, float a, float b, float& lo, float& hi);
// Adaptive Gauss integral of f on [a, b]: starts from nseg equal pieces and halves the worst
// piece until the error estimate meets reltol or abstol, at most 100 pieces.
void radapt(Density f, float a, float b, std::int32_t nseg, float reltol, float abstol, float& result,
            float& error);
// Mean of the 5- and 6-point Gauss-Legendre integrals of f on [a, b], error their difference.
void rgs56p(Density f, float a, float b, float& result, float& error);
// Draws n values with the density of table T into v, from n RANLUX numbers taken at once.
void funlux(const float* T, float* v, std::int32_t n);
// The same from the RANLUX state g.
void funlux(RanluxState& g, const float* T, float* v, std::int32_t n);

// The point funpct evaluated last, which its report of a negative function shows (also when
// the next call stops at once on a non-positive total). Run state from the process start on;
// not carried by the restart dump.
struct FunpctLast {
  float x = 0.0f;  //!< abscissa
  float f = 0.0f;  //!< function value there
};
inline FunpctLast funpct_last;

// Subdivision radapt keeps between calls (used again by a call with nseg < 1).
struct RadaptState {
  float xlo[100]{};       //!< piece lower bounds
  float xhi[100]{};       //!< piece upper bounds
  float tval[100]{};      //!< piece integrals
  float ters[100]{};      //!< squared piece errors
  std::int32_t nter = 0;  //!< pieces kept
};
inline RadaptState radapt_state;

}  // namespace zk

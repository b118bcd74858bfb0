// Complex error function W(z) = exp(-z^2) erfc(-iz) for the beam-beam kick of an elliptic
// opposite beam: a direct evaluation, and a fast one from a table filled once at input time.
#pragma once

#include <cstdint>

namespace zk {

// W(x + iy) by Gautschi's method, any signs of x and y: about 10 significant digits near the
// origin and just beyond the ellipse of its series, more far out.
void errf(const double& x, const double& y, double& wr, double& wi);
// W(x + iy) with fixed, longer series and continued fraction in extended precision (about 12
// digits near the origin, 14 and more away from it); fills the table.
void mywwerf(const double& x, const double& y, double& wr, double& wi);
// Fills the table of W on the grid 0 <= x <= 491/63, 0 <= y <= 471/63, step 1/63.
void wzset();
// W(x + iy) for x, y >= 0: cubic interpolation in the table cell, or the two-pole rational
// approximation beyond the table.
void wzsub(const double& x, const double& y, double& wr, double& wi);
// wzsub of n points (1..64) at once.
void wzsubv(const std::int32_t& n, const double* x, const double* y, double* wr, double* wi);

}  // namespace zk

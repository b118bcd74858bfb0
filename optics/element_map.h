// The linear map of one thick element, shared by the machine optics (one momentum deviation
// for the whole ring) and the per-particle maps of tracking (each slot at its own deviation).
#pragma once

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Per plane (x, y) the entries a11, a12, a21, a22, d1, d2 of the element map; d1, d2 are the
// dispersion terms per unit of 1000 dp.
using PlaneMaps = double[2][6];

// Map of element row e at momentum deviation dp with focusing strength k; the quadrupole takes
// the gradient gq directly (k/(1+dp) in the machine optics, 1/(1+dp) times the slot's own
// strength in tracking). Returns false, with all entries zero, for a thin element.
bool element_map(int e, double dp, double k, double gq, PlaneMaps& m);

// The body of a bend of length len and inverse radius h at deviation dp: s = sqrt(1 + dp), the
// bend angle phi = len h / s, the radius r = s / h, cos and sin of phi and, for a rectangular
// bend (edge true), tan(phi / 2). The map and the path length of a slot share one.
struct BendBody {
  double s, phi, r, c, sn, tan_half;
};
// Element types with a bend body: rectangular (1, 4, with their edges) and sector (3, 5).
inline bool is_bend(int t) {
  return t == 1 || t == 3 || t == 4 || t == 5;
}
inline bool is_rectangular_bend(int t) {
  return t == 1 || t == 4;
}
BendBody bend_body(double len, double h, double dp, bool edge);

// element_map with the body of a bend (types 1, 3, 4, 5) formed by the caller at dp.
bool element_map(int e, double dp, double k, double gq, PlaneMaps& m, const BendBody& body);

// All 24 per-particle coefficients (transfer t1..t6 and path s1..s6 of both planes) of
// element row e for the live slots j, each at deviation dp(j) with 1/(1+dp) given, velocity
// ratio and the slot's element strength strength(j, e), into syos.
void envarsv_element(int e, const Vec<double, npart>& dp, const Vec<double, npart>& inverse_one_plus_dp,
                     const Vec<double, npart>& velocity_ratio, const Mat<double, npart, nele>& strength);

}  // namespace zk

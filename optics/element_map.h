// The linear map of one thick element, shared by the machine optics (one momentum deviation
// for the whole ring) and the per-particle maps of tracking (each slot at its own deviation).
#pragma once

namespace zk {

// Per plane (x, y) the entries a11, a12, a21, a22, d1, d2 of the element map; d1, d2 are the
// dispersion terms per unit of 1000 dp.
using PlaneMaps = double[2][6];

// Map of element row e at momentum deviation dp with focusing strength k; the quadrupole takes
// the gradient gq directly (k/(1+dp) in the machine optics, 1/(1+dp) times the slot's own
// strength in tracking). Returns false, with all entries zero, for a thin element.
bool element_map(int e, double dp, double k, double gq, PlaneMaps& m);

// All 24 per-particle coefficients (transfer t1..t6 and path s1..s6 of both planes) of
// element row e for slot j, at deviation d with 1/(1+d) = inv, velocity ratio rv and the
// slot's element strength k, into syos.
void envarsv_slot(int e, int j, double d, double inv, double rv, double k);

}  // namespace zk

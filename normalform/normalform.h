// Lie normal-form library: maps, vector fields and functions made of power-series vectors over
// a phase space of nd planes (plane k owns coordinates 2k-1 and 2k; variables beyond 2 nd are
// parameters), the Lie operators and flows on them, the complex coordinates of the rotating
// planes, and the eigen-analysis and linear normalisation of a map's linear part.
// A map or vector field is an array of 2 nd handles (index 0 is component 1); a function is one
// handle. Phase-space matrices are 6 x 6, column by column, element (i, j) the coefficient of
// variable j in component i.
#pragma once

#include <cstdint>
#include <string_view>

#include "normalform/blocks.h"
#include "platform/farray.h"

namespace zk {

using Mat6 = Mat<double, 6, 6>;

// ---- eigen-analysis ---------------------------------------------------------------------------

// Eigenvalues (re, im) and eigenvectors (Re, Im arrays, plane layout) of the active block of fm.
void eig6(const Mat6& fm, Vec<double, 6>& reval, Vec<double, 6>& aieval, Mat6& revec, Mat6& aievec);
// Orthogonal reduction of a(low..igh) to upper Hessenberg form; ort keeps the reflections.
void ety(int nm, int n, int low, int igh, Mat6& a, Vec<double, 6>& ort);
// Accumulates the reflections of ety into the orthogonal matrix z.
void etyt(int nm, int n, int low, int igh, const Mat6& a, Vec<double, 6>& ort, Mat6& z);
// Shifted double-step QR of the Hessenberg matrix h with eigenvectors into z; ierr > 0 names the
// eigenvalue whose iteration did not converge.
void ety2(int nm, int n, int low, int igh, Mat6& h, Vec<double, 6>& wr, Vec<double, 6>& wi, Mat6& z,
          int& ierr);
// Complex quotient a + i b = (c + i d) / (e + i f) without overflow of the intermediate products.
void etdiv(double& a, double& b, double c, double d, double e, double f);
// Symplectic orthonormalisation of the rows of a 6 x 6 matrix.
void sympl3(Mat6& m);

}  // namespace zk

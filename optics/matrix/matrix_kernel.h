// Dense linear algebra on small square matrices: in-place inversion, Crout LU factorisation with
// row interchanges and determinant, inversion from the factors and solution of linear systems.
//
// Matrices are stored by columns with leading dimension idim >= n: element (i, j) is word
// (i - 1) + idim (j - 1). The factors replace A: the lower triangle holds L with 1/l_jj on the
// diagonal, the strict upper triangle the unit upper factor U. The interchange record ir holds
// 4096 j + k for the exchange of rows j and k made at step j, and ir(n) the number of exchanges.
//
// Pivot magnitudes and the zero and range tests of the determinant are compared in single
// precision, so the choice of pivot rows is the one of a float comparison.
#pragma once

#include <cstdint>

namespace zk {

// Inverts A in place (closed forms for n <= 3); ifail 0 ok, -1 singular, 1 bad n or idim.
void dinv(int n, double* a, int idim, std::int32_t* ir, int& ifail);
// Factorises A in place; det its determinant, jfail -1/+1 when det left 1e-37..1e37 (det = 0).
void dfact(int n, double* a, int idim, std::int32_t* ir, int& ifail, double& det, int& jfail);
// Inverts A from the factors and interchange record of dfact.
void dfinv(int n, double* a, int idim, const std::int32_t* ir);
// Solves A X = B for k right-hand sides (n x k, leading dimension idim) from the factors.
void dfeqn(int n, const double* a, int idim, const std::int32_t* ir, int k, double* b);

// Single-precision twins of the four routines above.
void rinv(int n, float* a, int idim, std::int32_t* ir, int& ifail);
// Single-precision factorisation.
void rfact(int n, float* a, int idim, std::int32_t* ir, int& ifail, float& det, int& jfail);
// Single-precision inversion from the factors.
void rfinv(int n, float* a, int idim, const std::int32_t* ir);
// Single-precision solution from the factors.
void rfeqn(int n, const float* a, int idim, const std::int32_t* ir, int k, float* b);

}  // namespace zk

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
#include "tpsa/tpsa.h"

namespace zk {

using Mat6 = Mat<double, 6, 6>;

// ---- start-up, settings, containers ----------------------------------------------------------

// Starts the power-series package (order no, nv variables) and the library for nd planes, with
// coasting variable icoast (0: none), resonance source iref and nscr scratch vectors.
void lieinit(int no, int nv, int nd, int icoast, int iref, int nscr);
// The four dimension words and the four coasting-plane words.
void liepeek(Vec<std::int32_t, 4>& iia, Vec<std::int32_t, 4>& icoast);
// Sets the truncation order.
void lienot(int no);
// Allocates |n| vectors "ETALL" into x[0..|n|-1]; n < 0 makes components past 2 nd the identity.
void etall(std::int32_t* x, int n);
// As etall with the given name.
void etallnom(std::int32_t* x, int n, std::string_view name);
// Allocates one vector "ETALL".
void etall1(std::int32_t& x);
// Frees one vector.
void dadal1(std::int32_t& x);
// Sets the print level.
void idprset(int p);
// Sets the eigenplane choice of planes 1..nd and the print level.
void setidpr(int p, const Vec<std::int32_t, 3>& values);
// Normal-form set-up: resonance list by the source `resfile`, per-plane results into `stable`
// and `istable` (stability 1.0 or 0.0, angle, decrement).
void initpert(const Vec<double, 3>& st, const Vec<double, 3>& ang, const Vec<double, 3>& damp);
// Sets the flow filter controls.
void flowpara(int ifl, int jtu);
// Per-plane stability, angle and decrement of the last set-up.
void pertpeek(Vec<double, 3>& st, Vec<double, 3>& ang, Vec<double, 3>& ra);
// Loads nres resonances (at most 20) into the list.
void inputres(const Mat<std::int32_t, 20, 3>& mx, int nres);
// Loads the list and the source, then runs the set-up with zero per-plane values.
void respoke(const Mat<std::int32_t, 20, 3>& mres, int nres, int iref);

// ---- linear normalisation ----------------------------------------------------------------------

// Linear normalisation of the map c: a2 the normalising map, a2i its inverse, per plane the
// rotation angle (rad, in [0, 2 pi); hyperbolic for unstable planes), damping and stability.
void midbflo(const std::int32_t* c, std::int32_t* a2, std::int32_t* a2i, Vec<double, 3>& angle,
             Vec<double, 3>& rad, Vec<double, 3>& st);
// Normalising matrix sa, its inverse sai and the normal form cr = sai cm sa of the matrix cm
// (cm is overwritten with sai cm); st per plane 1.0 (complex pair) or 0.0 (real pair).
void mapflol(Mat6& sa, Mat6& sai, Mat6& cr, Mat6& cm, Vec<double, 3>& st);
// b := rt b on the 2 nd x 2 nd block.
void mulnd2(const Mat6& rt, Mat6& b);
// Reorders the row pairs (planes) of rt so that it is closest to block-diagonal.
void movearou(Mat6& rt);
// rto := xy rt for one candidate permutation xy; xr the weight outside the diagonal blocks.
void movemul(const Mat6& rt, const Mat6& xy, Mat6& rto, double& xr);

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

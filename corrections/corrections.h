// Optics corrections of the machine preparation.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Closed-orbit step of every preparation: the orbits at the dispersion step and at zero
// deviation (messages 4 and 5 when a search fails) give the start dispersion in beo; the orbit
// is left at zero deviation in tra. The correction with the ORBI correctors follows when the
// deck asked for it.
void corrorb();

// Rays of the resonance walk: 1 the closed orbit, 2..5 the eigenvector columns (mm, mrad).
struct DrivingRays {
  double x[6], xp[6], y[6], yp[6];
  double delta[6];  //!< momentum term 1000 dp of the orbit, 0 for the others
};

// The kick the resonance walk gives its rays at the thin multipole or multipole block e of
// structure position p at deviation dp (no kick for other kinds). Without an ORGA block the
// position's random numbers start at 0.
void driving_element_kick(int p, int e, double dp, DrivingRays& r);

// ---- driver entry points of the sensitivity-matrix corrections ----------------------------
// Resonance compensation at dp with the RESO correctors (message 36 without convergence).
void rmod(double dp);
// Tune adjustment with the TUNE families (and the decoupling partners when asked).
void qmod0();
// Chromaticity correction with the two CHRO sextupole families.
void chroma();
// Linear decoupling with the DECO skew-quadrupole families.
void decoup();
// Resonance and detuning analysis at dp: the printed driving terms of the SUBR request.
void subre(double dp);
// Resonance corrector search at dp: the driving terms of the SEAR candidates.
void search(double dp);

// ---- orbit correction ---------------------------------------------------------------------

// Response matrix of one plane, monitor index first, single precision as the correction keeps it.
using OrbitMatrix = Mat<float, ncor1, ncor1>;
using OrbitVector = Vec<float, ncor1>;
using CorrectorList = Vec<int32_t, ncor1>;

// The correction itself, after the start dispersion (steps of the ORBI request).
void orbit_correction();
// Prepares every orbit corrector so that its random-error number carries its kick.
void orbinit();
// Adds the kicks of the chosen correctors of plane 1 (horizontal) or 2 (vertical) to their
// error numbers and prints one line per kick.
void putorb(const OrbitVector& kicks, const CorrectorList& chosen, int plane);

// Most-effective-corrector least squares: chooses up to iter of the n correctors and their
// kicks x so that b + A x is as small as possible at the m monitors; stops early when the
// residual rms or peak-to-peak reaches the stop values (which then receive the values reached).
void htls(OrbitMatrix& a, OrbitVector& b, int m, int n, OrbitVector& x, CorrectorList& chosen, OrbitVector& r,
          int iter, float& rms, float& ptp);
// Householder reflection zeroing a(k+1..m, k): signed norm sigma and scale factor h.
void htul(OrbitMatrix& a, int m, int n, int k, float& sigma, float& h);
// Applies reflection k to columns k+1..n over rows k..m.
void htal(OrbitMatrix& a, int m, int n, int k, float h);
// Applies reflection k with scale factor h to the vector v over rows k..m.
void htbl(const OrbitMatrix& a, OrbitVector& v, int m, int n, int k, float h);
// Turns the transformed orbit in r into the residual orbit after k steps.
void htrl(const OrbitMatrix& a, OrbitVector& r, int m, int n, int k, const float* w);
// Root mean square about zero and peak-to-peak of v(1..n).
void calrms(const OrbitVector& v, int n, float& rms, float& ptp);
// Index of the smallest (mode 0) or largest (mode 1) of v(1..n); the first one; 1 when n < 1.
int maxmin(const OrbitVector& v, int n, int mode);

// ---- sensitivity-matrix corrections ---------------------------------------------------------

// Small dense solver: a(j, i) is the coefficient of variable j in equation i, leading
// dimension ndim; b holds the right-hand sides and, when flag comes back 0, the solution.
void loesd(double* a, double* b, int n, int ndim, int& flag);
// Sets the combination partners of master ix to their ratio times its strength.
void combel(int ix);
// Least-squares slope dQ/ddp of both tunes from dp = de, de/2, 0, -de/2, -de
// (de = clo.chroma_dp_interval), with orbit(dp) finding the closed orbit at each.
void chromaticity_slope(void (*orbit)(double), Vec<double, 2>& xi);
// Strength of a correction family: ell.strength when thick, ell.inverse_radius when thin.
double family_strength(int e);
void set_family_strength(int e, double v);

}  // namespace zk

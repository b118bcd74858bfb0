// Lie normal-form library: maps, vector fields and functions made of power-series vectors over
// a phase space of nd planes (plane k owns coordinates 2k-1 and 2k; variables beyond 2 nd are
// parameters), the Lie operators and flows on them, the complex coordinates of the rotating
// planes, the eigen-analysis and linear normalisation of a map's linear part, the nonlinear normal
// form with its tunes and tune functions, and the phase averages on it.
// A map or vector field is an array of 2 nd handles (index 0 is component 1); a function is one
// handle. Phase-space matrices are 6 x 6, column by column, element (i, j) the coefficient of
// variable j in component i.
#pragma once

#include <cstdint>
#include <span>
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
// Normal-form set-up: the resonances left in the map (read from unit resfile.unit when it is
// positive, none when it is 0), then per plane of the degrees of freedom the stability st (1.0
// or 0.0), the angle ang and the decrement damp into the stable block; istable is cleared.
void initpert(const Vec<double, 3>& st, const Vec<double, 3>& ang, const Vec<double, 3>& damp);
// Sets the flow filter controls.
void flowpara(int ifl, int jtu);
// Per-plane stability, angle and decrement of the last set-up.
void pertpeek(Vec<double, 3>& st, Vec<double, 3>& ang, Vec<double, 3>& ra);
// Loads nres resonances (at most 20) into the list.
void inputres(const Mat<std::int32_t, 20, 3>& mx, int nres);
// Loads the list and the source, then runs the set-up with zero per-plane values.
void respoke(const Mat<std::int32_t, 20, 3>& mres, int nres, int iref);

// ---- map operations (maps and fields of 2 nd handles, extended by the parameter identities) ---

// z := x composed with y.
void etcct(const std::int32_t* x, const std::int32_t* y, const std::int32_t* z);
// rh := the function h composed with the map y.
void trx(int h, int rh, const std::int32_t* y);
// rh := the vector field h carried by the map y: (D y^-1 at y) (h at y).
void trxflo(const std::int32_t* h, const std::int32_t* rh, const std::int32_t* y);
// y := a composed with x composed with ai (y may be one of the inputs).
void simil(const std::int32_t* a, const std::int32_t* x, const std::int32_t* ai, const std::int32_t* y);
// x := the identity map.
void etini(const std::int32_t* x);
// y := inverse of x (constant parts ignored).
void etinv(const std::int32_t* x, const std::int32_t* y);
// y := partial inverse of x; the components flagged in jj (one flag per variable) are exchanged.
void etpin(const std::int32_t* x, const std::int32_t* y, const std::int32_t* jj);
// x := evaluation tree of y extended to one component per variable.
void etmtree(const std::int32_t* y, const std::int32_t* x);
// xi := the tree x at the point xi (2 nd coordinates, parameters 0).
void etppush(const std::int32_t* x, double* xi);
// xff := the tree x at the point xi (2 nd coordinates, parameters 0).
void etppush2(const std::int32_t* x, const double* xi, double* xff);
// xff := the first nd1 components of the tree at (xi(1..nd1), 0, ..., 0).
void ppushlnv(const std::int32_t* x, const double* xi, double* xff, int nd1);
// xff := all components of the tree at the point xi of every variable.
void etppulnv(const std::int32_t* x, const double* xi, double* xff);
// x(i) := constant part of v(i).
void dapek0(const std::int32_t* v, double* x, int n);
// constant part of v(i) := x(i).
void dapok0(const std::int32_t* v, const double* x, int n);
// constant part of v(i) := 0.
void dapokzer(const std::int32_t* v, int n);
// v(i) := x(i) + x_i.
void davar0(const std::int32_t* v, const double* x, int n);
// c := b (f1 + i f2) coefficient by coefficient, b and c complex pairs (real, imaginary).
void comcfu(const std::int32_t* b, DaCfu f1, DaCfu f2, const std::int32_t* c);
// ht := order-m homogeneous part of h; resets the truncation order to the full order.
void take(int h, int m, int ht);
// take on each component.
void taked(const std::int32_t* h, int m, const std::int32_t* ht);
// Clears each component.
void daclrd(const std::int32_t* h);
// ht(i) := h(i).
void dacopd(const std::int32_t* h, const std::int32_t* ht);
// ht(i) := c h(i).
void dacmud(const std::int32_t* h, double c, const std::int32_t* ht);
// hr(i) := rh1 h(i) + rh2 ht(i) (hr may be h or ht).
void dalind(const std::int32_t* h, double rh1, const std::int32_t* ht, double rh2, const std::int32_t* hr);
// Reads n blocks from unit iunit into h(1..n) and scales each constant part by fac.
void daread(std::span<const std::int32_t> h, int n, int iunit, double fac);
// Writes h(i1..i2) to unit iunit when it is positive.
void daprid(std::span<const std::int32_t> h, int i1, int i2, int iunit);

// ---- Lie operators and flows ------------------------------------------------------------------

// y := Lie derivative of x along the field h: sum_i h(i) dx/dx_i.
void daflo(const std::int32_t* h, int x, int y);
// y(i) := Lie derivative of rh(i) along h (y may be h or rh).
void daflod(const std::int32_t* h, const std::int32_t* rh, const std::int32_t* y);
// h := the function whose field is v (inverse of difd with the same sca, order by order).
void intd(const std::int32_t* v, int h, double sca);
// v := the field of h1: v(2k) = dh1/dx_(2k-1), v(2k-1) = sca dh1/dx_2k.
void difd(int h1, const std::int32_t* v, double sca);
// y := exp(:h:) x, a Lie series run until the terms fall to eps and stop decreasing (at most
// nrmax terms).
void expflo(const std::int32_t* h, int x, int y, double eps, int nrmax);
// w(i) := expflo(h, x(i)).
void expflod(const std::int32_t* h, const std::int32_t* x, const std::int32_t* w, double eps, int nrmax);
// w := x transformed by exp(sca h_K) for the orders K of h from nrmin to nrmax (downwards when
// ifac = 1), each series to the package tolerance.
void facflo(const std::int32_t* h, int x, int w, int nrmin, int nrmax, double sca, int ifac);
// facflo on each component.
void facflod(const std::int32_t* h, const std::int32_t* x, const std::int32_t* w, int nrmin, int nrmax,
             double sca, int ifac);
// facflod with the field of the generator h and the orders nrmin - 1 .. nrmax - 1.
void fexpo(int h, const std::int32_t* x, const std::int32_t* w, int nrmin, int nrmax, double sca, int ifac);
// h := commutator of the fields x and y: h_i = sum_j (x_j dy_i/dx_j - y_j dx_i/dx_j).
void etcom(const std::int32_t* x, const std::int32_t* y, const std::int32_t* h);
// h := Poisson bracket of x and y over the nd planes.
void etpoi(int x, int y, int h);
// y := exp(:h:) x with the field of the generator h.
void exp1d(int h, int x, int y, double eps, int nrmax);
// exp1d on each component.
void expnd2(int h, const std::int32_t* x, const std::int32_t* w, double eps, int nrmax);
// x := linear part of xy, h := field of the order-by-order flows that with it reproduce xy.
void flofac(const std::int32_t* xy, const std::int32_t* x, const std::int32_t* h);
// flofac with the generator h of the flows.
void liefact(const std::int32_t* xy, const std::int32_t* x, int h);
// Iterates the field h until exp(h) reproduces the map xy (relative accuracy epsone switches to
// the quadratic step).
void flofacg(const std::int32_t* xy, const std::int32_t* h, double epsone);
// Weight of the resonance filter: 1.0 for a term whose alternating exponent sum
// j1 - j2 + j3 - ... is at least 1 (offset `filtr` -1) or at least 0 (offset +1), else 0.0.
double filtres(const DaExp& j);
// Keeps the terms of each component of the flow h that the resonance filter passes.
void prresflo(const std::int32_t* h, double eps);

// ---- complex and real coordinates (stability of each plane from `istable`) ---------------------

// x := the map x_(2i-1) + x_2i, x_(2i-1) - x_2i per oscillating plane (identity elsewhere).
void etrtc(const std::int32_t* x);
// x := the inverse of etrtc.
void etctr(const std::int32_t* x);
// x := the exchange of the two variables of each stable plane (identity elsewhere).
void etcjg(const std::int32_t* x);
// Sign of the folded imaginary unit of a term: +1 when L mod 4 is 0 or 3, else -1, L the sum of
// the second exponents of the stable planes.
double rext(const DaExp& j);
// Integration weight 1 / (1 + phase-space degree) of a term.
double dlie(const DaExp& j);
// ht := h with each coefficient multiplied by rext of its term.
void cpart(int h, int ht);
// f2 := the ordinary function f1 in the intermediate complex form.
void ctoi(int f1, int f2);
// f2 := the intermediate form f1 back in ordinary form.
void itoc(int f1, int f2);
// (dr, di) := complex form (real, imaginary part) of the ordinary function c1.
void ctor(int c1, int dr, int di);
// c1 := ordinary form of the complex pair (dr, di).
void rtoc(int dr, int di, int c1);
// ctor on each component.
void ctord(const std::int32_t* c, const std::int32_t* dr, const std::int32_t* di);
// rtoc on each component.
void rtocd(const std::int32_t* dr, const std::int32_t* di, const std::int32_t* c);
// Rearranges the components of a complex vector field per plane (outputs may be the inputs).
void resvec(const std::int32_t* cr, const std::int32_t* ci, const std::int32_t* br, const std::int32_t* bi);
// Inverse of resvec.
void reelflo(const std::int32_t* c, const std::int32_t* ci, const std::int32_t* f, const std::int32_t* fi);
// Complex form of a vector field: ctord, then resvec in place.
void ctorflo(const std::int32_t* c, const std::int32_t* dr, const std::int32_t* di);
// Ordinary form of a complex vector field (inverse of ctorflo).
void rtocflo(const std::int32_t* dr, const std::int32_t* di, const std::int32_t* c);
// Complex conjugate of the pair (cr, ci) into (dr, di).
void compcjg(int cr, int ci, int dr, int di);

// ---- linear normalisation ----------------------------------------------------------------------

// Linear normalisation of the map c: a2 the normalising map, a2i its inverse, per plane the
// rotation angle (rad, in [0, 2 pi); hyperbolic for unstable planes), damping and stability.
void midbflo(const std::int32_t* c, const std::int32_t* a2, const std::int32_t* a2i, Vec<double, 3>& angle,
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

// ---- normal form (per-plane results into `tunerad`, `stable`, `istable`) ---------------------

// Normal form of the map m1 with generating functions: h the generator of the nonlinear
// normalising transformation, a2 the linear normalising map, a1 the fixed-point transformation,
// xy the normal-form map, hf the normal-form function; nord the order of the fixed-point search.
void mapnorm(const std::int32_t* m1, int h, const std::int32_t* a2, const std::int32_t* a1,
             const std::int32_t* xy, int hf, int nord);
// The normal form on vector fields: h the generator, hf the normal-form field; isi is stored in
// `vecflow.filter_all`.
void mapnormf(const std::int32_t* m1, const std::int32_t* h, const std::int32_t* a2, const std::int32_t* a1,
              const std::int32_t* xy, const std::int32_t* hf, int nord, int isi);
// Fixed point of xy at order nord (a series in the parameters): a1 moves to it, a1i back.
void gofix(const std::int32_t* xy, const std::int32_t* a1, const std::int32_t* a1i, int nord);
// Removes the nonlinear terms of x (linear part the rotation by angle, damping) order by order:
// h the resonant field that remains, w the generator; x ends as the normal form without rotation.
void orderflo(const std::int32_t* h, const std::int32_t* w, const std::int32_t* x,
              const Vec<double, 3>& angle, const Vec<double, 3>& damping);
// Splits the field h of one order: h keeps its resonant part, ht receives the generator that
// removes the rest.
void nuanaflo(const std::int32_t* h, const std::int32_t* ht);
// 1.0 for a term of the current field component that stays in the normal form (zero frequency,
// a listed resonance, or a frequency the rotation cannot remove), else 0.0.
double filt(const DaExp& j);
// 1.0 for a term that goes into the generator (filt 0), else 0.0.
double dfilt(const DaExp& j);
// Real part of 1 / (1 - exp(x_r + i x_i)) for the frequency of a term.
double xgam(const DaExp& j);
// Imaginary part of 1 / (1 - exp(x_r + i x_i)) for the frequency of a term.
double xgbm(const DaExp& j);
// 1.0 for a term of phase-space degree 1, else 0.0.
double transver(const DaExp& j);
// Writes the linear part (rotation and damping) of the normal-form field h.
void h2pluflo(const std::int32_t* h, const Vec<double, 3>& angle, const Vec<double, 3>& damping);
// r := the linear rotation of the normal form (hyperbolic for unstable planes).
void rotflo(const std::int32_t* r, const Vec<double, 3>& angle, const Vec<double, 3>& damping);
// r := the inverse of the rotation of rotflo.
void rotiflo(const std::int32_t* r, const Vec<double, 3>& angle, const Vec<double, 3>& damping);
// cosh and sinh of a from one exponential.
void hyper(double a, double& ch, double& sh);
// Tunes and damping of the last normal form.
void gettura(Vec<double, 3>& psq, Vec<double, 3>& radsq);
// Tune of each plane as a function of the amplitudes u = x^2 + p^2 and the parameters, from the
// normal-form function h: t(i) in ordinary form, t(nd + i) in complex form.
void dhdj(int h, const std::int32_t* t);
// dhdj from the normal-form vector field hv.
void dhdjflo(const std::int32_t* hv, const std::int32_t* t);

// ---- analyses on the normal form ----------------------------------------------------------------

// g := phase average of the function f in normalised coordinates; f is replaced by its
// transform. mode 0: m is the normalising transformation; otherwise m is the one-turn map and
// its normal form is computed first.
void averaged(int f, const std::int32_t* m, int mode, int g);
// 1.0 when every oscillating plane has equal exponents in its two variables, else 0.0.
double avepol(const DaExp& j);
// Coupling analysis: model is the map of the rotation by the tunes with the linear coupling of
// map1 as a perturbation in the last variable; t its normalising transformation.
void couplean(const std::int32_t* map1, const Vec<double, 3>& tune, const std::int32_t* t,
              const std::int32_t* model);
// 1.0 when some oscillating plane has equal exponents or an exponent 2, else 0.0.
double planar(const DaExp& j);
// 1.0 for a constant or linear phase-space term free of the last variable, else 0.0.
double killnonl(const DaExp& j);
// w := exp of the function h applied to the function x over the orders nrmin..nrmax.
void fexpo1(int h, int x, int w, int nrmin, int nrmax, double sca, int ifac);
// z := the n components of x with the parameters fixed at the values p.
void etcctpar(const std::int32_t* x, int n, const double* p, const std::int32_t* z);

}  // namespace zk

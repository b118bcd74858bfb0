// Truncated power series (differential algebra): vectors of Taylor coefficients in up to 40
// variables, truncated at a total order, held in one fixed pool and named by int32 handles.
// Handles are allocated and freed like a stack; every operation accepts a result handle equal
// to an input handle. Fatal errors print the library's message and end the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "tpsa/blocks.h"

namespace zk {

// Exponent vector: entry k is the exponent of variable k (entries beyond the package's variable
// count are ignored by the encoder and zero in the decoder).
using DaExp = Vec<std::int32_t, da_lnv>;

// ---- store (pool, coding, allocation) ---------------------------------------------------------

// Starts the library for a package of maximum order `order` in `nv` variables (empty store).
void daini(int order, int nv, int iunit);
// Clears every allocation flag (nothing else).
void daexter();
// Allocates count vectors into h[0..count-1]; entries already valid are left alone.
void daall(std::int32_t* h, int count, std::string_view name, int order, int nv);
// Allocates one vector into h.
void daall(std::int32_t& h, std::string_view name, int order, int nv);
// As daall with the package's order and variable count; does not touch alloctot.
void daallno(std::int32_t* h, int count, std::string_view name);
// Frees h[count-1] down to h[0] and zeroes the handles.
void dadal(std::int32_t* h, int count);
// Frees one vector and zeroes its handle.
void dadal(std::int32_t& h);
// Returns the number of allocated handles and prints it.
void dallsta(int& count);
// Returns the five descriptors of a vector.
void dainf(int h, int& order, int& nvar, int& start, int& capacity, int& length);
// Number of monomials C(order + nv, nv) in integer arithmetic.
void danum(int order, int nv, int& count);
// Two half-codes of an exponent vector.
void dadcd(const DaExp& j, int& code1, int& code2);
// Exponent vector of two half-codes.
void dancd(int code1, int code2, DaExp& j);
// Packs the dense work area (handle 1) into h, dropping coefficients below the tolerance.
void dapac(int h);
// Stops when h[1..count-1] differ in order or variable count from h[0].
void damch(const std::int32_t* h, int count);
// Fatal exit of the library: prints the tag line and ends the run.
[[noreturn]] void dadeb(int unit, std::string_view tag, int flag);

// ---- access ---------------------------------------------------------------------------------

// a := k + x_i.
void davar(int a, double k, int i);
// a := the constant k.
void dacon(int a, double k);
// Sets the truncation order.
void danot(int order);
// Returns the truncation order (the value passed in must not exceed the maximum order).
void getdanot(int& order);
// Sets the drop tolerance (e >= 0) or returns it (e < 0).
void daeps(double& e);
// Coefficient of the monomial j in a.
void dapek(int a, const DaExp& j, double& c);
// Sets the coefficient of the monomial j in a (inserts or removes the term).
void dapok(int a, const DaExp& j, double c);
// Zeroes every coefficient slot of a (the term count is kept).
void daclr(int a);
// b := a truncated at the truncation order.
void dacop(int a, int b);
// Constant part of a.
double dare(int a);
// Coefficient of x_v^(p-1) in a series of the momentum-like variable v (4, 5 or 6).
void dapri6(int a, double& r, int p, int v);
// a := c[0] + c[1] x_v + ... + c[m] x_v^m, m the order of a.
void darea6(int a, const double* c, int v);

// ---- arithmetic -----------------------------------------------------------------------------

// c := a + b.
void daadd(int a, int b, int c);
// c := a - b.
void dasub(int a, int b, int c);
// c := x a + y b.
void dalin(int a, double x, int b, double y, int c);
// c := a + y b.
void dacma(int a, int b, double y, int c);
// c := a b.
void damul(int a, int b, int c);
// e := x (a b) + y (c d).
void damulin(int a, int b, double x, int c, int d, double y, int e);
// c := a / b.
void dadiv(int a, int b, int c);
// c := a^2.
void dasqr(int a, int c);
// c := a + k.
void dacad(int a, double k, int c);
// c := a - k.
void dacsu(int a, double k, int c);
// c := k - a.
void dasuc(int a, double k, int c);
// c := k a.
void dacmu(int a, double k, int c);
// c := a / k.
void dacdi(int a, double k, int c);
// c := k / a.
void dadic(int a, double k, int c);

// ---- elementary functions and powers --------------------------------------------------------

// c := f(a) for the function named by four characters ("EXP ", "sqrt", ...); the name is
// upper-cased in place.
void dafun(FixedText<4>& name, int a, int c);
void dafun(std::string_view name, int a, int c);
// c := a^b.
void daexx(int a, int b, int c);
// c := k^a.
void dacex(int a, double k, int c);
// c := a^k.
void daexc(int a, double k, int c);

// ---- coefficient utilities -------------------------------------------------------------------

// L1 norm: sum of the absolute values of the stored coefficients.
void daabs(int a, double& norm);
// L1 norm of a - b.
void dacom(int a, int b, double& norm);
// b := a with every coefficient replaced by its absolute value.
void dapos(int a, int b);
// b := a with every coefficient squared.
void danorm2(int a, int b);
// b := a with every coefficient replaced by its square root.
void danormr(int a, int b);
// c := the terms of a that contain x_i, with the exponent of x_i lowered by one (coefficient
// unchanged; not the derivative).
void datra(int i, int a, int c);
// b := a with the exponent of x_i set to 0 in every term, term by term (no merging).
void datrash(int i, int a, int b);
// b := a rebuilt with the exponent of x_i set to 0 (terms landing on one monomial: last wins).
void datrashn(int i, int a, int b);
// Exchanges variables j1 and j2 of a in place.
void daswap(int j1, int j2, int a);
// Half-codes of an exponent vector in the scheme (order no, nv variables).
void hash(int no, int nv, const DaExp& j, int& code1, int& code2);
// Exponent vector of two half-codes in the scheme (no, nv).
void dehash(int no, int nv, int code1, int code2, DaExp& j);
// Recodes the monomial (c1, c2) of scheme (no1, nv1) into scheme (no2, nv2); -1, 0 when the
// monomial does not exist there.
void etred(int no1, int nv1, int c1, int c2, int no2, int nv2, int& d1, int& d2);
// Gaussian scalar product of a and b over the first n variables, from the moment table `factor`.
void dagauss(int a, int b, int n, double& s);
// Fills a with pseudo-random coefficients of the given density.
void daran(int a, double density, double& seed);
// Next pseudo-random number in [0, 1); advances the seed.
double bran(double& seed);
// Term iterator: n = 0 returns the term count in n; else the n-th term as the one-term vector b.
void damono(int a, DaExp& j, double& c, int& n, int b);
// Term iterator: advances n cyclically and returns that term.
void dacycle(int a, int& n, double& c, DaExp& j, int& length);

// ---- composition, inversion, derivatives --------------------------------------------------------

// Coefficient weight of a term from its exponent vector (the filter callbacks of the Lie library).
using DaCfu = double (*)(const DaExp& j);

// mc := ma composed with mb (mc(i) = ma(i)(mb(1), ..., mb(ib))).
void dacct(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* mc, int ic);
// Builds the evaluation tree mc of the vectors mb.
void mtree(const std::int32_t* mb, int ib, const std::int32_t* mc, int ic);
// Evaluates the tree mc at the point xi (ic coordinates) into xf.
void ppush(const std::int32_t* mc, int ic, const double* xi, double* xf);
// Evaluates one tree vector at a point of the package's variables.
void ppush1(int mc, const double* xi, double& xf);
// Prints the tree to unit iunit (when positive); line is a running record counter.
void ppushpri(const std::int32_t* mc, int ic, int iunit, int& line, std::string_view name);
// mb := inverse of the map ma (without constant part).
void dainv(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib);
// Partial inversion: the components flagged in jx are exchanged with their variables.
void dapin(const std::int32_t* ma, int ia, const std::int32_t* mb, int ib, const std::int32_t* jx);
// inc := derivative of ina with respect to variable idif.
void dader(int idif, int ina, int inc);
// inc := Poisson bracket of ina and inb over the first n planes.
void dapoi(int ina, int inb, int inc, int n);
// inc := ina with every coefficient multiplied by cfu(exponents).
void dacfu(int ina, DaCfu cfu, int inc);
// ai := inverse of the leading n x n block of a (column-major, leading dimension nmx); ier = 132
// when a is singular.
void matinv(const double* a, double* ai, int n, int nmx, int& ier);
// LU decomposition in place (Crout, partial pivoting, implicit scaling), leading dimension np.
void ludcmp(double* a, int n, int np, int* indx, double& d, int& ier);
// Solves a x = b in place for a decomposed a.
void lubksb(const double* a, int n, int np, const int* indx, double* b);

// ---- text format ----------------------------------------------------------------------------

// Writes the block of vector ina to unit iunit.
void dapri(int ina, int iunit);
// Reads one block from unit iunit into ina.
void darea(int ina, int iunit);
// Writes ina in the older layout (nothing when iunit is 0).
void dapri77(int ina, int iunit);
// Reads the older layout into ina.
void darea77(int ina, int iunit);
// Writes only the term lines of ina.
void daprimax(int ina, int iunit);
// Reads one block whose terms have invo exponents, renumbering variables by jx.
void daorder(int ina, int iunit, const std::int32_t* jx, int invo, int nchop);
// inc := ina with every variable i > ishift renumbered i - ishift (terms in variables 1..ishift
// dropped).
void dashift(int ina, int inc, int ishift);

}  // namespace zk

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
// Consistency check (does nothing).
void dachk();
// Entry tag of the one-turn map routines (does nothing).
void dakey(std::string_view tag);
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

}  // namespace zk

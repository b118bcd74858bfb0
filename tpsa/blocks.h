// State of the truncated power series library: one fixed coefficient pool with parallel monomial
// codes, the monomial numbering tables and the per-vector descriptors. Everything is global and
// lives for the whole job; `daini` resets it at the start of every power-series run.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"

namespace zk {

inline constexpr int da_lst = 200000;  //!< coefficients (and code pairs) in the pool
inline constexpr int da_lda = 10000;   //!< vector handles
inline constexpr int da_lea = 500;     //!< monomials of one package
inline constexpr int da_lia = 10000;   //!< largest half-code held by the numbering tables
inline constexpr int da_lno = 120;     //!< largest maximum order
inline constexpr int da_lnv = 40;      //!< largest number of variables (exponent vector length)

// Coefficient pool and the two tolerances.
struct Da {
  Vec<double, da_lst> pool;  //!< coefficients of all vectors, one contiguous slice each
  double eps;                //!< drop tolerance (1e-38 unless set)
  double round_guard;        //!< digit-split guard and near-zero threshold of the functions (1e-7)
};
inline Da da{};

// Monomial codes and numbering, vector descriptors, package size.
struct Dai {
  Vec<std::int32_t, da_lst> term_code1;    //!< first half-code of each stored coefficient
  Vec<std::int32_t, da_lst> term_code2;    //!< second half-code of each stored coefficient
  Vec<std::int32_t, da_lea> ie1;           //!< first half-code of monomial number n
  Vec<std::int32_t, da_lea> ie2;           //!< second half-code of monomial number n
  Vec<std::int32_t, da_lea> ieo;           //!< total order of monomial number n
  VecB<std::int32_t, 0, da_lia> ia1;       //!< contribution of a first half-code to the number
  VecB<std::int32_t, 0, da_lia> ia2;       //!< contribution of a second half-code to the number
  Vec<std::int32_t, da_lda> vec_order;     //!< order of each vector
  Vec<std::int32_t, da_lda> vec_nvar;      //!< number of variables of each vector
  Vec<std::int32_t, da_lda> vec_start;     //!< pool index of the first slot of each vector
  Vec<std::int32_t, da_lda> vec_capacity;  //!< slots owned by each vector
  Vec<std::int32_t, da_lda> idall;         //!< stored terms of each vector
  std::int32_t nst;                        //!< pool fill (last pool index in use)
  std::int32_t nomax;                      //!< maximum order of the package
  std::int32_t nvmax;                      //!< number of variables of the package
  std::int32_t mono_count;                 //!< monomials C(nomax + nvmax, nvmax)
  std::int32_t nocut;                      //!< truncation order in force
};
inline Dai dai{};

// Top of the handle stack.
struct Fordes {
  std::int32_t nda;       //!< highest handle in use
  std::int32_t nda_high;  //!< high-water mark of nda since daini
};
inline Fordes fordes{};

// Allocation flags of the handles.
struct Alloc {
  Vec<std::int32_t, da_lda> in_use;  //!< 1 when the handle is allocated
};
inline Alloc alloc{};

// Copy of the stack top kept by daall (nothing reads it).
struct Alloctot {
  std::int32_t nda_copy;  //!< fordes.nda at the last new top
};
inline Alloctot alloctot{};

// Names of the vectors, shown by the text output.
struct Daname {
  Vec<FixedText<10>, da_lda> names;  //!< 10-character name of each handle
};
inline Daname daname{};

// Moment table of the Gaussian scalar product (never filled by the program).
struct Factor {
  VecB<double, 0, da_lno> moment;  //!< moment by the sum of two exponents
};
inline Factor factor{};

}  // namespace zk

// Fixed-size arrays indexed the way the formulas write them: from 1 (or a given lower bound),
// first index fastest (column-major), so that the memory layout of every shared block matches
// the order its members are declared in and the restart dump can write them as they stand.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace zk {

#if defined(ZK_CHECK_BOUNDS)
inline constexpr bool check_bounds = true;
#else
inline constexpr bool check_bounds = false;
#endif

[[noreturn]] inline void index_fault(long i, long lo, long hi) {
  std::fprintf(stderr, "array index %ld outside %ld..%ld\n", i, lo, hi);
  std::abort();
}

[[noreturn]] inline void expect_fault(const char* cond, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: precondition %s does not hold\n", file, line, cond);
  std::abort();
}

// A precondition of a routine on what its callers hand it (an index into a table of its own, a
// count against the room of its arrays), checked with the array indices in Debug and sanitizer
// builds and free in Release. Input of the user is checked by the readers, with a message.
#define ZK_EXPECT(cond)                                           \
  do {                                                            \
    if constexpr (::zk::check_bounds) {                           \
      if (!(cond)) ::zk::expect_fault(#cond, __FILE__, __LINE__); \
    }                                                             \
  } while (false)

// One dimension with inclusive bounds Lo..Hi.
template <long Lo, long Hi>
struct Dim {
  static_assert(Hi >= Lo, "empty dimension");
  static constexpr long lo = Lo;
  static constexpr long hi = Hi;
  static constexpr long extent = Hi - Lo + 1;
};

// Array of any rank over Dim<> descriptors; first index fastest.
template <class T, class... Dims>
struct FArray {
  static constexpr std::size_t size = (std::size_t(1) * ... * std::size_t(Dims::extent));
  T a[size];

  template <class... I>
  T& operator()(I... idx) {
    return a[offset(static_cast<long>(idx)...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    return a[offset(static_cast<long>(idx)...)];
  }
  T* data() { return a; }
  const T* data() const { return a; }
  T* begin() { return a; }
  T* end() { return a + size; }
  const T* begin() const { return a; }
  const T* end() const { return a + size; }

  void fill(const T& v) {
    for (auto& x : a) x = v;
  }

  // Linear offset (0-based) of an index tuple; first index fastest.
  template <class... I>
  static constexpr std::size_t offset(I... idx) {
    static_assert(sizeof...(I) == sizeof...(Dims), "wrong number of indices");
    const long ix[] = {static_cast<long>(idx)...};
    const long lo[] = {Dims::lo...};
    const long hi[] = {Dims::hi...};
    const long ext[] = {Dims::extent...};
    long off = 0, stride = 1;
    for (std::size_t k = 0; k < sizeof...(Dims); ++k) {
      if constexpr (check_bounds) {
        if (ix[k] < lo[k] || ix[k] > hi[k]) index_fault(ix[k], lo[k], hi[k]);
      }
      off += (ix[k] - lo[k]) * stride;
      stride *= ext[k];
    }
    return static_cast<std::size_t>(off);
  }
};

// Vector 1..N.
template <class T, long N>
using Vec = FArray<T, Dim<1, N>>;
// Vector Lo..Hi.
template <class T, long Lo, long Hi>
using VecB = FArray<T, Dim<Lo, Hi>>;
// Matrix (1..R, 1..C), first index fastest.
template <class T, long R, long C>
using Mat = FArray<T, Dim<1, R>, Dim<1, C>>;
// Rank-3 and rank-4 arrays from 1.
template <class T, long N1, long N2, long N3>
using Arr3 = FArray<T, Dim<1, N1>, Dim<1, N2>, Dim<1, N3>>;
template <class T, long N1, long N2, long N3, long N4>
using Arr4 = FArray<T, Dim<1, N1>, Dim<1, N2>, Dim<1, N3>, Dim<1, N4>>;

}  // namespace zk

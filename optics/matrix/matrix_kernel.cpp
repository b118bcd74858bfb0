// Inversion, factorisation and linear solution of small dense matrices stored by columns.
#include "optics/matrix/matrix_kernel.h"

#include <cmath>
#include <limits>

#include "optics/matrix/error_monitor.h"

namespace zk {
namespace {

// Magnitude rounded to single precision, as the pivot and zero tests compare it; a magnitude
// beyond the float range compares as infinite.
inline float smag(double x) {
  // The range check comes before the cast because converting a double outside the float range is
  // undefined in C++.
  const double m = std::fabs(x);
  if (m > double(std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  return static_cast<float>(m);
}
inline float smag(float x) {
  return std::fabs(x);
}

// Range limits of the running determinant, held in single precision.
constexpr float det_small = 1.0e-37f;  // 9.99999991e-38
constexpr float det_large = 1.0e37f;   // 9.99999993e36

// Column-major view with 1-based indices.
template <class T, class P>
struct Cm {
  P a;
  int ld;
  // Columns lie ld elements apart: with ld = 4, a(2,3) is element 1 + 4 * 2 = 9 of the array.
  T& operator()(int i, int j) const { return a[(i - 1) + ld * (j - 1)]; }
};
template <class T>
Cm<T, T*> view(T* a, int ld) {
  return {a, ld};
}
template <class T>
struct CmC {
  const T* a;
  int ld;
  const T& operator()(int i, int j) const { return a[(i - 1) + ld * (j - 1)]; }
};

// Factors the row-permuted matrix in place as L U. L keeps the reciprocals of its diagonal and U
// has an implied unit diagonal, which finv and feqn rely on. With bad arguments ifail, det and
// jfail stay unset if the report returns.
template <class T>
void fact(int n, T* ap, int idim, std::int32_t* ir, int& ifail, T& det, int& jfail, std::string_view name) {
  if (idim < n || n < 1) {
    tmprnt(name, n, idim, 0);
    return;
  }
  auto a = view(ap, idim);
  ifail = 0;
  jfail = 0;
  T t = T(1);
  int nxch = 0;
  for (int j = 1; j <= n; ++j) {
    int k = j;
    // Column j has already received all earlier updates, so its entries from row j down are the
    // true pivot candidates. Only a strictly larger magnitude replaces the choice, so ties keep
    // the upper row.
    float p = smag(a(j, j));
    if (j != n) {
      for (int i = j + 1; i <= n; ++i) {
        const float q = smag(a(i, j));
        if (q > p) {
          k = i;
          p = q;
        }
      }
    }
    if (k != j) {
      for (int l = 1; l <= n; ++l) {
        const T x = a(j, l);
        a(j, l) = a(k, l);
        a(k, l) = x;
      }
      ++nxch;
      // Both rows are packed in one integer: exchanging 2 and 5 stores 8197, which gives back 8197
      // / 4096 = 2 and 8197 % 4096 = 5. Row numbers must therefore stay below 4096.
      ir[nxch - 1] = 4096 * j + k;
    } else if (p == 0.0f) {
      // A pivot that rounds to zero in single precision, such as 1e-50, counts as singular. The
      // exchange count is not stored on this path, so the factors must not be passed on.
      det = T(0);
      ifail = -1;
      jfail = 0;
      return;
    }
    t = t * a(j, j);
    a(j, j) = T(1) / a(j, j);
    // Leaving the range only spoils the determinant; the factorisation goes on. jfail keeps the
    // first event, -1 for too small and +1 for too large, and det is then returned as 0.
    const float tm = smag(t);
    if (tm < det_small) {
      t = T(0);
      if (jfail == 0) jfail = -1;
    } else if (tm > det_large) {
      t = T(1);
      if (jfail == 0) jfail = +1;
    }
    if (j == n) break;
    for (int c = j + 1; c <= n; ++c) {
      // Row j of U, then the next column of L.
      T s11 = a(j, c);
      // The first pass, c = j + 1, sets a(j, j+1), which every update of column j + 1 below needs.
      for (int i = 1; i < j; ++i) s11 = s11 - a(j, i) * a(i, c);
      a(j, c) = s11 * a(j, j);
      T s12 = a(c, j + 1);
      for (int i = 1; i <= j; ++i) s12 = s12 - a(c, i) * a(i, j + 1);
      a(c, j + 1) = s12;
    }
  }
  if (nxch % 2 != 0) t = -t;
  if (jfail != 0) t = T(0);
  // At most n - 1 exchanges can occur, so the last entry of ir is free to hold their count.
  ir[n - 1] = nxch;
  det = t;
}

template <class T>
void finv(int n, T* ap, int idim, const std::int32_t* ir, std::string_view name) {
  if (idim < n || n < 1) {
    tmprnt(name, n, idim, 0);
    return;
  }
  // For n = 1 the factorisation has already left the reciprocal, which is the inverse.
  if (n == 1) return;
  auto a = view(ap, idim);
  // Invert L and U in place.
  a(2, 1) = -a(2, 1) * a(1, 1) * a(2, 2);
  a(1, 2) = -a(1, 2);
  // Row i of L and column i of U are inverted against the leading block already done. j must rise,
  // since each sum still reads the original entries beyond j.
  for (int i = 3; i <= n; ++i) {
    for (int j = 1; j <= i - 2; ++j) {
      T s31 = a(i, i - 1) * a(i - 1, j);
      for (int k = j; k <= i - 2; ++k) s31 = s31 + a(k, j) * a(i, k);
      a(i, j) = -a(i, i) * s31;
      T s32 = a(j, i);
      for (int k = j + 1; k <= i - 1; ++k) s32 = s32 + a(j, k) * a(k, i);
      a(j, i) = -s32;
    }
    a(i, i - 1) = -a(i - 1, i - 1) * a(i, i - 1) * a(i, i);
    a(i - 1, i) = -a(i - 1, i);
  }
  // A^-1 = U^-1 L^-1, row by row.
  for (int i = 1; i <= n - 1; ++i) {
    // Row i needs only itself and the rows below, which still hold the inverted factors, so it can
    // be overwritten. Row n is already final because U has a unit diagonal.
    for (int j = 1; j <= i; ++j) {
      T s = a(i, j);
      for (int k = i + 1; k <= n; ++k) s = s + a(i, k) * a(k, j);
      a(i, j) = s;
    }
    for (int j = i + 1; j <= n; ++j) {
      T s = a(i, j) * a(j, j);
      for (int k = j + 1; k <= n; ++k) s = s + a(i, k) * a(k, j);
      a(i, j) = s;
    }
  }
  // Undo the row exchanges on the columns, last exchange first.
  for (int m = ir[n - 1]; m >= 1; --m) {
    const int j = ir[m - 1] / 4096;
    const int k = ir[m - 1] % 4096;
    for (int i = 1; i <= n; ++i) {
      const T x = a(i, j);
      a(i, j) = a(i, k);
      a(i, k) = x;
    }
  }
}

template <class T>
void feqn(int n, const T* ap, int idim, const std::int32_t* ir, int k, T* bp, std::string_view name) {
  if (idim < n || n < 1 || k < 1) {
    tmprnt(name, n, idim, k);
    return;
  }
  const CmC<T> a{ap, idim};
  auto b = view(bp, idim);
  // The right-hand sides get the same exchanges as the matrix rows, in the order they were made.
  for (int m = 1; m <= ir[n - 1]; ++m) {
    const int i = ir[m - 1] / 4096;
    const int j = ir[m - 1] % 4096;
    for (int l = 1; l <= k; ++l) {
      const T x = b(i, l);
      b(i, l) = b(j, l);
      b(j, l) = x;
    }
  }
  for (int l = 1; l <= k; ++l) {
    // Forward substitution multiplies by the stored reciprocal pivots. The backward pass needs no
    // scaling and starts at n - 1, as the unit diagonal leaves row n solved.
    b(1, l) = b(1, l) * a(1, 1);
    for (int i = 2; i <= n; ++i) {
      T s = b(i, l);
      for (int j = 1; j < i; ++j) s = s - a(i, j) * b(j, l);
      b(i, l) = s * a(i, i);
    }
    for (int i = n - 1; i >= 1; --i) {
      T s = b(i, l);
      for (int j = i + 1; j <= n; ++j) s = s - a(i, j) * b(j, l);
      b(i, l) = s;
    }
  }
}

template <class T>
void inv(int n, T* ap, int idim, std::int32_t* ir, int& ifail, std::string_view name,
         std::string_view fact_name, std::string_view finv_name) {
  // ifail is 1 for bad arguments, -1 for a singular matrix and 0 on success.
  if (n < 1 || idim < n) {
    ifail = 1;
    f010pr(name, n, idim, 0, 0);
    return;
  }
  if (n >= 4) {
    T det;
    int jfail;
    fact(n, ap, idim, ir, ifail, det, jfail, fact_name);
    // jfail is not looked at, so a determinant out of range does not prevent the inversion. After
    // ifail = -1 the matrix is left partly factored.
    if (ifail == 0) finv(n, ap, idim, ir, finv_name);
    return;
  }
  ifail = 0;
  auto a = view(ap, idim);
  if (n == 1) {
    // Up to n = 3 singularity is an exact zero test in the working precision, and a failure leaves
    // the matrix unchanged. ir is not used for these sizes.
    if (a(1, 1) == T(0)) {
      ifail = -1;
      return;
    }
    a(1, 1) = T(1) / a(1, 1);
    return;
  }
  if (n == 2) {
    const T d = a(2, 2) * a(1, 1) - a(2, 1) * a(1, 2);
    if (d == T(0)) {
      ifail = -1;
      return;
    }
    const T s = T(1) / d;
    // a(2,2) is overwritten before a(1,1) needs it. For rows (4, 7) and (2, 6), d = 10 and the
    // inverse has rows (0.6, -0.7) and (-0.2, 0.4).
    const T a22 = a(2, 2);
    a(1, 2) = -a(1, 2) * s;
    a(2, 1) = -a(2, 1) * s;
    a(2, 2) = a(1, 1) * s;
    a(1, 1) = a22 * s;
    return;
  }
  // n = 3: pivot in column 1 by single-precision magnitude, then the adjugate.
  const float m1 = smag(a(1, 1)), m2 = smag(a(2, 1)), m3 = smag(a(3, 1));
  const T c1 = a(2, 2) * a(1, 1) - a(1, 2) * a(2, 1);
  const T c2 = a(3, 3) * a(1, 1) - a(1, 3) * a(3, 1);
  const T c3 = a(1, 3) * a(2, 1) - a(1, 1) * a(2, 3);
  const T c4 = a(1, 2) * a(3, 1) - a(3, 2) * a(1, 1);
  const T c5 = a(2, 3) * a(3, 1) - a(3, 3) * a(2, 1);
  const T c6 = a(3, 2) * a(2, 1) - a(2, 2) * a(3, 1);
  T p, d;
  // Each d equals p times the determinant, so p / d below is its reciprocal. Magnitudes 2, 2, 1
  // choose row 1 and 2, 1, 2 choose row 3; a zero first column also lands in the last branch and
  // gives d = 0.
  if (m2 <= m1 && m3 < m1) {
    p = a(1, 1);
    d = c1 * c2 - c3 * c4;
  } else if (m1 < m2 && m3 < m2) {
    p = a(2, 1);
    d = c3 * c6 - c1 * c5;
  } else {
    p = a(3, 1);
    d = c4 * c5 - c2 * c6;
  }
  if (d == T(0)) {
    ifail = -1;
    return;
  }
  const T s = p / d;
  // These cofactors read columns 2 and 3, so they are formed before the first result is stored.
  const T b11 = a(3, 3) * a(2, 2) - a(3, 2) * a(2, 3);
  const T b12 = a(3, 2) * a(1, 3) - a(3, 3) * a(1, 2);
  const T b13 = a(2, 3) * a(1, 2) - a(2, 2) * a(1, 3);
  a(1, 1) = b11 * s;
  a(1, 2) = b12 * s;
  a(1, 3) = b13 * s;
  a(2, 1) = c5 * s;
  a(2, 2) = c2 * s;
  a(2, 3) = c3 * s;
  a(3, 1) = c6 * s;
  a(3, 2) = c4 * s;
  a(3, 3) = c1 * s;
}

}  // namespace

void dinv(int n, double* a, int idim, std::int32_t* ir, int& ifail) {
  inv(n, a, idim, ir, ifail, "DINV  ", " DFACT", " DFINV");
}
// Call this before dfinv or dfeqn, and go on only when ifail is 0; both need the same a and ir.
void dfact(int n, double* a, int idim, std::int32_t* ir, int& ifail, double& det, int& jfail) {
  fact(n, a, idim, ir, ifail, det, jfail, " DFACT");
}
void dfinv(int n, double* a, int idim, const std::int32_t* ir) {
  finv(n, a, idim, ir, " DFINV");
}
void dfeqn(int n, const double* a, int idim, const std::int32_t* ir, int k, double* b) {
  feqn(n, a, idim, ir, k, b, " DFEQN");
}

void rinv(int n, float* a, int idim, std::int32_t* ir, int& ifail) {
  inv(n, a, idim, ir, ifail, "RINV  ", " RFACT", " RFINV");
}
void rfact(int n, float* a, int idim, std::int32_t* ir, int& ifail, float& det, int& jfail) {
  fact(n, a, idim, ir, ifail, det, jfail, " RFACT");
}
void rfinv(int n, float* a, int idim, const std::int32_t* ir) {
  finv(n, a, idim, ir, " RFINV");
}
void rfeqn(int n, const float* a, int idim, const std::int32_t* ir, int k, float* b) {
  feqn(n, a, idim, ir, k, b, " RFEQN");
}

}  // namespace zk

// Small dense linear solver of the sensitivity-matrix corrections, and the combination of
// element strengths (a master drives its partners).
#include <algorithm>
#include <cmath>
#include <utility>

#include "corrections/corrections.h"
#include "platform/io.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

void loesd(double* a, double* b, int n, int ndim, int& flag) {
  // a(j, i): variable j (first index, fastest) of equation i.
  auto A = [a, ndim](int j, int i) -> double& { return a[(j - 1) + (i - 1) * ndim]; };
  auto B = [b](int i) -> double& { return b[i - 1]; };
  flag = 1;
  for (int k = 1; k <= n; ++k) {
    // Partial pivot among the remaining equations; the last of equal magnitudes wins.
    double pmax = 0.0;
    int l = k;
    for (int c = k; c <= n; ++c) {
      if (std::fabs(A(k, c)) >= std::fabs(pmax)) {
        pmax = A(k, c);
        l = c;
      }
    }
    const double p = pmax;
    if (std::fabs(p) < 1e-20) {
      io::or_stop(6, io::lwrite(6, "  ****   ERROR IN LOESD   **** "));
      return;
    }
    const double inv = 1.0 / p;
    for (int r = k; r <= n; ++r) {
      std::swap(A(r, k), A(r, l));
      A(r, k) = A(r, k) * inv;
    }
    std::swap(B(k), B(l));
    B(k) = B(k) / p;
    if (k == n) break;
    for (int i = k + 1; i <= n; ++i) {
      const double f = A(k, i);
      for (int r = k + 1; r <= n; ++r) A(r, i) = A(r, i) - f * A(r, k);
      B(i) = B(i) - f * B(k);
    }
  }
  for (int i = n - 1; i >= 1; --i)
    for (int j = n; j >= i + 1; --j) B(i) = B(i) - B(j) * A(j, i);
  flag = 0;
}

namespace {
bool thick(int e) {
  return std::fabs(ell.length(e)) > 1e-38;
}
}  // namespace

double family_strength(int e) {
  return thick(e) ? ell.strength(e) : ell.inverse_radius(e);
}

void set_family_strength(int e, double v) {
  if (thick(e))
    ell.strength(e) = v;
  else
    ell.inverse_radius(e) = v;
}

void combel(int ix) {
  const int lines = std::min(combin.count, ncomb);
  for (int k = 1; k <= lines; ++k) {
    if (combin.master(k) != ix) continue;
    for (int j = 1; j <= ncomb_partner; ++j) {
      const int p = combin.partner(k, j);
      if (p == 0) continue;
      if (ell.typ(ix) != ell.typ(p)) prror(14);
      set_family_strength(p, combin.ratio(k, j) * family_strength(ix));
    }
  }
}

}  // namespace zk

// The field of a two-dimensional Gaussian charge from its integral form, computed apart from
// the program's complex error function, for the beam-beam tests.
//
// For squared sizes a, b, with A = 2a + q, B = 2b + q and E = exp(-x^2/A - y^2/B):
//   fx = 2 x Int_0^inf E / (A^(3/2) B^(1/2)) dq   (fy with A and B exchanged),
// the kick of a 6D slice of unit strength (the 4D kick of strength S is S fx / 2), and the terms
// of the 6D energy change, the derivatives of the slice's potential in its squared sizes. By
// the heat equation these are half the derivative of the field along its own plane:
//   gx = (1/2) dfx/dx = Int_0^inf E (1 - 2 x^2 / A) / (A^(3/2) B^(1/2)) dq.
// Simpson's rule in t = c / (c + q), c = 2 max(a, b), which maps the half line onto (0, 1]
// with a smooth integrand; with 20000 steps it holds about 13 digits within a few sizes.
#pragma once

#include <algorithm>
#include <cmath>

namespace zk::test {

struct GaussianField {
  double fx, fy;  //!< field of a slice of unit strength
  double gx, gy;  //!< energy-change terms, the derivatives in a and b
};

inline GaussianField gaussian_field(double a, double b, double x, double y) {
  using L = long double;
  const L c = 2.0L * std::max(a, b);
  const int n = 20000;
  L fx = 0, fy = 0, gx = 0, gy = 0;
  for (int k = 0; k <= n; ++k) {
    const L t = L(k) / n;
    L ix = 1 / c, iy = 1 / c, jx = 1 / c, jy = 1 / c;  // q -> infinity: the integrand tends to 1/c
    if (k > 0) {
      const L q = c * (1 - t) / t;
      const L ua = 2 * L(a) + q, ub = 2 * L(b) + q;
      const L g = std::exp(-L(x) * x / ua - L(y) * y / ub) / std::sqrt(ua * ub) * c / (t * t);
      ix = g / ua;
      iy = g / ub;
      jx = ix * (1 - 2 * L(x) * x / ua);
      jy = iy * (1 - 2 * L(y) * y / ub);
    }
    const L w = (k == 0 || k == n) ? 1 : (k % 2 == 1 ? 4 : 2);
    fx += w * ix;
    fy += w * iy;
    gx += w * jx;
    gy += w * jy;
  }
  return {double(2 * x * fx / (3 * n)), double(2 * y * fy / (3 * n)), double(gx / (3 * n)),
          double(gy / (3 * n))};
}

}  // namespace zk::test

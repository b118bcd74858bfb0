// Complex numbers of the multipole terms, shared by the optics kick and the resonance walk:
// z = x + i y in the element frame, the products written out so that the order of the
// operations is fixed (and the same in both consumers).
#pragma once

namespace zk::cx {

struct Cx {
  double re, im;
};
inline Cx mul(Cx a, Cx b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx add(Cx a, Cx b) {
  return {a.re + b.re, a.im + b.im};
}
inline Cx scale(double k, Cx a) {
  return {k * a.re, k * a.im};
}
inline Cx conj(Cx a) {
  return {a.re, -a.im};
}
inline Cx times_i(Cx a) {
  return {-a.im, a.re};
}
// z^m by repeated multiplication, z^0 = 1. The first factor is z itself, not 1 z: the product
// with 1 + 0i turns a zero part of the sign opposite to its partner's into +0.
inline Cx power(Cx z, int m) {
  if (m == 0) return {1.0, 0.0};
  Cx p = z;
  for (int j = 2; j <= m; ++j) p = mul(p, z);
  return p;
}

}  // namespace zk::cx

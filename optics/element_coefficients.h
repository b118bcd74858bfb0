// Per-position element coefficients, formed in one place for every consumer: the position
// errors of the preparation (control/), the ray kicks of the optics (optics/) and the resonance
// walk (corrections/); tracking reads what the preparation stored. The power-series map keeps
// its own twin of the kick (damap/), held against this one by the tests.
#pragma once

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Scale of a multipole strength of order n = 1..10 to the units of the kicks (mrad for offsets
// in mm): 10^(3(2-n)).
inline constexpr double order_scale[11] = {0.0,   1e3,   1.0,   1e-3,  1e-6, 1e-9,
                                           1e-12, 1e-15, 1e-18, 1e-21, 1e-24};

// Layout of the random-error pool per position: the strength, x and y displacement numbers
// (n + 1, n + 2, n + 3 for a position starting at n), then for a multipole block of non-zero
// strength 22 more, the skew and normal number of each order 1..11, whatever its order count.
inline constexpr int pool_numbers_per_element = 3;
inline constexpr int pool_numbers_per_block = 22;
// Pool number of the skew (normal) coefficient error of order k at a position starting at n.
constexpr int pool_skew_number(int n, int k) {
  return n + 2 * k + 2;
}
constexpr int pool_normal_number(int n, int k) {
  return n + 2 * k + 3;
}

// Coefficients of orders 1..orders of the multipole block of element row e at the position
// whose pool numbers start at n: skew a(k) and normal b(k) = (mean + rms R) factor / r0^(k-1),
// with the mean and rms of the block's MULT lines, R the pool number of the order, r0 the
// reference-radius factor ell.strength(e) and factor the kick factor of the block
// (ell.inverse_radius(e), over 1 + dp where the consumer works off momentum).
void block_coefficients(int e, int n, double factor, int orders, Vec<double, mmul>& a, Vec<double, mmul>& b);

}  // namespace zk

// The coefficients of a multipole block at one position, drawn from the random-error pool.
#include "optics/element_coefficients.h"

#include "state/blocks.h"

namespace zk {

void block_coefficients(int e, int n, double factor, int orders, Vec<double, mmul>& a, Vec<double, mmul>& b) {
  const int m = mult1.block_of_element(e);
  const double r0 = ell.strength(e);
  const auto& rn = rand0.random_numbers;
  double q = 1.0;  // r0^(k-1) by repeated multiplication
  for (int k = 1; k <= orders; ++k) {
    a(k) = (multi.skew_mean(m, k) + multi.skew_rms(m, k) * rn(pool_skew_number(n, k))) * factor / q;
    b(k) = (multi.normal_mean(m, k) + multi.normal_rms(m, k) * rn(pool_normal_number(n, k))) * factor / q;
    q = q * r0;
  }
}

}  // namespace zk

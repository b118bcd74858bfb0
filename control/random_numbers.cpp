// RANECU: L'Ecuyer's combined multiplicative congruential generator (moduli 2147483563 and
// 2147483399, multipliers 40014 and 40692), with Schrage's factorisation so that every
// product stays within 32 bits, and Box-Muller Gaussian numbers from its uniforms.
#include <cmath>
#include <cstdint>

#include "control/machine_errors.h"

namespace zk {

namespace {

// 1/2^31 as the single-precision constant of the published generator; the product with the
// integer is formed in double precision.
constexpr double uniform_scale = static_cast<double>(4.656613E-10f);

// One uniform number in (0, 1).
double uniform() {
  std::int32_t& seed_1 = ranecu_seeds.seed_1;
  std::int32_t& seed_2 = ranecu_seeds.seed_2;
  std::int32_t k = seed_1 / 53668;
  seed_1 = 40014 * (seed_1 - k * 53668) - k * 12211;
  if (seed_1 < 0) seed_1 += 2147483563;
  k = seed_2 / 52774;
  seed_2 = 40692 * (seed_2 - k * 52774) - k * 3791;
  if (seed_2 < 0) seed_2 += 2147483399;
  std::int32_t z = seed_1 - seed_2;
  if (z < 1) z += 2147483562;
  return static_cast<double>(z) * uniform_scale;
}

}  // namespace

void ranecu(double* values, std::int32_t n, std::int32_t cut) {
  const double two_pi = 8.0 * std::atan(1.0);
  // A negative cut would reject every draw and never end; it counts as its magnitude.
  const double limit = std::abs(static_cast<double>(cut));
  std::int32_t i = 0;
  while (i < n) {
    const double u1 = uniform();
    const double u2 = uniform();
    const double g = std::sqrt(-2.0 * std::log(u1)) * std::cos(two_pi * u2);
    if (cut == 0 || std::abs(g) <= limit) values[i++] = g;
  }
}

void recuin(std::int32_t s1, std::int32_t s2) {
  ranecu_seeds.seed_1 = s1;
  ranecu_seeds.seed_2 = s2;
}

void recuut(std::int32_t& s1, std::int32_t& s2) {
  s1 = ranecu_seeds.seed_1;
  s2 = ranecu_seeds.seed_2;
}

}  // namespace zk

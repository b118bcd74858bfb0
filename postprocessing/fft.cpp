// Radix-2 FFT and the rounding helper of post-processing.
#include <cmath>
#include <cstdint>
#include <limits>

#include "postprocessing/postprocessing.h"

namespace zk {

std::int32_t nint32(double x) {
  // Half away from zero; everything that has no int32 value maps to INT32_MIN.
  if (!(x >= -2147483648.5 && x < 2147483647.5)) return std::numeric_limits<std::int32_t>::min();
  const double r = std::round(x);  // exact, unlike floor(x + 0.5)
  if (r < -2147483648.0 || r > 2147483647.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

void fft(double* re, double* im, std::int32_t m, std::int32_t& n) {
  // Arrays are used 1-based: entry i is re[i - 1].
  auto ar = [re](std::int32_t i) -> double& { return re[i - 1]; };
  auto ai = [im](std::int32_t i) -> double& { return im[i - 1]; };
  n = std::int32_t(1) << m;
  const std::int32_t nv2 = n / 2;
  std::int32_t j = 1;
  for (std::int32_t i = 1; i <= n - 1; ++i) {
    if (i < j) {
      double tr = ar(j), ti = ai(j);
      ar(j) = ar(i);
      ai(j) = ai(i);
      ar(i) = tr;
      ai(i) = ti;
    }
    std::int32_t k = nv2;
    while (k < j) {
      j = j - k;
      k = k / 2;
    }
    j = j + k;
  }
  const double pi = 4.0 * std::atan(1.0);
  for (std::int32_t l = 1; l <= m; ++l) {
    const std::int32_t le = std::int32_t(1) << l;
    const std::int32_t le1 = le / 2;
    double ur = 1.0, ui = 0.0;
    const double wr = std::cos(pi / le1), wi = -std::sin(pi / le1);
    for (std::int32_t jj = 1; jj <= le1; ++jj) {
      for (std::int32_t i = jj; i <= n; i += le) {
        const std::int32_t ip = i + le1;
        // t = a(ip) * u, complex product in the order (ac - bd) + (ad + bc) i.
        const double tr = ar(ip) * ur - ai(ip) * ui;
        const double ti = ar(ip) * ui + ai(ip) * ur;
        ar(ip) = ar(i) - tr;
        ai(ip) = ai(i) - ti;
        ar(i) = ar(i) + tr;
        ai(i) = ai(i) + ti;
      }
      // The twiddle factor advances by recurrence, u = u * w.
      const double nr = ur * wr - ui * wi;
      const double ni = ur * wi + ui * wr;
      ur = nr;
      ui = ni;
    }
  }
  const double scale = 2.0 / n;
  for (std::int32_t i = 1; i <= n; ++i) {
    ar(i) = ar(i) * scale;
    ai(i) = ai(i) * scale;
  }
}

}  // namespace zk

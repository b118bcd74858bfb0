// The complex error function of the beam-beam kicks. Gautschi's method: inside an ellipse
// around the origin a truncated Taylor series whose coefficients come from a continued
// fraction (Laplace), outside it the continued fraction alone; the lower half plane by the
// reflection W(z) = 2 exp(-z^2) - W(-z).
#include "tracking/complex_error_function.h"

#include <cmath>

#include "platform/limits.h"
#include "tracking/blocks.h"

namespace zk {

namespace {

constexpr double two_over_sqrt_pi = 1.12837916709551;

// Sign rules of the quadrants: W(-x + iy) = conj W(x + iy); for y < 0 the reflection.
template <class R>
void reflect(double x, double y, R ax, R ay, double& wr, double& wi) {
  if (y >= 0.0) {
    if (x < 0.0) wi = -wi;
    return;
  }
  const double e = std::exp(static_cast<double>(ay * ay - ax * ax));
  const double phase = static_cast<double>(2.0 * ax * ay);
  wr = 2.0 * e * std::cos(phase) - wr;
  wi = -2.0 * e * std::sin(phase) - wi;
  if (x > 0.0) wi = -wi;
}

// The 9-term continued fraction of the outer region.
template <class R>
void outer_fraction(R ax, R ay, R& rx, R& ry) {
  rx = 0;
  ry = 0;
  for (int n = 9; n >= 1; --n) {
    const R tx = ay + n * rx;
    const R ty = ax - n * ry;
    const R tn = tx * tx + ty * ty;
    rx = 0.5 * tx / tn;
    ry = 0.5 * ty / tn;
  }
}

// The series of the inner region with nu fraction terms and nc series terms.
template <class R>
void inner_series(R ax, R h, R xl, R xh, int nu, int nc, R& sx, R& sy) {
  R rx[40], ry[40];
  rx[nu + 1] = 0;
  ry[nu + 1] = 0;
  for (int n = nu; n >= 1; --n) {
    const R tx = xh + n * rx[n + 1];
    const R ty = ax - n * ry[n + 1];
    const R tn = tx * tx + ty * ty;
    rx[n] = 0.5 * tx / tn;
    ry[n] = 0.5 * ty / tn;
  }
  sx = 0;
  sy = 0;
  for (int n = nc; n >= 1; --n) {
    const R saux = sx + xl;
    sx = rx[n] * saux - ry[n] * sy;
    sy = rx[n] * sy + ry[n] * saux;
    xl = h * xl;
  }
}

// Two-pole rational approximation beyond the table.
inline void rational(double x, double y, double& wr, double& wi) {
  constexpr double a1 = 0.5124242248, b1 = 0.2752551286;
  constexpr double a2 = 0.0517653588, b2 = 2.7247448714;
  const double u = x * x - y * y;
  const double v = 2.0 * x * y;
  const double c1 = a1 / ((u - b1) * (u - b1) + v * v);
  const double c2 = a2 / ((u - b2) * (u - b2) + v * v);
  const double cr = c1 * (u - b1) + c2 * (u - b2);
  const double ci = -(c1 + c2) * v;
  wr = -(x * ci + y * cr);
  wi = x * cr - y * ci;
}

constexpr double table_x_end = 7.77;
constexpr double table_y_end = 7.46;

// Inside the table; a value that is not a finite number, or negative, is not.
inline bool in_table(double x, double y) {
  return x >= 0.0 && y >= 0.0 && x < table_x_end && y < table_y_end;
}

// Cubic in zeta = fp + i fq through the four corners of the cell, in Newton form with the
// nodes 1+i, i, 0, 1.
inline void interpolate(double x, double y, double& wr, double& wi) {
  const double p = x * wzcom1.inverse_step;
  const double q = y * wzcom1.inverse_step;
  const int i = static_cast<int>(p);
  const int j = static_cast<int>(q);
  const double fp = p - i;
  const double fq = q - j;
  const double* re = &wzcom2.w_real(i + 1, j + 1);
  const double* im = &wzcom2.w_imag(i + 1, j + 1);
  const int row = nwz_x;
  const double r00 = re[0], i00 = im[0], r10 = re[1], i10 = im[1];
  const double r01 = re[row], i01 = im[row], r11 = re[row + 1], i11 = im[row + 1];
  // First differences: f[1+i, i], f[i, 0] = (W01 - W00)/i, f[0, 1] = W10 - W00.
  const double d1r = r11 - r01, d1i = i11 - i01;
  const double bcr = i01 - i00, bci = -(r01 - r00);
  const double cdr = r10 - r00, cdi = i10 - i00;
  // Second differences: (D1 - f[i,0])/(1+i) and (f[i,0] - f[0,1])/(i-1).
  const double s1r = d1r - bcr, s1i = d1i - bci;
  const double d2r = 0.5 * (s1r + s1i), d2i = 0.5 * (s1i - s1r);
  const double s2r = bcr - cdr, s2i = bci - cdi;
  const double bdr = 0.5 * (-s2r + s2i), bdi = 0.5 * (-s2i - s2r);
  // Third difference: (D2 - f[i,0,1])/i.
  const double d3r = d2i - bdi, d3i = -(d2r - bdr);
  // W = W11 + (zeta - 1 - i)(D1 + (zeta - i)(D2 + zeta D3)).
  double tr = d2r + (fp * d3r - fq * d3i);
  double ti = d2i + (fp * d3i + fq * d3r);
  const double zr = fp, zi = fq - 1.0;
  double ur = d1r + (zr * tr - zi * ti);
  double ui = d1i + (zr * ti + zi * tr);
  const double yr = fp - 1.0, yi = fq - 1.0;
  wr = r11 + (yr * ur - yi * ui);
  wi = i11 + (yr * ui + yi * ur);
}

}  // namespace

void errf(const double& x, const double& y, double& wr, double& wi) {
  const double ax = std::abs(x);
  const double ay = std::abs(y);
  if (ay < 4.29 && ax < 5.33) {
    const double q = (1.0 - ay / 4.29) * std::sqrt(1.0 - (ax / 5.33) * (ax / 5.33));
    const double h = 1.0 / (3.2 * q);
    const int nc = 7 + static_cast<int>(23.0 * q);
    const int nu = 10 + static_cast<int>(21.0 * q);
    const double xl = std::pow(h, static_cast<double>(1 - nc));
    const double xh = ay + 0.5 / h;
    double sx, sy;
    inner_series(ax, h, xl, xh, nu, nc, sx, sy);
    wr = two_over_sqrt_pi * sx;
    wi = two_over_sqrt_pi * sy;
  } else {
    double rx, ry;
    outer_fraction(ax, ay, rx, ry);
    wr = two_over_sqrt_pi * rx;
    wi = two_over_sqrt_pi * ry;
  }
  reflect(x, y, ax, ay, wr, wi);
}

void mywwerf(const double& x, const double& y, double& wr, double& wi) {
  using R = long double;
  constexpr R two_over_sqrt_pi_l = 1.1283791670955126L;
  const R ax = std::fabs(static_cast<R>(x));
  const R ay = std::fabs(static_cast<R>(y));
  if (ay < 7.4L && ax < 8.3L) {
    const R h = 1.0L / 3.2L;
    R xl = 1.0L;
    for (int k = 0; k < 32; ++k) xl *= 3.2L;  // h^(1-33)
    R sx, sy;
    inner_series(ax, h, xl, ay + 1.6L, 36, 33, sx, sy);
    wr = static_cast<double>(two_over_sqrt_pi_l * sx);
    wi = static_cast<double>(two_over_sqrt_pi_l * sy);
  } else {
    R rx, ry;
    outer_fraction(ax, ay, rx, ry);
    wr = static_cast<double>(two_over_sqrt_pi_l * rx);
    wi = static_cast<double>(two_over_sqrt_pi_l * ry);
  }
  if (ay == 0.0L) wr = static_cast<double>(std::exp(-ax * ax));
  reflect(x, y, ax, ay, wr, wi);
}

void wzset() {
  wzcom1.inverse_step = 63.0;
  wzcom1.row_length = nwz_x;
  const double h = 1.0 / 63.0;
  for (int l = 0; l < nwz_y; ++l) {
    const double y = l * h;
    for (int k = 0; k < nwz_x; ++k) {
      const double x = k * h;
      mywwerf(x, y, wzcom2.w_real(k + 1, l + 1), wzcom2.w_imag(k + 1, l + 1));
    }
  }
}

void wzsub(const double& x, const double& y, double& wr, double& wi) {
  if (in_table(x, y))
    interpolate(x, y, wr, wi);
  else
    rational(x, y, wr, wi);
}

void wzsubv(const std::int32_t& n, const double* x, const double* y, double* wr, double* wi) {
  const int count = n < 0 ? 0 : (n > npart ? npart : n);
  int inside = 0;
  for (int k = 0; k < count; ++k) inside += in_table(x[k], y[k]) ? 1 : 0;
  if (inside == 0) {
    for (int k = 0; k < count; ++k) rational(x[k], y[k], wr[k], wi[k]);
  } else if (inside == count) {
    for (int k = 0; k < count; ++k) interpolate(x[k], y[k], wr[k], wi[k]);
  } else {
    for (int k = 0; k < count; ++k) wzsub(x[k], y[k], wr[k], wi[k]);
  }
}

}  // namespace zk

// Most-effective-corrector least squares: a Householder QR factorisation of the orbit-response
// matrix with column pivoting, where the pivot is the corrector that lowers the residual sum of
// squares most. All arithmetic in single precision, as the response model is kept.
#include <cmath>
#include <utility>

#include "corrections/corrections.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {
namespace {

[[noreturn]] void abort_correction(int j) {
  io::or_stop(6, io::lwrite(6));
  io::or_stop(6, io::lwrite(6, "CORRECTION PROCESS ABORTED."));
  io::or_stop(6, io::lwrite(6, "DIVISION BY ZERO EXPECTED."));
  io::or_stop(6, io::lwrite(6, "PROBABLY TWO CORRECTORS TOO CLOSE."));
  io::or_stop(6, io::fwrite(6, "(A,I4)", " SUSPECTED CORRECTOR: ", j));
  // The monitor orbit files 28 to 31 stay open.
  const int units[] = {2, 3, 4, 32, 33, 34, 98, 99};
  for (int u : units) io::close(u);
  for (int u = 7; u <= 27; ++u) io::close(u);
  for (int u = 59; u <= 90; ++u) io::close(u);
  stop(777);
}

}  // namespace

void htul(OrbitMatrix& a, int m, int /*n*/, int k, float& sigma, float& h) {
  float s = 0.0f;
  for (int i = k; i <= m; ++i) s = s + a(i, k) * a(i, k);
  sigma = std::sqrt(s);
  if (a(k, k) < 0.0f) sigma = -sigma;
  a(k, k) = a(k, k) + sigma;
  h = 1.0f / (sigma * a(k, k));
}

void htal(OrbitMatrix& a, int m, int n, int k, float h) {
  for (int j = k + 1; j <= n; ++j) {
    float s = 0.0f;
    for (int i = k; i <= m; ++i) s = s + a(i, k) * a(i, j);
    s = h * s;
    for (int i = k; i <= m; ++i) a(i, j) = a(i, j) - s * a(i, k);
  }
}

void htbl(const OrbitMatrix& a, OrbitVector& v, int m, int /*n*/, int k, float h) {
  float s = 0.0f;
  for (int i = k; i <= m; ++i) s = s + a(i, k) * v(i);
  s = h * s;
  for (int i = k; i <= m; ++i) v(i) = v(i) - s * a(i, k);
}

void htrl(const OrbitMatrix& a, OrbitVector& r, int m, int n, int k, const float* w) {
  // w is the work vector from index 1: w[n + l] is the l-th diagonal element of the factor.
  for (int i = 1; i <= k; ++i) r(i) = 0.0f;
  for (int l = k; l >= 1; --l) htbl(a, r, m, n, l, -1.0f / (a(l, l) * w[n + l]));
}

int maxmin(const OrbitVector& v, int n, int mode) {
  int k = 1;
  for (int i = 2; i <= n; ++i) {
    if (mode == 0 ? v(i) < v(k) : v(i) > v(k)) k = i;
  }
  return k;
}

void calrms(const OrbitVector& v, int n, float& rms, float& ptp) {
  // An empty plane has no orbit to speak of: rms and peak-to-peak 0.
  float s = 0.0f;
  for (int i = 1; i <= n; ++i) s = s + v(i) * v(i);
  rms = n >= 1 ? std::sqrt(s / static_cast<float>(n)) : 0.0f;
  ptp = n >= 1 ? v(maxmin(v, n, 1)) - v(maxmin(v, n, 0)) : 0.0f;
}

void htls(OrbitMatrix& a, OrbitVector& b, int m, int n, OrbitVector& x, CorrectorList& chosen, OrbitVector& r,
          int iter, float& rms, float& ptp) {
  // Work vector from index 1: w(j) remaining squared column norm, w(n+j) its product with the
  // transformed orbit, then the diagonal of the triangular factor.
  float w[3 * ncor1 + 1];
  // Kicks of requested steps that are not taken stay 0, so that applying them changes nothing.
  for (int j = 1; j <= iter && j <= ncor1; ++j) x(j) = 0.0f;
  for (int j = n + 1; j <= iter && j <= ncor1; ++j) chosen(j) = 0;

  float qbest = 0.0f;
  int best_column = 1;  // the column that reduces the orbit most so far
  bool any = false;
  for (int j = 1; j <= n; ++j) {
    chosen(j) = j;
    float h2 = 0.0f, g = 0.0f;
    for (int i = 1; i <= m; ++i) h2 = h2 + a(i, j) * a(i, j);
    for (int i = 1; i <= m; ++i) g = g + a(i, j) * b(i);
    w[j] = h2;
    w[n + j] = g;
    const float q = h2 > 0.0f ? g * g / h2 : 0.0f;
    if (q - qbest > 0.0f) {
      best_column = j;
      qbest = q;
      any = true;
    }
  }
  for (int i = 1; i <= m; ++i) r(i) = b(i);
  // Nothing any corrector can reduce (a zero orbit or no response): no kicks.
  if (!any) return;
  // A step needs a row of its own and a column of its own.
  const int steps = std::min(iter, std::min(m, n));

  for (int k = 1; k <= steps; ++k) {
    const int p = best_column;
    if (p != k) {
      std::swap(w[k], w[p]);
      std::swap(w[n + k], w[n + p]);
      for (int i = 1; i <= m; ++i) std::swap(a(i, k), a(i, p));
    }
    float sigma = 0.0f, h = 0.0f;
    htul(a, m, n, k, sigma, h);
    w[n + k] = -sigma;
    std::swap(chosen(p), chosen(k));
    if (k != n) htal(a, m, n, k, h);
    htbl(a, b, m, n, k, h);
    if (k != n) {
      qbest = 0.0f;
      best_column = k + 1;
      for (int j = k + 1; j <= n; ++j) {
        const float h2 = w[j] - a(k, j) * a(k, j);
        if (h2 < 1e-7f) abort_correction(j);
        w[j] = h2;
        const float g = w[n + j] - a(k, j) * b(k);
        w[n + j] = g;
        const float q = g * g / h2;
        if (q >= qbest) {
          best_column = j;
          qbest = q;
        }
      }
    }
    // Kicks of the k correctors chosen so far, by back substitution.
    x(k) = b(k) / w[n + k];
    for (int i = k - 1; i >= 1; --i) {
      float s = 0.0f;
      for (int j = i + 1; j <= k; ++j) s = s + x(j) * a(i, j);
      x(i) = (b(i) - s) / w[n + i];
    }
    for (int i = 1; i <= k; ++i) x(i) = -x(i);
    for (int i = 1; i <= m; ++i) r(i) = b(i);
    htrl(a, r, m, n, k, w);
    float rk = 0.0f, pk = 0.0f;
    calrms(r, m, rk, pk);
    if (pk <= ptp || rk <= rms) {
      rms = rk;
      ptp = pk;
      return;
    }
  }
}

}  // namespace zk

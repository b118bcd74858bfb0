// Quantile tables of a density and sampling from them (single precision throughout).
#include "collimation/sampler.h"

#include <algorithm>
#include <cmath>

#include "collimation/blocks.h"
#include "collimation/ranlux.h"
#include "platform/io.h"

namespace zk {
namespace {

float eval(Density f, float x) {
  return f(x);
}

// The function-negative report of funpct.
void negative_report(std::int32_t& ierr) {
  io::fwrite(6, "(/,' FUNLUX fatal error in FUNPCT: function negative:'/' at X=',E15.6,', F=',E15.6/)",
             funpct_last.x, funpct_last.f);
  ierr = 1;
}

// Bisection of a zero/non-zero boundary: 20 halvings; returns the zero end.
float zero_edge(Density f, float zero_end, float& nonzero_end) {
  for (int k = 0; k < 20; ++k) {
    const float mid = (zero_end + nonzero_end) / 2.0f;
    if (eval(f, mid) != 0.0f)
      nonzero_end = mid;
    else
      zero_end = mid;
  }
  return zero_end;
}

}  // namespace

// Gauss-Legendre nodes on (0, 1) and weights summing to 1. Exact for polynomials of degree 9
// (5 points) and 11 (6 points); their difference is the error estimate.
void rgs56p(Density f, float a, float b, float& result, float& error) {
  static constexpr double x5[5] = {4.6910077030668004e-02, 2.3076534494715846e-01, 5.0e-01,
                                   7.6923465505284154e-01, 9.5308992296933200e-01};
  static constexpr double w5[5] = {1.1846344252809454e-01, 2.3931433524968324e-01, 2.8444444444444444e-01,
                                   2.3931433524968324e-01, 1.1846344252809454e-01};
  static constexpr double x6[6] = {3.3765242898423989e-02, 1.6939530676686775e-01, 3.8069040695840155e-01,
                                   6.1930959304159845e-01, 8.3060469323313225e-01, 9.6623475710157601e-01};
  static constexpr double w6[6] = {8.5662246189585178e-02, 1.8038078652406930e-01, 2.3395696728634552e-01,
                                   2.3395696728634552e-01, 1.8038078652406930e-01, 8.5662246189585178e-02};
  const float range = b - a;
  float r5 = 0.0f, r6 = 0.0f;
  for (int i = 0; i < 5; ++i) r5 += float(w5[i]) * eval(f, a + range * float(x5[i]));
  for (int i = 0; i < 6; ++i) r6 += float(w6[i]) * eval(f, a + range * float(x6[i]));
  r5 *= range;
  r6 *= range;
  result = (r5 + r6) / 2.0f;
  error = std::fabs(r6 - r5);
}

void radapt(Density f, float a, float b, std::int32_t nseg, float reltol, float abstol, float& result,
            float& error) {
  RadaptState& st = radapt_state;
  auto sums = [&] {
    float tv = 0.0f, te = 0.0f;
    for (int i = 0; i < st.nter; ++i) {
      tv += st.tval[i];
      te += st.ters[i];
    }
    result = tv;
    error = std::sqrt(2.0f * te);
  };
  auto piece = [&](int i) {
    float v, e;
    rgs56p(f, st.xlo[i], st.xhi[i], v, e);
    st.tval[i] = v;
    st.ters[i] = e * e;
  };
  if (nseg < 1 && st.nter > 0) {
    for (int i = 0; i < st.nter; ++i) piece(i);
    sums();
    return;
  }
  const int n = std::min(std::max(nseg, 1), 100);
  const float bin = (b - a) / float(n);
  float lo = a;
  for (int i = 0; i < n; ++i) {
    st.xlo[i] = lo;
    lo = (i == n - 1) ? b : a + float(i + 1) * bin;
    st.xhi[i] = lo;
    piece(i);
  }
  st.nter = n;
  for (int iter = 0; iter < 100; ++iter) {
    sums();
    if (error <= abstol || error <= std::fabs(result) * reltol || st.nter == 100) break;
    int worst = 0;
    for (int i = 1; i < st.nter; ++i)
      if (st.ters[i] > st.ters[worst]) worst = i;
    const float mid = (st.xlo[worst] + st.xhi[worst]) / 2.0f;
    const int add = st.nter++;
    st.xlo[add] = mid;
    st.xhi[add] = st.xhi[worst];
    st.xhi[worst] = mid;
    piece(worst);
    piece(add);
  }
}

void funlz(Density f, float a, float b, float& lo, float& hi) {
  lo = a;
  hi = b;
  float nonzero = a;  // last non-zero point found
  if (!(eval(f, lo) > 0.0f)) {
    bool found = false;
    if (eval(f, hi) > 0.0f) {
      nonzero = hi;
      found = true;
    } else {
      for (int d = 2; d <= 128 && !found; d *= 2)
        for (int k = 1; k < d && !found; k += 2) {
          const float x = lo + (float(k) / float(d)) * (hi - lo);
          if (eval(f, x) > 0.0f) {
            nonzero = x;
            found = true;
          }
        }
    }
    if (!found) {
      io::fwrite(6, "('0CANNOT FIND NON-ZERO FUNCTION VALUE')");
      io::fwrite(6, "(' FUNCTION IS ZERO FROM X=',E12.5,' TO ',E12.5)", a, b);
      lo = 0.0f;
      hi = 0.0f;
      return;
    }
    lo = zero_edge(f, lo, nonzero);
    io::fwrite(6, "(' FUNCTION IS ZERO FROM X=',E12.5,' TO ',E12.5)", a, lo);
  }
  if (eval(f, hi) > 0.0f) return;
  hi = zero_edge(f, hi, nonzero);
  io::fwrite(6, "(' FUNCTION IS ZERO FROM X=',E12.5,' TO ',E12.5)", hi, b);
}

// Each quantile is found in two stages from the previous one: trapezoid steps sized so that
// one step holds about a tenth of a bin, until 99 % of the bin is covered, then Newton steps on
// the Gauss integral from the previous point. A Newton pass that neither moves by a relative
// 1e-6 nor lowers the error would repeat itself; the stage then ends on the last accepted point.
void funpct(Density f, std::int32_t /*counter*/, float a, float b, float* T, std::int32_t nlo,
            std::int32_t nbins, float total, std::int32_t& ierr) {
  auto t = [T](int i) -> float& { return T[i - 1]; };
  ierr = 0;
  if (total <= 0.0f) return negative_report(ierr);
  const float P = total / float(nbins);
  const float tau = 0.1f * P;
  t(nlo) = a;
  t(nlo + nbins) = b;
  float x = a;
  float fx = eval(f, x);
  funpct_last.x = x;
  funpct_last.f = fx;
  if (fx < 0.0f) return negative_report(ierr);
  for (int i = nlo + 1; i <= nlo + nbins - 1; ++i) {
    const float xprev = t(i - 1);
    const float fmin = tau / (0.1f * (b - x));
    float fnext = fmin;
    float sum = 0.0f;
    bool covered = false;
    for (int step = 0; step < 20; ++step) {
      float h = tau / std::max(std::max(fmin, fx), fnext);
      const float x1 = x;
      float fnew, piece;
      for (;;) {
        x = x1 + h;
        fnew = eval(f, x);
        funpct_last.x = x;
        funpct_last.f = fnew;
        if (fnew < 0.0f) return negative_report(ierr);
        piece = (x - x1) * 0.5f * (fx + fnew);
        if (piece < 2.0f * tau) break;
        h = h * 0.5f;
      }
      sum += piece;
      fx = fnew;
      if (sum >= 0.99f * P) {
        covered = true;
        break;
      }
      fnext = tau * fx / (P - sum);
    }
    if (!covered) io::lwrite(6, " FUNLUX:  WARNING. FUNPCT fails trapezoid.");
    float c = P;
    float eprev = P;
    float xb = x;
    for (int n = 1;; ++n) {
      if (n > 6) {
        io::fwrite(6, "(A,I4)", " FUNLUX: WARNING from FUNPCT: cannot converge, bin", i - 1);
        break;
      }
      const float g = std::max(fmin, fx);
      const float dx = (P - c) / g;
      x = xb + dx;
      if (n > 1 && x == xb) {
        io::fwrite(6, "(A,G12.3)", " FUNLUX: WARNING from FUNPCT: insufficient precision at X=", x);
        break;
      }
      float cnew, err;
      radapt(f, xprev, x, 1, 0.005f, 0.0f, cnew, err);
      const float e = std::fabs(cnew - P);
      if (!(std::fabs(dx) / (std::fabs(x) + 1.0e-6f) < 1.0e-6f || e < eprev)) break;
      eprev = e;
      xb = x;
      c = cnew;
      fx = eval(f, x);
      funpct_last.x = x;
      funpct_last.f = fx;
      if (fx < 0.0f) return negative_report(ierr);
      if (e < 0.005f * P) break;
    }
    t(i) = xb + (P - c) / std::max(fmin, fx);
    x = t(i);
    fx = eval(f, x);
    funpct_last.x = x;
    funpct_last.f = fx;
    if (fx < 0.0f) return negative_report(ierr);
  }
  float c, err;
  radapt(f, t(nlo + nbins - 1), b, 1, 0.005f, 0.0f, c, err);
  const float r = std::fabs(c - P) / total;
  if (r > 0.005f)
    io::fwrite(6, "(' WARNING: Relative error in cumulative distribution',' may be as big as',F10.7)", r);
}

void funlxp(Density f, float* T, float x1, float x2) {
  auto t = [T](int i) { return T[i - 1]; };
  float lo, hi;
  std::int32_t ierr = 0;
  funlz(f, x1, x2, lo, hi);
  if (hi - lo <= 0.0f) {
    io::fwrite(6, "(A,2G15.5)", " FUNLXP finds function range .LE.0", lo, hi);
  } else {
    float total, err;
    radapt(f, lo, hi, 1, 0.0002f, 0.0f, total, err);
    funint.scratch = total;
    funpct(f, 0, lo, hi, T, 1, 99, total, ierr);
    if (ierr == 0) {
      const float b1 = t(3);
      radapt(f, lo, b1, 1, 0.0002f, 0.0f, total, err);
      funpct(f, 0, lo, b1, T, 101, 49, total, ierr);
    }
    if (ierr == 0) {
      const float a1 = t(98);
      radapt(f, a1, hi, 1, 0.0002f, 0.0f, total, err);
      funpct(f, 0, a1, hi, T, 151, 49, total, ierr);
      if (ierr == 0) return;
    }
  }
  io::lwrite(6, " Fatal error in FUNLXP. FUNLUX will not work.");
}

// The tails use their fine tables: 2425.5 x (or 2425.5 (x - 97/99)) is the fractional index
// into the fine table, so u is its distance from the drawn bin k, u = 2425.5 x - (k - 101); the
// clamp of k keeps the four points inside the table, u then runs over [-1, 0) in the first fine
// bin and [1, 2) in the last, where the cubic still passes through the table points.
void funlux(const float* T, float* v, std::int32_t n) {
  funlux(rlux, T, v, n);
}

void funlux(RanluxState& g, const float* T, float* v, std::int32_t n) {
  constexpr float gap = 1.0f / 99.0f;
  constexpr float gaps = 2425.5f;
  constexpr float upper = 0.9797979593f;
  constexpr float sixth = 1.0f / 6.0f;
  auto t = [T](int i) { return T[i - 1]; };
  ranlux(g, v, n);
  for (int i = 0; i < n; ++i) {
    const float x = v[i];
    const int j = int(x / gap);
    int k;
    float u;
    if (j + 1 < 3) {
      const int jj = int(gaps * x);
      k = std::clamp(jj + 101, 102, 148);
      u = gaps * x - float(k - 101);
    } else if (j + 1 > 97) {
      const float xu = x - upper;
      const int jj = int(gaps * xu);
      k = std::clamp(jj + 151, 152, 198);
      u = gaps * xu - float(k - 151);
    } else {
      k = j + 1;
      u = x / gap - float(j);
    }
    v[i] = 0.5f * (u + 1.0f) * (u - 2.0f) * ((u - 1.0f) * t(k) - u * t(k + 1)) +
           sixth * u * (u - 1.0f) * ((u + 1.0f) * t(k + 2) - (u - 2.0f) * t(k - 1));
  }
}

}  // namespace zk

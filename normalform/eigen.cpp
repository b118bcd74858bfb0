// Eigenvalues and eigenvectors of the real (non-symmetric) linear part of a map: orthogonal
// reduction to upper Hessenberg form, accumulation of the transformations, and the shifted
// double-step QR algorithm with back-substitution for the vectors (the classic ORTHES, ORTRAN,
// HQR2 scheme of Wilkinson and Reinsch).
#include <cmath>

#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {

namespace {

// Relative precision used by the deflation and zero-pivot tests. Deliberately below the double
// epsilon: deflation waits for the quadratic decay of the sub-diagonal.
constexpr double machep = 1.0e-17;
constexpr int max_iterations = 200;

// Fortran SIGN(a, b): |a| with the sign of b, positive for b = 0 (also for -0.0).
double sign(double a, double b) {
  return b < 0.0 ? -std::abs(a) : std::abs(a);
}

// Product of three factors, the ones of smallest and largest magnitude first, so that an
// intermediate result neither overflows nor underflows where the full product does not.
double prod3(double a, double b, double c) {
  double v[3] = {a, b, c};
  int lo = 0, hi = 0;
  for (int k = 1; k < 3; ++k) {
    if (std::abs(v[k]) < std::abs(v[lo])) lo = k;
    if (std::abs(v[k]) >= std::abs(v[hi])) hi = k;
  }
  if (lo == hi) hi = lo == 2 ? 1 : 2;  // all magnitudes equal
  const int mid = 3 - lo - hi;
  return (v[lo] * v[hi]) * v[mid];
}

}  // namespace

void etdiv(double& a, double& b, double c, double d, double e, double f) {
  bool flip = false;
  if (std::abs(e) <= std::abs(f)) {
    // (d + i c) / (f + i e) is the conjugate of the wanted quotient.
    flip = true;
    double s = c;
    c = d;
    d = s;
    s = e;
    e = f;
    f = s;
  }
  const double t = 1.0 / e;
  const double p = 1.0 / (e + prod3(f, t, f));
  a = (c + prod3(d, t, f)) * p;
  b = (d - prod3(c, t, f)) * p;
  if (flip) b = -b;
}

void ety(int /*nm*/, int n, int low, int igh, Mat6& a, Vec<double, 6>& ort) {
  for (int m = low + 1; m <= igh - 1; ++m) {
    double h = 0.0;
    ort(m) = 0.0;
    double scale = 0.0;
    for (int i = m; i <= igh; ++i) scale += std::abs(a(i, m - 1));
    if (scale == 0.0) continue;
    for (int i = igh; i >= m; --i) {
      ort(i) = a(i, m - 1) * (1.0 / scale);
      h += ort(i) * ort(i);
    }
    const double g = -sign(std::sqrt(h), ort(m));
    h -= ort(m) * g;
    ort(m) -= g;
    // (I - u u^T / h) A
    for (int j = m; j <= n; ++j) {
      double f = 0.0;
      for (int i = igh; i >= m; --i) f += ort(i) * a(i, j);
      f *= 1.0 / h;
      for (int i = m; i <= igh; ++i) a(i, j) -= f * ort(i);
    }
    // ... (I - u u^T / h)
    for (int i = 1; i <= igh; ++i) {
      double f = 0.0;
      for (int j = igh; j >= m; --j) f += ort(j) * a(i, j);
      f *= 1.0 / h;
      for (int j = m; j <= igh; ++j) a(i, j) -= f * ort(j);
    }
    ort(m) = scale * ort(m);
    a(m, m - 1) = scale * g;
  }
}

void etyt(int /*nm*/, int n, int low, int igh, const Mat6& a, Vec<double, 6>& ort, Mat6& z) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) z(i, j) = 0.0;
    z(j, j) = 1.0;
  }
  for (int mp = igh - 1; mp >= low + 1; --mp) {
    if (a(mp, mp - 1) == 0.0) continue;
    for (int i = mp + 1; i <= igh; ++i) ort(i) = a(i, mp - 1);
    for (int j = mp; j <= igh; ++j) {
      double g = 0.0;
      for (int i = mp; i <= igh; ++i) g += ort(i) * z(i, j);
      // The divisor is minus the h of the reduction; two divisions avoid underflow.
      g = g * (1.0 / ort(mp)) * (1.0 / a(mp, mp - 1));
      for (int i = mp; i <= igh; ++i) z(i, j) += g * ort(i);
    }
  }
}

void ety2(int /*nm*/, int n, int low, int igh, Mat6& h, Vec<double, 6>& wr, Vec<double, 6>& wi, Mat6& z,
          int& ierr) {
  ierr = 0;
  double norm = 0.0;
  int k = 1;
  for (int i = 1; i <= n; ++i) {
    for (int j = k; j <= n; ++j) norm += std::abs(h(i, j));
    k = i;
    if (i >= low && i <= igh) continue;
    wr(i) = h(i, i);
    wi(i) = 0.0;
  }

  double p = 0.0, q = 0.0, r = 0.0, s = 0.0, w = 0.0, x = 0.0, y = 0.0, zz = 0.0;
  int en = igh;
  double t = 0.0;
  while (en >= low) {
    int its = 0;
    const int na = en - 1;
    const int enm2 = na - 1;
    for (;;) {
      // A single small sub-diagonal element splits the matrix.
      int l = en;
      for (; l > low; --l) {
        s = std::abs(h(l - 1, l - 1)) + std::abs(h(l, l));
        if (s == 0.0) s = norm;
        if (std::abs(h(l, l - 1)) <= machep * s) break;
      }
      x = h(en, en);
      if (l == en) {
        // One real root.
        h(en, en) = x + t;
        wr(en) = h(en, en);
        wi(en) = 0.0;
        en = na;
        break;
      }
      y = h(na, na);
      w = h(en, na) * h(na, en);
      if (l == na) {
        // Two roots from the trailing 2 x 2 block.
        p = (y - x) / 2.0;
        q = p * p + w;
        zz = std::sqrt(std::abs(q));
        h(en, en) = x + t;
        x = h(en, en);
        h(na, na) = y + t;
        if (q >= 0.0) {
          // Real pair: rotate the block to triangular form.
          zz = p + sign(zz, p);
          wr(na) = x + zz;
          wr(en) = wr(na);
          if (zz != 0.0) wr(en) = x - w / zz;
          wi(na) = 0.0;
          wi(en) = 0.0;
          x = h(en, na);
          s = std::abs(x) + std::abs(zz);
          p = x / s;
          q = zz / s;
          r = std::sqrt(p * p + q * q);
          p = p / r;
          q = q / r;
          for (int j = na; j <= n; ++j) {
            zz = h(na, j);
            h(na, j) = q * zz + p * h(en, j);
            h(en, j) = q * h(en, j) - p * zz;
          }
          for (int i = 1; i <= en; ++i) {
            zz = h(i, na);
            h(i, na) = q * zz + p * h(i, en);
            h(i, en) = q * h(i, en) - p * zz;
          }
          for (int i = low; i <= igh; ++i) {
            zz = z(i, na);
            z(i, na) = q * zz + p * z(i, en);
            z(i, en) = q * z(i, en) - p * zz;
          }
        } else {
          wr(na) = x + p;
          wr(en) = x + p;
          wi(na) = zz;
          wi(en) = -zz;
        }
        en = enm2;
        break;
      }
      if (its == max_iterations) {
        ierr = en;
        return;
      }
      if (its == 10 || its == 20) {
        // Exceptional shift against a stalled iteration.
        t += x;
        for (int i = low; i <= en; ++i) h(i, i) -= x;
        s = std::abs(h(en, na)) + std::abs(h(na, enm2));
        x = 0.75 * s;
        y = x;
        w = -0.4375 * s * s;
      }
      ++its;
      // Two consecutive small sub-diagonal elements: start of the double step.
      int m = enm2;
      for (;; --m) {
        zz = h(m, m);
        r = x - zz;
        s = y - zz;
        p = (r * s - w) / h(m + 1, m) + h(m, m + 1);
        q = h(m + 1, m + 1) - zz - r - s;
        r = h(m + 2, m + 1);
        s = std::abs(p) + std::abs(q) + std::abs(r);
        p = p / s;
        q = q / s;
        r = r / s;
        if (m == l) break;
        if (std::abs(h(m, m - 1)) * (std::abs(q) + std::abs(r)) <=
            machep * std::abs(p) * (std::abs(h(m - 1, m - 1)) + std::abs(zz) + std::abs(h(m + 1, m + 1))))
          break;
      }
      for (int i = m + 2; i <= en; ++i) {
        h(i, i - 2) = 0.0;
        if (i != m + 2) h(i, i - 3) = 0.0;
      }
      // Double QR step on rows l..en and columns m..en.
      for (int kk = m; kk <= na; ++kk) {
        const bool notlas = kk != na;
        if (kk != m) {
          p = h(kk, kk - 1);
          q = h(kk + 1, kk - 1);
          r = 0.0;
          if (notlas) r = h(kk + 2, kk - 1);
          x = std::abs(p) + std::abs(q) + std::abs(r);
          if (x == 0.0) continue;
          p = p / x;
          q = q / x;
          r = r / x;
        }
        s = sign(std::sqrt(p * p + q * q + r * r), p);
        if (kk != m) {
          h(kk, kk - 1) = -s * x;
        } else if (l != m) {
          h(kk, kk - 1) = -h(kk, kk - 1);
        }
        p = p + s;
        x = p / s;
        y = q / s;
        zz = r / s;
        q = q / p;
        r = r / p;
        for (int j = kk; j <= n; ++j) {
          p = h(kk, j) + q * h(kk + 1, j);
          if (notlas) {
            p = p + r * h(kk + 2, j);
            h(kk + 2, j) = h(kk + 2, j) - p * zz;
          }
          h(kk + 1, j) = h(kk + 1, j) - p * y;
          h(kk, j) = h(kk, j) - p * x;
        }
        const int jmax = en < kk + 3 ? en : kk + 3;
        for (int i = 1; i <= jmax; ++i) {
          p = x * h(i, kk) + y * h(i, kk + 1);
          if (notlas) {
            p = p + zz * h(i, kk + 2);
            h(i, kk + 2) = h(i, kk + 2) - p * r;
          }
          h(i, kk + 1) = h(i, kk + 1) - p * q;
          h(i, kk) = h(i, kk) - p;
        }
        for (int i = low; i <= igh; ++i) {
          p = x * z(i, kk) + y * z(i, kk + 1);
          if (notlas) {
            p = p + zz * z(i, kk + 2);
            z(i, kk + 2) = z(i, kk + 2) - p * r;
          }
          z(i, kk + 1) = z(i, kk + 1) - p * q;
          z(i, kk) = z(i, kk) - p;
        }
      }
    }
  }

  // All roots found: back-substitute for the vectors of the triangular form.
  if (norm == 0.0) return;
  for (int en2 = n; en2 >= 1; --en2) {
    p = wr(en2);
    q = wi(en2);
    const int na = en2 - 1;
    if (q == 0.0) {
      // Real vector.
      int m = en2;
      h(en2, en2) = 1.0;
      for (int i = na; i >= 1; --i) {
        w = h(i, i) - p;
        r = 0.0;
        for (int j = m; j <= en2; ++j) r += h(i, j) * h(j, en2);
        if (wi(i) < 0.0) {
          zz = w;
          s = r;
          continue;
        }
        m = i;
        if (wi(i) == 0.0) {
          double tt = w;
          if (tt == 0.0) tt = machep * norm;
          h(i, en2) = -r / tt;
          continue;
        }
        // Real 2 x 2 equations.
        x = h(i, i + 1);
        y = h(i + 1, i);
        q = (wr(i) - p) * (wr(i) - p) + wi(i) * wi(i);
        const double tt = (x * s - zz * r) / q;
        h(i, en2) = tt;
        if (std::abs(x) > std::abs(zz)) {
          h(i + 1, en2) = (-r - w * tt) / x;
        } else {
          h(i + 1, en2) = (-s - y * tt) / zz;
        }
      }
    } else if (q < 0.0) {
      // Complex vector; the last component is chosen imaginary so that the vector matrix
      // stays triangular.
      int m = na;
      if (std::abs(h(en2, na)) > std::abs(h(na, en2))) {
        h(na, na) = q / h(en2, na);
        h(na, en2) = -(h(en2, en2) - p) / h(en2, na);
      } else {
        double cr, ci;
        etdiv(cr, ci, 0.0, -h(na, en2), h(na, na) - p, q);
        h(na, na) = cr;
        h(na, en2) = ci;
      }
      h(en2, na) = 0.0;
      h(en2, en2) = 1.0;
      for (int i = na - 1; i >= 1; --i) {
        w = h(i, i) - p;
        double ra = 0.0;
        double sa = h(i, en2);
        for (int j = m; j <= na; ++j) {
          ra += h(i, j) * h(j, na);
          sa += h(i, j) * h(j, en2);
        }
        if (wi(i) < 0.0) {
          zz = w;
          r = ra;
          s = sa;
          continue;
        }
        m = i;
        double cr, ci;
        if (wi(i) == 0.0) {
          etdiv(cr, ci, -ra, -sa, w, q);
          h(i, na) = cr;
          h(i, en2) = ci;
          continue;
        }
        // Complex 2 x 2 equations.
        x = h(i, i + 1);
        y = h(i + 1, i);
        double vr = (wr(i) - p) * (wr(i) - p) + wi(i) * wi(i) - q * q;
        const double vi = (wr(i) - p) * 2.0 * q;
        if (vr == 0.0 && vi == 0.0)
          vr = machep * norm * (std::abs(w) + std::abs(q) + std::abs(x) + std::abs(y) + std::abs(zz));
        etdiv(cr, ci, x * r - zz * ra + q * sa, x * s - zz * sa - q * ra, vr, vi);
        h(i, na) = cr;
        h(i, en2) = ci;
        if (std::abs(x) > std::abs(zz) + std::abs(q)) {
          h(i + 1, na) = (-ra - w * h(i, na) + q * h(i, en2)) / x;
          h(i + 1, en2) = (-sa - w * h(i, en2) - q * h(i, na)) / x;
        } else {
          etdiv(cr, ci, -r - y * h(i, na), -s - y * h(i, en2), zz, q);
          h(i + 1, na) = cr;
          h(i + 1, en2) = ci;
        }
      }
    }
  }

  // Vectors of isolated roots (none when low = 1 and igh = n).
  for (int i = 1; i <= n; ++i) {
    if (i >= low && i <= igh) continue;
    for (int j = i; j <= n; ++j) z(i, j) = h(i, j);
  }
  // Back to the vectors of the original matrix.
  for (int j = n; j >= low; --j) {
    const int m = j < igh ? j : igh;
    for (int i = low; i <= igh; ++i) {
      zz = 0.0;
      for (int kk = low; kk <= m; ++kk) zz += z(i, kk) * h(kk, j);
      z(i, j) = zz;
    }
  }
}

namespace {

// One line on the eigenvalue pair i (columns 2i-1, 2i) that is off the unit circle, named by the
// plane its eigenvectors lie in. A real pair with a modulus above 1 is the hyperbolic motion
// of an unstable fixed point, with its growth ln|lambda| per turn (in the longitudinal plane
// the usual cause is ITION of the wrong sign for the slip factor); a complex pair off the
// circle comes from a map that is damped or not symplectic.
void classify_plane(const Mat6& z, const Vec<double, 6>& reval, const Vec<double, 6>& aieval, int n, int nt,
                    int i) {
  static const char* const name[3] = {"horizontal", "vertical", "longitudinal"};
  const int a = 2 * i - 1, b = 2 * i;
  int plane = 1;
  double best = -1.0;
  for (int p = 1; p <= nt && 2 * p <= n; ++p) {
    double w = 0.0;
    for (int r = 2 * p - 1; r <= 2 * p; ++r) w += z(r, a) * z(r, a) + z(r, b) * z(r, b);
    if (w > best) {
      best = w;
      plane = p;
    }
  }
  const double ma = std::sqrt(reval(a) * reval(a) + aieval(a) * aieval(a));
  const double mb = std::sqrt(reval(b) * reval(b) + aieval(b) * aieval(b));
  const double big = ma > mb ? ma : mb;
  if (aieval(a) == 0.0 && aieval(b) == 0.0 && big > 1.0) {
    io::fwrite(6, "(1X,A,A,A,1P,2(1X,E17.10),A,E17.10,A)", "EIG6: ", name[plane - 1],
               " plane unstable, real eigenvalues", reval(a), reval(b), "; growth per turn ", std::log(big),
               plane == 3 ? "; check the sign of ITION against the slip factor" : "");
  } else {
    io::fwrite(6, "(1X,A,A,A,1P,2(1X,E17.10))", "EIG6: ", name[plane - 1],
               " plane not symplectic or damped, moduli", ma, mb);
  }
}

}  // namespace

void eig6(const Mat6& fm, Vec<double, 6>& reval, Vec<double, 6>& aieval, Mat6& revec, Mat6& aievec) {
  const int n = ii.phase_space_dim - coast.coasting_dim;
  const int nt = ii.degrees_of_freedom - coast.coasting;
  Mat6 a{};
  Mat6 z{};
  Vec<double, 6> ort{};
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a(i, j) = fm(i, j);
  int ierr = 0;
  ety(6, n, 1, n, a, ort);
  etyt(6, n, 1, n, a, ort, z);
  ety2(6, n, 1, n, a, reval, aieval, z, ierr);
  if (ierr != 0) {
    // Carrying on with the vectors of an earlier call would normalise a different map.
    io::lwrite(6, "  ERROR IN EIG6");
    io::lwrite(6, " EIG6: QR iteration did not converge for eigenvalue", ierr, "; run stopped");
    io::flush_all();
    stop(1);
  }
  // Plane i: column 2i-1 is the eigenvector of re + i im with im > 0, column 2i its conjugate.
  for (int i = 1; i <= nt; ++i) {
    for (int j = 1; j <= n; ++j) {
      revec(j, 2 * i - 1) = z(j, 2 * i - 1);
      revec(j, 2 * i) = z(j, 2 * i - 1);
      aievec(j, 2 * i - 1) = z(j, 2 * i);
      aievec(j, 2 * i) = -z(j, 2 * i);
    }
  }
  bool off[7] = {};
  for (int k = 1; k <= n; ++k) {
    off[k] = std::abs(aieval(k) * aieval(k) + reval(k) * reval(k) - 1.0) > 1.0e-10;
    if (off[k]) io::lwrite(6, " EIG6: Eigenvalues off the unit circle!");
  }
  for (int i = 1; i <= nt; ++i)
    if (off[2 * i - 1] || off[2 * i]) classify_plane(z, reval, aieval, n, nt, i);
}

void sympl3(Mat6& m) {
  // omega(a, b) of rows a and b with the pairing of coordinates 2k-1, 2k.
  auto omega = [&m](int a, int b) {
    double s = 0.0;
    for (int k = 1; k <= 3; ++k) s += m(a, 2 * k) * m(b, 2 * k - 1) - m(a, 2 * k - 1) * m(b, 2 * k);
    return s;
  };
  for (int kq = 1; kq <= 5; kq += 2) {
    const int kp = kq + 1;
    for (int lq = 1; lq < kq; lq += 2) {
      const int lp = lq + 1;
      const double qq = omega(kq, lq), qp = omega(kq, lp);
      const double pq = omega(kp, lq), pp = omega(kp, lp);
      for (int j = 1; j <= 6; ++j) {
        m(kq, j) = m(kq, j) + qp * m(lq, j) - qq * m(lp, j);
        m(kp, j) = m(kp, j) + pp * m(lq, j) - pq * m(lp, j);
      }
    }
    const double d = omega(kp, kq);
    for (int j = 1; j <= 6; ++j) m(kp, j) = m(kp, j) / d;
  }
}

}  // namespace zk

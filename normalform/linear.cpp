// Linear normalisation: the linear part of a map is brought to one 2 x 2 rotation (or hyperbolic)
// block per plane. The rows of A^-1 are the symplectically normalised left eigenvectors of M
// (eigenvectors of M^T), so that A^-1 M A is block-diagonal; for stable planes the remaining
// rotation freedom is fixed by A^-1(2i-1, 2i) = 0 and A^-1(2i-1, 2i-1) >= 0, which for a plane
// with optics beta, alpha gives A = [[sqrt(beta), 0], [-alpha/sqrt(beta), 1/sqrt(beta)]].
#include <cmath>
#include <numbers>

#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// sqrt(1/2): mixes the two real eigenvectors of a hyperbolic plane.
constexpr double half_sqrt2 = 0.7071067811865475;

// Work matrices of the normalisation; they persist between calls.
struct MapflolWork {
  Mat6 j;       // symplectic unit matrix
  Mat6 x;       // M^T J M
  Mat6 rot;     // rotation and sign blocks
  Mat6 revec;   // real parts of the eigenvectors
  Mat6 aievec;  // imaginary parts of the eigenvectors
  Vec<double, 6> reval;
  Vec<double, 6> aieval;
  Vec<int, 3> idx;  // eigenvector index per plane
  Vec<double, 3> sgn;
  Vec<double, 3> w;
};
MapflolWork work{};

struct MidbfloWork {
  Mat6 m, a, ai, n;
};
MidbfloWork mwork{};

// Permutation of row pairs: new plane i takes old plane from(i).
Mat6 plane_permutation(int nd, int f1, int f2, int f3) {
  const int from[3] = {f1, f2, f3};
  Mat6 p{};
  for (int i = 1; i <= nd; ++i)
    for (int k = 0; k < 2; ++k) p(2 * i - 1 + k, 2 * from[i - 1] - 1 + k) = 1.0;
  return p;
}

[[noreturn]] void singular_stop() {
  io::lwrite(6, " MAPFLOL: THE NORMALISING MATRIX IS SINGULAR; RUN STOPPED");
  io::flush_all();
  stop(1);
}

}  // namespace

void mulnd2(const Mat6& rt, Mat6& b) {
  const int nd2 = ii.phase_space_dim;
  Mat6 c{};
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j)
      for (int k = 1; k <= nd2; ++k) c(i, k) = c(i, k) + rt(i, j) * b(j, k);
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) b(i, j) = c(i, j);
}

void movemul(const Mat6& rt, const Mat6& xy, Mat6& rto, double& xr) {
  const int nd2 = ii.phase_space_dim;
  const int nd = ii.degrees_of_freedom;
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) rto(i, j) = 0.0;
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j)
      for (int k = 1; k <= nd2; ++k) rto(i, k) = rto(i, k) + xy(i, j) * rt(j, k);
  xr = 0.0;
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) xr += std::abs(rto(i, j));
  for (int i = 1; i <= nd; ++i) {
    xr -= std::abs(rto(2 * i - 1, 2 * i - 1));
    xr -= std::abs(rto(2 * i - 1, 2 * i));
    xr -= std::abs(rto(2 * i, 2 * i));
    xr -= std::abs(rto(2 * i, 2 * i - 1));
  }
}

void movearou(Mat6& rt) {
  const int nd = ii.degrees_of_freedom;
  Mat6 candidates[6];
  int count = 0;
  candidates[count++] = plane_permutation(nd, 1, 2, 3);
  if (nd >= 2) candidates[count++] = plane_permutation(nd, 2, 1, 3);
  if (nd == 3) {
    candidates[count++] = plane_permutation(nd, 3, 2, 1);
    candidates[count++] = plane_permutation(nd, 1, 3, 2);
    candidates[count++] = plane_permutation(nd, 2, 3, 1);
    candidates[count++] = plane_permutation(nd, 3, 1, 2);
  }
  Mat6 best{}, trial{};
  double xr = 0.0;
  movemul(rt, candidates[0], best, xr);
  double xbest = xr < 1.0e9 ? xr : 1.0e9;
  for (int c = 1; c < count; ++c) {
    movemul(rt, candidates[c], trial, xr);
    // Ties keep the earlier candidate.
    if (xr < xbest) {
      xbest = xr;
      best = trial;
    }
  }
  const int nd2 = ii.phase_space_dim;
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) rt(i, j) = best(i, j);
}

void mapflol(Mat6& sa, Mat6& sai, Mat6& cr, Mat6& cm, Vec<double, 3>& st) {
  MapflolWork& k = work;
  const int nd2 = ii.phase_space_dim;
  const int nd = ii.degrees_of_freedom;
  const int nt = nd - coast.coasting;
  const int n = nd2 - coast.coasting_dim;

  k.j.fill(0.0);
  for (int i = 1; i <= 3; ++i) {
    k.j(2 * i - 1, 2 * i) = 1.0;
    k.j(2 * i, 2 * i - 1) = -1.0;
  }
  // 1. N := M^T, X := M, clean work matrices.
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) {
      cr(i, j) = cm(j, i);
      sai(i, j) = 0.0;
      k.x(i, j) = cm(i, j);
      k.rot(i, j) = 0.0;
    }
  for (int i = 1; i <= 3; ++i) k.idx(i) = 0;
  if (coast.coasting == 1) {
    sai(nd2 - 1, nd2 - 1) = 1.0;
    sai(nd2, nd2) = 1.0;
    k.rot(nd2 - 1, nd2 - 1) = 1.0;
    k.rot(nd2, nd2) = 1.0;
  }

  // 2-3. Symplectic condition M^T J M = J, printed on request.
  mulnd2(k.j, k.x);
  mulnd2(cr, k.x);
  if (printing.level >= 0 || printing.level == -102) {
    io::lwrite(6, "Check of the symplectic condition on the linear part");
    double s = 0.0;
    for (int i = 1; i <= nd2; ++i) {
      double row[6];
      for (int j = 1; j <= nd2; ++j) row[j - 1] = k.x(i, j);
      io::fwrite(6, "(6(2X,G23.16))", io::items(row, static_cast<std::size_t>(nd2)));
      for (int j = 1; j <= nd2; ++j) s += std::abs(k.x(i, j));
    }
    io::lwrite(6, "deviation for symplecticity ", 100.0 * (s - nd2) / s, " %");
  }

  // 4. Eigenvectors of M^T: the left eigenvectors of M.
  eig6(cr, k.reval, k.aieval, k.revec, k.aievec);

  // 5. Which eigenvector pair belongs to which plane.
  if (printing.level >= 0) {
    io::lwrite(6, "   ");
    io::lwrite(6, "       Index         Real Part  ", "       ArcSin(Imaginary Part)/2/pi");
    io::lwrite(6, "   ");
    for (int i = 1; i <= nt; ++i) {
      for (int c = 2 * i - 1; c <= 2 * i; ++c) {
        const double mod = std::sqrt(k.reval(c) * k.reval(c) + k.aieval(c) * k.aieval(c));
        io::lwrite(6, c, k.reval(c), std::asin(k.aieval(c) / mod) / two_pi);
      }
      const double m1 =
          std::sqrt(k.reval(2 * i - 1) * k.reval(2 * i - 1) + k.aieval(2 * i - 1) * k.aieval(2 * i - 1));
      const double m2 = std::sqrt(k.reval(2 * i) * k.reval(2 * i) + k.aieval(2 * i) * k.aieval(2 * i));
      io::lwrite(6, " alphas ", std::log(std::sqrt(m1 * m2)));
    }
    io::lwrite(6, " select ", nt, " eigenplanes (odd integers <0 real axis)");
    Vec<std::int32_t, 3> sel{};
    io::lread(5, io::items(sel.data(), static_cast<std::size_t>(nt)));
    for (int i = 1; i <= nt; ++i) k.idx(i) = sel(i);
  } else if (printing.level == -100) {
    for (int i = 1; i <= nt; ++i) k.idx(i) = choice.eigenplane(i);
  } else if (printing.level == -101 || printing.level == -102) {
    for (int i = 1; i <= nt; ++i) k.idx(i) = k.aieval(2 * i) != 0.0 ? 2 * i - 1 : -(2 * i - 1);
  } else {
    for (int i = 1; i <= nt; ++i) k.idx(i) = 2 * i - 1;
  }
  // A chosen index outside the eigenvector columns cannot be normalised.
  for (int i = 1; i <= nt; ++i) {
    const int c = k.idx(i) < 0 ? -k.idx(i) : k.idx(i);
    if (c < 1 || c > n) {
      io::lwrite(6, " MAPFLOL: EIGENVECTOR INDEX ", k.idx(i), " OUTSIDE 1..", n, "; RUN STOPPED");
      io::flush_all();
      stop(1);
    }
  }

  // 6. Symplectic norm of each chosen eigenvector.
  bool all_stable = true;
  for (int i = 1; i <= nt; ++i) {
    if (k.idx(i) < 0) {
      k.idx(i) = -k.idx(i);
      st(i) = 0.0;
      all_stable = false;
    } else {
      st(i) = 1.0;
    }
    const int c = k.idx(i);
    double w = 0.0;
    for (int p = 1; p <= nt; ++p)
      w += k.revec(2 * p - 1, c) * k.aievec(2 * p, c) - k.revec(2 * p, c) * k.aievec(2 * p - 1, c);
    k.sgn(i) = w < 0.0 ? -1.0 : 1.0;
    k.w(i) = std::sqrt(std::abs(w));
  }

  // 7. Rows of A^-1.
  for (int col = 1; col <= n; ++col) {
    for (int j = 1; j <= nt; ++j) {
      const int c = k.idx(j);
      if (st(j) + 0.001 > 1.0) {
        sai(2 * j - 1, col) = k.sgn(j) * k.revec(col, c) / k.w(j);
        sai(2 * j, col) = k.aievec(col, c) / k.w(j);
      } else {
        const double d = k.sgn(j) * k.revec(col, c) / k.w(j);
        const double e = k.aievec(col, c) / k.w(j);
        sai(2 * j - 1, col) = (d + e) * half_sqrt2;
        sai(2 * j, col) = (e - d) * half_sqrt2;
      }
    }
  }

  // 8. Planes back in the order of the coordinates.
  if (printing.level == -101 || printing.level == -102) movearou(sai);

  // 9. Rotation and sign freedom of stable planes.
  if (all_stable) {
    for (int i = 1; i <= nt; ++i) {
      const double num = -sai(2 * i - 1, 2 * i);
      const double den = sai(2 * i, 2 * i);
      const double phi =
          den != 0.0 ? std::atan(num / den) : (num < 0.0 ? -std::numbers::pi / 2.0 : std::numbers::pi / 2.0);
      k.rot(2 * i - 1, 2 * i - 1) = std::cos(phi);
      k.rot(2 * i, 2 * i) = std::cos(phi);
      k.rot(2 * i - 1, 2 * i) = std::sin(phi);
      k.rot(2 * i, 2 * i - 1) = -std::sin(phi);
    }
    mulnd2(k.rot, sai);
    for (int i = 1; i <= nt; ++i) {
      const double s = sai(2 * i - 1, 2 * i - 1) >= 0.0 ? 1.0 : -1.0;
      k.rot(2 * i - 1, 2 * i - 1) = s;
      k.rot(2 * i, 2 * i) = s;
      k.rot(2 * i - 1, 2 * i) = 0.0;
      k.rot(2 * i, 2 * i - 1) = 0.0;
    }
    mulnd2(k.rot, sai);
  }

  // 10. A := (A^-1)^-1; a singular A^-1 (degenerate eigenvectors) has no inverse to go on with.
  int ier = 0;
  matinv(sai.data(), sa.data(), nd2, 6, ier);
  if (ier != 0) singular_stop();
  double dev = 0.0;
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) {
      double p = i == j ? -1.0 : 0.0;
      for (int l = 1; l <= nd2; ++l) p += sai(i, l) * sa(l, j);
      dev = std::abs(p) > dev ? std::abs(p) : dev;
    }
  if (!(dev <= 1.0e-5)) singular_stop();

  // 11. Normal-form matrix A^-1 M A.
  mulnd2(sai, cm);
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) cr(i, j) = sa(i, j);
  mulnd2(cm, cr);
}

void midbflo(const std::int32_t* c, const std::int32_t* a2, const std::int32_t* a2i, Vec<double, 3>& angle,
             Vec<double, 3>& rad, Vec<double, 3>& st) {
  MidbfloWork& k = mwork;
  const int nd2 = ii.phase_space_dim;
  const int nd = ii.degrees_of_freedom;
  const int nt = nd - coast.coasting;
  for (int i = 1; i <= 3; ++i) {
    angle(i) = 0.0;
    rad(i) = 0.0;
    st(i) = 0.0;
  }
  DaExp jx;
  jx.fill(0);
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) {
      jx(j) = 1;
      dapek(c[i - 1], jx, k.m(i, j));
      jx(j) = 0;
    }

  mapflol(k.a, k.ai, k.n, k.m, st);

  // Angle and damping of each plane from its normal-form block.
  const double stable_guard = static_cast<double>(0.001f);
  for (int i = 1; i <= nt; ++i) {
    const double a = k.n(2 * i - 1, 2 * i - 1);
    const double b = k.n(2 * i - 1, 2 * i);
    if (st(i) + stable_guard > 1.0) {
      const double r = std::sqrt(a * a + b * b);
      angle(i) = std::acos(a / r);
      rad(i) = std::log(r);
      if (b < 0.0) angle(i) = two_pi - angle(i);
    } else {
      const double r = std::sqrt(a * a - b * b);
      angle(i) = -std::log((a + b) / r);
      rad(i) = std::log(r);
    }
  }
  if (coast.coasting == 0) {
    // A synchrotron tune above 0.5 rad per turn is taken as negative.
    if (nd == 3 && st(3) + stable_guard > 1.0 && angle(3) > 0.5) angle(3) = angle(3) - two_pi;
  } else {
    angle(nd) = k.n(coast.time_variable, coast.momentum_variable);
  }

  for (int i = 1; i <= nd2; ++i) {
    dacon(a2[i - 1], 0.0);
    dacon(a2i[i - 1], 0.0);
  }
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) {
      jx(j) = 1;
      if (k.a(i, j) != 0.0) dapok(a2[i - 1], jx, k.a(i, j));
      if (k.ai(i, j) != 0.0) dapok(a2i[i - 1], jx, k.ai(i, j));
      jx(j) = 0;
    }
}

}  // namespace zk

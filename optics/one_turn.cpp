// One-turn pass of the orbit ray and its tangent rays, and the one-turn matrix from the
// tangent rays. Linear blocks move the rays with their block matrices (in a thin lattice, whose
// blocks are drifts, by a12 times the slope only); single elements kick.
#include <cmath>

#include "optics/blocks.h"
#include "optics/optics.h"
#include "optics/thin_kick.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

// Rays at or beyond this amplitude (mm) at a single element end the run.
constexpr double amplitude_limit = 10000.0;

}  // namespace

void umlauf(double dp, int nray, int& flag) {
  flag = 0;
  double dpr[6] = {0.0, 1000.0 * dp, 0.0, 0.0, 0.0, 0.0};  // momentum column, rays 1..5
  int n_run = 0;
  RaySet rays{tra.ray_position, tra.ray_slope, nray};
  const bool thick = tit.thick_flag == 1;
  for (int i = 1; i <= str.structure_length; ++i) {
    const int b = str.structure(i);
    if (b <= 400) {
      const auto& bm = b >= 1 ? mat.block_matrix : mat.block_matrix_reversed;
      const int ib = b >= 1 ? b : -b;
      for (int l = 1; l <= 2; ++l) {
        const double m11 = bm(ib, l, 1), m12 = bm(ib, l, 2), m21 = bm(ib, l, 3);
        const double m22 = bm(ib, l, 4), md1 = bm(ib, l, 5), md2 = bm(ib, l, 6);
        for (int j = 1; j <= nray; ++j) {
          const double u = tra.ray_position(j, l), up = tra.ray_slope(j, l);
          if (thick) {
            tra.ray_position(j, l) = m11 * u + m12 * up + md1 * dpr[j];
            tra.ray_slope(j, l) = m21 * u + m22 * up + md2 * dpr[j];
          } else {
            tra.ray_position(j, l) = u + m12 * up;
          }
        }
      }
      continue;
    }
    const int e = b - 400;
    if (ell.role(e) == 6) continue;  // cavities do nothing in the 4D optics
    if (std::fabs(tra.ray_position(1, 1)) >= amplitude_limit ||
        std::fabs(tra.ray_position(1, 2)) >= amplitude_limit) {
      flag = 1;
      prror(101);
    }
    const int t = ell.typ(e);
    if (t == 22) {
      const int tb = trom.element_trombone(e);
      if (tb >= 1) {  // an element without a trombone number has no map
        for (int l = 1; l <= 2; ++l) {
          const int r = 2 * l - 1;  // rows/columns 1,2 (x) or 3,4 (y); 6 the momentum
          const double t11 = trom.matrix(tb, r, r), t12 = trom.matrix(tb, r, r + 1);
          const double t16 = trom.matrix(tb, r, 6), t21 = trom.matrix(tb, r + 1, r);
          const double t22 = trom.matrix(tb, r + 1, r + 1), t26 = trom.matrix(tb, r + 1, 6);
          for (int j = 1; j <= nray; ++j) {
            const double u = tra.ray_position(j, l), up = tra.ray_slope(j, l);
            tra.ray_position(j, l) = t11 * u + t12 * up + t16 * dpr[j];
            tra.ray_slope(j, l) = t21 * u + t22 * up + t26 * dpr[j];
          }
          tra.ray_position(1, l) = tra.ray_position(1, l) + trom.offset(tb, r);
          tra.ray_slope(1, l) = tra.ray_slope(1, l) + trom.offset(tb, r + 1);
        }
      }
    }
    if (t == 0 || t == 20 || t == 22) continue;
    thin_kick(i, e, dp, n_run, rays);
  }
}

void matrix(double dp, Matrix4& m) {
  for (int j = 2; j <= 5; ++j) {
    for (int l = 1; l <= 2; ++l) {
      tra.ray_position(j, l) = 0.0;
      tra.ray_slope(j, l) = 0.0;
    }
  }
  tra.ray_position(2, 1) = 1.0;
  tra.ray_slope(3, 1) = 1.0;
  tra.ray_position(4, 2) = 1.0;
  tra.ray_slope(5, 2) = 1.0;
  tra.ray_position(1, 1) = tra.clo(1);
  tra.ray_slope(1, 1) = tra.clop(1);
  tra.ray_position(1, 2) = tra.clo(2);
  tra.ray_slope(1, 2) = tra.clop(2);
  int flag = 0;
  umlauf(dp, 5, flag);
  erro.status = flag;
  for (int c = 1; c <= 4; ++c) {
    m(1, c) = tra.ray_position(c + 1, 1);
    m(2, c) = tra.ray_slope(c + 1, 1);
    m(3, c) = tra.ray_position(c + 1, 2);
    m(4, c) = tra.ray_slope(c + 1, 2);
  }
}

}  // namespace zk

// 4D closed orbit: Newton iteration on the one-turn map, one 2x2 step per transverse plane,
// started from the dispersion guess D dp.
#include <cmath>

#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

enum class Search { converged, ran_out, failed };

// The search shared by clorb and clorb2. steps is the loop counter (the step at which the test
// passed, itco + 1 after running out); accuracy from the position differences last tested.
Search search(double dp, int& steps, double& accuracy) {
  erro.status = 0;
  Vec<double, 2> dx, dxp, x0, x0p;
  for (int l = 1; l <= 2; ++l) {
    tra.clo(l) = beo.dispersion(l) * dp;
    tra.clop(l) = beo.dispersion_slope(l) * dp;
    dx(l) = 1000000.0;
    dxp(l) = 1000000.0;
  }
  double tested1 = dx(1), tested2 = dx(2);
  steps = 0;
  accuracy = 0.0;
  envar(dp);
  int flag = 0;
  umlauf(dp, 1, flag);  // numbers the random starts; its end values are not used
  erro.status = flag;
  if (flag != 0) return Search::failed;
  Search result = Search::ran_out;
  int step = 1;
  for (; step <= clo.itco; ++step) {
    tested1 = dx(1);
    tested2 = dx(2);
    if (std::fabs(dx(1)) <= clo.orbit_position_precision &&
        std::fabs(dx(2)) <= clo.orbit_position_precision && std::fabs(dxp(1)) <= clo.orbit_slope_precision &&
        std::fabs(dxp(2)) <= clo.orbit_slope_precision) {
      result = Search::converged;
      break;
    }
    for (int l = 1; l <= 2; ++l) {
      x0(l) = tra.clo(l);
      x0p(l) = tra.clop(l);
    }
    Matrix4 m;
    matrix(dp, m);
    if (erro.status != 0) return Search::failed;
    for (int l = 1; l <= 2; ++l) {
      const int r = 2 * l - 1;
      const double m11 = m(r, r), m12 = m(r, r + 1), m21 = m(r + 1, r), m22 = m(r + 1, r + 1);
      dx(l) = x0(l) - tra.ray_position(1, l);
      dxp(l) = x0p(l) - tra.ray_slope(1, l);
      // det(M - I) = 2 - trace M: zero at an integer tune, where no step exists.
      const double det = 2.0 - m11 - m22;
      const double cx = ((m22 - 1.0) * dx(l) - m12 * dxp(l)) / det;
      const double cxp = ((m11 - 1.0) * dxp(l) - m21 * dx(l)) / det;
      if (std::fabs(det) <= pic || !std::isfinite(cx) || !std::isfinite(cxp)) {
        erro.status = 1;
        return Search::failed;
      }
      tra.clo(l) = tra.clo(l) + cx;
      tra.clop(l) = tra.clop(l) + cxp;
    }
  }
  steps = step;
  accuracy = 1000.0 * std::sqrt(tested1 * tested1 + tested2 * tested2);
  return result;
}

}  // namespace

void clorb(double dp) {
  int steps;
  double accuracy;
  const Search r = search(dp, steps, accuracy);
  if (r == Search::failed) return;
  const bool quiet = clos.corrector_count == 1;
  if (r == Search::ran_out && !quiet) {
    io::fwrite(6,
               "(/,T10,'CLOSED ORBIT CALCULATION',/,T10,'MAXIMUM NUMBER OF ITERATIONS "
               "ACHIEVED--->',2X,I4,/,T10,'PROCEDURE MAY NOT HAVE CONVERGED')",
               clo.itco);
  }
  if (clo.print_switch == 1 && !quiet) {
    io::fwrite(6,
               "(T5,'---- ENTRY CLORB ----/DPP=',F8.5,' /CLOX/',2F10.5,' /CLOY/',2F10.5,' "
               "/ITERAT.=',I3,'/ ACCURACY=',D13.6)",
               dp, tra.clo(1), tra.clop(1), tra.clo(2), tra.clop(2), steps, accuracy);
  }
}

void clorb2(double dp) {
  int steps;
  double accuracy;
  if (search(dp, steps, accuracy) == Search::failed) prror(36);
}

}  // namespace zk

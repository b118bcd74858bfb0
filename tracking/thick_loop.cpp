// The linear block of the thick loops. In 4D each slot crosses the block with the matrices of
// its own momentum deviation, built before tracking from the per-particle element maps; in 6D,
// where the cavities change every slot's deviation, the block is walked member by member with
// each slot's own element maps and path-length coefficients.
#include "control/blocks.h"
#include "optics/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk {

// x = a1 x + a2 x' + dcx a5 e, x' = a3 x + a4 x' + dcx a6 e, and the same in y with the
// vertical matrix, where e = 1000 dp; all right-hand sides use the coordinates before the block.
void kick_thick_block(int b, double dcx, double dcy) {
  const int n = slots.n;
  for (int k = 0; k < n; ++k) {
    const int j = k + 1;
    const auto a = [&](int c) { return main3.block_matrix_b(c, 1, j, b); };
    const auto c = [&](int c) { return main3.block_matrix_b(c, 2, j, b); };
    const double e = slots.e[k];
    const double x = slots.x[k], xp = slots.xp[k], y = slots.y[k], yp = slots.yp[k];
    slots.x[k] = a(1) * x + a(2) * xp + dcx * a(5) * e;
    slots.xp[k] = a(3) * x + a(4) * xp + dcx * a(6) * e;
    slots.y[k] = c(1) * y + c(2) * yp + dcy * c(5) * e;
    slots.yp[k] = c(3) * y + c(4) * yp + dcy * c(6) * e;
  }
}

// Members outer, slots inner. sigma first, with the coordinates at the member's entrance,
// accumulated s1x, the x terms, the x' terms, s1y, the y terms, the y' terms; then the
// uncoupled transfer map of each plane.
void kick_thick_block_6d(int b, double dcx, double dcy) {
  const int n = slots.n;
  for (int m = 1; m <= str2.member_count(b); ++m) {
    const int k = str2.member(b, m);
    for (int q = 0; q < n; ++q) {
      const int j = q + 1;
      const auto s = [&](int c, int pl) { return syos.path_length_coeffs(c, pl, j, k); };
      const auto t = [&](int c, int pl) { return syos.transfer_coeffs(c, pl, j, k); };
      const double x = slots.x[q], xp = slots.xp[q], y = slots.y[q], yp = slots.yp[q];
      double sigma = slots.s[q];
      sigma = sigma + s(1, 1);
      sigma = sigma + (s(4, 1) * xp + s(2, 1) + s(5, 1) * x) * x;
      sigma = sigma + (s(6, 1) * xp + s(3, 1)) * xp;
      sigma = sigma + s(1, 2);
      sigma = sigma + (s(4, 2) * yp + s(2, 2) + s(5, 2) * y) * y;
      sigma = sigma + (s(6, 2) * yp + s(3, 2)) * yp;
      slots.s[q] = sigma;
      slots.x[q] = t(1, 1) * x + t(2, 1) * xp + dcx * t(5, 1);
      slots.xp[q] = t(3, 1) * x + t(4, 1) * xp + dcx * t(6, 1);
      slots.y[q] = t(1, 2) * y + t(2, 2) * yp + dcy * t(5, 2);
      slots.yp[q] = t(3, 2) * y + t(4, 2) * yp + dcy * t(6, 2);
    }
  }
}

}  // namespace zk

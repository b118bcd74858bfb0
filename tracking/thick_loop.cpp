// The linear block of the thick 4D loop: each slot crosses the block with the matrices of its
// own momentum deviation, built before tracking from the per-particle element maps.
#include "control/blocks.h"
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

}  // namespace zk

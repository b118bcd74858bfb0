// The complex error function w(z) = exp(-z^2) erfc(-iz) of power-series arguments: the
// algorithm of the numeric errf (Gautschi: a Taylor series with continued-fraction
// coefficients inside a rectangle of the first quadrant, the continued fraction alone outside
// it, reflection into the other quadrants) on series, every branch and term count chosen on
// the constant parts, so the result is the Taylor expansion of that branch around them.
#include <cstdint>

#include "damap/map.h"
#include "damap/walk_state.h"
#include "platform/farray.h"
#include "platform/io.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

constexpr double two_over_sqrt_pi = 1.12837916709551;

// The work series of one call, allocated at entry in this order and freed in reverse.
struct ErrffWork {
  std::int32_t x, y, q, h, xh, yh;
  Vec<std::int32_t, 33> rx, ry;
  std::int32_t tx, tn, ty, saux, sx, sy, xl;
};

void allocate(ErrffWork& w) {
  const int no = dial.nord, nv = dial.variable_count;
  daall(w.x, "X", no, nv);
  daall(w.y, "Y", no, nv);
  daall(w.q, "Q", no, nv);
  daall(w.h, "H", no, nv);
  daall(w.xh, "XH", no, nv);
  daall(w.yh, "YH", no, nv);
  daall(w.rx.data(), 33, "RX", no, nv);
  daall(w.ry.data(), 33, "RY", no, nv);
  daall(w.tx, "TX", no, nv);
  daall(w.tn, "TN", no, nv);
  daall(w.ty, "TY", no, nv);
  daall(w.saux, "SAUX", no, nv);
  daall(w.sx, "SX", no, nv);
  daall(w.sy, "SY", no, nv);
  daall(w.xl, "XL", no, nv);
}

void release(ErrffWork& w) {
  dadal(w.xl);
  dadal(w.sy);
  dadal(w.sx);
  dadal(w.saux);
  dadal(w.ty);
  dadal(w.tn);
  dadal(w.tx);
  dadal(w.ry.data(), 33);
  dadal(w.rx.data(), 33);
  dadal(w.yh);
  dadal(w.xh);
  dadal(w.h);
  dadal(w.q);
  dadal(w.y);
  dadal(w.x);
}

// One continued-fraction step: (rx, ry) := 0.5 (tx, ty) / (tx^2 + ty^2) with
// tx = xh + n rx_next, ty = yh - n ry_next.
void fraction_step(ErrffWork& w, double n, int rx_next, int ry_next, int rx, int ry) {
  const int t1 = scratch(1), t2 = scratch(2);
  dacma(w.xh, rx_next, n, w.tx);
  dacma(w.yh, ry_next, -n, w.ty);
  dasqr(w.tx, t1);
  dasqr(w.ty, t2);
  daadd(t1, t2, w.tn);
  dacmu(w.tx, 0.5, t1);
  dadiv(t1, w.tn, rx);
  dacmu(w.ty, 0.5, t1);
  dadiv(t1, w.tn, ry);
}

}  // namespace

void errff(int x, int y, int wr, int wi) {
  const double cx = dare(x), cy = dare(y);
  ErrffWork w{};
  allocate(w);
  const int t1 = scratch(1), t2 = scratch(2), t3 = scratch(3);
  dacop(x, w.x);
  dacop(y, w.y);
  if (dare(w.x) < 0.0) {
    io::lwrite(6, " Problem in DA complex error function: dare(x) < 0");
    dacmu(w.x, -1.0, w.x);
  }
  if (dare(w.y) < 0.0) {
    io::lwrite(6, " Problem in DA complex error function: dare(y) < 0");
    dacmu(w.y, -1.0, w.y);
  }
  if (dare(w.y) < 4.29 && dare(w.x) < 5.33) {
    // q = (1 - y/4.29) sqrt(1 - (x/5.33)^2), h = 1/(3.2 q)
    dacdi(w.y, 4.29, t1);
    dasuc(t1, 1.0, t1);
    damul(w.x, w.x, t2);
    dacdi(t2, 5.33, t2);
    dacdi(t2, 5.33, t2);
    dasuc(t2, 1.0, t2);
    dafun("SQRT", t2, t3);
    damul(t1, t3, w.q);
    dacmu(w.q, 3.2, t1);
    dadic(t1, 1.0, w.h);
    const double q0 = dare(w.q);
    const int nc = 7 + static_cast<int>(23.0 * q0);
    const int nu = 10 + static_cast<int>(21.0 * q0);
    // xl = h^(1 - nc)
    dafun("LOG", w.h, t1);
    dacmu(t1, static_cast<double>(1 - nc), t2);
    dafun("EXP", t2, w.xl);
    dadic(w.h, 0.5, t1);
    daadd(w.y, t1, w.xh);
    dacop(w.x, w.yh);
    dacon(w.rx(nu + 1), 0.0);
    dacon(w.ry(nu + 1), 0.0);
    for (int n = nu; n >= 1; --n) fraction_step(w, n, w.rx(n + 1), w.ry(n + 1), w.rx(n), w.ry(n));
    dacon(w.sx, 0.0);
    dacon(w.sy, 0.0);
    for (int n = nc; n >= 1; --n) {
      daadd(w.sx, w.xl, w.saux);
      damul(w.rx(n), w.saux, t1);
      damul(w.ry(n), w.sy, t2);
      damul(w.rx(n), w.sy, t3);
      dasub(t1, t2, w.sx);
      damul(w.ry(n), w.saux, t1);
      daadd(t3, t1, w.sy);
      damul(w.h, w.xl, w.xl);
    }
    dacmu(w.sx, two_over_sqrt_pi, wr);
    dacmu(w.sy, two_over_sqrt_pi, wi);
  } else {
    dacop(w.y, w.xh);
    dacop(w.x, w.yh);
    dacon(w.rx(1), 0.0);
    dacon(w.ry(1), 0.0);
    for (int n = 9; n >= 1; --n) fraction_step(w, n, w.rx(1), w.ry(1), w.rx(1), w.ry(1));
    dacmu(w.rx(1), two_over_sqrt_pi, wr);
    dacmu(w.ry(1), two_over_sqrt_pi, wi);
  }
  // Reflection into the quadrant of the arguments as passed.
  if (cy < 0.0) {
    const int t4 = scratch(4), t5 = scratch(5);
    dasqr(w.y, t1);
    dasqr(w.x, t2);
    dasub(t1, t2, t3);
    dafun("EXP", t3, t4);  // exp(y^2 - x^2)
    damul(w.x, w.y, t1);
    dacmu(t1, 2.0, t1);  // 2 x y
    dafun("COS", t1, t2);
    damul(t4, t2, t3);
    dacmu(t3, 2.0, t3);
    dasub(t3, wr, wr);
    dafun("SIN", t1, t2);
    damul(t4, t2, t5);
    dacmu(t5, -2.0, t5);
    dasub(t5, wi, wi);
    if (cx > 0.0) dacmu(wi, -1.0, wi);
  } else if (cx < 0.0) {
    dacmu(wi, -1.0, wi);
  }
  release(w);
}

}  // namespace zk

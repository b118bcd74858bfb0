// Kick of a wire (a straight current-carrying conductor of finite length beside the beam) on
// the transverse coordinates of the power-series map, in the displaced and tilted frame of the
// conductor, with unlinearised drifts and rotations.
#include <cmath>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "state/blocks.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

// Series temporaries of the wire kick (scratch pool entries 60..79).
int w(int k) {
  return scratch(59 + k);
}

// pz = sqrt((1 + dp)^2 - y1^2 - y2^2) into h.
void longitudinal(int h) {
  dacad(daele.dpda, 1.0, w(1));
  damul(w(1), w(1), w(2));
  damul(daele.yy(1), daele.yy(1), w(3));
  dasub(w(2), w(3), w(2));
  damul(daele.yy(2), daele.yy(2), w(3));
  dasub(w(2), w(3), w(2));
  dafun("SQRT", w(2), h);
}

// sqrt((1 + dp)^2 - y^2) into h.
void transverse_momentum(int y, int h) {
  dacad(daele.dpda, 1.0, w(1));
  damul(w(1), w(1), w(2));
  damul(y, y, w(3));
  dasub(w(2), w(3), w(2));
  dafun("SQRT", w(2), h);
}

// x_k := x_k + y_k len / pz for both planes, pz afresh for each.
void drift(double len) {
  for (int k = 1; k <= 2; ++k) {
    longitudinal(w(4));
    dacmu(daele.yy(k), len, w(5));
    dadiv(w(5), w(4), w(6));
    daadd(daele.xx(k), w(6), daele.xx(k));
  }
}

// Rotation of the slope of plane p by angle (back -1: into the conductor frame, t - angle;
// +1: back out of it, t + angle); the position of plane q moves with it.
void rotate(int p, int q, double angle, double back) {
  const double c = std::cos(angle), s = std::sin(angle);
  longitudinal(w(4));
  dadiv(daele.yy(p), w(4), w(5));
  dafun("ATAN", w(5), w(7));
  dacad(w(7), back * angle, w(7));  // t -+ a
  transverse_momentum(daele.yy(q), w(8));
  // x_q := x_q -+ x_p s y_q / py / cos(t -+ a)
  dacmu(daele.xx(p), s, w(9));
  damul(w(9), daele.yy(q), w(10));
  dadiv(w(10), w(8), w(9));
  dafun("COS ", w(7), w(10));
  dadiv(w(9), w(10), w(11));
  dacma(daele.xx(q), w(11), back, daele.xx(q));
  // x_p := x_p (c -+ tan(t -+ a) s), written tan s + c going back
  dafun("TAN ", w(7), w(9));
  dacmu(w(9), back * s, w(10));
  dacad(w(10), c, w(11));
  damul(daele.xx(p), w(11), w(12));
  dacop(w(12), daele.xx(p));
  dafun("SIN ", w(7), w(9));
  damul(w(8), w(9), daele.yy(p));
}

}  // namespace

void wireda() {
  const int e = syn.cavity_element;
  const double current = ell.inverse_radius(e), region = ell.strength(e), half = wireco.wire_parameter(e);
  const double sx = pla.x_offset(e), sy = pla.y_offset(e), a = pla.x_rms(e), b = pla.y_rms(e);
  const double e0 = syn.reference_energy;
  // Rigidity of the proton reference, whatever particle is tracked.
  const double brho = std::sqrt(e0 * e0 - 938.271998 * 938.271998) * 1e6 / 299792458.0;
  const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  const double ee = region * ca * 0.5 + sa * sx;
  const double d1 = sb * sy + cb * ee;
  const double ox = ca * sx - region * sa * 0.5, oy = cb * sy - sb * ee;
  const double lp = d1 + half, lm = d1 - half;
  // mu0 / (4 pi) = 1e-7; the field integral along the path is 1e-7 I 2 S / r (one S from each
  // end of the conductor).
  const double kappa = 2.0 * current * 1e-7 / brho;
  const double d2 = region / ca / cb - d1;
  for (int k = 1; k <= 2; ++k) {
    dacmu(daele.xx(k), 0.001, daele.xx(k));
    dacmu(daele.yy(k), 0.001, daele.yy(k));
  }
  drift(-region * 0.5);
  // a turns the horizontal slope (and moves y), b the vertical slope (and moves x).
  rotate(1, 2, a, -1.0);
  rotate(2, 1, b, -1.0);
  drift(d1);
  const int xi = w(13), yi = w(14), r2 = w(15), sum = w(16);
  dacsu(daele.xx(1), ox, xi);
  dacsu(daele.xx(2), oy, yi);
  damul(xi, xi, w(1));
  damul(yi, yi, w(2));
  daadd(w(1), w(2), r2);
  dacad(w(1), lp * lp, w(3));
  daadd(w(3), w(2), w(3));
  dafun("SQRT", w(3), w(4));
  dacad(w(1), lm * lm, w(3));
  daadd(w(3), w(2), w(3));
  dafun("SQRT", w(3), w(5));
  dasub(w(4), w(5), sum);
  dacmu(xi, kappa, w(1));
  dadiv(w(1), r2, w(2));
  damul(w(2), sum, w(3));
  dasub(daele.yy(1), w(3), daele.yy(1));
  dacmu(yi, kappa, w(1));
  dadiv(w(1), r2, w(2));
  damul(w(2), sum, w(3));
  dasub(daele.yy(2), w(3), daele.yy(2));
  drift(d2);
  rotate(2, 1, b, 1.0);
  rotate(1, 2, a, 1.0);
  dacad(daele.xx(1), region * std::tan(a), daele.xx(1));
  dacad(daele.xx(2), region * std::tan(b) / ca, daele.xx(2));
  drift(-region * 0.5);
  for (int k = 1; k <= 2; ++k) {
    dacmu(daele.xx(k), 1000.0, daele.xx(k));
    dacmu(daele.yy(k), 1000.0, daele.yy(k));
  }
}

}  // namespace zk

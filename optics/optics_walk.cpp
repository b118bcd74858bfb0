// Transport and phase measurement of the optics walks. Phases are principal values of atan,
// so each drift, thick element or trombone must advance a mode by less than half a turn.
#include "optics/optics_walk.h"

#include <cmath>

#include "optics/blocks.h"
#include "platform/farray.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {
namespace {

// Principal phase of a mode from its real (denominator) and imaginary components; zero_value
// stands for a vanishing denominator.
double phase(double num, double den, double zero_value) {
  if (std::fabs(den) <= pic) return zero_value;
  return std::atan(num / den);
}

}  // namespace

void walk_start(OpticsWalk& w, double dp, int nray) {
  w.pos.fill(0.0);
  w.slope.fill(0.0);
  w.pos(1, 1) = tra.clo(1);
  w.slope(1, 1) = tra.clop(1);
  w.pos(1, 2) = tra.clo(2);
  w.slope(1, 2) = tra.clop(2);
  for (int j = 2; j <= 5; ++j) {
    w.pos(j, 1) = beo.eigenvectors(1, j - 1);
    w.slope(j, 1) = beo.eigenvectors(2, j - 1);
    w.pos(j, 2) = beo.eigenvectors(3, j - 1);
    w.slope(j, 2) = beo.eigenvectors(4, j - 1);
  }
  w.delta.fill(0.0);
  w.delta(1) = 1000.0 * dp;
  w.nray = nray;
  w.qi = w.qii = w.bi = w.bii = 0.0;
  w.two_pi = 2.0 * kons.pi;
}

void measure_before(OpticsWalk& w, PhaseAt k) {
  const double z = k == PhaseAt::drift ? kons.half_pi : 0.0;
  w.bi = phase(w.pos(3, 1), w.pos(2, 1), z);
  w.bii = phase(w.pos(5, 2), w.pos(4, 2), z);
}

void measure_after(OpticsWalk& w, PhaseAt k) {
  const double z = k == PhaseAt::drift ? kons.half_pi : 0.0;
  double di = phase(w.pos(3, 1), w.pos(2, 1), z) - w.bi;
  double dii = phase(w.pos(5, 2), w.pos(4, 2), z) - w.bii;
  if (k != PhaseAt::thick_edge) {  // the edge may turn a phase back slightly
    if (di < -pic) di = di + kons.pi;
    if (dii < -pic) dii = dii + kons.pi;
  }
  w.qi = w.qi + di / w.two_pi;
  w.qii = w.qii + dii / w.two_pi;
}

void transport(OpticsWalk& w, int l, const PlaneMap& a, int last) {
  for (int j = 1; j <= last; ++j) {
    const double u = w.pos(j, l), up = w.slope(j, l);
    w.pos(j, l) = a.a11 * u + a.a12 * up + a.a5 * w.delta(j);
    w.slope(j, l) = a.a21 * u + a.a22 * up + a.a6 * w.delta(j);
  }
}

void walk_drift(OpticsWalk& w, double len) {
  measure_before(w, PhaseAt::drift);
  for (int j = 1; j <= w.nray; ++j) {
    w.pos(j, 1) = w.pos(j, 1) + len * w.slope(j, 1);
    w.pos(j, 2) = w.pos(j, 2) + len * w.slope(j, 2);
  }
  measure_after(w, PhaseAt::drift);
}

void walk_trombone(OpticsWalk& w, int tb) {
  ZK_EXPECT(tb >= 1 && tb <= ntr);  // a TROM line's number, given to every trombone of the ring
  for (int l = 1; l <= 2; ++l) {
    const int r = 2 * l - 1;
    measure_before(w, PhaseAt::trombone);
    const PlaneMap t{trom.matrix(tb, r, r),         trom.matrix(tb, r, r + 1), trom.matrix(tb, r + 1, r),
                     trom.matrix(tb, r + 1, r + 1), trom.matrix(tb, r, 6),     trom.matrix(tb, r + 1, 6)};
    transport(w, l, t, w.nray);
    w.pos(1, l) = w.pos(1, l) + trom.offset(tb, r);
    w.slope(1, l) = w.slope(1, l) + trom.offset(tb, r + 1);
    measure_after(w, PhaseAt::trombone);
  }
}

}  // namespace zk

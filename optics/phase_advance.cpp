// Full tunes of the two eigenmodes: the closed orbit and the four parts of the normalised
// eigenvectors are carried element by element around the ring and the phase advance of each
// mode is summed. Each drift, thick element or trombone must advance a mode by less than half
// a turn, since the phases are principal values of atan.
#include <cmath>

#include "control/blocks.h"
#include "control/control.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "optics/thin_kick.h"

namespace zk {
namespace {

constexpr double pic = 1e-38;

// Walk state: ray 1 the orbit, rays 2..5 the eigenvector columns 1..4.
struct Walk {
  Mat<double, 6, 2> pos, slope;
  double delta[6];  // momentum column, 1000 dp for the orbit
  double qi, qii;   // accumulated phases of mode I and mode II, turns
  double bi, bii;   // phases before the current element
  double two_pi;
};

// Principal phase of a mode from its real (denominator) and imaginary components; zero_value
// stands for a vanishing denominator.
double phase(double num, double den, double zero_value) {
  if (std::fabs(den) <= pic) return zero_value;
  return std::atan(num / den);
}

enum class Kind { drift, thick, thick_edge, trombone };

void measure_before(Walk& w, Kind k) {
  const double z = k == Kind::drift ? kons.half_pi : 0.0;
  w.bi = phase(w.pos(3, 1), w.pos(2, 1), z);
  w.bii = phase(w.pos(5, 2), w.pos(4, 2), z);
}

void measure_after(Walk& w, Kind k) {
  const double z = k == Kind::drift ? kons.half_pi : 0.0;
  double di = phase(w.pos(3, 1), w.pos(2, 1), z) - w.bi;
  double dii = phase(w.pos(5, 2), w.pos(4, 2), z) - w.bii;
  if (k != Kind::thick_edge) {  // the edge may turn a phase back slightly
    if (di < -pic) di = di + kons.pi;
    if (dii < -pic) dii = dii + kons.pi;
  }
  w.qi = w.qi + di / w.two_pi;
  w.qii = w.qii + dii / w.two_pi;
}

void thick_member(Walk& w, int e) {
  const Kind k = ell.typ(e) == 8 ? Kind::thick_edge : Kind::thick;
  measure_before(w, k);
  for (int l = 1; l <= 2; ++l) {
    const double a11 = mat.element_matrix(e, l, 1), a12 = mat.element_matrix(e, l, 2);
    const double a21 = mat.element_matrix(e, l, 3), a22 = mat.element_matrix(e, l, 4);
    const double a5 = mat.element_matrix(e, l, 5), a6 = mat.element_matrix(e, l, 6);
    for (int j = 1; j <= 5; ++j) {
      const double u = w.pos(j, l), up = w.slope(j, l);
      w.pos(j, l) = a11 * u + a12 * up + a5 * w.delta[j];
      w.slope(j, l) = a21 * u + a22 * up + a6 * w.delta[j];
    }
  }
  measure_after(w, k);
}

void drift(Walk& w, double len) {
  measure_before(w, Kind::drift);
  for (int j = 1; j <= 5; ++j) {
    w.pos(j, 1) = w.pos(j, 1) + len * w.slope(j, 1);
    w.pos(j, 2) = w.pos(j, 2) + len * w.slope(j, 2);
  }
  measure_after(w, Kind::drift);
}

void trombone(Walk& w, int tb) {
  for (int l = 1; l <= 2; ++l) {
    const int r = 2 * l - 1;
    measure_before(w, Kind::trombone);
    const double t11 = trom.matrix(tb, r, r), t12 = trom.matrix(tb, r, r + 1);
    const double t16 = trom.matrix(tb, r, 6), t21 = trom.matrix(tb, r + 1, r);
    const double t22 = trom.matrix(tb, r + 1, r + 1), t26 = trom.matrix(tb, r + 1, 6);
    for (int j = 1; j <= 5; ++j) {
      const double u = w.pos(j, l), up = w.slope(j, l);
      w.pos(j, l) = t11 * u + t12 * up + t16 * w.delta[j];
      w.slope(j, l) = t21 * u + t22 * up + t26 * w.delta[j];
    }
    w.pos(1, l) = w.pos(1, l) + trom.offset(tb, r);
    w.slope(1, l) = w.slope(1, l) + trom.offset(tb, r + 1);
    measure_after(w, Kind::trombone);
  }
}

}  // namespace

void phasad(double dp, Vec<double, 3>& q) {
  static Walk w;
  for (int k = 1; k <= 3; ++k) q(k) = 0.0;
  clorb(dp);
  Vec<double, 2> qw;
  betalf(dp, qw);
  if (erro.status != 0) prror(22 + erro.status);
  envar(dp);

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
  for (double& d : w.delta) d = 0.0;
  w.delta[1] = 1000.0 * dp;
  w.qi = w.qii = w.bi = w.bii = 0.0;
  w.two_pi = 2.0 * kons.pi;
  double p1 = 0.0, p2 = 0.0;
  bool marker2_seen = false;
  int n_run = 0;
  RaySet rays{w.pos, w.slope, 5};
  const bool thick = tit.thick_flag == 1;

  for (int i = 1; i <= str.structure_length; ++i) {
    const int b = str.structure(i);
    if (b <= 400) {
      const int ib = b < 0 ? -b : b;
      const int n = str2.member_count(ib);
      for (int jm = 1; jm <= n; ++jm) {
        const int e = str2.member(ib, b < 0 ? n + 1 - jm : jm);
        if (ell.typ(e) != 0) {
          if (!thick) break;  // a thin lattice walks its blocks as drifts only
          thick_member(w, e);
        } else {
          drift(w, ell.length(e));
        }
      }
      continue;
    }
    const int e = b - 400;
    if (ell.role(e) == 6) continue;
    if (qmodi.partial_tune_marker(e) == 1) p1 = w.qi;
    if (qmodi.partial_tune_marker(e) == 2 && !marker2_seen) {
      p2 = w.qi;
      marker2_seen = true;
    }
    const int t = ell.typ(e);
    if (t == 22 && trom.element_trombone(e) >= 1) trombone(w, trom.element_trombone(e));
    if (t == 0 || t == 20 || t == 22) continue;
    thin_kick(i, e, dp, n_run, rays);
  }
  q(1) = w.qi;
  q(2) = w.qii;
  q(3) = p2 >= p1 ? p2 - p1 : w.qi + p2 - p1;
}

}  // namespace zk

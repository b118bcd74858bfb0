// Full tunes of the two eigenmodes: the closed orbit and the four parts of the normalised
// eigenvectors are carried element by element around the ring and the phase advance of each
// mode is summed. Each drift, thick element or trombone must advance a mode by less than half
// a turn, since the phases are principal values of atan.
#include "optics/blocks.h"
#include "optics/optics.h"
#include "optics/optics_walk.h"
#include "optics/thin_kick.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {
namespace {

void thick_member(OpticsWalk& w, int e) {
  const PhaseAt k = ell.typ(e) == 8 ? PhaseAt::thick_edge : PhaseAt::thick;
  measure_before(w, k);
  for (int l = 1; l <= 2; ++l) transport(w, l, plane_map(mat.element_matrix, e, l), 5);
  measure_after(w, k);
}

}  // namespace

void phasad(double dp, Vec<double, 3>& q) {
  static OpticsWalk w;
  for (int k = 1; k <= 3; ++k) q(k) = 0.0;
  clorb(dp);
  Vec<double, 2> qw;
  betalf(dp, qw);
  if (erro.status != 0) prror(22 + erro.status);
  envar(dp);

  walk_start(w, dp, 5);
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
          walk_drift(w, ell.length(e));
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
    if (t == 22 && trom.element_trombone(e) >= 1) walk_trombone(w, trom.element_trombone(e));
    if (t == 0 || t == 20 || t == 22) continue;
    thin_kick(i, e, dp, n_run, rays);
  }
  q(1) = w.qi;
  q(2) = w.qii;
  q(3) = p2 >= p1 ? p2 - p1 : w.qi + p2 - p1;
}

}  // namespace zk

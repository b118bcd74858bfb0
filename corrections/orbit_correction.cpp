// Orbit step of the machine preparation: start dispersion from two closed-orbit searches.
#include "corrections/corrections.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

void corrorb() {
  // Start both searches from the zero orbit.
  for (int p = 1; p <= 2; ++p) {
    beo.dispersion(p) = 0.0;
    beo.dispersion_slope(p) = 0.0;
  }
  const double step = clo.dispersion_dp_interval;
  clorb(step);
  if (erro.status > 0) prror(4);
  Vec<double, 2> clo_step, clop_step;
  for (int p = 1; p <= 2; ++p) {
    clo_step(p) = tra.clo(p);
    clop_step(p) = tra.clop(p);
  }
  clorb(0.0);
  if (erro.status > 0) prror(5);
  for (int p = 1; p <= 2; ++p) {
    beo.dispersion(p) = (clo_step(p) - tra.clo(p)) / step;
    beo.dispersion_slope(p) = (clop_step(p) - tra.clop(p)) / step;
  }
  if (clos.correction_switch == 0) return;
  orbit_correction();
}

}  // namespace zk

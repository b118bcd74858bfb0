// TEMPORARY 4D STAND-IN of the power-series one-turn map, built from the numeric linear optics.
// It keeps the interface of the map's entry points so the driver, the particle start and the
// tracking files work before the map exists; the power-series subsystem replaces this file.
//   - qmodda(2, ...): the tunes of phasad are returned unchanged (their fractional part goes to
//     correct.da_tunes) and tasm is the symplectic eigenvector matrix of betalf (beo) in x, x',
//     y, y' with a unit longitudinal block.
//   - Everything that needs the map itself (6D tunes and closed orbit, the family adjustments,
//     the map runs of mydaini, chromda) stops with a clear message instead of guessing.
#include <cmath>
#include <string>

#include "control/blocks.h"
#include "control/control.h"
#include "control/deck.h"
#include "damap/blocks.h"
#include "damap/damap.h"
#include "optics/blocks.h"

namespace zk {

namespace {

[[noreturn]] void map_required(const std::string& what) {
  deck_error(what + " REQUIRES THE POWER-SERIES MAP (NOT IN THIS VERSION)");
}

}  // namespace

void qmodda(const std::int32_t& dimension, Vec<double, 3>& tunes) {
  if (dimension != 2) map_required("6D TRACKING");
  if (qmodi.da_tune_switch == 1) map_required("THE DA TUNE ADJUSTMENT");
  const std::int32_t corrector_count = clos.corrector_count;
  clos.corrector_count = 1;

  // Normalising matrix: rows x, x', y, y', sigma, delta; columns the normalised variables.
  tasm.matrix.fill(0.0);
  for (int r = 1; r <= 4; ++r)
    for (int c = 1; c <= 4; ++c) tasm.matrix(r, c) = beo.eigenvectors(r, c);
  tasm.matrix(5, 5) = 1.0;
  tasm.matrix(6, 6) = 1.0;

  // x - trunc(x) and trunc(x) + that fraction are exact, so the tunes come back unchanged.
  for (int p = 1; p <= 2; ++p) correct.da_tunes(p) = tunes(p) - std::trunc(tunes(p));
  correct.da_tunes(3) = 0.0;
  for (int p = 1; p <= dimension; ++p) tunes(p) = std::trunc(tunes(p)) + correct.da_tunes(p);

  clos.corrector_count = corrector_count;
}

void chromda() {
  map_required("THE DA CHROMATICITY ADJUSTMENT");
}

}  // namespace zk

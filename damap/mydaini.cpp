// The power-series run: the deck's map settings are replaced by the caller's for one run, the
// libraries start afresh, the closed orbit or one one-turn map is computed, and everything of
// the run is released again.
#include <string>

#include "damap/blocks.h"
#include "damap/damap.h"
#include "damap/map.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "runtime/runtime.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {

void mydaini(const std::int32_t& kind, const std::int32_t& order, const std::int32_t& variables,
             const std::int32_t& degrees_of_freedom, const std::int32_t& phase_variables,
             const std::int32_t& map_flag) {
  if (degrees_of_freedom < 2 || degrees_of_freedom > 3) prror(95);
  const std::int32_t nord = dial.nord, nv = dial.variable_count, npv = dial.phase_variables;
  const std::int32_t nd = norf.degrees_of_freedom, flag = norf.map_flag;
  dial.nord = order;
  dial.variable_count = variables;
  dial.phase_variables = phase_variables;
  norf.degrees_of_freedom = degrees_of_freedom;
  norf.map_flag = map_flag;

  double eps = dial.da_epsilon;
  daeps(eps);
  idprset(-102);
  // The scratch of the map code points into the store that lieinit starts afresh.
  dascr.handles.fill(0);
  dascr.real_scratch.fill(0.0);
  dascr.int_scratch.fill(0);
  dascr.base = 0;
  lieinit(dial.nord, dial.variable_count, norf.degrees_of_freedom, 0, 0, 0);
  io::fwrite(6, "(/,A,/,10X,A,I2,A,I2,A,I2,/)", std::string(131, '-'),
             "DA INITIALIZATION: ORDER = ", dial.nord, ", # of VARIABLES = ", dial.variable_count,
             ", DIMENSION = ", norf.degrees_of_freedom);
  daall(dascr.handles.data(), nda_scratch, "$$IS", dial.nord, dial.variable_count);
  if (kind == 1) {
    std::int32_t n = 2 * norf.degrees_of_freedom;
    Vec<std::int32_t, 6> pivots;
    Vec<double, 36> w;
    clorda(n, pivots.data(), w.data());
  } else if (kind == 2) {
    umlauda();
  }
  correct.da_mode = 0;
  correct.da_chroma_mode = 0;
  correct.da_optics_mode = 0;
  dadal(dascr.handles.data(), nda_scratch);

  dial.nord = nord;
  dial.variable_count = nv;
  dial.phase_variables = npv;
  norf.degrees_of_freedom = nd;
  norf.map_flag = flag;
}

void mydaini_beam_beam(std::int32_t variables, std::int32_t degrees_of_freedom,
                       std::int32_t phase_variables) {
  if (beam.beam_beam_on < 1) return;
  const double dp0 = syos.orbit_dp0(1);
  syos.orbit_dp0(1) = 0.0;
  correct.da_mode = 4;
  mydaini(1, 2, variables, degrees_of_freedom, phase_variables, 1);
  correct.da_optics_mode = 2;
  mydaini(2, 2, variables, degrees_of_freedom, phase_variables, 1);
  syos.orbit_dp0(1) = dp0;
}

}  // namespace zk

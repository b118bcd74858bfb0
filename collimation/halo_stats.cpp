// Halo statistics shared by the collimation turn loop and the collimator pass.
#include "collimation/halo_stats.h"

#include <cmath>

#include "collimation/blocks.h"
#include "control/blocks.h"
#include "optics/blocks.h"
#include "platform/io.h"

namespace zk {

// Turns slot coordinates into squared amplitudes over emittance, either summed per position for
// later averages or tested against the halo cuts. The sums build up in ampl_rev across calls,
// while the halo test and the row writer keep no state.
void amplitude_sample(std::int32_t i, double s, const FixedText<16>& name) {
  if (firstrun.first_run == 0 || !(ralph.rselect > 0.0 && ralph.rselect < 65.0)) return;
  // A zero beta would divide by zero below; position 1 has no predecessor, so it keeps its own
  // index.
  const std::int32_t k = rtwiss.betax(i) > 0.0 || i == 1 ? i : i - 1;
  const double ax = rtwiss.alphax(k), bx = rtwiss.betax(k), ay = rtwiss.alphay(k), by = rtwiss.betay(k);
  const double gx = (1.0 + ax * ax) / bx, gy = (1.0 + ay * ay) / by;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    const double dx = 1e-3 * (main1.position(1, j) - rtwiss.orbitx(i));
    const double dxp = 1e-3 * (main1.slope(1, j) - rtwiss.orbitxp(i));
    const double dy = 1e-3 * (main1.position(2, j) - rtwiss.orbity(i));
    const double dyp = 1e-3 * (main1.slope(2, j) - rtwiss.orbityp(i));
    // Stands outside the absorbed test, so the sums restart even when slot 1 is already lost.
    if (info.iturn == 1 && j == 1) {
      ampl_rev.sum_ax(i) = 0.0;
      ampl_rev.sum_ay(i) = 0.0;
    }
    if (stats.absorbed_at(j) == 0) {
      const double a2x = gx * dx * dx + 2.0 * ax * dx * dxp + bx * dxp * dxp;
      const double a2y = gy * dy * dy + 2.0 * ay * dy * dyp + by * dyp * dyp;
      // With alpha 0, beta 100 m, dx 1 mm, dxp 0 and emittance 1e-8, a2x is 1e-8 and nx is 1.
      const double nx = std::sqrt(std::fabs(a2x) / ralph.emit_x);
      const double ny = std::sqrt(std::fabs(a2y) / ralph.emit_y);
      ampl_rev.sum_ax(i) += nx;
      ampl_rev.sum_ax2(i) += nx * nx;
      ampl_rev.sum_ay(i) += ny;
      ampl_rev.sum_ay2(i) += ny * ny;
      ampl_rev.count(i) += 1;
    }
    ampl_rev.s(i) = s;
    ampl_rev.name(i) = name;
  }
}

bool halo_condition(std::int32_t i, double x, double y) {
  const double u = 1e-3 * x, v = 1e-3 * y;
  const double x2 = u * u / (ralph.emit_x * rtwiss.betax(i));
  const double y2 = v * v / (ralph.emit_y * rtwiss.betay(i));
  // The cuts compare with squared sigmas: with cuts_1 = 25 and cuts_2 = 36, x2 = y2 = 20 passes
  // only through the sum, 40.
  return x2 >= grd.cuts_1 || y2 >= grd.cuts_1 || x2 + y2 >= grd.cuts_2;
}

void track_row(std::int32_t name, double s, double x, double xp, double y, double yp, double energy,
               std::int32_t type) {
  const double e0 = grd.nominal_beam_energy;
  // Argument order must match the format; the five E11.3 fields end with the energy deviation.
  io::fwrite(38, "(1X,I8,1X,I4,1X,F8.2,5(1X,E11.3),1X,I4)", name, info.iturn, s, x, xp, y, yp,
             (energy - e0) / e0, type);
}

}  // namespace zk

// First-run set-up of a collimation run: the database, the alignment errors of the jaws, the
// settings walk with its two files, the smallest gap, and the restart of the run's random stream.
//
// The alignment errors have their own restart of RANLUX (C_OFFSETTITLT_SEED), drawn through the
// rndm5 buffer, so that changing the error seed changes the gaps and not the halo, and the run
// seed the halo and not the gaps. Afterwards RANLUX restarts from the run seed: the jaw Monte
// Carlo replays the numbers that built the halo (the order of draws fixes every result).
#include <cmath>

#include "collimation/blocks.h"
#include "collimation/collimators.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int unit_log = 54;
constexpr int unit_twiss = 10000;
constexpr int unit_sigma = 10001;

// A primary collimator (the alignment-error settings "_prim"): its first name begins with "QWB".
bool primary(std::int32_t k) {
  return colldatabase.db_name1(k).view().substr(0, 3) == "QWB";
}

void log_settings() {
  io::lwrite(unit_log, "");
  io::lwrite(unit_log, "Alignment errors settings (tilt, offset,...)");
  io::lwrite(unit_log, "");
  io::lwrite(unit_log, "SETTING> c_rmstilt_prim   : ", grd.c_rmstilt_prim);
  io::lwrite(unit_log, "SETTING> c_rmstilt_sec    : ", grd.c_rmstilt_sec);
  io::lwrite(unit_log, "SETTING> c_systilt_prim   : ", grd.c_systilt_prim);
  io::lwrite(unit_log, "SETTING> c_systilt_sec    : ", grd.c_systilt_sec);
  io::lwrite(unit_log, "SETTING> c_rmsoffset_prim : ", grd.c_rmsoffset_prim);
  io::lwrite(unit_log, "SETTING> c_rmsoffset_sec  : ", grd.c_rmsoffset_sec);
  io::lwrite(unit_log, "SETTING> c_sysoffset_prim : ", grd.c_sysoffset_prim);
  io::lwrite(unit_log, "SETTING> c_sysoffset_sec  : ", grd.c_sysoffset_sec);
  io::lwrite(unit_log, "SETTING> c_offsettilt seed: ", grd.c_offsettitlt_seed);
  io::lwrite(unit_log, "SETTING> c_rmserror_gap   : ", grd.c_rmserror_gap);
  io::lwrite(unit_log, "SETTING> do_mingap        : ", grd.do_mingap);
  io::lwrite(unit_log, "");
}

// Jaw tilts, centre offsets and half-gap errors, in database order, from the error stream.
void draw_errors() {
  Colldatabase& db = colldatabase;
  if (grd.c_rmstilt_prim > 0.0 || grd.c_rmstilt_sec > 0.0 || grd.c_systilt_prim != 0.0 ||
      grd.c_systilt_sec != 0.0) {
    for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
      const double rms = primary(k) ? grd.c_rmstilt_prim : grd.c_rmstilt_sec;
      const double sys = primary(k) ? grd.c_systilt_prim : grd.c_systilt_sec;
      db.db_tilt(k, 1) = sys + rms * myran_gauss(3.0);
      db.db_tilt(k, 2) = grd.systilt_antisymm ? rms * myran_gauss(3.0) - sys : sys + rms * myran_gauss(3.0);
      io::lwrite(unit_log, "INFO>  Collimator ", db.db_name1(k), " jaw 1 has tilt [rad]: ", db.db_tilt(k, 1));
      io::lwrite(unit_log, "INFO>  Collimator ", db.db_name1(k), " jaw 2 has tilt [rad]: ", db.db_tilt(k, 2));
    }
  }
  if (grd.c_sysoffset_prim != 0.0 || grd.c_sysoffset_sec != 0.0 || grd.c_rmsoffset_prim > 0.0 ||
      grd.c_rmsoffset_sec > 0.0) {
    for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
      const double rms = primary(k) ? grd.c_rmsoffset_prim : grd.c_rmsoffset_sec;
      const double sys = primary(k) ? grd.c_sysoffset_prim : grd.c_sysoffset_sec;
      db.db_offset(k) = sys + rms * myran_gauss(3.0);
      io::lwrite(unit_log, "INFO>  offset: ", db.db_name1(k), db.db_offset(k));
    }
  }
  // Drawn even with no gap error, so that the number of draws does not depend on the setting.
  for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
    collgap.gap_rms_error(k) = grd.c_rmserror_gap * myran_gauss(3.0);
    io::lwrite(unit_log, "INFO>  gap_rms_error: ", db.db_name1(k), collgap.gap_rms_error(k));
  }
}

// The settings of every collimator position the database knows, and the smallest gap: the first
// of the four jaw-end gaps of a row that is at most the smallest so far. The half gap, the shift
// of the jaw ends by the tilts and the offset are all in beam sizes along the jaw plane.
void settings_walk() {
  const Colldatabase& db = colldatabase;
  Collgap& g = collgap;
  std::int32_t ix = 0;
  for (std::int32_t i = 1; i <= str.structure_length; ++i) {
    ix = naming_element(i, ix);
    if (ix < 1) continue;
    const FixedText<16>& name = linop.name(ix);
    if (!collimator_passage_name(name)) continue;
    follow_family_nsig(name);
    for (std::int32_t j = 1; j <= db.db_ncoll; ++j) {
      if (!collimator_row_matches(j, name)) continue;
      double bx = rtwiss.betax(i), by = rtwiss.betay(i);
      if (grd.do_nominal) {
        bx = db.db_design_beta_x(j);
        by = db.db_design_beta_y(j);
      }
      const double th = db.db_rotation(j);
      const double c = std::cos(th), s = std::sin(th);
      const double sx = std::sqrt(bx * ralph.emit_x) * c, sy = std::sqrt(by * ralph.emit_y) * s;
      const double size = std::sqrt(sx * sx + sy * sy);
      const double gap = g.nsig + g.gap_rms_error(j);
      const double a = 0.5 * db.db_length(j) * std::sin(db.db_tilt(j, 1)) / size;
      const double b = 0.5 * db.db_length(j) * std::sin(db.db_tilt(j, 2)) / size;
      const double gap1lo = gap - a, gap1hi = gap + a, gap2hi = gap + b, gap2lo = gap - b;
      const double r = db.db_offset(j) / size;
      io::lwrite(unit_twiss, name, rtwiss.betax(i), rtwiss.betay(i), rtwiss.orbitx(i), rtwiss.orbity(i),
                 g.nsig, g.gap_rms_error(j));
      io::lwrite(unit_sigma, name, gap1lo, gap1hi, gap2hi, gap2lo, r, db.db_offset(j), g.nsig,
                 g.gap_rms_error(j));
      for (double candidate : {r + gap1lo, r + gap1hi, gap2hi - r, gap2lo - r}) {
        if (candidate <= g.mingap_value) {
          g.mingap_value = candidate;
          g.mingap_index = j;
          g.mingap_name1 = db.db_name1(j);
          g.mingap_name2 = db.db_name2(j);
          break;
        }
      }
    }
  }
}

void clear_run_counters() {
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    coll_slot.hit_primary(j) = 0;
    coll_slot.hit_secondary(j) = 0;
    coll_slot.hit_other(j) = 0;
    stats.nabs_type(j) = 0;
  }
  for (int r = 1; r <= nthreshold; ++r) {
    eff.count_r(r) = 0.0;
    efficiency.count_x(r) = 0.0;
    efficiency.count_y(r) = 0.0;
  }
  // The run-long results start from zero in every run (a process may hold several).
  outcoll.n_impacts = 0;
  outcoll.n_hits_selected = 0;
  outcoll.n_surviving = 0;
  for (int k = 1; k <= max_ncoll; ++k) {
    collsummary.imp_av(k) = 0.0;
    collsummary.imp_sig(k) = 0.0;
    collgap.imp_sum(k) = 0.0;
    collgap.imp_sq_sum(k) = 0.0;
    collsummary.nimp(k) = 0;
    collsummary.nabs(k) = 0;
  }
}

}  // namespace

void collimation_setup() {
  readcollimator();
  const Colldatabase& db = colldatabase;
  io::lwrite(6, "number of collimators", db.db_ncoll);
  for (std::int32_t k = 1; k <= db.db_ncoll; ++k) {
    io::lwrite(6, "COLLIMATOR", k, " ", db.db_name1(k));
    io::lwrite(6, "collimator", k, " ", db.db_name2(k));
  }
  log_settings();
  grd.c_offsettitlt_seed = abs_seed(grd.c_offsettitlt_seed);
  std::int32_t lux = 3, k1 = 0, k2 = 0;
  rluxgo(lux, grd.c_offsettitlt_seed, k1, k2);
  rndm5(1);
  draw_errors();

  io::open(unit_twiss, io::Form::formatted, "twisslike.out");
  io::open(unit_sigma, io::Form::formatted, "sigmasettings.out");
  Collgap& g = collgap;
  g.mingap_value = 20.0;
  settings_walk();
  io::lwrite(unit_twiss, g.mingap_index, g.mingap_name1, g.mingap_name2, g.mingap_value);
  io::lwrite(unit_twiss, "INFO> IPENCIL initial ", pencil.ipencil);
  if (pencil.ipencil > 0 && grd.do_mingap) pencil.ipencil = g.mingap_index;
  io::lwrite(unit_twiss, "INFO> IPENCIL new (if do_mingap) ", pencil.ipencil);
  io::lwrite(unit_sigma, g.mingap_index, g.mingap_name1, g.mingap_name2, g.mingap_value);
  io::lwrite(unit_sigma, "INFO> IPENCIL new (if do_mingap) ", pencil.ipencil);
  io::lwrite(unit_sigma, "INFO> rnd_seed is (before reinit)", grd.rnd_seed);
  io::close(unit_twiss);
  io::close(unit_sigma);

  k1 = 0;
  k2 = 0;
  rluxgo(lux, grd.rnd_seed, k1, k2);
  clear_run_counters();
}

}  // namespace zk

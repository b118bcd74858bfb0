// The driver of the whole job: start-up, the phases in their fixed order, and the end.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "collimation/run.h"
#include "control/control.h"
#include "control/driver.h"
#include "control/machine_errors.h"
#include "control/machine_file_rewrite.h"
#include "control/plotting.h"
#include "control/restart_dump.h"
#include "corrections/corrections.h"
#include "damap/damap.h"
#include "optics/blocks.h"
#include "optics/linopt.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "postprocessing/postprocessing.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Zeroes the driver's per-position tables and particle tables (the velocity ratio and
// 1/(1+dp) start at 1).
void zero_particle_tables() {
  ttime.spare_time = 0.0f;
  xz.x_displacement.fill(0.0);
  xz.y_displacement.fill(0.0);
  xz.strength.fill(0.0);
  rfres.amplitude.fill(0.0);
  rfres.frequency.fill(0.0);
  rfres.startphase.fill(0.0);
  zero_block(main1);
  zero_block(main2);
  zero_block(main3);
  main1.velocity_ratio.fill(1.0);
  main2.inverse_one_plus_dp.fill(1.0);
}

bool plotting_requested() {
  return posti1.post_switch == 1 &&
         (posti2.idis != 0 || posti2.icow != 0 || posti2.istw != 0 || posti2.iffw != 0);
}

void plotting_setup() {
  if (!plotting_requested()) return;
  grlimit(20000);
  grpint(posti2.plot_device);
  gmeta(-20, -111);
  grpopt(posti2.plot_option == 1 ? "PTO " : "NPTO", 1);
  grpopt("DATE", 1);
  grpset("DATE", 1.0f);
  grpset("CSIZ", 0.15f);
}

// Post-processing of the tracking files fort.90 downward.
void postprocess_files() {
  // Pair files are units 90 down to 59; more requested files than pairs are not read.
  const int files = posti2.ndafi < npair ? posti2.ndafi : npair;
  for (int k = 1; k <= files; ++k) postpr(91 - k);
}

// The machine preparation of one random seed.
void prepare_machine() {
  ord();
  clorb(clo.dispersion_dp_interval);
  for (int k = 1; k <= 2; ++k) {
    main1.orbit_at_dp_step(k) = tra.clo(k);
    main1.orbit_slope_at_dp_step(k) = tra.clop(k);
  }
  clorb(0.0);
  for (int k = 1; k <= 2; ++k) {
    beo.dispersion(k) = (main1.orbit_at_dp_step(k) - tra.clo(k)) / clo.dispersion_dp_interval;
    beo.dispersion_slope(k) = (main1.orbit_slope_at_dp_step(k) - tra.clop(k)) / clo.dispersion_dp_interval;
  }
  corrorb();
  if (secom.reso_switch == 1) rmod(anf.momentum_deviation);
  if (qmodi.tune_switch != 0) qmod0();
  if (chrom.chroma_switch == 1 || chrom.chroma_switch == 3) chroma();
  if (skew.decoupling_mode != 0) decoup();
  if (linop.optics_mode == 1 || linop.optics_mode == 3) linopt(anf.momentum_deviation);
}

// Beam-beam print list: the type-20 rows replace the LINE print list for the power-series
// optics; the deck's count is kept for the numeric optics print.
void beam_beam_print_list() {
  driver.saved_print_count = linop.print_count;
  linop.print_count = 0;
  if (beam.beam_beam_on <= 0) return;
  for (int row = 1; row <= nele; ++row) {
    if (ell.typ(row) != 20) continue;
    if (linop.print_count + 1 > nele) prror(81);
    linop.print_count += 1;
    linop.print_name(linop.print_count) = linop.name(row);
  }
}

// Ripple table per structure position from the ripple lines of the elements.
void ripple_table() {
  if (ripp.flag != 1) return;
  for (int i = 1; i <= str.structure_length; ++i) {
    const int entry = str.structure(i);
    if (entry <= nblo) continue;
    const int e = entry - nblo;
    for (int k = 1; k <= ripp.count; ++k) {
      if (ripp.element(k) != e) continue;
      rfres.amplitude(i) = ripp.amplitude(e);
      rfres.frequency(i) = ripp.frequency(e);
      rfres.startphase(i) = ripp.startphase(e);
    }
  }
}

void tracking_box() {
  deck_print::blank(2);
  deck_print::dashes();
  deck_print::blank();
  deck_print::box("TRACKING");
  deck_print::blank();
  deck_print::dashes();
  deck_print::blank(2);
}

// The phases after the deck, up to the common end. Returns early on the roads that end
// without tracking.
void roads() {
  if (tra1.dump_mode == 2) {
    io::write_line(6, "");
    deck_print::at(10, "Run started from binary dump file # 32");
    dump_read();
    dump_check_counts();
    plotting_setup();
  } else {
    plotting_setup();
    // Post-processing only.
    if (posti1.post_switch == 1 && tra1.live_particle_count == 0) {
      postprocess_files();
      sumpos();
      return;
    }
    main3.error_listing_pairs.fill(0.0);
    anf.particle_count = 2;
    if (tra1.live_particle_count != 1)
      damp.amplitude_step = (tra.amplitude(1) - qmodi.last_amplitude) / (tra1.live_particle_count - 1) * 0.5;
    // Two particles per pair; a negative count (nothing to track) near the integer limit
    // keeps the most negative value instead of overflowing.
    tra1.live_particle_count = static_cast<std::int32_t>(std::max<std::int64_t>(
        2 * std::int64_t(tra1.live_particle_count), std::numeric_limits<std::int32_t>::min()));
    // Nothing to track.
    if (tra1.live_particle_count <= 0 || tra1.momentum_variation_count <= 0) {
      if (posti1.post_switch == 1) {
        postprocess_files();
        if (posti2.ndafi >= 1) sumpos();
      }
      return;
    }
    for (int seed = 1; seed <= rand0.seed_count; ++seed) {
      prepare_machine();
      beam_beam_print_list();
      if (subres.subres_switch == 1) subre(anf.momentum_deviation);
      if (seacom.search_switch == 1) search(anf.momentum_deviation);
      position_errors();
      const double deck_dp = anf.momentum_deviation;
      anf.momentum_deviation = 0.0;
      if (chrom.chroma_switch > 1) {
        const std::int32_t ition = syn.ition;
        syn.ition = 0;
        chromda();
        syn.ition = ition;
        copy_family_strengths(chrom.family(1), chrom.family(2));
      }
      anf.momentum_deviation = deck_dp;
      if (!optics_per_deviation()) {
        driver.exit_status = failed_end_status;
        return;
      }
    }
    ripple_table();
    tra1.live_particle_count = tra1.live_particle_count * tra1.momentum_variation_count * rand0.seed_count;
    tra1.original_particle_count = tra1.live_particle_count;
    if (tra1.dump_mode == 1) dump_write();
  }

  for (int j = 1; j <= npart; ++j) {
    main1.lost_flag(j) = false;
    postr2.turns_reached(j) = tra1.turn_count;
    main1.loss_turn(j) = tra1.turn_count;
  }
  if (!particle_start()) {
    driver.exit_status = failed_end_status;
    return;
  }
  tracking_energy_setup();

  tracking_box();
  ttime.preparation_time = 0.0f;
  timex(ttime.preparation_time);
  // The rewritten machine file goes out before the tracking set-up lists its errors.
  if (rand1.error_output_flag == 1 && str.structure_length >= 1) write4();
  if (tit.thick_flag == 0) trauthin(driver.tracking_status);
  if (tit.thick_flag == 1) trauthck(driver.tracking_status);
  driver.tracking_end_time = 0.0f;
  timex(driver.tracking_end_time);
  // A tracking file that misses records is lost data: the run still ends through its end step,
  // but with a failure status.
  if (!end_of_tracking(driver.tracking_status, driver.turn_total)) driver.exit_status = failed_end_status;
}

// The common end of every road: the three timing lines, the units closed, the stop.
[[noreturn]] void finish() {
  if (plotting_requested()) {
    gmeta(999, 0);
    grpend();
  }
  const float tracking_time = driver.tracking_end_time - ttime.preparation_time;
  driver.tracking_end_time = 0.0f;
  timex(driver.tracking_end_time);
  const float total_time = driver.tracking_end_time;
  io::write_line(6, "");
  io::fwrite(6, "(10X,A,F12.3,A,A)", "The Preparating Calculations took", ttime.preparation_time,
             " second(s)", " of Computing Time");
  io::write_line(6, "");
  io::fwrite(6, "(10X,A,I12,A,G12.3,A,A)", "For ", driver.turn_total, " Turn(s)", tracking_time,
             " second(s) of ", "Computing Time was needed");
  io::write_line(6, "");
  deck_print::dashes();
  deck_print::blank(2);
  io::fwrite(6, "(10X,A,G12.3,A)", "Total Time used: ", total_time, " second(s)");
  io::write_line(6, "");
  deck_print::dashes();
  // Records still buffered that cannot reach their files are lost data, not a success.
  if (!close_end_units() && driver.exit_status == 0) driver.exit_status = failed_end_status;
  stop(driver.exit_status);
}

}  // namespace

void MAIN() {
  open_start_units();
  io::write_line(6, "");
  deck_print::at(10, "ZUNKELAR VECTOR VERSION 4.0.08 (with tilt)  --  (last change: 20.10.2005)");
  deck_print::blank(2);
  timest(0.0f);
  std::int32_t date = 0, time = 0;
  datime(date, time);
  const std::string line = start_line(date, time);
  io::lwrite(6, line);
  // The date and time texts of the tracking-file headers: yymmdd and hhmm.
  char text[32];
  std::snprintf(text, sizeof text, "%06d  ", static_cast<int>(date % 1000000));
  driver.date_text = text;
  std::snprintf(text, sizeof text, "%04d    ", static_cast<int>(time % 10000));
  driver.time_text = text;

  fresh_run_state();
  zero_particle_tables();
  comnul();
  tit.comment.blank();
  driver.program_name = "ZUNKELAR";
  set_kons();
  daten();

  if (tit.thick_flag == 1) {
    io::write_line(6, "");
    deck_print::at(10, "STRUCTURE INPUT FILE HAS -THICK- LINEAR ELEMENTS");
    deck_print::blank(2);
  }
  if (tit.thick_flag == 0) {
    io::write_line(6, "");
    deck_print::at(10, "STRUCTURE INPUT FILE HAS ONLY -THIN- LINEAR ELEMENTS");
    deck_print::blank(2);
  }

  roads();
  finish();
}

}  // namespace zk

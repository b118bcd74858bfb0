// The collimation run: the driver that cuts a generated halo into samples and tracks each
// sample with the collimation turn loop, the per-position amplitude tables written at the end of
// every thin-lens run, and the halo statistics that the collimator pass shares with the loop.
//
// Units: the halo distribution (coord) is in m and rad about the closed orbit at position 1; the
// particle slots are in mm and mrad on the absolute orbit; amplitudes are in beam sigma with the
// geometric emittances of ralph (m rad).
#pragma once

#include <cstdint>
#include <string>

#include "platform/fixed_text.h"

namespace zk {

// Thin-lens tracking driver: the tracking set-up, then thin4d (no synchrotron motion), the
// collimation run (stationary bucket) or a stop (ramped 6D), then writeampl.
void trauthin(std::int32_t& status);
// Collimation run driver: banner and settings echo, seed, halo generation (or reading), dist0.dat,
// then per sample: load the slots, thin6d, the report, efficiency.dat and coll_summary.dat.
// status is handed to every thin6d call; 3000 from a sample ends the sampling.
void collrun(std::int32_t& status);
// The per-position tables of every thin-lens run: amplitude.dat, amplitude2.dat and
// betafunctions.dat (rows only with DOWRITE_AMPLITUDE) and orbitchecking.dat.
void writeampl();
// Thin-lens 6D turn loop of one collimation sample: status 0, or 3000 when a turn record failed.
void thin6d(std::int32_t& status);
// Stops the run (status 1) with one line on standard output and on the collimation log.
[[noreturn]] void stop_reporting(const std::string& line);

// Amplitude sample at position i (first sample only, while 0 < rselect < 65): normalised
// Courant-Snyder amplitudes of every in-beam slot about the closed orbit into ampl_rev, and s and
// the name stored for the position. Reads the shared particle blocks.
void amplitude_sample(std::int32_t i, double s, const FixedText<16>& name);
// The family-hit type of slot j: the sum of its primary (1), secondary (2) and other (4) flags.
std::int32_t halo_type(std::int32_t j);
// The name of the particle in slot j in the output files: 100 x sample number + its index.
std::int32_t particle_name_of(std::int32_t j);
// The halo condition of the tracks file at position i for absolute x, y in mm: a squared
// normalised amplitude at or beyond CUTS (either plane against cuts_1, their sum against cuts_2).
bool halo_condition(std::int32_t i, double x_mm, double y_mm);
// One row of the tracks file (unit 38): particle name, turn, s (m), x, x', y, y' (mm, mrad),
// the relative energy deviation from energy (MeV), and the family-hit type.
void track_row(std::int32_t name, double s, double x, double xp, double y, double yp, double energy,
               std::int32_t type);

}  // namespace zk

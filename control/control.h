// Run control: the driver of the whole job, the clearing of the shared blocks and the
// control-deck reader.
#pragma once

#include <cstdint>
#include <string>

namespace zk {

// Runs the job: start-up, deck, preparation, tracking, post-processing, end; ends with a stop.
void MAIN();

// Puts the shared blocks into their start state: zeros, blank names and the few non-zero
// defaults (1000 mm apertures, unit tilt cosines and ratios, the "not computed" chromaticity).
void comnul();
// Run state outside the deck's blocks back to its start-of-process values (the turn index, the
// generators and their buffers, the points the samplers remember, the error monitor, the
// beam-beam map's orbit kick, the collimators' half-gap warnings), so that a run starts alike
// whether or not another ran before it in the same process.
void fresh_run_state();

// Reads the control deck fort.3 (and the machine file fort.2 in GEOM mode) into the blocks.
void daten();

// Later steps of the driver.
// Optics at every momentum deviation of the run; false when one has no optical solution.
bool optics_per_deviation();
// Start coordinates of the particles and the headers of the tracking files; false when a
// header could not be written.
bool particle_start();
// Energy check, velocity ratio and the per-slot matrices before tracking.
void tracking_energy_setup();
// End report of the tracking: the final coordinates and the loss summary; adds the turns
// tracked to turn_total. False when a tracking record could not be written (status 3000, in the
// turn loop or in the final write): the report is skipped and the run must not end as a success.
bool end_of_tracking(std::int32_t status, std::int64_t& turn_total);

// The 80-character start line "ZUNKELAR starts on: ..." for a date yymmdd and a time hhmm.
std::string start_line(std::int32_t date, std::int32_t time);

// Exit status of a run that ends orderly without a result: no optical solution at a momentum
// deviation, or a tracking-file header that could not be written.
inline constexpr int failed_end_status = 1;

}  // namespace zk

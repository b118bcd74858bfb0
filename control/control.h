// Run control: the driver of the whole job, the clearing of the shared blocks, the control-deck
// reader, the fatal-error catalogue and the CPU timing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

// Runs the job: start-up, deck, preparation, tracking, post-processing, end; ends with a stop.
void MAIN();

// Puts the shared blocks into their start state: zeros, blank names and the few non-zero
// defaults (1000 mm apertures, unit tilt cosines and ratios, the "not computed" chromaticity).
void comnul();

// Reads the control deck fort.3 (and the machine file fort.2 in GEOM mode) into the blocks.
void daten();

// Prints the fatal-error banner and message n (1..103), closes the units and stops non-zero.
[[noreturn]] void prror(int n);
// Prints "ZUNKELAR STOP/ABEND " and the first 50 characters of text, then stops non-zero.
[[noreturn]] void abend(std::string_view text);

// Wall-clock date as yymmdd and time as hhmm.
void datime(std::int32_t& date, std::int32_t& time);
// Starts the CPU clock on its first call; later calls do nothing.
void timest(float dummy);
// CPU seconds since the clock was started.
void timex(float& t);
// The 80-character start line "ZUNKELAR starts on: ..." for a date yymmdd and a time hhmm.
std::string start_line(std::int32_t date, std::int32_t time);

// Exit status of a run that ends orderly without a result: no optical solution at a momentum
// deviation, or a tracking-file header that could not be written.
inline constexpr int failed_end_status = 1;

}  // namespace zk

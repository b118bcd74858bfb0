// Run-time services that every subsystem calls: the fatal-error catalogue and the stops, and
// the CPU timing. Every stop prints its text on standard output, closes the units the end
// closes and ends the run with a non-zero exit status.
#pragma once

#include <cstdint>
#include <string_view>

namespace zk {

// Prints the fatal-error banner and message n (1..103), closes the units and stops with
// status n (1 for a number outside the catalogue).
[[noreturn]] void prror(int n);
// Prints "ZUNKELAR STOP/ABEND " and the first 50 characters of text, then stops non-zero.
[[noreturn]] void abend(std::string_view text);
// A deck or machine description that cannot be run as written: prints the error line and
// text, closes the units and stops with status 1.
[[noreturn]] void deck_error(std::string_view text);
// A road this version does not build: prints "<what> IS NOT SUPPORTED BY THIS VERSION" and
// stops with status 1.
[[noreturn]] void not_supported(std::string_view what);

// Wall-clock date as yymmdd and time as hhmm.
void datime(std::int32_t& date, std::int32_t& time);
// Starts the CPU clock on its first call; later calls do nothing.
void timest(float dummy);
// CPU seconds since the clock was started.
void timex(float& t);

}  // namespace zk

// Error monitor of the matrix kernel: a fixed table of library error codes, each with a message
// limit and a return limit. A limit of 255 or more never runs out; 1..254 counts down per report.
// Under the built-in limits the kernel's parameter errors (codes F010.1, F011.1, F012.1, F406.1)
// have no return left, so a report ends the run through abend.
#pragma once

#include <array>
#include <string_view>

namespace zk {

// The library error codes the monitor knows.
inline constexpr int monitor_code_count = 27;
inline constexpr std::array<std::string_view, monitor_code_count> monitor_codes = {
    "C204.1", "C204.2", "C204.3", "C205.1", "C205.2", "C305.1", "C308.1", "C312.1", "C313.1",
    "C336.1", "C337.1", "C341.1", "D103.1", "D106.1", "D209.1", "D509.1", "E100.1", "E104.1",
    "E105.1", "E208.1", "E208.2", "F010.1", "F011.1", "F012.1", "F406.1", "G100.1", "G100.2"};
// Limits of 255 or more are never counted down.
inline constexpr int monitor_unlimited = 255;

// The monitor's log unit and limits: run state from the start of the run on, set by vosset and
// counted down by the reports; not carried by the restart dump.
struct MonitorState {
  int logunit = 0;                                    //!< report unit (below 1: unit 6)
  std::array<int, monitor_code_count> message_limit;  //!< messages left per code
  std::array<int, monitor_code_count> return_limit;   //!< returns to the caller left per code
  MonitorState() {
    message_limit.fill(monitor_unlimited);
    for (int i = 0; i < monitor_code_count; ++i) {
      const auto c = monitor_codes[i];
      const bool fatal = c == "F010.1" || c == "F011.1" || c == "F012.1" || c == "F406.1";
      return_limit[i] = fatal ? 0 : monitor_unlimited;
    }
  }
};
inline MonitorState error_monitor;

// Looks up a 6-character code: logunit the report unit, message/cont 1 when the caller may
// print its message / return to its caller. Prints the condition or termination line.
void vosmtr(std::string_view code, int& logunit, int& message, int& cont);
// Sets the log unit and, for every code starting with the given one (all when blank), the
// message and return limits (a negative limit leaves that limit as it is).
void vosset(std::string_view code, int logunit, int message_limit, int return_limit);
// Parameter report of the inversion routines (code F010.1); kprnt 0 omits k.
void f010pr(std::string_view name, int n, int idim, int k, int kprnt);
// Parameter report of the factorisation, inversion and equation routines (code F011.1).
void tmprnt(std::string_view name, int n, int idim, int k);

}  // namespace zk

// Error monitor of the matrix kernel: a fixed table of library error codes, each with a message
// limit and a return limit. A limit of 255 or more never runs out; 1..254 counts down per report.
// Under the built-in limits the kernel's parameter errors (codes F010.1, F011.1, F012.1, F406.1)
// have no return left, so a report ends the run through abend.
#pragma once

#include <string_view>

namespace zk {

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

// Numerical conventions shared by every subsystem.
#pragma once

namespace zk {

// A magnitude at or below this counts as zero (strengths, lengths, phases, slopes).
inline constexpr double pic = 1e-38;

}  // namespace zk

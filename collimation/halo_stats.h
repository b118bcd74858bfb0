// Halo statistics of the collimation turn loop that the collimator pass shares with the loop:
// the normalised amplitudes collected per position in the first sample, the halo condition and
// the rows of tracks2.dat. Coordinates of the slots in mm and mrad, optics from rtwiss.
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"

namespace zk {

// Courant-Snyder amplitudes of the live slots still in the beam at position i (about the closed
// orbit, in beam sigma) added to ampl_rev, with s and the element name of the position; taken
// only in the first sample while 0 < ralph.rselect < 65. A position without optics borrows
// alpha and beta of the position before; in turn 1 slot 1 restarts the two sums.
void amplitude_sample(std::int32_t i, double s, const FixedText<16>& name);
// A particle at absolute x, y (mm) at position i is in the halo written to tracks2.dat: a
// squared normalised amplitude reaches grd.cuts_1 in one plane or grd.cuts_2 in both.
bool halo_condition(std::int32_t i, double x, double y);
// One row of tracks2.dat (unit 38): particle name, turn, s (m), x, x', y, y' (mm, mrad), the
// relative energy deviation from the nominal energy, and the halo type (sum of the hit flags).
void track_row(std::int32_t name, double s, double x, double xp, double y, double yp, double energy,
               std::int32_t type);

}  // namespace zk

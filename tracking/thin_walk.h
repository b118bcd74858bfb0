// The walk of the tracking loops over the structure: one record per position, built when the
// loop starts, says what the position does (drift, or in the thick loops the map of a linear
// block, a thin multipole in a plain or in a tilted or displaced frame, the aperture check point
// alone, or another action) with the constants its kick needs. A visit reads its record and runs
// the slot loop of its kick, inlined into the walk; the other actions go through act_4d or
// act_6d as in every loop.
#pragma once

#include <cstdint>

namespace zk {

// The records of every structure position from the kind table, its strengths, the tilts and the
// displacements; thick: those of the thick loops, where a linear block is its map. Every loop
// builds them before turn 1.
void load_walk_records(bool thick);
// The record of position i after its strength changed (the ripple).
void load_thin_record(int i);
// The record code the walk dispatches on at position i after load_walk_records: the code of
// its record, or for a block or dipole term the code of its side table; 0 is the general path
// (act_4d or act_6d with the check point).
int thin_record_code(int i);
// True when the walk has a case of its own for a record code (0, the general path, has none).
bool thin_walk_has_case(int code);
// Turn n of thin4d over the records: drifts, thin multipoles with their aperture test, the other
// kinds by act_4d with their check point. With every live slot on momentum the drifts test the
// aperture and the plain normal multipoles kick without the terms that are zero there (the same
// bits). Returns at once when a loss test leaves a non-zero status.
void walk_thin_4d(std::int32_t n, std::int32_t& status);
// Turn n of thin6dua: the walk of thin4d with the 6D drift, the ramped cavity and act_6d.
void walk_thin_6d(std::int32_t n, std::int32_t& status);
// Turn n of thck4d: the walk of thin4d with every linear block mapped by kick_thick_block (on
// momentum with the aperture test of kick_thick_block_within in place of the drift's).
void walk_thick_4d(std::int32_t n, std::int32_t& status);
// Turn n of thck6d (ramp false: the cavity kick without phase at the fixed reference) or
// thck6dua (ramp true: the ramped cavity): the walk of thin6dua with every linear block walked
// by kick_thick_block_6d, and after each cavity the refresh of the per-slot coefficients.
void walk_thick_6d(std::int32_t n, std::int32_t& status, bool ramp);

}  // namespace zk

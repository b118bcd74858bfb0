// Collimators of the lattice: the collimator database, the first-run set-up of a collimation
// run (alignment errors, settings walk, smallest gap), the recognition of a collimator by its
// name, its half gap by family, and the collimator pass that hands the live particles to the
// jaws and rebuilds them afterwards.
//
// Collimators are zero-length elements of the lattice named after their families ("QWB...",
// "QWZF...", ...); the database (one row per collimator, matched on the first 11 characters of a
// name) gives the length, material, plane and offset of the jaws. Half gaps are in beam sigma,
// sigma = sqrt(beta eps) with the geometric emittance of the run.
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"

namespace zk {

// ---- database (database.cpp) ----
// Reads the collimator database named by grd.coll_db (unit 53) into colldatabase: a skipped
// line, the row count, then per row a comment line and nine value lines (name1, name2, nsig,
// material, length, rotation, offset, design beta x, design beta y). Stops on a missing file, a
// bad value or more than max_ncoll rows.
void readcollimator();
// Row j is a row of the collimator `name`: its first or second name agrees with it in the first
// 11 characters and its length is positive.
bool collimator_row_matches(std::int32_t j, const FixedText<16>& name);
// Database row of a collimator named `name`: the last row whose first or second name agrees
// with it in the first 11 characters and whose length is positive; 0 when there is none.
std::int32_t collimator_row(const FixedText<16>& name);

// ---- recognition and gaps by family (recognition.cpp) ----
// The element row that names position i: the single element, or the last member of a linear
// block; a block without members keeps `previous`, the naming element of the position before.
std::int32_t naming_element(std::int32_t i, std::int32_t previous);
// The name makes its position a drift-or-collimator position (kind 1) in the collimation loop:
// it begins with QWB, QWZ, QWK, QWQ, QWM, QMY, QWG, QWH or WIK, in upper or in lower case.
bool collimator_kind_name(const FixedText<16>& name);
// At a kind-1 position with collimation on, the name makes it a collimator passage: it begins
// with QW, QM or WIK, in upper or in lower case.
bool collimator_passage_name(const FixedText<16>& name);
// Half gap in beam sigma of the family of a collimator name (the COLL NSIG_ settings), or the
// value `keep` for a name whose family gives none.
double family_nsig(const FixedText<16>& name, double keep);
// A "keep" name: it takes its half gap from the collimator met before it.
bool family_keeps_nsig(const FixedText<16>& name);
// The half gap of the collimator met at a passage named `name`: collgap.nsig takes the setting of
// its family, which marks it as given by a family, or keeps the value of the one met before.
void follow_family_nsig(const FixedText<16>& name);

// ---- first-run set-up (setup.cpp) ----
// Run once, in the first sample, by the collimation turn loop: reads the database, draws the
// jaw tilts, offsets and gap errors from their own restart of RANLUX (C_OFFSETTITLT_SEED),
// writes twisslike.out and sigmasettings.out from a walk of the structure, records the smallest
// gap (the pencil collimator with DO_MINGAP), restarts RANLUX from the run seed and clears the
// counters that accumulate over all samples.
void collimation_setup();

// ---- collimator pass (pass.cpp) ----
// One collimator passage at structure position i (info.ielem, info.iturn set by the loop):
// length is the lattice length of the position (it must be 0), s the running position of the
// turn (m) and name the name of its element. Works on the shared particle blocks of slots
// 1..tra1.live_particle_count.
void collimator_pass(std::int32_t i, double length, double s, const FixedText<16>& name);

}  // namespace zk

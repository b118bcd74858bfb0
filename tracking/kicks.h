// The element actions of the turn loops, one per tracking kind, acting on every live slot of
// the working copy at once. Per-position values (strengths, tilt, displacements) are read once
// per action, outside the loop over the slots; the multipole kicks need no trigonometric
// function, power or division per particle.
#pragma once

#include <cstdint>

namespace zk {

// Kind 1 in the thin loops: drift over l metres (x += l x', y += l y').
void kick_drift(double l);
// Kind 1 in the thick loops: the uncoupled map of linear block b from each slot's own block
// matrices, with the momentum terms times dcx (horizontal) and dcy (vertical).
void kick_thick_block(int b, double dcx, double dcy);
// Kind 3: the uncoupled transverse part of the trombone map of element row ix.
void kick_trombone(int ix);
// Kinds 11..30: normal (11..20) or skew (21..30) multipole at position i.
void kick_multipole(int i, int kind);
// Kind 32: the coefficient set of the multipole block at position i, element row ix.
void kick_multipole_block(int i, int ix);
// Kinds 33..40: dipole term of the multipole block (transverse part), then for the even kinds
// its coefficient set.
void kick_dipole_term(int i, int ix, int kind);
// Kind 45: thin wire of element row ix (current, length, separations and tilts).
void kick_wire(int ix);
// Kinds 51, 52: AC dipole of element row ix at position i in turn n.
void kick_ac_dipole(int i, int ix, std::int32_t n, int kind);

// Kind 2 in the 6D loops: the RF energy kick of position i (element row ix) on every live slot,
// with the new momentum, velocity ratio, dp, 1/(1+dp), chromatic factor and the slopes scaled
// by p_before/p. phase is added in the sine; ratio r rescales sigma (negative before the kick,
// positive after) when rescale_sigma is set (the energy ramp), and the chromatic factor then
// follows the ramped loop's order of operations.
void kick_cavity(int i, int ix, double phase, double ratio, bool rescale_sigma);

// The 4D turn loop shared by thin4d (thick false: blocks drift) and thck4d (thick true).
void turn_loop_4d(std::int32_t& status, bool thick);
// The action of a kind in the 4D loops (all kinds but 1); true when the aperture check point
// follows (every acting kind and kind 31; not 0, 2, 44 and the unassigned codes).
bool act_4d(int i, int ix, int kind, std::int32_t n);
// True when a live slot is strictly beyond the global aperture (plain comparisons: a
// coordinate that is not a number does not count here).
bool outside_global_aperture();
// The aperture check point at position i: on a hit, the loss test of the element's role, with
// the working copy written back before and reloaded after.
void aperture_check_point(std::int32_t i, std::int32_t ix, std::int32_t& status);

}  // namespace zk

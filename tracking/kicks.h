// The element actions of the turn loops, one per tracking kind, acting on every live slot of
// the working copy at once. Per-position values (strengths, tilt, displacements) are read once
// per action, outside the loop over the slots; the multipole kicks need no trigonometric
// function, power or division per particle.
#pragma once

#include <cstdint>

#include "tracking/slots.h"

namespace zk {

// Kind 1 in the thick 4D loop: the uncoupled map of linear block b from each slot's own block
// matrices (the block table), with the momentum terms times dcx (horizontal) and dcy
// (vertical).
void kick_thick_block(int b, double dcx, double dcy);
// kick_thick_block with the aperture test of the positions it reaches: true when every slot
// ends within the half widths ax, ay (a coordinate that is not a number is not within).
bool kick_thick_block_within(int b, double dcx, double dcy, double ax, double ay);
// The slot-fastest copies the thick block walks read: the block matrices of the live slots
// (from main3.block_matrix_b) and the element coefficients of every thick row (from syos). A
// thick loop makes them when it loads the slots and after every refresh of the coefficients;
// the block table is made after the slots are loaded, whose momentum terms it compares.
void load_block_table();
void load_member_table();
// The copies of the thick loops: the 4D or 6D slots with the block or member tables.
void load_slots_thick_4d();
void load_slots_thick_6d();
inline constexpr SlotCopy slot_copy_thick_4d{load_slots_thick_4d, store_slots};
inline constexpr SlotCopy slot_copy_thick_6d{load_slots_thick_6d, store_slots_6d};
// Kind 1 in the thick 6D loops: block b walked member by member (members outer, slots inner)
// with each slot's own element maps and path-length coefficients (syos), the momentum terms
// times dcx (horizontal) and dcy (vertical).
void kick_thick_block_6d(int b, double dcx, double dcy);
// Kind 3: the uncoupled transverse part of the trombone map of element row ix.
void kick_trombone(int ix);
// The half widths (mm) that the aperture check point compares the slots with.
struct ApertureLimits {
  double h, v;
};
// The limits of the check point at element row ix: the element's own rectangle (role 2) or the
// box around its ellipse (role 3, orbit monitors too), so that an aperture smaller than the
// global one hands the particles beyond it to the element's own test; the global aperture for
// every other element and for a position without element (ix < 1).
ApertureLimits check_limits(int ix);
// True when the limits of the check point at element row ix are not the global aperture.
bool own_limits(int ix);
// Kinds 11..30: normal (11..20) or skew (21..30) multipole at position i; true when a live
// slot is strictly beyond the limits lim (the kick moves no position, so the test of the check
// point that follows is made in the same loop).
bool kick_multipole(int i, int kind, ApertureLimits lim);
// Kind 32: the coefficient set of the multipole block at position i, element row ix; true when
// a live slot is beyond lim (the block moves no position: the test of the check point is made
// in its loop).
bool kick_multipole_block(int i, int ix, ApertureLimits lim);
// Kinds 33..40: dipole term of the multipole block (transverse part), then for the even kinds
// its coefficient set; the aperture test as in kick_multipole_block.
bool kick_dipole_term(int i, int ix, int kind, ApertureLimits lim);
// Kinds 41..43: 4D beam-beam kick of position i, element row ix, on the slopes (round, wider in
// x, wider in y opposite beam), less the closed-orbit kick of its slot.
void kick_beam_beam(int i, int ix, int kind);
// Kind 44 in the 6D loops: 6D beam-beam kick of position i, element row ix, on the 6D copy
// (positions, slopes and momenta; sigma and the chromatic factor kept); in a thick lattice
// the per-slot element maps are refreshed.
void kick_beam_beam_6d(int i, int ix);
// Kind 45: thin wire of element row ix (current, length, separations and tilts).
void kick_wire(int ix);
// Kinds 51, 52: AC dipole of element row ix at position i in turn n.
void kick_ac_dipole(int i, int ix, std::int32_t n, int kind);

// What follows an action: no aperture check point (false as a truth value), the check point
// with its global test still to make, or the check point with the test already made by the
// kick against the limits of the position (inside: nothing beyond; outside: a slot beyond).
enum ApertureCheck : int { no_aperture_check = 0, aperture_test, aperture_inside, aperture_outside };
// The action of a kind in the 4D loops (all kinds but 1); the aperture check point follows
// every acting kind and kind 31, not 0, 2, 44 and the unassigned codes.
ApertureCheck act_4d(int i, int ix, int kind, std::int32_t n);
// True when a live slot is strictly beyond lim (plain comparisons: a coordinate that is not a
// number does not count here).
bool outside_aperture(ApertureLimits lim);
// The aperture check point at position i: on a slot beyond the limits of element row ix, the
// loss test of the element's role, with the working copy written back before and reloaded
// after by the loop's copy. check: what the action returned (the test against the limits is
// made here unless the kick made it).
// fallen: the slots a cavity kick left behind at the rest mass (kick_cavity), lost here.
void aperture_check_point(std::int32_t i, std::int32_t ix, std::int32_t& status, const SlotCopy& copy,
                          ApertureCheck check = aperture_test, std::uint64_t fallen = 0);

// ---- 6D: the rows the 6D loops add to the kicks above, and the cavity ----

// Kind 1 in the thin 6D loops: the drift, and the path length relative to the reference
// particle, sigma += 1000 l (1 - rv (1 + (x'^2 + y'^2) / 2)) in mm for slopes in mrad.
void kick_drift_6d(double l);
// Kind 3 in 6D: the sigma row of the trombone map of element row ix, with the coordinates
// before the transverse map (call it first).
void kick_trombone_sigma(int ix);
// Kinds 33..40 in 6D: kick_dipole_term with the path length of the dipole term in the same
// pass, sigma += Dh rv xe (horizontal) or sigma -= Dv rv ye (vertical), in the element frame of
// position i (made before the kick: it reads no slope).
bool kick_dipole_term_6d(int i, int ix, int kind, ApertureLimits lim);
// The action of a kind in the 6D loops, for every kind but 1 (the loop's own walk of a linear
// block) and 2 (the cavity, which each loop kicks with its own phase and ratio): the sigma row of
// kind 3 then the kick of act_4d, the dipole terms by kick_dipole_term_6d, and what follows.
ApertureCheck act_6d(int i, int ix, int kind, std::int32_t n);
// Kind 2: the energy kick of the cavity at position i, element row ix, on every live slot of
// the 6D working copy. The momentum before the kick is kept; sigma loses the closed-orbit sigma
// of the position when the deck holds a momentum offset; E gains V sin(k sigma + phase) with
// the lumped V, k or a type-12 element's own V, k and phase added; then p, rv, dp, 1/(1+dp),
// the chromatic factor and 1000 dp follow from E, and the slopes scale by p_before / p.
// rescale_sigma: the form of the tracking loops (a negative sigma is multiplied by ratio before
// the gain, a positive one after; chromatic factor dp 1000 (1/(1+dp))); a loop without ramp
// passes ratio 1, which leaves sigma exactly as it is. Without it: the collimation loop's
// form (sigma not rescaled; chromatic factor 1000 dp / (1+dp)).
// A particle the kick would drive to or below the rest mass has no momentum: it keeps every
// coordinate it had before the kick, and the result marks its slot (bit k for slot k + 1) so
// that the loop loses it at this position.
std::uint64_t kick_cavity(int i, int ix, double phase, double ratio, bool rescale_sigma);
// The ramped cavity of thin6dua and thck6dua at position i in turn n: adia, then the kick with
// the phase adia set and the ratio of the reference velocities after and before it, then the
// fort.98 lines in turn 1. The slots the kick left at the rest mass, as kick_cavity.
std::uint64_t ramped_cavity(int i, int ix, std::int32_t n);
// fort.98, in turn 1 after every cavity kick: x, x', y, y', sigma, dp of every live slot, one
// line each, format (1P,6(2X,E25.18)).
void write_fort98();

}  // namespace zk

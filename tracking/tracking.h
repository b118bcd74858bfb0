// Particle tracking: the per-position kind table, the element kicks, the thin-lens 4D turn
// loop, the particle losses and the tracking output (turn records, periodic printout, twin
// distance).
//
// Coordinates are x, x', y, y' in mm and mrad per particle slot; slots 1..n are the live
// particles (tra1.live_particle_count), compacted in their start order after every loss.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// tracking_kind: the action of a structure position in the turn loops.
namespace tracking_kind {
inline constexpr int none = 0;
inline constexpr int linear_block = 1;
inline constexpr int cavity = 2;
inline constexpr int phase_trombone = 3;
inline constexpr int normal_dipole = 11;   //!< 11..20: normal multipoles of order 1..10
inline constexpr int skew_dipole = 21;     //!< 21..30: skew multipoles of order 1..10
inline constexpr int last_multipole = 30;  //!< skew decapole, the last of the multipole kinds
inline constexpr int aperture_check = 31;
inline constexpr int multipole_block = 32;
inline constexpr int h_dipole_curved = 33;
inline constexpr int h_dipole_curved_multipole = 34;
inline constexpr int h_dipole = 35;
inline constexpr int h_dipole_multipole = 36;
inline constexpr int v_dipole_curved = 37;
inline constexpr int v_dipole_curved_multipole = 38;
inline constexpr int v_dipole = 39;
inline constexpr int v_dipole_multipole = 40;
inline constexpr int beam_beam_round = 41;
inline constexpr int beam_beam_flat_x = 42;
inline constexpr int beam_beam_flat_y = 43;
inline constexpr int beam_beam_6d = 44;
inline constexpr int wire = 45;
inline constexpr int ac_dipole_h = 51;
inline constexpr int ac_dipole_v = 52;
}  // namespace tracking_kind

// tracking_status values.
namespace tracking_status {
inline constexpr int ok = 0;
inline constexpr int write_failed = 3000;
inline constexpr int all_lost = 3001;
}  // namespace tracking_status

// ---- drivers and set-up ----
// The set-up shared by both drivers: original numbers, the kind table with its strengths, the
// chromatic factor, the binary interval and the error listings on fort.27 and fort.9.
void tracking_setup();
// The binary record interval that stands for 0 (one record at the start only): beyond the last
// turn, forward and reverse.
std::int32_t interval_beyond_run();
// Thin-lens 4D turn loop over tra1.turn_count turns; status 0, 3000 or 3001 on return.
void thin4d(std::int32_t& status);
// Thin-lens ramped 6D turn loop (synchrotron motion, non-zero lumped cavity phase): thin4d
// with the 6D drift, the ramped cavity kick, the sigma rows of the trombone and the dipole
// terms, and the record interval of the ramp window; status 0, 3000 or 3001 on return.
void thin6dua(std::int32_t& status);
// The energy ramp at a cavity passage of turn n: keeps the deck phase at the first passage of
// the run, then sets syn.cavity_phase to lumped_phase_at(n, deck phase) and inside the window
// raises e0 by V sin(phase) and p0 = sqrt(e0^2 - m^2). Stops the run when the ramp drives e0
// to or below the particle mass.
void adia(std::int32_t n, double& p0);
// Turn n lies in the ramp window (tra1.ramp_window(1) < n <= tra1.ramp_window(2)).
bool in_ramp_window(std::int32_t n);
// Phase of the lumped cavity in turn n for the deck phase: the deck phase in the ramp window;
// on the flat bottom and top the stable zero crossing of the ramp's bucket, 0 when
// cos(deck phase) > 0 and pi when it is < 0.
double lumped_phase_at(std::int32_t n, double deck_phase);
// The set-up of a 6D run, after tracking_setup: the cavity wave numbers in 1/mm (lumped times
// 1e-3 ITION, type-12 elements times 1e-3 their direction), once per run.
void tracking_setup_6d();
void trauthck(std::int32_t& status);  //!< thick-lens tracking driver: set-up, then the turn loop
// Thick-lens 4D turn loop: thin4d with every linear block mapped by each slot's own block
// matrices (main3.block_matrix_b); status 0, 3000 or 3001 on return.
void thck4d(std::int32_t& status);
// Thick-lens 6D turn loops: linear blocks walked member by member at each slot's own deviation
// and path length, the cavity kick followed by the coefficient refresh (synuthck), the 6D rows
// of the other kinds. thck6d kicks without phase at a fixed reference energy (lumped phase 0);
// thck6dua ramps through adia with the record interval of the ramp window. Status 0, 3000 or
// 3001 on return.
void thck6d(std::int32_t& status);
void thck6dua(std::int32_t& status);
// Refreshes the per-slot thick-element coefficients (syos) after the slots' momentum
// deviations changed or the particles moved to other slots.
void synuthck();
// Sets the strength of every rippling position for turn n.
void ripple(std::int32_t n);

// ---- 4D beam-beam ----
// The beam-beam slot of structure position i (numbered by the power-series beam-beam optics
// pass); stops with a clear message when the position has none.
int beam_beam_slot(int i);
// Shape of every slot of a 4D beam-beam element (1 round, 2 wider in x, 3 wider in y, 0 none)
// from the opposite beam's sizes, with the squared sizes and size ratios of the slot; message
// 89 when two positions see one slot with different shapes, 88 for a beam of no size.
void beam_beam_shapes(Vec<std::int32_t, nbb>& shape);
// Round versus elliptic opposite beam, from its squared sizes a and b (4D sizes or a 6D slice's
// moments, tracking and map alike): round when they differ by at most round_beam_tolerance of
// their sum. The elliptic field divides by sqrt(2 |a - b|): its gradient on the axis (the
// map's linear part) and the 6D energy terms come out of cancellations that leave errors of
// about 1e-15 / d, d = |a - b| / (a + b), while the round field of the mean squared size is
// off by about d / 2; the two meet near d = 1e-7. A beam made round by its emittances is
// round only to rounding and falls here.
inline constexpr double round_beam_tolerance = 1e-7;
inline bool round_beam(double a, double b) {
  return std::fabs(a - b) <= round_beam_tolerance * (a + b);
}
// The squared size of the round field of a beam of sizes s1, s2: the mean of their squares
// (s1^2 itself when they are equal), symmetric in the planes.
inline double round_size_squared(double s1, double s2) {
  return (s1 * s1 + s2 * s2) / 2.0;
}
// Field (ex, ey), mrad, at the separation (sx, sy), mm, in the frame of a 4D opposite beam of
// sizes sig_x, sig_y (mm) and strength s (round_beam decides the form); W from the table when
// fast. False, with no field, on the axis of a round beam.
bool beam_beam_field(double sig_x, double sig_y, double s, double sx, double sy, bool fast, double& ex,
                     double& ey);
// ---- 6D beam-beam (batch coordinates x, px, y, py, z, delta in m and rad, particle j in
// column j) ----
// Inverse of the standard normal distribution at p (within 1e-3); stops the run outside (0, 1).
double gauinv(const double& p);
// Centroids (x, y, z in the boosted frame) of the n slices of equal charge of a Gaussian bunch
// of length sigz (m) between -8 and +8 lengths, crossing at angle phi in the plane alpha.
void stsld(Mat<double, 3, mbea>& star, double cphi, double sphi, double sigz, int n, double calpha,
           double salpha);
// Lorentz boost of particles 1..np into the head-on frame of the crossing, and its inverse.
void boost(int np, double sphi, double cphi, double tphi, double salpha, double calpha,
           Mat<double, 6, npart>& c);
void boosti(int np, double sphi, double cphi, double tphi, double salpha, double calpha,
            Mat<double, 6, npart>& c);
// Field (bbfx, bbfy) of a Gaussian slice of unit strength with squared sizes sigxx, sigyy (the
// wider first) at the separation, and the terms bbgx, bbgy of the energy change; W from the
// table when fast is 1.
void bbf(double sepx, double sepy, double sigxx, double sigyy, double& bbfx, double& bbfy, double& bbgx,
         double& bbgy, int fast);
// The kicks of the n slices (strength f each) on particles 1..np, slice after slice, with the
// opposite beam's moments of slot from table; in the slices' uncoupled frame when coupled is 1.
void sbc(int np, const Mat<double, 3, mbea>& star, double cphi, int n, double f, int fast, int slot,
         const Mat<double, nbb, 12>& table, Mat<double, 6, npart>& c, int coupled);
// One 6D beam-beam interaction of element row ix (params: crossing angle, slices, plane angle,
// strength) at slot on particles 1..np: slices, boost, slice kicks, inverse boost.
void beamint(int np, Mat<double, 6, npart>& coords, const Mat<double, nele, 4>& params, double sigz,
             const Mat<double, nbb, 12>& table, int slot, int ix, int fast, int coupled);
// The change a particle on the closed orbit undergoes at 6D beam-beam position i (element
// row ix), into beam.slot_orbit_kick(1, 2, 4, 5, 6; slot) when the BEAM block subtracts it.
void beam_beam_6d_orbit_kick(int i, int ix);
// The kick a particle on the closed orbit receives at 4D beam-beam position i (element row
// ix, kind 41..43), into beam.slot_orbit_kick(4..5, slot) when the BEAM block subtracts it.
void beam_beam_orbit_kick(int i, int ix, int kind);

// ---- losses ----
// True when a and b do not compare equal (a not-a-number test when a is b).
bool myisnan(double a, double b);
void lostpart(std::int32_t& status);  //!< end-of-turn test against the global aperture
// Loss tests at position i with element row ix: global aperture, rectangle, ellipse.
// Each returns the tracking status: tracking_status::all_lost when the last particle went, else ok.
// fallen: the slots (bit k for slot k + 1) that a cavity at i would drive to or below the rest
// mass; they are lost here too, whatever their position.
std::int32_t lostpar2(std::int32_t i, std::int32_t ix, std::uint64_t fallen = 0);
std::int32_t lostpar3(std::int32_t i, std::int32_t ix, std::uint64_t fallen = 0);
std::int32_t lostpar4(std::int32_t i, std::int32_t ix, std::uint64_t fallen = 0);

// ---- output ----
// One turn record per live pair on its tracking file; status 3000 when a write fails.
void writebin(std::int32_t& status);
void write6(std::int32_t n);  //!< periodic printout of the pairs after turn n (stdout, fort.12)
void dist1();                 //!< twin distance of every live pair into main1.twin_distance
// Twin distance of the pair in slots j, j + 1 (their orbit, dispersion and normalising matrix
// of slot j) into main1.twin_distance(j) and (j + 1).
void pair_distance(int j);
// Normalised phase-space distance of the twins c(1, .), c(2, .) about the orbit orb with the
// dispersion disp; t is the inverse of the transposed normalising matrix N, t = (N^T)^-1,
// applied transposed (row k meets coordinate k), so that t^T c = N^-1 c; c is overwritten.
double distance(Mat<double, 2, 6>& c, const Vec<double, 6>& orb, const Vec<double, 4>& disp,
                const Mat<double, 6, 6>& t);

}  // namespace zk

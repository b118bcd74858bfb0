// Per-particle and per-position tables of the driver (main1..main4), the turn reached by each
// particle, and the beam-beam input. Part of state/blocks.h.
//
// Particle slots run 1..npart; a lost particle is compacted out of the slots, and the values
// kept under the particle's initial number (lost flags, loss turn) are indexed by that number.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// multipole_skew, multipole_normal and position_offset_x/y hold the same values as xz's coefficients and
// displacements, in the other index order: the system declares both and the restart dump carries both.
struct Main1 {
  Mat<double, npart, nele> particle_element_strength;  //!< (slot, row): ell.strength at the slot's dp
  Vec<double, npart> element_strength_scratch;         //!< per-slot scratch of the strengths
  Mat<double, mmul, nblz> multipole_skew;              //!< (k, p): skew coefficients, order fastest
  Mat<double, mmul, nblz> multipole_normal;            //!< (k, p): normal coefficients
  Vec<double, nblz> position_strength;                 //!< strength with error per position
  Vec<double, nblz> position_offset_y;                 //!< vertical displacement per position, mm
  Vec<double, nblz> position_offset_x;                 //!< horizontal displacement per position, mm
  Vec<double, npart> spare_particle_array_a;           //!< cleared only
  Vec<double, npart> spare_particle_array_b;           //!< cleared only
  Vec<double, 2> start_optics_result;                  //!< q of betalf
  Vec<double, 3> tune;                                 //!< tunes of phasad / qmodda
  Vec<double, 2> orbit_at_dp_step;                     //!< closed orbit at the dispersion step, mm
  Vec<double, 2> orbit_slope_at_dp_step;               //!< its slopes, mrad
  Vec<double, 2> zeroed_pair_c;                        //!< cleared only
  Vec<double, 2> twin_emittance;                       //!< Ax^2/betax, Ay^2/betay of the pair
  Vec<double, 2> zeroed_pair_d;                        //!< cleared only
  Vec<double, mmul> zeroed_orders_a;                   //!< cleared only
  Vec<double, mmul> zeroed_orders_b;                   //!< cleared only
  Mat<double, 2, npart> position;                      //!< (plane, slot): x, y in mm
  Mat<double, 2, npart> slope;                         //!< (plane, slot): x', y' in mrad
  Vec<double, npart> twin_distance;                    //!< phase-space distance of the twins
  Vec<double, npart> zeroed_slot_e;                    //!< cleared only
  Vec<double, npart> path_length;                      //!< sigma, mm
  Vec<double, npart> momentum_deviation;               //!< dp/p
  Vec<double, npart> initial_momentum_deviation;       //!< dp/p at the start
  Vec<double, npart> spare_particle_array_f;           //!< cleared only
  Vec<double, npart> spare_particle_array_g;           //!< cleared only
  Vec<double, npart> energy;                           //!< total energy, MeV
  Vec<double, npart> momentum;                         //!< momentum, MeV/c
  Vec<double, npart> local_x;                          //!< work coordinate x, mm
  Vec<double, npart> local_y;                          //!< work coordinate y, mm
  Vec<bool, npart> lost_flag;                          //!< by initial number: lost
  Vec<double, npart> velocity_ratio;                   //!< beta of the particle / beta0
  Vec<double, npart> momentum_before_kick;             //!< momentum before a cavity kick
  Vec<int32_t, npart> loss_turn;                       //!< by initial number: turn of loss
  Vec<int32_t, npart> seed_multiplier;                 //!< random-error set of the slot
  Vec<int32_t, npart> original_number;                 //!< initial number of the slot (odd = twin 1)
};
inline Main1 main1;

struct Main2 {
  Vec<double, npart> one_plus_dp;              //!< 1 + dp
  Vec<double, npart> sqrt_one_plus_dp;         //!< sqrt(1 + dp)
  Vec<double, npart> thick_work_03;            //!< thick 6D map work arrays 3..32
  Vec<double, npart> thick_work_04;            //!< thick 6D work
  Vec<double, npart> thick_work_05;            //!< thick 6D work
  Vec<double, npart> thick_work_06;            //!< thick 6D work
  Vec<double, npart> thick_work_07;            //!< thick 6D work
  Vec<double, npart> thick_work_08;            //!< thick 6D work
  Vec<double, npart> thick_work_09;            //!< thick 6D work
  Vec<double, npart> thick_work_10;            //!< thick 6D work
  Vec<double, npart> thick_work_11;            //!< thick 6D work
  Vec<double, npart> thick_work_12;            //!< thick 6D work
  Vec<double, npart> thick_work_13;            //!< thick 6D work
  Vec<double, npart> thick_work_14;            //!< thick 6D work
  Vec<double, npart> thick_work_15;            //!< thick 6D work
  Vec<double, npart> thick_work_16;            //!< thick 6D work
  Vec<double, npart> thick_work_17;            //!< thick 6D work
  Vec<double, npart> thick_work_18;            //!< thick 6D work
  Vec<double, npart> thick_work_19;            //!< thick 6D work
  Vec<double, npart> thick_work_20;            //!< thick 6D work
  Vec<double, npart> thick_work_21;            //!< thick 6D work
  Vec<double, npart> thick_work_22;            //!< thick 6D work
  Vec<double, npart> thick_work_23;            //!< thick 6D work
  Vec<double, npart> thick_work_24;            //!< thick 6D work
  Vec<double, npart> thick_work_25;            //!< thick 6D work
  Vec<double, npart> thick_work_26;            //!< thick 6D work
  Vec<double, npart> thick_work_27;            //!< thick 6D work
  Vec<double, npart> thick_work_28;            //!< thick 6D work
  Vec<double, npart> thick_work_29;            //!< thick 6D work
  Vec<double, npart> thick_work_30;            //!< thick 6D work
  Vec<double, npart> thick_work_31;            //!< thick 6D work
  Vec<double, npart> thick_work_32;            //!< thick 6D work
  Mat<double, 2, npart> lost_position;         //!< (plane, number): position at loss, mm
  Mat<double, 2, npart> lost_slope;            //!< (plane, number): slope at loss, mrad
  Vec<double, npart> lost_energy;              //!< energy at loss, MeV
  Vec<double, npart> lost_momentum_deviation;  //!< dp at loss
  Vec<double, npart> inverse_one_plus_dp;      //!< 1/(1 + dp) per slot
  Vec<double, npart> lost_path_length;         //!< sigma at loss, mm
  Vec<int32_t, npart> lost_at_position;        //!< structure position of the loss
  Mat<double, npart, 2> lost_aperture;         //!< (number, plane): aperture that was hit, mm
  Vec<int32_t, npart> lost_element;            //!< element row of the loss
  Mat<double, 2, npart> start_orbit;           //!< (plane, slot): closed orbit at the start, mm
  Mat<double, 2, npart> start_orbit_slope;     //!< (plane, slot): its slope, mrad
  Mat<double, npart, 2> start_alpha;           //!< (slot, plane): start alpha
  Mat<double, npart, 2> start_beta;            //!< (slot, plane): start beta, m
  Vec<double, npart> start_amplitude_x;        //!< horizontal start amplitude, mm
};
inline Main2 main2;

struct Main3 {
  Mat<double, 3, npart> orbit_position;            //!< (i, slot): closed orbit x, y, sigma (mm)
  Mat<double, 3, npart> orbit_conjugate;           //!< (i, slot): x', y' (mrad), dp
  Arr4<double, 6, 2, npart, nblo> block_matrix_a;  //!< (c, plane, slot, i): member products
  Arr4<double, 6, 2, npart, nblo> block_matrix_b;  //!< (c, plane, slot, block): block matrices
  Arr3<double, npart, 6, 6> linear_map6;           //!< (slot, r, c): normalisation matrix
  Mat<double, npart, 3> particle_tunes;            //!< (slot, plane): tunes
  Vec<double, npart> dispersion_x;                 //!< start dispersion x, mm
  Vec<double, npart> dispersion_y;                 //!< start dispersion y, mm
  Vec<double, npart> dispersion_slope_x;           //!< start dispersion slope x', mrad
  Vec<double, npart> dispersion_slope_y;           //!< start dispersion slope y', mrad
  Mat<double, 2, 6> pair_coordinates;              //!< (twin, coordinate) of the current pair
  Vec<double, 6> pair_orbit;                       //!< closed orbit of the current pair
  Vec<double, 4> pair_dispersion;                  //!< dispersion of the current pair
  Mat<double, 6, 6> pair_matrix;                   //!< normalisation matrix of the current pair
  Arr3<double, npart, 6, 6> particle_matrix6;      //!< (slot, r, c): inverse normalisation
  Vec<double, 3> spare_triple;                     //!< cleared only
  Vec<double, 6> normalised_start_vector;          //!< normalised start coordinates
  Vec<double, 6> start_offset_vector;              //!< start coordinates before the orbit
  Vec<double, 40> error_listing_pairs;             //!< zeroed before the particle start
};
inline Main3 main3;

struct Main4 {
  double reference_momentum;  //!< momentum of the reference particle, MeV/c
  int32_t turn_index;         //!< current turn minus 1 during tracking
};
inline Main4 main4;

struct Postr2 {
  Vec<int32_t, npart> turns_reached;  //!< by initial number: turns survived
};
inline Postr2 postr2;

struct Beam {
  Mat<double, 2, nbb> sigma;                 //!< (plane, slot): opposite-beam size, mm
  Mat<double, 2, nbb> sigma_squared;         //!< (plane, slot): its square, mm^2
  Mat<double, 2, nbb> sigma_ratio;           //!< (plane, slot): size ratio
  Mat<double, 6, nbb> slot_orbit;            //!< (i, slot): x, y, sigma, x'(1+dp), y'(1+dp), dp
  Mat<double, 6, nbb> slot_orbit_kick;       //!< (i, slot): closed-orbit kick, same order
  Mat<double, nele, 4> element_params;       //!< (row, i): crossing angle, slices, plane angle, set-up
  Mat<double, 6, npart> coords_6d;           //!< (i, slot): coordinates handed to the 6D kick
  Vec<double, nele> element_strength_value;  //!< SING length field of a type-20 element
  double bunch_length;                       //!< rms bunch length, mm
  double energy_spread;                      //!< rms relative energy spread
  double particle_number;                    //!< particles of the opposite bunch (sign = charge)
  double beam_beam_parameter;                //!< set at ENDE
  double emittance_x;                        //!< geometric horizontal emittance, set at ENDE
  double emittance_y;                        //!< geometric vertical emittance
  double emittance_s;                        //!< longitudinal emittance (power-series map)
  double inverse_gamma;                      //!< mass / e0
  int32_t beam_beam_on;                      //!< 1 once a BEAM block was read
  int32_t coupled_rotation;                  //!< 0 or 1
  int32_t orbit_kick_mode;                   //!< 0 closed-orbit kick left, 1 subtracted
  int32_t fast_kick;                         //!< 1 error function from the table
  int32_t swap_planes;                       //!< 0 or 1
};
inline Beam beam;

struct Remit {
  double normalised_emittance_x;  //!< normalised horizontal emittance, um rad
  double normalised_emittance_y;  //!< normalised vertical emittance, um rad
  double geometric_emittance_x;   //!< geometric horizontal emittance, um rad
  double geometric_emittance_y;   //!< geometric vertical emittance, um rad
};
inline Remit remit;

}  // namespace zk

// Shared blocks that several subsystems read, whichever fills them: the machine description
// read from the deck, the tracking controls, the random errors, the requests of the optional
// computations and the driver's own small blocks. Each block is a struct with one inline
// global instance named as the block; members keep their declared order and element types, so
// the restart dump writes them as they stand. Arrays are 1-based, first index fastest.
//
// Conventions: lengths in m, apertures and displacements in mm, kicks in mrad, energies and
// masses in MeV. A "row" is an element row of the single-element table (1..nele), a
// "position" a structure position after the expansion (1..nblz).
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/limits.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"

namespace zk {

using Name16 = FixedText<16>;

// ---- driver blocks -----------------------------------------------------------------------

struct Kons {
  double pi;              //!< 4 atan(1)
  double half_pi;         //!< pi/2
  double sqrt_pi;         //!< sqrt(pi)
  double rad_per_degree;  //!< pi/180, rad per degree
};
inline Kons kons;

// Sets the constants of kons, as the driver does at start-up (comnul zeroes them).
inline void set_kons() {
  kons.pi = 4.0 * std::atan(1.0);
  kons.half_pi = kons.pi * 0.5;
  kons.sqrt_pi = std::sqrt(kons.pi);
  kons.rad_per_degree = kons.pi * (1.0 / 180.0);
}

struct Damp {
  double amplitude_step;  //!< step between the start amplitudes of successive pairs, mm
  double spare_value;     //!< carried by the restart dump only
};
inline Damp damp;

struct Ttime {
  float spare_value;       //!< carried by the restart dump only
  float spare_time;        //!< zeroed at start-up, read by nobody
  float preparation_time;  //!< CPU seconds used before tracking, s
};
inline Ttime ttime;

// ---- machine description -----------------------------------------------------------------

struct Ell {
  Vec<double, nele> inverse_radius;  //!< 1/rho (1/m) thick; integrated kick thin; type 11 factor
  Vec<double, nele> length;          //!< element length, m; |L| <= 1e-38 is thin
  Vec<double, nele> strength;        //!< focusing strength 1/m^2 thick; rms strength error thin
  Vec<double, nele> thin_strength;   //!< working thin strength, set by envar
  Vec<int32_t, nele> typ;            //!< element_type (thin) or thick_element_type
  Vec<int32_t, nele> role;           //!< element_role: 0 plain, 1-3 aperture, +-3/+-4 orbit, 5, 6
};
inline Ell ell;

struct Str {
  int32_t single_element_count;        //!< rows of ell in use (with the CAV row)
  int32_t superperiod_count;           //!< super-periods (at most nper)
  int32_t block_count;                 //!< linear blocks defined (at most nblo-1)
  int32_t period_length;               //!< structure entries of one super-period
  Vec<int32_t, nper> period_symmetry;  //!< per super-period: +1 normal, -1 mirrored
  int32_t start_position;              //!< entry marked by GO (default 1)
  int32_t structure_length;            //!< entries of the whole ring after expansion
  Vec<int32_t, nblz> structure;        //!< b (1..400) a block, ix+400 a single element
};
inline Str str;

struct Str2 {
  Vec<int32_t, nblo> member_count;    //!< elements of block b
  Mat<int32_t, nblo, nelb> member;    //!< (b, j): element row of the j-th member of block b
  Vec<int32_t, nblo> reserved_count;  //!< never set by the deck; carried by the dump
};
inline Str2 str2;

struct Linop {
  Vec<Name16, nele> name;          //!< name of element row ix ("CAV" for the lumped cavity)
  Vec<double, nblo> block_length;  //!< summed length of block b without type-8 members, m
  Vec<Name16, nblo> block_name;    //!< name of block b
  int32_t optics_mode;             //!< LINE: 1 numeric, 2 power-series, 3 both
  int32_t print_positions;         //!< LINE: print per element or per block
  int32_t per_block;               //!< LINE: block mode switch
  int32_t cpltwis_interval;        //!< LINE: coupled-optics file interval
  double cpltwis_factor_1;         //!< LINE: coupled-optics factor 1
  double cpltwis_factor_2;         //!< LINE: coupled-optics factor 2
  int32_t print_count;             //!< names in the print list (0 = all)
  Vec<Name16, nele> print_name;    //!< the print list
};
inline Linop linop;

struct Tit {
  FixedText<80> title;    //!< title of the first deck line
  FixedText<80> comment;  //!< COMM line
  int32_t thick_flag;     //!< 1 when the machine holds a thick element
};
inline Tit tit;

struct Dkic {
  Mat<double, nele, 3> dipole_kick;  //!< (row, 1) h kick, (row, 2) v kick (mrad), (row, 3) strength
};
inline Dkic dkic;

struct Wireco {
  Vec<double, nele> wire_parameter;  //!< length field of a wire element (|type| 15)
};
inline Wireco wireco;

struct Acdipco {
  Vec<double, nele> phase;             //!< AC-dipole phase (length field)
  Vec<int32_t, nele> start_turn;       //!< DISP: first turn of the AC dipole
  Vec<int32_t, nele> ramp_up_turns;    //!< DISP: turns of the ramp up
  Vec<int32_t, nele> flat_turns;       //!< DISP: turns at full amplitude
  Vec<int32_t, nele> ramp_down_turns;  //!< DISP: turns of the ramp down
};
inline Acdipco acdipco;

struct Pla {
  Vec<double, nele> x_offset;  //!< horizontal displacement, mm
  Vec<double, nele> x_rms;     //!< rms of the random horizontal displacement, mm
  Vec<double, nele> y_offset;  //!< vertical displacement, mm
  Vec<double, nele> y_rms;     //!< rms of the random vertical displacement, mm
};
inline Pla pla;

struct Apert {
  Vec<double, nele> apert_h;     //!< horizontal half aperture, mm
  Vec<double, nele> apert_v;     //!< vertical half aperture, mm
  Mat<double, 3, nele> ellipse;  //!< (c, row): v^2, h^2, h^2 v^2 of the elliptic aperture
};
inline Apert apert;

struct Ripp {
  int32_t flag;                  //!< 1 when a RIPP block was read
  int32_t count;                 //!< RIPP lines read
  Vec<double, nele> amplitude;   //!< ripple amplitude per element row
  Vec<double, nele> frequency;   //!< ripple period in turns per element row
  Vec<double, nele> startphase;  //!< ripple start phase per element row
  Vec<int32_t, nele> element;    //!< element row named on RIPP line k (0 none)
};
inline Ripp ripp;

struct Ripp2 {
  int32_t initial_turn;  //!< turn offset of the ripple phase
};
inline Ripp2 ripp2;

struct Rfres {
  Vec<double, nblz> amplitude;   //!< ripple amplitude per position
  Vec<double, nblz> frequency;   //!< ripple period in turns per position
  Vec<double, nblz> startphase;  //!< ripple start phase per position
};
inline Rfres rfres;

struct Trom {
  Mat<double, ntr, 6> offset;           //!< (n, i): constant terms of trombone n
  Arr3<double, ntr, 6, 6> matrix;       //!< (n, row, col): 6x6 map of trombone n
  Vec<int32_t, nele> element_trombone;  //!< trombone number of an element row (0 none)
};
inline Trom trom;

struct Combin {
  Vec<int32_t, ncomb> master;                  //!< element row of the master of combination k
  Mat<int32_t, ncomb, ncomb_partner> partner;  //!< (k, j): element row of partner j (0 none)
  Mat<double, ncomb, ncomb_partner> ratio;     //!< (k, j): strength ratio partner/master
  Vec<double, nele> element_ratio;             //!< 1 for a master, the ratio for a partner
  Vec<int32_t, nele> element_master;           //!< master row of a partner (0 otherwise)
  int32_t count;                               //!< COMB lines read
};
inline Combin combin;

// ---- tracking controls -------------------------------------------------------------------

struct Tra1 {
  double coupling_ratio;             //!< INIT: vertical/horizontal emittance ratio
  int32_t idfor;                     //!< 0 add closed orbit, 1 do not, 2 read fort.13
  int32_t live_particle_count;       //!< pairs from the deck, then particles still tracked
  int32_t original_particle_count;   //!< particles at the start of tracking
  int32_t turn_count;                //!< turns to track
  int32_t map_start_position;        //!< position where the one-turn map starts
  int32_t map_end_position;          //!< its companion
  int32_t reverse_turn_count;        //!< reverse turns
  Vec<int32_t, 2> ramp_window;       //!< last turn of the flat bottom, of the acceleration
  Vec<int32_t, 4> write_interval;    //!< binary write intervals (3) and printout interval (4)
  int32_t trac_item6;                //!< read and stored only
  int32_t momentum_variation_count;  //!< momentum deviations set up
  int32_t trac_line2_item4;          //!< read and stored only
  int32_t twin_mode;                 //!< 2 = both twins in one record
  int32_t iclo6;                     //!< 6D closed-orbit switch (1, 2)
  int32_t orbit_guess_from_file;     //!< 1: 6D orbit guess from fort.33
  int32_t iver;                      //!< 1: vertical start amplitude zero
  int32_t dump_mode;                 //!< 0 normal, 1 write dump, 2 restart from dump
};
inline Tra1 tra1;

struct Anf {
  double start_angle;             //!< phase-space angle of the first particle of a pair
  double angle_step;              //!< angle difference of the two twins
  Mat<double, 2, 6> start_coord;  //!< (particle, coordinate) x, x', y, y', sigma, dp
  double momentum_deviation;      //!< dp/p in use
  int32_t particle_count;         //!< particles whose coordinates are given
};
inline Anf anf;

struct Syn {
  double synchrotron_tune;                  //!< linear synchrotron tune of the lumped cavity
  double reference_energy;                  //!< total energy e0 of the reference particle, MeV
  double particle_mass;                     //!< rest mass, MeV
  Vec<double, 6> twin_energy;               //!< energies of the two start particles (1-2), MeV
  Vec<double, 6> zeroed_block;              //!< cleared only
  double ramp_phase;                        //!< energy-ramp phase
  double cavity_phase;                      //!< phase of the lumped cavity, rad
  Vec<double, 3> cavity_params;             //!< (1) voltage per cavity MV, (3) 2 pi h / C
  double beam_beam_factor;                  //!< classical radius (m), replaced at ENDE
  Vec<double, nele> element_wave_number;    //!< individual cavity: 2 pi h / C, 1/m
  Vec<double, nele> element_phase;          //!< individual cavity phase (deg, rad after ENDE)
  double momentum_offset;                   //!< SYNC momentum offset dp/p
  Vec<double, nblz> position_sigma_offset;  //!< path-length offset per position, mm
  double machine_length;                    //!< machine length, m
  int32_t spare_int;                        //!< carried by the dump only
  Vec<int32_t, nele> element_direction;     //!< individual cavity: +1 or -1
  int32_t ition;                            //!< sign switch of the synchrotron motion
  int32_t sync_on;                          //!< 1 with synchrotron oscillations
  int32_t cavity_count;                     //!< number of cavities
  int32_t cavity_element;                   //!< element being kicked (power-series map)
};
inline Syn syn;

struct Corcom {
  double scale_momentum;         //!< factor on the momentum coordinate in the twin distance
  double scale_path_length;      //!< factor on the path-length coordinate
  int32_t phase_space_code;      //!< phase-space description of the tracking files
  int32_t plane_count;           //!< planes tracked (2 or 3)
  int32_t longitudinal_coupled;  //!< 1 when the longitudinal plane couples
};
inline Corcom corcom;

// ---- random errors -----------------------------------------------------------------------

struct Rand0 {
  Vec<double, nzfz> random_numbers;  //!< pool of Gaussian numbers (FLUC), fort.30 kicks
  int32_t orga_count;                //!< ORGA lines read (closing NEXT included)
  Vec<int32_t, nblz> random_start;   //!< per position: offset of its first number
  Mat<Name16, 3, norga> orga_name;   //!< (i, line): ORGA names
  int32_t seed;                      //!< FLUC start value of the generator
  int32_t seed_count;                //!< random-error sets (at most 1)
  int32_t cut;                       //!< Gaussian cut in sigma, 0 none
};
inline Rand0 rand0;

struct Rand1 {
  Mat<double, nblz, nerr_file> multipole_error;  //!< (p, k): fort.16 values, 1-20 normal, 21-40 skew
  Mat<double, nblz, 3> alignment_error;          //!< (p, 1..3): dx mm, dy mm, tilt mrad
  Vec<double, nblz> tilt_cos;                    //!< cosine of the position tilt
  Vec<double, nblz> tilt_sin;                    //!< sine of the position tilt
  int32_t error_output_flag;                     //!< 1: write the error listings
  Vec<int32_t, nblz> multipole_error_element;    //!< row that got fort.16 errors (0 none)
  Vec<int32_t, nblz> alignment_error_element;    //!< row that got fort.8/30 errors (0 none)
};
inline Rand1 rand1;

struct Mult1 {
  double bend_strength_input;           //!< MULT line 1 bending strength as read, mrad
  Vec<double, nele> bend_strength;      //!< bending strength of multipole block m, mrad
  Vec<double, nele> reference_radius;   //!< reference radius of block m, mm
  Vec<int32_t, nele> block_of_element;  //!< multipole block of a type-11 row (0 none)
  Vec<int32_t, nele> order_count;       //!< highest order with a non-zero MULT line
};
inline Mult1 mult1;

struct Multi {
  Mat<double, nele, mmul> normal_mean;  //!< (m, k): normal coefficient of order k
  Mat<double, nele, mmul> skew_mean;    //!< (m, k): skew coefficient
  Mat<double, nele, mmul> normal_rms;   //!< (m, k): rms of the normal coefficient
  Mat<double, nele, mmul> skew_rms;     //!< (m, k): rms of the skew coefficient
};
inline Multi multi;

struct Xz {  // the same values as main1's multipole coefficients and offsets, position fastest
  Vec<double, nblz> x_displacement;            //!< horizontal displacement per position, mm
  Vec<double, nblz> y_displacement;            //!< vertical displacement, mm
  Vec<double, nblz> strength;                  //!< strength with its random error
  Vec<double, nblz> strength_error;            //!< the random part alone
  Mat<double, nblz, mmul> skew_coefficient;    //!< (p, k): skew coefficients, position fastest
  Mat<double, nblz, mmul> normal_coefficient;  //!< (p, k): normal coefficients
};
inline Xz xz;

struct Syos2 {
  Vec<double, 6> spare_vector;  //!< 1.0 after clearing; carried by the dump only
};
inline Syos2 syos2;

struct Gwsp {
  Vec<float, 20000> workspace;  //!< plotting workspace; cleared and dumped only
};
inline Gwsp gwsp;

}  // namespace zk

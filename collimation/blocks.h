// Shared state of a collimation run, between the collimation run driver inside the thin-lens
// tracking driver and the collimation code: the halo distribution, the per-particle jaw
// state, the efficiency counters, the amplitude statistics, the collimator database and the
// run bookkeeping. Positions in m and angles in rad unless noted; particle index 1..npart_coll.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/limits.h"

namespace zk {

struct Coord {
  Vec<double, npart_coll> x;       //!< horizontal position, m
  Vec<double, npart_coll> xp;      //!< horizontal angle, rad
  Vec<double, npart_coll> y;       //!< vertical position, m
  Vec<double, npart_coll> yp;      //!< vertical angle, rad
  Vec<double, npart_coll> energy;  //!< total energy, MeV
  Vec<double, npart_coll> s;       //!< longitudinal offset, mm
};
inline Coord coord;

struct PartSelect {
  Vec<int32_t, npart_coll> in_beam;  //!< 1 for a generated particle
};
inline PartSelect part_select;

struct Stats {
  Vec<int32_t, npart_coll> last_hit;     //!< hit code of the last jaw entry (10000 pos + turn)
  Vec<int32_t, npart_coll> absorbed_at;  //!< hit code of the absorption (0 in the beam)
  Vec<int32_t, npart_coll> nabs_type;    //!< family-hit type at absorption
  Vec<double, npart_coll> impact;        //!< impact parameter at the jaw, m
};
inline Stats stats;

struct Counting {
  Mat<int32_t, npart_coll, nthreshold> counted_r;  //!< (particle, threshold): counted radially
  Mat<int32_t, npart_coll, nthreshold> counted_x;  //!< (particle, threshold): counted in x
  Mat<int32_t, npart_coll, nthreshold> counted_y;  //!< (particle, threshold): counted in y
  Vec<int32_t, npart> particle_flag_1;             //!< per slot flag 1
  Vec<int32_t, npart> particle_flag_2;             //!< per slot flag 2
  Vec<int32_t, npart> particle_flag_3;             //!< per slot flag 3
};
inline Counting counting;

struct Efficiency {
  Vec<double, nthreshold> count_x;  //!< particles reaching threshold r in x
  Vec<double, nthreshold> count_y;  //!< particles reaching threshold r in y
};
inline Efficiency efficiency;

struct Eff {
  Vec<double, nthreshold> count_r;    //!< particles reaching threshold r radially
  Vec<double, nthreshold> rad_sigma;  //!< thresholds 5.5 + 0.5 r, beam sigma
  Vec<int32_t, npart> particle_flag;  //!< per slot flag
};
inline Eff eff;

struct AmplRev {
  Vec<double, nblz> sum_ax;       //!< sum of the normalised amplitudes a_x
  Vec<double, nblz> sum_ax2;      //!< sum of a_x^2
  Vec<double, nblz> sum_ay;       //!< sum of a_y
  Vec<double, nblz> sum_ay2;      //!< sum of a_y^2
  Vec<double, nblz> s;            //!< longitudinal position, m
  Vec<int32_t, nblz> count;       //!< amplitude samples added
  Vec<FixedText<16>, nblz> name;  //!< name of the element at the position
};
inline AmplRev ampl_rev;

struct Collsummary {
  Vec<double, max_ncoll> imp_av;   //!< mean impact parameter, m
  Vec<double, max_ncoll> imp_sig;  //!< rms impact parameter, m
  Vec<int32_t, max_ncoll> nimp;    //!< impacts
  Vec<int32_t, max_ncoll> nabs;    //!< absorptions
};
inline Collsummary collsummary;

struct Outcoll {
  int32_t n_impacts;        //!< impacts of the current pass
  int32_t n_hits_selected;  //!< hits at the selected collimator in turn 1
  int32_t n_particle;       //!< particles in the beam at the end of the turn
  int32_t n_surviving;      //!< survivors after the last turn, summed over samples
};
inline Outcoll outcoll;

struct Colldatabase {
  Vec<double, max_ncoll> db_nsig;            //!< half gap when the nsig switch is off, sigma
  Vec<double, max_ncoll> db_length;          //!< jaw length, m
  Vec<double, max_ncoll> db_rotation;        //!< jaw plane angle, rad
  Vec<double, max_ncoll> db_offset;          //!< jaw centre offset, m
  Vec<double, max_ncoll> db_design_beta_x;   //!< design horizontal beta, m
  Vec<double, max_ncoll> db_design_beta_y;   //!< design vertical beta, m
  Mat<double, max_ncoll, 2> db_tilt;         //!< (collimator, jaw): tilt, rad
  Vec<FixedText<16>, max_ncoll> db_name1;    //!< first name
  Vec<FixedText<16>, max_ncoll> db_name2;    //!< second name
  Vec<FixedText<2>, max_ncoll> db_material;  //!< material code
  int32_t db_ncoll;                          //!< rows read
};
inline Colldatabase colldatabase;

struct Ralph {
  double emit_x;   //!< horizontal geometric emittance, m rad
  double emit_y;   //!< vertical geometric emittance, m rad
  double alpha_x;  //!< alpha x at position 1
  double alpha_y;  //!< alpha y at position 1
  double beta_x;   //!< beta x at position 1, m
  double beta_y;   //!< beta y at position 1, m
  double rselect;  //!< amplitude-statistics window (64)
};
inline Ralph ralph;

struct Samplenumber {
  FixedText<80> tracks_file_name;  //!< per-sample tracks file name
  FixedText<4> sample_text;        //!< sample number as text
  int32_t sample;                  //!< current sample
};
inline Samplenumber samplenumber;

struct Xcheck {
  Vec<double, nblz> first_x;   //!< slot 1 x per position in the first sample, mm
  Vec<double, nblz> first_y;   //!< slot 1 y, mm
  Vec<double, nblz> first_xp;  //!< slot 1 x', mrad
  Vec<double, nblz> first_yp;  //!< slot 1 y', mrad
  Vec<double, npart> dx;       //!< slot x - closed orbit at the last position, mm
  Vec<double, npart> dxp;      //!< slot x' - closed orbit, mrad
  Vec<double, npart> dy;       //!< slot y - closed orbit, mm
  Vec<double, npart> dyp;      //!< slot y' - closed orbit, mrad
};
inline Xcheck xcheck;

struct Info {
  int32_t ielem;  //!< current structure position
  int32_t iturn;  //!< current turn
};
inline Info info;

struct Icoll {
  int32_t icoll;  //!< database row of the current collimator
};
inline Icoll icoll;

struct Pencil {
  int32_t ipencil;                   //!< collimator receiving the pencil beam (0 none)
  Vec<double, max_ncoll> pencil_dx;  //!< pencil offset per row, m
  double xp_pencil;                  //!< pencil angle x of the current collimator, rad
  double yp_pencil;                  //!< pencil angle y of the current collimator, rad
};
inline Pencil pencil;

struct Pencil2 {
  Vec<double, max_ncoll> x_pencil;  //!< pencil position x per row, m
  Vec<double, max_ncoll> y_pencil;  //!< pencil position y per row, m
};
inline Pencil2 pencil2;

struct Firstrun {
  int32_t first_run;  //!< 1 before the first sample
};
inline Firstrun firstrun;

struct Mynp {
  int32_t sample_total;  //!< particles of the whole run
};
inline Mynp mynp;

struct Napx00 {
  int32_t particles_per_sample;  //!< live particles at the start of the collimation run
};
inline Napx00 napx00;

// Positions that already warned of a half gap taken from no collimator: one warning per
// position and run. Not carried by the restart dump.
struct KeepWarnings {
  Vec<bool, nblz> warned;  //!< the position has warned
};
inline KeepWarnings keep_warnings;

struct NTotAbsorbed {
  int32_t n_tot_absorbed;  //!< absorptions over all collimators and samples
  int32_t n_absorbed;      //!< absorptions of the current pass
};
inline NTotAbsorbed n_tot_absorbed;

// Per-slot state of the collimation loop, compacted with the particles.
struct CollSlot {
  Vec<int32_t, npart> hit_primary;       //!< 1 once the particle hit a primary (else 0)
  Vec<int32_t, npart> hit_secondary;     //!< 2 once it hit a secondary
  Vec<int32_t, npart> hit_other;         //!< 4 once it hit another collimator
  Vec<int32_t, npart> particle_index;    //!< index within its sample, 1..napx00
  Vec<int32_t, npart> particle_name;     //!< 100 sample + particle_index, set by the pass
  Vec<double, npart> impact_divergence;  //!< angle at the last impact, rad
  Vec<double, npart> jaw_path;           //!< material crossed at the last pass, m
};
inline CollSlot coll_slot;

struct Beam00 {
  Vec<double, npart_coll> x0;   //!< copy of the distribution x
  Vec<double, npart_coll> xp0;  //!< copy of x'
  Vec<double, npart_coll> y0;   //!< copy of y
  Vec<double, npart_coll> yp0;  //!< copy of y'
};
inline Beam00 beam00;

// Collimator settings kept for the whole run: drawn once in the first sample, or carried from
// one collimator passage to the next.
struct Collgap {
  Vec<double, max_ncoll> gap_rms_error;  //!< drawn error of each half gap, sigma
  Vec<double, max_ncoll> xp_pencil0;     //!< pencil angle x per row, rad
  Vec<double, max_ncoll> yp_pencil0;     //!< pencil angle y per row, rad
  Vec<double, max_ncoll> imp_sum;        //!< sum of the impact parameters per row, m
  Vec<double, max_ncoll> imp_sq_sum;     //!< sum of their squares per row, m^2
  double nsig;                           //!< half gap of the current collimator, sigma
  bool nsig_from_family;                 //!< a family setting has given nsig a value
  int32_t mingap_index;                  //!< row of the smallest gap (0 none)
  double mingap_value;                   //!< smallest gap, sigma
  FixedText<16> mingap_name1;            //!< first name of that row
  FixedText<16> mingap_name2;            //!< second name of that row
  double fx0;                            //!< beta-beating factor x at the first collimator of a sample
  double fy0;                            //!< beta-beating factor y at the first collimator of a sample
  int32_t beat_sample;                   //!< sample whose first collimator set fx0, fy0
};
inline Collgap collgap;

// ---- materials and scattering model of the collimator jaws --------------------------------------
// Material index m = 1..12 (8-10 empty, 11 vacuum, 12 black absorber); process index k = 0..5
// (0 total, 1 nuclear inelastic, 2 nuclear elastic, 3 proton-proton elastic, 4 single
// diffractive, 5 Rutherford), k fastest. The reference data are compiled in (materials.cpp) and
// never cleared; scatin rewrites the working values at the beam momentum.
inline constexpr int nmat = 12;  //!< material slots

using MatProc = FArray<double, Dim<0, 5>, Dim<1, nmat>>;

struct Mater {
  Vec<double, nmat> atomic_mass;    //!< A
  Vec<double, nmat> atomic_number;  //!< Z
  Vec<double, nmat> density;        //!< g/cm^3
  Vec<double, nmat> emr;            //!< nuclear radius term of the Rutherford form factor
  int32_t material_count;           //!< materials prepared by scatin (7)
};
extern Mater mater;

struct Scat {
  MatProc cross_section;        //!< (k, m) working cross sections at p0, barn
  MatProc cross_section_ref;    //!< (k, m) reference at 450 GeV/c (k = 0, 1, 5 given), barn
  Vec<double, nmat> slope_ref;  //!< nuclear elastic slope at 450 GeV/c, GeV^-2
  Vec<double, nmat> freep;      //!< quasi-free nucleons
};
extern Scat scat;

struct Scatu {
  MatProc cumulative_probability;   //!< (k, m) process probability summed up to k
  Vec<double, nmat> slope_nuclear;  //!< nuclear elastic slope at p0, GeV^-2
  double slope_pp;                  //!< proton-proton elastic slope, GeV^-2
  double log_015_s;                 //!< ln(0.15 s)
  double ecm_squared;               //!< s, GeV^2
};
extern Scatu scatu;

struct Scatu2 {
  Vec<double, nmat> interaction_length;   //!< mean free path, m
  Vec<double, nmat> radiation_length;     //!< m
  Vec<FixedText<4>, nmat> material_name;  //!< label
};
extern Scatu2 scatu2;

struct Sppref {
  double pp_total_ref;         //!< pp total at p_ref, barn
  double pp_elastic_ref;       //!< pp elastic at p_ref, barn
  double p_ref;                //!< reference momentum, GeV/c
  double pp_total_exponent;    //!< momentum exponent of the pp total
  double pp_elastic_exponent;  //!< momentum exponent of the pp elastic
  double sd_coefficient;       //!< single-diffractive coefficient, barn
  double freep_coefficient;    //!< quasi-free nucleons per A^(1/3)
};
extern Sppref sppref;

struct Cdpodx {
  Vec<double, nmat> energy_loss;  //!< ionisation loss, GeV/m
};
extern Cdpodx cdpodx;

struct Coul {
  double t_low;                          //!< lower end of the Rutherford range, GeV^2
  Vec<double, nmat> t_high_cut;          //!< upper end per material, GeV^2
  Mat<float, 200, nmat> sampling_table;  //!< (entry, m) Rutherford quantile table, GeV^2
  int32_t current_material;              //!< material evaluated by ruth
};
extern Coul coul;

struct Scatpp {
  double pp_total;               //!< pp total at p0, barn
  double pp_elastic;             //!< pp elastic at p0, barn
  double pp_single_diffractive;  //!< pp single diffractive at p0, barn
};
inline Scatpp scatpp;

struct Funint {
  float scratch;  //!< total integral of the main interval while a table is prepared
};
inline Funint funint;

// ---- one particle in a jaw (jaw frame: material at x >= 0) --------------------------------------
struct Phase {
  double x;                   //!< position across the jaw, m
  double xp;                  //!< angle, rad
  double y;                   //!< position along the jaw face, m
  double yp;                  //!< angle, rad
  double momentum_deviation;  //!< (p - p0)/p0
};
inline Phase phase;

struct Cjaw1 {
  double jaw_length;  //!< material length available to the particle, m
};
inline Cjaw1 cjaw1;

struct Materia {
  int32_t material_index;  //!< material of the current jaw (1..12)
};
inline Materia materia;

struct Nommom {
  double p0;  //!< reference momentum, GeV/c
};
inline Nommom nommom;

struct Cmcs1 {
  double step_length;  //!< length of the current free flight, m
};
inline Cmcs1 cmcs1;

struct Sindif {
  double theta_x;   //!< kick x of the last single-diffractive event, rad
  double theta_y;   //!< kick y, rad
  double momentum;  //!< momentum before that event, GeV/c
};
inline Sindif sindif;

struct Cmom {
  double length;  //!< length of the current collimator passage, m
  int32_t np;     //!< slots handed to the jaw pass
  double spare;   //!< unused
};
inline Cmom cmom;

}  // namespace zk

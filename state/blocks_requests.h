// Requests of the optional computations as the deck gives them: iteration limits, orbit,
// tune, chromaticity and decoupling requests, resonance analyses, the power-series map,
// post-processing and the collimation settings. Part of state/blocks.h.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/limits.h"

namespace zk {

struct Clo {
  double orbit_position_precision;  //!< closed-orbit limit on the position change, mm
  double orbit_slope_precision;     //!< the same on the slope, mrad
  double quad_strength_step;        //!< finite-difference step of a quadrupole family
  double tune_precision;            //!< accuracy of the tune adjustment
  double chroma_dp_interval;        //!< momentum step for the chromaticity
  double dispersion_dp_interval;    //!< momentum step for the dispersion
  double rms_precision;             //!< accuracy of orbit rms values, mm
  double chroma_precision;          //!< accuracy of the chromaticity correction
  double sext_strength_step;        //!< finite-difference step of a sextupole family
  int32_t itco;                     //!< maximum closed-orbit iterations
  int32_t chroma_iterations;        //!< maximum chromaticity iterations
  int32_t tune_iterations;          //!< maximum tune iterations
  int32_t print_switch;             //!< 1 after PRIN: echo at ENDE
};
inline Clo clo;

struct Clos {
  Vec<double, 2> rms_goal;        //!< horizontal, vertical rms goal, mm
  int32_t correction_switch;      //!< 1 after ORBI
  int32_t corrector_count;        //!< correctors per plane; also the silent-optics switch
  int32_t correction_iterations;  //!< correction iterations
};
inline Clos clos;

struct Qmodi {
  Vec<double, 3> target_tune;              //!< Qx, Qy and the partial tune QXH
  double last_amplitude;                   //!< amplitude of the last pair, mm
  Vec<int32_t, 3> family;                  //!< element rows of the quadrupole families
  int32_t tune_switch;                     //!< 1: adjust the tunes with the linear optics
  Vec<int32_t, nele> partial_tune_marker;  //!< 1 / 2 for the two marker elements
  int32_t da_tune_switch;                  //!< 1: adjust the tunes with the power-series map
};
inline Qmodi qmodi;

struct Chrom {
  Vec<double, 2> target_chromaticity;  //!< horizontal, vertical target
  Vec<int32_t, 2> family;              //!< element rows of the two sextupole families
  int32_t chroma_switch;               //!< 0 none, 1 numeric, 2 power series, 3 both
};
inline Chrom chrom;

struct Skew {
  Vec<double, 2> target_tune;  //!< DECO target tunes
  Vec<double, 2> beta_x;       //!< uncoupled-equivalent start beta x, m
  Vec<double, 2> beta_y;       //!< start beta y, m
  Vec<double, 2> alpha_x;      //!< start alpha x
  Vec<double, 2> alpha_y;      //!< start alpha y
  int32_t decoupling_mode;     //!< 0 none, 1 decouple and adjust tunes, 2 decouple only
  Vec<int32_t, 6> family;      //!< four skew-quadrupole families, two quadrupole families
};
inline Skew skew;

struct Subres {
  double tune_x;          //!< horizontal tune
  double tune_y;          //!< vertical tune
  double amplitude_x;     //!< start amplitude x, mm
  double amplitude_y;     //!< start amplitude y, mm
  int32_t subres_switch;  //!< 1 after SUBR
  int32_t lowest_order;   //!< resonance-order window, low end
  int32_t highest_order;  //!< resonance-order window, high end
  int32_t p_shift;        //!< shift of the resonance p value
  double machine_length;  //!< machine length, m
};
inline Subres subres;

struct Secom {
  Arr4<double, 9, 18, 10, 5> driving_cos;  //!< (n, j, m, l): cosine driving terms
  Arr4<double, 9, 18, 10, 5> driving_sin;  //!< (n, j, m, l): sine driving terms
  Vec<int32_t, 12> family;                 //!< element rows of the compensation families
  Vec<int32_t, 5> p_change;                //!< p shift of each resonance
  int32_t reso_switch;                     //!< 1 after RESO
};
inline Secom secom;

struct Secom1 {
  Vec<double, 10> driving_term;        //!< current driving-term values
  int32_t resonance_count;             //!< resonances to compensate, 0..3
  int32_t subresonance_count;          //!< sub-resonance orders, 0..3
  int32_t chroma_switch;               //!< 1: compensate the chromaticity too
  int32_t tune_switch;                 //!< 1: adjust the tunes too
  int32_t resonance_order;             //!< order N, 2..5
  Vec<int32_t, 5> ny;                  //!< NY of resonances 1..3
  Vec<int32_t, 5> subresonance_order;  //!< sub-resonance multipole orders
};
inline Secom1 secom1;

struct Seacom {
  int32_t search_switch;         //!< 1 after SEAR
  int32_t candidate_count;       //!< candidate elements
  int32_t resonance_order;       //!< order, 2..9
  int32_t ny1;                   //!< NY of resonance 1
  int32_t ny2;                   //!< NY of resonance 2
  int32_t ny3;                   //!< NY of resonance 3
  int32_t p_change1;             //!< p shift of resonance 1
  int32_t p_change2;             //!< p shift of resonance 2
  int32_t p_change3;             //!< p shift of resonance 3
  Vec<int32_t, nele> candidate;  //!< element rows of the candidates
};
inline Seacom seacom;

struct Dial {
  double da_epsilon;                     //!< smallest coefficient kept
  int32_t diff_switch;                   //!< 1 after DIFF or CORR
  int32_t nord;                          //!< order of the map
  int32_t variable_count;                //!< map variables
  int32_t phase_variables;               //!< phase-space variables (4, 5, 6)
  int32_t map_switch;                    //!< 1 only with 6 variables and no 6D orbit
  int32_t extra_parameter_count;         //!< extra parameters, 0..10
  Vec<int32_t, nextra> extra_parameter;  //!< element rows of the extra parameters
};
inline Dial dial;

struct Norf {
  int32_t normal_form_order;      //!< normal-form order
  int32_t normal_form_variables;  //!< normal-form variables
  int32_t map_flag;               //!< map flag (1 by default)
  int32_t degrees_of_freedom;     //!< 2 or 3
  int32_t norm_option;            //!< 0..6
  int32_t norm_switch;            //!< 1 after NORM
  int32_t order_too_high;         //!< order check
  int32_t variables_cut;          //!< variables cut
};
inline Norf norf;

struct Tcorr {
  int32_t corr_given;                      //!< 1 after CORR
  int32_t corr_item1;                      //!< selects the order line
  int32_t amplitude_order;                 //!< 0..2
  int32_t momentum_order;                  //!< 0, 2 or 3
  int32_t minimum_order;                   //!< 2..3
  int32_t maximum_order;                   //!< 2..3
  double value1;                           //!< stored only
  double value2;                           //!< stored only
  double value3;                           //!< stored only
  Vec<FixedText<16>, 10> parameter_names;  //!< element names of the correction
};
inline Tcorr tcorr;

// ---- post-processing ---------------------------------------------------------------------

struct Postr {
  double dphix;    //!< phase-advance window x
  double dphiy;    //!< phase-advance window y
  double qx0;      //!< reference tune x
  double qy0;      //!< reference tune y
  double dres;     //!< resonance distance
  double dfft;     //!< FFT tune window
  double cma1;     //!< distance fit parameter 1 (x1000 after POST)
  double cma2;     //!< distance fit parameter 2
  int32_t nstart;  //!< first turn analysed
  int32_t nstop;   //!< last turn analysed
  int32_t iskip;   //!< turn step (at least 1)
  int32_t iconv;   //!< 1: convert to normalised coordinates
  int32_t iqod;    //!< tune option
};
inline Postr postr;

struct Posti1 {
  int32_t post_switch;               //!< 1 after POST
  int32_t iav;                       //!< averaging interval
  int32_t iwg;                       //!< weighting switch
  int32_t ivox;                      //!< x plane switch
  int32_t ivoy;                      //!< y plane switch
  int32_t ires;                      //!< resonance switch
  int32_t ifh;                       //!< FFT window switch
  Vec<FixedText<80>, 5> plot_title;  //!< POST line 1, then the lines of post-processing
};
inline Posti1 posti1;

struct Posti2 {
  int32_t plot_device;  //!< plot device (forced to 0)
  int32_t plot_switch;  //!< plot switch
  int32_t plot_option;  //!< plot option (forced to 0)
  int32_t idis;         //!< distance plot
  int32_t icow;         //!< coordinate plot
  int32_t istw;         //!< stroboscopic plot
  int32_t iffw;         //!< FFT plot
  int32_t nprint;       //!< 1: print, else 0
  int32_t ndafi;        //!< tracking files to process
};
inline Posti2 posti2;

// ---- collimation settings (COLL) ----------------------------------------------------------

struct Grd {
  double nominal_beam_energy;  //!< reference energy, MeV
  double mynex;                //!< centre of the horizontal halo band, sigma
  double mydex;                //!< half-width of the horizontal band, sigma
  double myney;                //!< centre of the vertical band, sigma
  double mydey;                //!< half-width of the vertical band, sigma
  double nsig_qwb3;            //!< half gap of family QWB3, sigma
  double nsig_qwzf3;           //!< half gap of family QWZF3, sigma
  double nsig_qwzn3;           //!< half gap of family QWZN3, sigma
  double nsig_qwke3;           //!< half gap of family QWKE3, sigma
  double nsig_qwb7;            //!< half gap of family QWB7, sigma
  double nsig_qwzf7;           //!< half gap of family QWZF7, sigma
  double nsig_qwzn7;           //!< half gap of family QWZN7, sigma
  double nsig_qwke7;           //!< half gap of family QWKE7, sigma
  double nsig_qwkb;            //!< half gap of family QWKB, sigma
  double nsig_qwky;            //!< half gap of family QWKY, sigma
  double nsig_qwqj1;           //!< half gap of family QWQJ1, sigma
  double nsig_qwqj2;           //!< half gap of family QWQJ2, sigma
  double nsig_qwqj5;           //!< half gap of family QWQJ5, sigma
  double nsig_qwqj8;           //!< half gap of family QWQJ8, sigma
  double nsig_qwqu1;           //!< half gap of family QWQU1, sigma
  double nsig_qwqu2;           //!< half gap of family QWQU2, sigma
  double nsig_qwqu5;           //!< half gap of family QWQU5, sigma
  double nsig_qwqu8;           //!< half gap of family QWQU8, sigma
  double nsig_qwmv;            //!< half gap of family QWMV, sigma
  double nsig_qwzqwmv;         //!< half gap of family QWZQWMV, sigma
  double nsig_qmy;             //!< half gap of family QMY, sigma
  double nsig_qwghb;           //!< half gap of family QWGHB, sigma
  double nsig_qwhob;           //!< half gap of family QWHOB, sigma
  double smin_slices;          //!< start of the sliced range (echoed only)
  double smax_slices;          //!< end of the sliced range (echoed only)
  double recenter1;            //!< re-centring factor of jaw 1
  double recenter2;            //!< re-centring factor of jaw 2
  double fit1_1;               //!< jaw-1 shape coefficient of s^0
  double fit1_2;               //!< jaw-1 shape coefficient of s^1
  double fit1_3;               //!< jaw-1 shape coefficient of s^2
  double fit1_4;               //!< jaw-1 shape coefficient of s^3
  double fit1_5;               //!< jaw-1 shape coefficient of s^4
  double fit1_6;               //!< jaw-1 shape coefficient of s^5
  double scaling1;             //!< factor on the jaw-1 shape
  double fit2_1;               //!< jaw-2 shape coefficient of s^0
  double fit2_2;               //!< jaw-2 shape coefficient of s^1
  double fit2_3;               //!< jaw-2 shape coefficient of s^2
  double fit2_4;               //!< jaw-2 shape coefficient of s^3
  double fit2_5;               //!< jaw-2 shape coefficient of s^4
  double fit2_6;               //!< jaw-2 shape coefficient of s^5
  double scaling2;             //!< factor on the jaw-2 shape
  double emitx0;               //!< horizontal emittance (echoed only)
  double emity0;               //!< vertical emittance (echoed only)
  double xbeat;                //!< relative horizontal beta-beating amplitude
  double xbeatphase;           //!< its phase, rad
  double ybeat;                //!< relative vertical beta-beating amplitude
  double ybeatphase;           //!< its phase, rad
  double c_rmstilt_prim;       //!< rms jaw tilt of primaries, rad
  double c_rmstilt_sec;        //!< rms jaw tilt of secondaries, rad
  double c_systilt_prim;       //!< systematic tilt of primaries, rad
  double c_systilt_sec;        //!< systematic tilt of secondaries, rad
  double c_rmsoffset_prim;     //!< rms jaw offset of primaries
  double c_rmsoffset_sec;      //!< rms jaw offset of secondaries
  double c_sysoffset_prim;     //!< systematic offset of primaries
  double c_sysoffset_sec;      //!< systematic offset of secondaries
  double c_rmserror_gap;       //!< rms error of each half gap, sigma
  double nr;                   //!< centre of the radial band, sigma
  double ndr;                  //!< half-width of the radial band, sigma
  double driftsx;              //!< horizontal amplitude increment per turn, sigma
  double driftsy;              //!< vertical amplitude increment per turn, sigma
  double pencil_offset;        //!< pencil-beam distance beyond the jaw, sigma
  double pencil_rmsx;          //!< horizontal rms size of the pencil beam, m
  double pencil_rmsy;          //!< vertical rms size of the pencil beam, m
  double cuts_2;               //!< track-writing threshold on the summed squared amplitudes
  double cuts_1;               //!< track-writing threshold on either squared amplitude
  double enerror;              //!< rms relative energy spread of the distribution
  double bunchlength;          //!< rms bunch length of the distribution
  FixedText<80> coll_db;       //!< file name of the collimator database
  FixedText<24> name_sel;      //!< name of the selected collimator
  FixedText<16> velmurdir;     //!< directory name (echoed only)
  FixedText<80> filename_dis;  //!< file name of a distribution to read
  int32_t nloop;               //!< number of samples
  int32_t rnd_seed;            //!< seed of the collimation generator
  int32_t c_offsettitlt_seed;  //!< seed of the tilt, offset and gap errors
  int32_t ibeam;               //!< beam number (echoed only)
  int32_t jobnumber;           //!< job number (echoed only)
  int32_t do_thisdis;          //!< distribution type 1..4
  int32_t n_slices;            //!< slices per collimator
  int32_t pencil_distr;        //!< pencil shape: 0 flat, 1 gaussian, 2 mixed
  bool do_coll;                //!< master switch of the collimation run
  bool do_select;              //!< keep only particles hitting the selected collimator
  bool do_nominal;             //!< use the design betas of the database
  bool dowrite_dist;           //!< write the generated distribution
  bool do_oneside;             //!< one-sided collimators
  bool dowrite_impact;         //!< write the impact files
  bool dowrite_secondary;      //!< echoed only
  bool dowrite_amplitude;      //!< write the amplitude and beta tables
  bool radial;                 //!< radial distribution
  bool systilt_antisymm;       //!< opposite systematic tilts on the two jaws
  bool dowritetracks;          //!< write halo tracks
  bool orva;                   //!< one tracks file per sample
  bool do_nsig;                //!< half gaps from the nsig members, else the database
  bool do_mingap;              //!< smallest gap is the pencil-beam collimator
};
inline Grd grd;

struct Cut {
  bool redraw_cut;  //!< redraw halo particles outside the window
};
inline Cut cut;

}  // namespace zk

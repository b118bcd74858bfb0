// Routines of the other subsystems and the later driver steps that the driver calls. Where a
// routine is not built yet, control/standins.cpp holds a do-nothing stand-in that the real one
// replaces at link time.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// ---- post-processing ----
void postpr(std::int32_t unit);  //!< analyses one tracking file (90 down to 59)
void sumpos();                   //!< prints the summary table from fort.10

// ---- linear optics ----
void clorb(double dp);   //!< 4D closed orbit at dp into tra.clo, tra.clop
void linopt(double dp);  //!< linear-optics printout at dp

// ---- optics corrections ----
void corrorb();          //!< orbit searches, dispersion, orbit correction when asked
void rmod(double dp);    //!< resonance compensation
void qmod0();            //!< tune adjustment
void chroma();           //!< chromaticity correction
void decoup();           //!< linear decoupling
void subre(double dp);   //!< resonance and detuning analysis
void search(double dp);  //!< resonance corrector search

// ---- power-series map ----
void chromda();  //!< power-series chromaticity correction

// ---- tracking ----
void wzset();  //!< interpolation table of the complex error function (fast beam-beam kick)
void trauthin(std::int32_t& status);  //!< thin-lens tracking driver
void trauthck(std::int32_t& status);  //!< thick-lens tracking driver
// One turn record per live pair on its tracking file; status 3000 when a write fails.
void writebin(std::int32_t& status);
// Twin distance of the pair in slots j, j + 1 into main1.twin_distance(j) and (j + 1).
void pair_distance(int j);
// Per-particle thick-element coefficients (syos) at each slot's dp, 1/(1+dp), velocity ratio
// and element strengths.
void envarsv(const Vec<double, npart>& dp, const Vec<double, npart>& inverse_one_plus_dp,
             const Vec<double, npart>& velocity_ratio, const Mat<double, npart, nele>& strength);

// ---- later steps of the driver ----
void ord();              //!< structure expansion, random offsets
void position_errors();  //!< strengths and displacements per position
void copy_family_strengths(std::int32_t family_1, std::int32_t family_2);  //!< into the tables
bool optics_per_deviation();   //!< optics of each dp; false: no solution
bool particle_start();         //!< start coordinates and headers
void tracking_energy_setup();  //!< energy check, velocity ratio, matrices
void end_of_tracking(std::int32_t status, std::int64_t& turn_total);  //!< end report
void dump_write();                                                    //!< restart dump to fort.32
void dump_read();                                                     //!< restart dump from fort.32

}  // namespace zk

// Point interactions of a proton with a nucleus of the jaw material: cross sections at the beam
// momentum, the choice of process, its momentum transfer t and the kick angles from t.
// Process numbers: 1 absorption (nuclear inelastic), 2 nuclear elastic, 3 proton-proton elastic
// on a quasi-free nucleon, 4 single diffractive, 5 Rutherford. t in GeV^2, p in GeV/c.
#pragma once

#include <cstdint>

#include "collimation/random.h"

namespace zk {

// Scales the reference cross sections of every material to momentum p0 [GeV/c] and prepares
// the interaction lengths, the process probabilities and the Rutherford sampling tables.
void scatin(double p0);
// The tables at momentum p0: scatin(p0), unless they already hold the values of p0 (same bits).
// Every jaw pass of a run works at the one reference momentum, so the tables, whose Rutherford
// part costs an adaptive integration per material, are prepared once. The tables depend only on
// p0 and the compiled-in material data.
void scatin_once(double p0);
// What the tables hold.
struct ScatinMemo {
  bool valid = false;   //!< the tables hold the values scatin(p0) gave
  double p0 = 0.0;      //!< that momentum, GeV/c
  bool enabled = true;  //!< false: scatin_once always prepares (to measure what the memo saves)
};
inline ScatinMemo scatin_memo;
// The momentum transfer gettran drew last: it returns it again for a process it does not know.
// Run state from the process start on; not carried by the restart dump.
struct GettranLast {
  double t = 0.0;  //!< last momentum transfer, GeV^2
};
inline GettranLast gettran_last;
// Process of one interaction in material m, from one rndm4 number.
std::int32_t ichoix(Generator& rng, std::int32_t m);
// Momentum transfer t of process i in material m; single diffraction also lowers p.
double gettran(Generator& rng, std::int32_t i, std::int32_t m, double& p);
// Projected kick angles of a transfer t at momentum p, with a uniform azimuth.
void tetat(Generator& rng, double t, double p, double& tx, double& ty);
// Rutherford density in t for material coul.current_material (shape only; unnormalised).
float ruth(float& t);

}  // namespace zk

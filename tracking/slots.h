// The working copy of the live particle slots that the element kicks act on: one contiguous
// array per coordinate, so that every action is a loop over the slots the compiler can run on
// vector lanes. Entry k - 1 holds slot k. The shared particle blocks (main1, main2, track) stay
// the record of the run: the turn loop copies the coordinates back before anything else reads
// them (turn records, loss tests, twin distance, printout) and reloads after a loss compaction.
#pragma once

#include "platform/limits.h"

namespace zk {

struct Slots {
  int n;                         //!< live slots in the copy
  alignas(64) double x[npart];   //!< horizontal position, mm
  alignas(64) double xp[npart];  //!< horizontal slope, mrad
  alignas(64) double y[npart];   //!< vertical position, mm
  alignas(64) double yp[npart];  //!< vertical slope, mrad
  alignas(64) double g[npart];   //!< 1/(1+dp), the factor of every kick
  alignas(64) double f[npart];   //!< chromatic factor 1000 dp/(1+dp)
  alignas(64) double e[npart];   //!< 1000 dp, the momentum term of the trombone map
  alignas(64) double dp[npart];  //!< relative momentum deviation
  alignas(64) double p[npart];   //!< momentum, MeV/c
  // 6D only (load_slots_6d / store_slots_6d):
  alignas(64) double s[npart];   //!< sigma, the path length behind the reference, mm
  alignas(64) double rv[npart];  //!< velocity ratio beta0/beta
  alignas(64) double en[npart];  //!< total energy, MeV
  alignas(64) double pb[npart];  //!< momentum before the last cavity kick, MeV/c
};
inline Slots slots;

// Copies the live slots of main1, main2 and track into the working copy.
void load_slots();
// Copies the coordinates of the working copy back into main1.
void store_slots();
// 6D: load_slots plus sigma, the velocity ratio and the energy.
void load_slots_6d();
// 6D: store_slots plus sigma, energy, momentum, momentum before the kick, dp, 1/(1+dp), the
// velocity ratio and the chromatic factor, which the 6D kicks change.
void store_slots_6d();

}  // namespace zk

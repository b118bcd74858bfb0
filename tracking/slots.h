// The working copy of the live particle slots that the element kicks act on: one contiguous
// array per coordinate, so that every action is a loop over the slots the compiler can run on
// vector lanes. Entry k - 1 holds slot k. The shared particle blocks (main1, main2, track) stay
// the record of the run: the turn loop copies the coordinates back before anything else reads
// them (turn records, loss tests, twin distance, printout) and reloads after a loss compaction.
//
// A 4D loop carries the transverse coordinates only: its copy back writes x, x', y, y'. A 6D
// loop also carries sigma and the energy variables that the cavities change, and its copy back
// writes them all, with dp, 1/(1+dp) and the chromatic factor.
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
  alignas(64) double s[npart];   //!< sigma, path length behind the reference particle, mm (6D)
  alignas(64) double rv[npart];  //!< velocity of the reference particle / that of the particle (6D)
  alignas(64) double en[npart];  //!< total energy, MeV (6D)
  alignas(64) double pb[npart];  //!< momentum before the last cavity kick, MeV/c (6D)
};
inline Slots slots;

// Copies the live slots of main1, main2 and track into the working copy.
void load_slots();
// Copies the coordinates of the working copy back into main1.
void store_slots();
// load_slots, and sigma, the energy and the velocity ratio of every live slot.
void load_slots_6d();
// store_slots, and sigma, dp, energy, momentum, velocity ratio, the momentum before the last
// cavity kick, 1/(1+dp) and the chromatic factor.
void store_slots_6d();

// The copy a turn loop uses: its load and its copy back, handed to the steps that must bring
// the shared blocks up to date around a loss test or the end of a turn.
struct SlotCopy {
  void (*load)();
  void (*store)();
};
inline constexpr SlotCopy slot_copy_4d{load_slots, store_slots};
inline constexpr SlotCopy slot_copy_6d{load_slots_6d, store_slots_6d};

}  // namespace zk

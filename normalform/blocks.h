// State of the Lie normal-form library: the dimensions of the phase space of the current run,
// the coasting plane, the eigenplane choice, the resonance list, the print level, the series
// coefficients of the general map factorisation and the per-plane results of the last
// normal-form set-up. Everything is global and is reset by `lieinit` at the start of every
// power-series run.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Dimensions of the library for the current run.
struct Ii {
  std::int32_t order;               //!< maximum order of the power-series package
  std::int32_t variable_count;      //!< number of power-series variables (phase space + parameters)
  std::int32_t degrees_of_freedom;  //!< nd: number of planes
  std::int32_t phase_space_dim;     //!< nd2 = 2 nd: number of phase-space coordinates
};
inline Ii ii{};

// Coasting plane (always the last plane when present).
struct Coast {
  std::int32_t coasting;           //!< 1 when there is a coasting plane, else 0
  std::int32_t coasting_dim;       //!< 2 x coasting: coordinates of the coasting plane
  std::int32_t time_variable;      //!< the other coordinate of the coasting plane (0: none)
  std::int32_t momentum_variable;  //!< the coordinate named as coasting variable (0: none)
};
inline Coast coast{};

// Per-plane eigenvector choice; only entries 9..11 are used.
struct Choice {
  Vec<std::int32_t, 11> words;  //!< entries 9..11: eigenvector index of planes 1..3
  std::int32_t& eigenplane(int plane) { return words(8 + plane); }
};
inline Choice choice{};

// Resonances kept in the normal form.
struct Reson {
  Mat<std::int32_t, 20, 3> resonances;  //!< (resonance, plane): integer frequency vector
  std::int32_t count;                   //!< number of listed resonances
};
inline Reson reson{};

// Source of the resonance list: unit number (> 0), none (0), keep the list (< 0).
struct Resfile {
  std::int32_t unit;  //!< unit number, 0 or negative
};
inline Resfile resfile{};

// Whether lieinit received a resonance source.
struct Tunedef {
  std::int32_t flag;  //!< 1 with a non-zero resonance source, else 0
};
inline Tunedef tunedef{};

// Flow filtering controls of the normal form.
struct Vecflow {
  std::int32_t component;   //!< component selector of the flow filter
  std::int32_t filter_all;  //!< 1: filter every term, 0: only resonant ones
};
inline Vecflow vecflow{};

// Series coefficients of the general map factorisation, index 0..20.
struct Integratedex {
  VecB<double, 0, 20> coefficients;  //!< coefficient of the m-th commutator term
};
inline Integratedex integratedex{};

// Offset of the resonance filter of a flow.
struct Filtr {
  std::int32_t offset;  //!< -1 for position-like components, +1 for momentum-like ones
};
inline Filtr filtr{};

// Per-plane results of the last normal-form set-up (doubles).
struct Stable {
  Vec<double, 3> stability;    //!< 1.0: complex eigenvalue pair, 0.0: real pair
  Vec<double, 3> instability;  //!< 1 - stability
  Vec<double, 3> angles;       //!< rotation angle per turn, rad
  Vec<double, 3> decrements;   //!< damping decrement per turn (ln of the modulus)
};
inline Stable stable{};

// Per-plane stability flags of the last normal-form set-up.
struct Istable {
  Vec<std::int32_t, 3> stable_flags;    //!< 1 for a stable (rotating) plane
  Vec<std::int32_t, 3> unstable_flags;  //!< 1 for an unstable (hyperbolic) plane
};
inline Istable istable{};

// Tunes and damping of the last normal form.
struct Tunerad {
  Vec<double, 3> tunes;    //!< per plane: angle / (2 pi) for a stable plane, the angle (rad) otherwise
  Vec<double, 3> damping;  //!< per plane: damping decrement per turn
};
inline Tunerad tunerad{};

// Print level of the Lie library: >= 0 verbose and interactive, -100 eigenplanes from `choice`,
// -101/-102 automatic eigenplanes with plane reordering, -102 also prints the symplecticity check.
struct Printing {
  std::int32_t level;  //!< print level
};
inline Printing printing{};

// Per-plane start values lieinit hands to the normal-form set-up; they persist like the
// library's other state between runs. Not carried by the restart dump.
struct PlaneStart {
  Vec<double, 3> stability;  //!< 1 per plane
  Vec<double, 3> angle;      //!< 0 per plane
  Vec<double, 3> damping;    //!< 0 per plane
};
inline PlaneStart plane_start{};

// Scratch pool of the power-series runs: `lieinit` clears the handles and allocates the first
// ones; the map routines take their temporaries from it.
struct Dascr {
  Vec<int32_t, nda_scratch> handles;      //!< power-series scratch handles
  Vec<double, nda_scratch> real_scratch;  //!< numeric temporaries
  Vec<int32_t, nda_scratch> int_scratch;  //!< integer temporaries
  int32_t base;                           //!< offset of every scratch index (0)
};
inline Dascr dascr;

}  // namespace zk

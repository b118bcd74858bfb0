// Monte Carlo transport of one proton through the material of a collimator jaw, in the jaw
// frame (material at x >= 0, unlimited in depth and in y). Coordinates in the phase block,
// material in materia, length in cjaw1, reference momentum in nommom.
#pragma once

#include <cstdint>

#include "collimation/random.h"

namespace zk {

// Every routine draws from the generator rng it is given.
// Carries the particle through the jaw: free flights with multiple scattering and point
// interactions until it is absorbed, leaves through the surface or reaches the end; S is the
// path in the material [m], nabs 0 (nothing), 1 (absorbed) or 4 (single diffractive).
void jaw(Generator& rng, double& s, std::int32_t& nabs);
// Multiple scattering over one flight of cmcs1.step_length; s is the length flown [m].
void mcs(Generator& rng, double& s);
// One Gaussian step of a plane in reduced units (position u, angle up) over reduced length s.
void scamcs(Generator& rng, double& u, double& up, double s);
// Longest reduced sub-step after which the particle cannot yet have reached the surface.
void soln3(double a, double b, double dh, double smax, double& s);
// Bisection of the sub-step s to the surface condition, down to the step dh.
void iterat(double a, double b, double dh, double& s);

}  // namespace zk

// Inner routines of the power-series one-turn map: the walk through the structure with its end
// analysis, the Newton search of the closed orbit on that map, and the thin multipole kick of
// one structure position. They run inside one power-series run (library started, scratch pool
// of dascr allocated).
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// One-turn map of the ring as a power series around the start-point words, walked position by
// position; the end analysis fills sixdim, tasm, correct and fort.18 by the mode words.
void umlauda();
// Closed orbit by Newton steps on the one-turn map: n = 4 (into tra.clo/clop) or 6 (into co6d);
// pivots and w are work storage of at least n and n x n entries.
void clorda(const std::int32_t& n, std::int32_t* pivots, double* w);
// Thin kick of the single element e at structure position i on the slopes of the map (normal
// and skew multipoles of order 1..10, multipole blocks).
void kickda(int i, int e);
// Energy kick of the cavity syn.cavity_element on EJ1, with the new EJF1 and DPDA1.
void synoda();
// EJF1 = (1 + DPDA) p0, EJ1 = sqrt(EJF1^2 + m^2) and RV = (EJ1 / e0) p0 / EJF1 from the current
// DPDA, with the reference momentum p0.
void da_energies(double p0);
// Coefficient of the monomial w_a (w_b when b > 0: the product w_a w_b) in series h.
double da_coefficient(int h, int a, int b = 0);
// Kick of the wire syn.cavity_element on XX and YY.
void wireda();
// Thick-element matrices of every element as series in the momentum, stored in dael6.
void envada();
// Beam-beam element e at structure position i: in the beam-beam optics pass its slot and the
// opposite beam's moments, sizes and frame (composed with CORRNEW once the walk has re-based
// the map); in the other passes (not in mode 4) the closed orbit at the slot and the 4D or 6D
// kick.
void beam_beam_da(int i, int e);
// After a kick that makes delta depend on all six variables (a cavity, a 6D beam-beam kick):
// in a map of 6 phase-space variables whose re-expansion is not switched off, the next
// position refreshes the energies and, in a thick structure, re-bases the map (walk state);
// false when the map does not re-expand.
bool request_reexpansion();
// One 6D beam-beam interaction of element row ix at slot on the six series of track (x, px,
// y, py, z, delta in m and rad): slices, boost, slice kicks with the energy change, inverse
// boost, every branch on constant parts (the twin of the tracking's beamint).
void beaminf(const Vec<std::int32_t, 6>& track, const Mat<double, nele, 4>& params, double sigma_z, int slot,
             int ix, int coupled);
// Sizes s1, s2 (mm) and frame (cosine c, sine d) of an opposite beam of transverse moments
// t11, t22, t12 at a slot: without the coupled frame the square roots of t11, t22 (c = 1, d
// left); with it the principal sizes of the beam seen mirrored (x-y correlation -t12) along
// x cos + y sin, -x sin + y cos (message 103 for moments that are not positive semidefinite,
// 88 for a principal size of zero).
void strong_beam_frame(double t11, double t22, double t12, bool coupled, double& s1, double& s2, double& c,
                       double& d);
// g := (1 - exp(-t)) / t of a series t without constant part, by its power series to the order
// of the run: the focusing of a round beam on its axis.
void one_minus_exp_over(int t, int g);
// w(x + iy) = exp(-z^2) erfc(-iz) of power series x and y into wr + i wi (outputs distinct from
// the inputs): the branch of the numeric errf chosen on the constant parts, expanded around
// them.
void errff(int x, int y, int wr, int wi);
// Matrices ALDAQ/ASDAQ of thick quadrupole e of tune family f (strength SMIDA(f)).
void envquad(int e, int f);

}  // namespace zk

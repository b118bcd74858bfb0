// Linear optics of the 4D machine: element and block transfer matrices, the one-turn pass of
// the closed-orbit ray and its tangent rays, the closed orbit, the coupled start optics and the
// tunes by phase advance.
//
// Coordinates are x, x', y, y' in mm and mrad; a relative momentum deviation dp enters the
// dispersion terms as 1000 dp. A positive quadrupole strength defocuses horizontally.
#pragma once

#include "platform/farray.h"
#include "platform/limits.h"

namespace zk {

// Element matrices (element, plane, entry): a11, a12, a21, a22, d1, d2 per plane.
using ElementMatrices = Arr3<double, nele, 2, 6>;
// Block matrices (block, plane, entry), same entries.
using BlockMatrices = Arr3<double, nblo, 2, 6>;
// One-turn matrix m(row, column), rows the output and columns the input x, x', y, y'.
using Matrix4 = Mat<double, 4, 4>;

// Builds the element matrices at momentum deviation dp into mat, copies the kick strength of
// every thin element into ell.thin_strength, and forms the block matrices.
void envar(double dp);
// Multiplies the member matrices of every linear block forward and backward into mat.
void block();
// envar into caller arrays: element matrices and both block products at dp; ell is not touched.
void envardis(double dp, ElementMatrices& em, BlockMatrices& fwd, BlockMatrices& bwd);
// block into caller arrays, from the element matrices em.
void blockdis(const ElementMatrices& em, BlockMatrices& fwd, BlockMatrices& bwd);

// Carries rays 1..nray of tra once around the ring at dp: ray 1 with the full kicks, rays 2..5
// as tangent rays. flag is 1 only just before the amplitude stop.
void umlauf(double dp, int nray, int& flag);
// One-turn matrix about the orbit in tra.clo/tra.clop at dp; the pass flag goes to erro.status.
void matrix(double dp, Matrix4& m);

// Closed orbit at dp by a Newton step per plane; result in tra.clo, tra.clop; mat left at dp.
void clorb(double dp);
// clorb without any printing; a failed one-turn pass ends the run with message 36.
void clorb2(double dp);

// Coupled start optics about the closed orbit at dp: eigenvectors into beo, betas and alphas
// into skew and tra, fractional mode tunes into q; erro.status = 1 without stable solution.
void betalf(double dp, Vec<double, 2>& q);

// Per-particle thick-element coefficients (syos) of every element row for the slots 1..n, each
// at its own dp, 1/(1+dp), velocity ratio and element strengths.
void envarsv(const Vec<double, npart>& dp, const Vec<double, npart>& inverse_one_plus_dp,
             const Vec<double, npart>& velocity_ratio, const Mat<double, npart, nele>& strength);
// Full mode tunes q(1), q(2) by the phase advance of the eigenvectors around the ring at dp,
// and q(3) the partial horizontal tune between the two marker elements.
void phasad(double dp, Vec<double, 3>& q);

}  // namespace zk

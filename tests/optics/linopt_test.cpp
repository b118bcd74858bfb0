// The linear-optics walk against physics computed in the test: a thin FODO ring with thin
// dipoles and a sextupole, whose closed orbit, one-turn matrix, Twiss propagation and
// dispersion (central difference of closed orbits) come from an independent thin-lens model;
// a thick ring with sector bends against its textbook periodic solution; a skew-coupled ring
// whose mode optics must be eigenvectors of the one-turn matrix at every row.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include "linopt_fixture.h"
#include "optics/optics.h"
#include "thick_ring.h"

namespace zk::test {
namespace {

constexpr double two_pi = 2.0 * 3.14159265358979323846;

// Thin FODO: 10 cells QF/2 - D - B - D - QD - D - B - D - QF/2, each D a block of two 1.25 m
// drifts, B a 0.1 mrad thin dipole; a sextupole after the first QF/2. Builds the blocks and
// returns the ops in walk order.
struct ThinRing {
  std::vector<Op> ops;
  int sx;
};
ThinRing thin_ring(double ksx, double kskew = 0.0) {
  ThinRing r;
  const double kq = 0.15, lh = 1.25, theta = 1e-4;
  const int qfh = add_element(2, -kq / 2.0, 0.0, 0.0);
  const int qd = add_element(2, kq, 0.0, 0.0);
  const int dh = add_element(0, 0.0, 0.0, lh);
  const int bend = add_element(1, theta, 0.0, 0.0);
  r.sx = add_element(3, ksx, 0.0, 0.0);
  const int sq = add_element(-2, kskew, 0.0, 0.0);
  linop.name(qfh) = "QFH";
  linop.name(qd) = "QD";
  linop.name(dh) = "DH";
  linop.name(bend) = "B";
  linop.name(r.sx) = "SX";
  linop.name(sq) = "SQ";
  const int d = add_block({dh, dh});
  linop.block_name(d) = "D";
  linop.block_length(d) = 2.0 * lh;
  auto drift = [&] {
    append(d);
    r.ops.push_back({Op::drift, lh});
    r.ops.push_back({Op::drift, lh});
  };
  auto single = [&](int e, Op op) {
    append(elem(e));
    r.ops.push_back(op);
  };
  for (int c = 0; c < 10; ++c) {
    single(qfh, {Op::quad, -kq / 2.0});
    if (c == 0) single(r.sx, {Op::sextupole, ksx});
    if (c == 0 && kskew != 0.0) single(sq, {Op::skew_quad, kskew});
    drift();
    single(bend, {Op::dipole, theta});
    drift();
    single(qd, {Op::quad, kq});
    drift();
    single(bend, {Op::dipole, theta});
    drift();
    single(qfh, {Op::quad, -kq / 2.0});
  }
  return r;
}

TEST_F(LinoptTest, ThinRingRowsMatchAnIndependentPropagation) {
  // Element rows and block-request rows of a thin lattice walk the same way; the block request
  // only adds its two note lines.
  for (const int per_block : {0, 1}) {
    SCOPED_TRACE(per_block ? "BLOCK request" : "ELEMENT request");
    reset();
    const ThinRing ring = thin_ring(0.02);
    linop.per_block = per_block;
    const std::string out = run(0.0);
    const auto rows = model_rows(ring.ops, 1e-6);
    const auto rec = fort11();
    // START and one record per numbered row; every op of the model is a numbered row.
    ASSERT_EQ(rec.size(), ring.ops.size() + 1);
    EXPECT_EQ(rec[0].name, "START           ");
    EXPECT_EQ(rec[0].phase[0], 0.0);
    // Tolerances: betas and alphas come from the same linear maps (1e-10 relative). The start
    // dispersion divides the difference of the orbits at h = 1e-9 and at 0 by h: a few ulp of
    // the ~4 mm orbit over h make ~1e-5 mm per unit dp (the dispersion here is ~4 mm).
    const double dtol = 1e-5;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      SCOPED_TRACE(testing::Message() << "row " << k + 1 << " " << rec[k + 1].name);
      const ModelRow& m = rows[k];
      const CoupledRecord& r = rec[k + 1];
      EXPECT_NEAR(r.beta[0], m.x.beta, 1e-10 * m.x.beta);
      EXPECT_NEAR(r.beta[3], m.y.beta, 1e-10 * m.y.beta);
      EXPECT_NEAR(r.alpha[0], m.x.alpha, 1e-10 * m.x.beta);
      EXPECT_NEAR(r.alpha[3], m.y.alpha, 1e-10 * m.y.beta);
      EXPECT_NEAR(r.gamma[0], (1.0 + m.x.alpha * m.x.alpha) / m.x.beta, 1e-10 / m.x.beta);
      EXPECT_NEAR(r.phase[0], m.x.mu, 1e-11);
      EXPECT_NEAR(r.phase[1], m.y.mu, 1e-11);
      EXPECT_NEAR(r.length, m.s, 1e-12);
      EXPECT_NEAR(r.disp[0], m.dx, dtol);
      EXPECT_NEAR(r.disp[1], m.dxp, dtol);
      EXPECT_NEAR(r.disp[2], 0.0, 1e-9);
      EXPECT_NEAR(r.orbit[0], m.orbit[0], 1e-10);
      EXPECT_NEAR(r.orbit[1], m.orbit[1], 1e-10);
      // Uncoupled: no mode II in x, no mode I in y, so the cross angles and the tilt are 0.
      EXPECT_EQ(r.beta[1], 0.0);
      EXPECT_EQ(r.beta[2], 0.0);
      EXPECT_EQ(r.angle[1], 0.0);
      EXPECT_EQ(r.angle[2], 0.0);
      EXPECT_EQ(r.slope_angle[1], 0.0);
      EXPECT_EQ(r.tilt, 0.0);
    }
    // rtwiss holds the values after each position (dispersion in m).
    std::size_t op = 0;
    for (int i = 1; i <= str.structure_length; ++i) {
      op += str.structure(i) <= nblo ? 2 : 1;
      const ModelRow& m = rows[op - 1];
      EXPECT_NEAR(rtwiss.betax(i), m.x.beta, 1e-10 * m.x.beta) << i;
      EXPECT_NEAR(rtwiss.betay(i), m.y.beta, 1e-10 * m.y.beta) << i;
      EXPECT_NEAR(rtwiss.alphax(i), m.x.alpha, 1e-10 * m.x.beta) << i;
      EXPECT_NEAR(rtwiss.tdispx(i), 1e-3 * m.dx, 1e-3 * dtol) << i;
      EXPECT_NEAR(rtwiss.orbitx(i), m.orbit[0], 1e-10) << i;
    }
    // The phase at the end is the full tune of the tune walk.
    Vec<double, 3> q;
    phasad(0.0, q);
    EXPECT_NEAR(rec.back().phase[0], q(1), 1e-12);
    EXPECT_NEAR(rec.back().phase[1], q(2), 1e-12);
    const bool note =
        out.find("  LINEAR OPTICS CALCULATION WITH PRINTOUT AFTER EACH BLOCK") != std::string::npos;
    EXPECT_EQ(note, per_block == 1);
    EXPECT_EQ(linop.print_positions, str.structure_length);  // 0 means the whole ring
  }
}

TEST_F(LinoptTest, Fort34ListsTheSextupoleWithItsBetaAndPhase) {
  const ThinRing ring = thin_ring(0.02);
  run(0.0);
  const auto rows = model_rows(ring.ops, 1e-6);
  const auto lines = lines_of(fort34());
  // Dipoles and normal quadrupoles are not listed: the sextupole and the closing line.
  ASSERT_EQ(lines.size(), 2u) << fort34();
  const std::string& sx = lines[0];
  EXPECT_EQ(sx.substr(23, 16), "SX              ") << sx;
  const ModelRow& at = rows[1];  // after QF/2 and SX
  EXPECT_EQ(field(sx, 0), 0.0);
  EXPECT_EQ(field(sx, 2), 3.0);
  EXPECT_NEAR(field(sx, 3), 0.02e-3, 1e-17);  // k/1000 for a sextupole
  EXPECT_NEAR(field(sx, 4), at.x.beta, 1e-12 * at.x.beta);
  EXPECT_NEAR(field(sx, 5), at.y.beta, 1e-12 * at.y.beta);
  EXPECT_NEAR(field(sx, 6), at.x.mu, 1e-13);
  const std::string& end = lines[1];
  EXPECT_EQ(end.substr(23, 3), "END") << end;
  EXPECT_NEAR(field(end, 0), 100.0, 1e-12);  // ring length, m
  EXPECT_EQ(field(end, 2), 100.0);
  EXPECT_EQ(field(end, 3), 0.0);
  EXPECT_NEAR(field(end, 6), rows.back().x.mu, 1e-12);
  EXPECT_NEAR(field(end, 7), rows.back().y.mu, 1e-12);
}

TEST_F(LinoptTest, EndStateIsTheOrbitAndDispersionAtZeroDeviation) {
  // Walked at dp = 1e-3, the walk still leaves the orbit and dispersion of dp = 0 behind; its
  // end phase is the tune at 1e-3.
  thin_ring(0.02);
  clorb(clo.dispersion_dp_interval);
  const double xh = tra.clo(1);
  clorb(0.0);
  const double x0 = tra.clo(1), xp0 = tra.clop(1);
  const double d0 = (xh - x0) / clo.dispersion_dp_interval;
  Vec<double, 3> q;
  phasad(1e-3, q);
  run(1e-3);
  // The orbit searches start from different guesses: equal to rounding.
  EXPECT_NEAR(tra.clo(1), x0, 1e-13);
  EXPECT_NEAR(tra.clop(1), xp0, 1e-13);
  EXPECT_NEAR(beo.dispersion(1), d0, 1e-6 * std::fabs(d0));
  const auto rec = fort11();
  ASSERT_FALSE(rec.empty());
  EXPECT_NEAR(rec.back().phase[0], q(1), 1e-12);
  EXPECT_NEAR(rec.back().phase[1], q(2), 1e-12);
}

TEST_F(LinoptTest, ThickRingBlockAndElementRows) {
  const ThickRing ring{8, 0.3, 0.4, 1.0, 0.02, 3.0};
  build(ring);
  for (int e = 1; e <= str.single_element_count; ++e) linop.name(e) = "E" + std::to_string(e);
  linop.block_name(1) = "CELL";
  linop.block_length(1) = 0.4 + 0.4 + 4.0 + 6.0;
  const Periodic px = periodic(cell_map(ring, 1)), py = periodic(cell_map(ring, 2));
  // Tolerances: the dispersion through thick elements is a forward difference in dp with
  // h = 1e-9 (1e-6 relative); betas and phases follow the same matrices (1e-10).
  {
    SCOPED_TRACE("block rows");
    linop.per_block = 1;
    const std::string out = run(0.0);
    const auto rec = fort11();
    ASSERT_EQ(rec.size(), 9u);
    for (int c = 1; c <= 8; ++c) {
      const CoupledRecord& r = rec[c];
      EXPECT_EQ(r.name, "CELL            ");
      EXPECT_NEAR(r.beta[0], px.beta, 1e-10 * px.beta);
      EXPECT_NEAR(r.beta[3], py.beta, 1e-10 * py.beta);
      EXPECT_NEAR(r.alpha[0], px.alpha, 1e-10);
      EXPECT_NEAR(r.phase[0], c * px.mu / two_pi, 1e-12);
      EXPECT_NEAR(r.phase[1], c * py.mu / two_pi, 1e-12);
      EXPECT_NEAR(r.disp[0], px.d, 1e-6 * std::fabs(px.d));
      EXPECT_NEAR(r.disp[1], px.dp, 1e-6 * std::fabs(px.d));
      EXPECT_NEAR(r.length, c * 10.8, 1e-12);
      EXPECT_NEAR(rtwiss.tdispx(c), 1e-3 * px.d, 1e-9 * std::fabs(px.d));
    }
    EXPECT_NE(
        out.find("   A T T E N T I O N : BETATRON PHASE CALCULATION MIGHT BE WRONG BY A MULTIPLE OF 0.5 FOR "
                 "EACH LARGE BLOCK"),
        std::string::npos);
  }
  {
    SCOPED_TRACE("element rows");
    linop.per_block = 0;
    run(0.0);
    const auto rec = fort11();
    ASSERT_EQ(rec.size(), 1u + 8u * 9u);
    // Propagate the periodic solution member by member with the textbook maps.
    const double g = ring.kq;
    const M3 seqx[] = {
        quad3(g, ring.lq / 2), drift3(ring.ld), bend3(1.0 / ring.h, ring.h * ring.lb), drift3(ring.ld),
        quad3(-g, ring.lq),    drift3(ring.ld), bend3(1.0 / ring.h, ring.h * ring.lb), drift3(ring.ld),
        quad3(g, ring.lq / 2)};
    Plane t{px.beta, px.alpha, 0.0};
    double d = px.d, dd = px.dp;
    for (int k = 1; k <= 9; ++k) {
      const M3& m = seqx[k - 1];
      t = propagate(t, m.a[0][0], m.a[0][1], m.a[1][0], m.a[1][1]);
      const double dn = m.a[0][0] * d + m.a[0][1] * dd + 1000.0 * m.a[0][2];
      dd = m.a[1][0] * d + m.a[1][1] * dd + 1000.0 * m.a[1][2];
      d = dn;
      SCOPED_TRACE(testing::Message() << "member " << k);
      EXPECT_NEAR(rec[k].beta[0], t.beta, 1e-10 * t.beta);
      EXPECT_NEAR(rec[k].alpha[0], t.alpha, 1e-10 * t.beta);
      EXPECT_NEAR(rec[k].phase[0], t.mu, 1e-12);
      EXPECT_NEAR(rec[k].disp[0], d, 1e-6 * std::fabs(px.d));
      EXPECT_NEAR(rec[k].disp[1], dd, 1e-6 * std::fabs(px.d));
    }
    EXPECT_NEAR(rec.back().phase[0], 8.0 * px.mu / two_pi, 1e-12);
  }
}

TEST_F(LinoptTest, ReversedBlocksUseTheBackwardProducts) {
  // Half cells A = QF/2 D B D QD/2 walked forward and reversed: A, -A is the full cell, so the
  // rows after A sit at the QD centre and those after -A at the QF centre. Propagated here
  // from the periodic solution with the textbook maps of the half cell.
  const ThickRing ring{8, 0.3, 0.4, 1.0, 0.02, 3.0};
  const int qfh = add_element(2, 0.0, -ring.kq, ring.lq / 2.0);
  const int qdh = add_element(2, 0.0, ring.kq, ring.lq / 2.0);
  const int d = add_element(0, 0.0, 0.0, ring.ld);
  const int b = add_element(3, ring.h, 0.0, ring.lb);
  const int half = named_block("HALF", {qfh, d, b, d, qdh});
  for (int c = 0; c < 8; ++c) {
    append(half);
    append(-half);
  }
  linop.per_block = 1;
  run(0.0);
  const auto rec = fort11();
  ASSERT_EQ(rec.size(), 17u);
  const Periodic px = periodic(cell_map(ring, 1));
  const M3 seq[] = {quad3(ring.kq, ring.lq / 2), drift3(ring.ld), bend3(1.0 / ring.h, ring.h * ring.lb),
                    drift3(ring.ld), quad3(-ring.kq, ring.lq / 2)};
  Plane t{px.beta, px.alpha, 0.0};
  double dx = px.d, dxp = px.dp;
  for (const M3& m : seq) {
    t = propagate(t, m.a[0][0], m.a[0][1], m.a[1][0], m.a[1][1]);
    const double dn = m.a[0][0] * dx + m.a[0][1] * dxp + 1000.0 * m.a[0][2];
    dxp = m.a[1][0] * dx + m.a[1][1] * dxp + 1000.0 * m.a[1][2];
    dx = dn;
  }
  // Tolerances as for the full cells: 1e-10 on betas, 1e-6 relative on the dispersion.
  for (int k = 1; k <= 16; ++k) {
    SCOPED_TRACE(testing::Message() << "row " << k);
    const bool at_qd = k % 2 == 1;
    EXPECT_NEAR(rec[k].beta[0], at_qd ? t.beta : px.beta, 1e-10 * px.beta);
    EXPECT_NEAR(rec[k].alpha[0], 0.0, 1e-10);
    EXPECT_NEAR(rec[k].disp[0], at_qd ? dx : px.d, 1e-6 * std::fabs(px.d));
    EXPECT_NEAR(rec[k].disp[1], 0.0, 1e-6 * std::fabs(px.d));
    EXPECT_NEAR(rec[k].phase[0], (k / 2) * px.mu / two_pi + (at_qd ? t.mu : 0.0), 1e-12);
  }
}

TEST_F(LinoptTest, CoupledModesAreEigenvectorsOfTheOneTurnMatrixAtEveryRow) {
  // With a skew quadrupole, each fort.11 record rebuilds the mode vectors from its betas,
  // gammas and phase angles: x = sqrt(beta) e^{i phi}, x' = sqrt(gamma) e^{i psi}. At every
  // row these must satisfy M v = e^{2 pi i q} v for the one-turn matrix M starting there
  // (multiplied out here from the model's maps) and the mode tunes q of the walk.
  const ThinRing ring = thin_ring(0.0, 0.03);
  run(0.0);
  const auto rec = fort11();
  ASSERT_EQ(rec.size(), ring.ops.size() + 1);
  const double qi = rec.back().phase[0], qii = rec.back().phase[1];
  std::vector<M4> jac;  // Jacobian of each op about the (zero) orbit
  for (const Op& op : ring.ops) {
    M4 j = unit4();
    V4 z{};
    Op lin = op;
    if (op.kind == Op::dipole) lin.v = 0.0;  // the dipole only moves the orbit
    apply(lin, 0.0, z, &j);
    jac.push_back(j);
  }
  const std::size_t n = ring.ops.size();
  for (std::size_t k = 0; k <= n; ++k) {
    M4 m = unit4();
    for (std::size_t j = 0; j < n; ++j) m = mul4(jac[(k + j) % n], m);
    const CoupledRecord& r = rec[k];
    SCOPED_TRACE(testing::Message() << "row " << k << " " << r.name);
    for (int mode = 0; mode < 2; ++mode) {
      using C = std::complex<double>;
      C v[4];
      const int cx = mode, cy = 2 + mode;  // x and y entries of this mode
      v[0] = std::polar(std::sqrt(r.beta[cx]), r.angle[cx]);
      v[1] = std::polar(std::sqrt(r.gamma[cx]), r.slope_angle[cx]);
      v[2] = std::polar(std::sqrt(r.beta[cy]), r.angle[cy]);
      v[3] = std::polar(std::sqrt(r.gamma[cy]), r.slope_angle[cy]);
      const C lambda = std::polar(1.0, two_pi * (mode == 0 ? qi : qii));
      double size = 0.0, err = 0.0;
      for (int a = 0; a < 4; ++a) {
        C mv = 0.0;
        for (int b = 0; b < 4; ++b) mv += m[a][b] * v[b];
        err = std::fmax(err, std::abs(mv - lambda * v[a]));
        size = std::fmax(size, std::abs(v[a]));
      }
      // Rounding of the products over ~90 maps: 1e-11 relative.
      EXPECT_LT(err, 1e-11 * size) << "mode " << mode + 1;
    }
    // The coupling shows in the cross-plane betas and tilts the beam.
    if (k > 0) {
      EXPECT_GT(r.beta[2], 1e-4);
    }
  }
  EXPECT_NE(rec[5].tilt, 0.0);
}

}  // namespace
}  // namespace zk::test

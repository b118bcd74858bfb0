// Resonance compensation, decoupling and the corrector search on a thin 90-degree FODO ring:
// the compensated terms and the coupling vanish when measured afresh, the tunes reach their
// targets, combination partners follow their masters, and the search takes every step back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "corrections/corrections.h"
#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"
#include "tests/corrections/fodo_ring.h"
#include "tests/optics/lattice_fixture.h"
#include "tests/optics/thick_ring.h"

namespace zk {
namespace {

using test::add_block;
using test::add_element;
using test::append;
using test::elem;

using test::kq90;
using Ring = test::FodoRing;

// Five 90-degree cells; extra[c] (0 none) follows the first half QF of cell c, extra2[c] the QD.
Ring build_ring(const int (&extra)[5], const int (&extra2)[5], double split = 1.0) {
  return test::fodo_ring_with(
      5,
      [&](int c) {
        if (extra[c] > 0) append(elem(extra[c]));
      },
      [&](int c) {
        if (extra2[c] > 0) append(elem(extra2[c]));
      },
      split);
}

class Corrections : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(secom);
    test::zero_block(secom1);
    test::zero_block(subres);
    test::zero_block(seacom);
    test::zero_block(combin);
    subres.machine_length = 10.0;
    subres.amplitude_x = 1.0;
    subres.amplitude_y = 1.0;
    subres.tune_x = 1.0 / 3.0;
    subres.tune_y = 1.0 / 3.0;
    subres.lowest_order = 2;
    subres.highest_order = 9;
    clo.sext_strength_step = 1e-6;
    clo.quad_strength_step = 1e-8;
    clo.chroma_dp_interval = 1e-6;
    clo.rms_precision = 1e-12;
    clo.chroma_iterations = 10;
  }
  // 3Qx term measured afresh by the search variant
  double width3() {
    const int lo = subres.lowest_order, hi = subres.highest_order;
    subres.lowest_order = subres.highest_order = 3;
    subres.p_shift = 0;
    subsea(0.0);
    subres.lowest_order = lo;
    subres.highest_order = hi;
    return std::hypot(secom.driving_cos(3, 3, 3, 1), secom.driving_sin(3, 3, 3, 1));
  }
};

TEST_F(Corrections, CompensationCancelsTheSextupoleTermAndSetsTheTunes) {
  // error sextupole in cell 0; correctors in cells 1 and 2 (3 mu = 270 and 180 degrees)
  const int err = add_element(3, 0.8, 0.0, 0.0);
  const int c1 = add_element(3, 0.0, 0.0, 0.0);
  const int c2 = add_element(3, 0.0, 0.0, 0.0);
  const Ring r = build_ring({err, c1, c2, 0, 0}, {0, 0, 0, 0, 0});
  const double before = width3();
  ASSERT_GT(before, 0.0);
  secom1.resonance_count = 1;
  secom1.resonance_order = 3;
  secom.family(1) = c1;
  secom.family(2) = c2;
  secom1.tune_switch = 1;
  secom.family(9) = r.qf;
  secom.family(10) = r.qd;
  qmodi.target_tune(1) = 1.23;
  qmodi.target_tune(2) = 1.27;
  std::string out;
  EXPECT_EQ(test::run_captured([] { rmod(0.0); }, &out), -1);
  EXPECT_NE(out.find("---- ENTRY RMOD ----"), std::string::npos);
  EXPECT_NE(out.find("Q-VALUES ARE ADJUSTED"), std::string::npos);
  // the window is restored
  EXPECT_EQ(subres.lowest_order, 2);
  EXPECT_EQ(subres.highest_order, 9);
  // fresh measurements: the term is gone, the tunes are at their targets (1e-9: Newton on a
  // smooth map, tolerance 1e-12 of the residuals)
  EXPECT_LT(width3(), 1e-9 * before);
  Vec<double, 3> q;
  phasad(0.0, q);
  EXPECT_NEAR(q(1), 1.23, 1e-9);
  EXPECT_NEAR(q(2), 1.27, 1e-9);
}

TEST_F(Corrections, CompensationMovesCombinationPartners) {
  // resonance family 1 is a combination master whose partner (slot 2, slot 1 empty) sits in
  // cell 4; the compensation accounts for it through the measured sensitivities
  const int err = add_element(3, 0.3, 0.0, 0.0);
  const int c1 = add_element(3, 0.0, 0.0, 0.0);
  const int c2 = add_element(3, 0.0, 0.0, 0.0);
  const int partner = add_element(3, 0.0, 0.0, 0.0);
  build_ring({err, c1, c2, 0, partner}, {0, 0, 0, 0, 0});
  ell.role(c1) = 5;
  combin.count = 1;
  combin.master(1) = c1;
  combin.partner(1, 2) = partner;
  combin.ratio(1, 2) = 0.5;
  secom1.resonance_count = 1;
  secom1.resonance_order = 3;
  secom.family(1) = c1;
  secom.family(2) = c2;
  test::run_captured([] { rmod(0.0); });
  EXPECT_NE(ell.inverse_radius(c1), 0.0);
  EXPECT_EQ(ell.inverse_radius(partner), 0.5 * ell.inverse_radius(c1));
  EXPECT_LT(width3(), 1e-12);
}

TEST_F(Corrections, CompensationWithASingularMatrixStops) {
  // both families are one element: message 38 after the solver's line
  const int err = add_element(3, 0.3, 0.0, 0.0);
  const int c1 = add_element(3, 0.0, 0.0, 0.0);
  build_ring({err, c1, 0, 0, 0}, {0, 0, 0, 0, 0});
  secom1.resonance_count = 1;
  secom1.resonance_order = 3;
  secom.family(1) = c1;
  secom.family(2) = c1;
  std::string out;
  EXPECT_NE(test::run_captured([] { rmod(0.0); }, &out), -1);
  EXPECT_NE(out.find("ERROR IN LOESD"), std::string::npos);
  EXPECT_NE(out.find("PROBLEMS DURING MATRIX-INVERSION IN RMOD"), std::string::npos);
}

TEST_F(Corrections, CompensationOfTheChromaticityAloneInAThickRing) {
  // Thick FODO with sector bends; thin sextupoles at the QF (SF) and QD (SD) ends of the half
  // cells, where the dispersion feeds them. Without resonances: no banner, no engine call.
  const int qfh = add_element(2, 0.0, -0.3, 0.2);
  const int qdh = add_element(2, 0.0, 0.3, 0.2);
  const int d = add_element(0, 0.0, 0.0, 1.0);
  const int b = add_element(3, 0.02, 0.0, 3.0);
  const int sf = add_element(3, 0.0, 0.0, 0.0);
  const int sd = add_element(3, 0.0, 0.0, 0.0);
  const int half1 = add_block({qfh, d, b, d, qdh});
  const int half2 = add_block({qdh, d, b, d, qfh});
  for (int c = 0; c < 8; ++c) {
    append(half1);
    append(elem(sd));
    append(half2);
    append(elem(sf));
  }
  auto chroma = [] {
    Vec<double, 3> qp, qm;
    clorb(1e-6);
    phasad(1e-6, qp);
    clorb(-1e-6);
    phasad(-1e-6, qm);
    return std::hypot((qp(1) - qm(1)) / 2e-6, (qp(2) - qm(2)) / 2e-6);
  };
  ASSERT_GT(chroma(), 1.0);
  secom1.chroma_switch = 1;
  secom.family(7) = sf;
  secom.family(8) = sd;
  std::string out;
  EXPECT_EQ(test::run_captured([] { rmod(0.0); }, &out), -1);
  EXPECT_EQ(out.find("ENTRY RMOD"), std::string::npos);
  EXPECT_NE(out.find("CHROMATICITY-CORRECTION"), std::string::npos);
  EXPECT_EQ(out.find("RESONANCE-CORRECTION"), std::string::npos);
  // 1e-5: rounding of tunes differenced over a 1e-6 momentum step
  EXPECT_LT(chroma(), 1e-5);
  EXPECT_NE(ell.inverse_radius(sf), 0.0);
}

TEST_F(Corrections, CompensationWithNothingToDoPrintsOnlySeparators) {
  const Ring r = build_ring({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
  secom.family(9) = r.qf;
  secom.family(10) = r.qd;
  std::string out;
  test::run_captured([] { rmod(0.0); }, &out);
  EXPECT_EQ(out, std::string(131, '-') + "\n");
  clo.chroma_iterations = 0;
  secom1.tune_switch = 1;
  test::run_captured([] { rmod(0.0); }, &out);
  EXPECT_EQ(out.find(std::string(131, '-')), std::string::npos);
}

TEST_F(Corrections, DecouplingRemovesTheCouplingOfASkewError) {
  // a skew quadrupole error couples the planes; four skew families at different phases remove
  // it. Mode 2 leaves the quadrupoles alone, mode 1 also sets the tunes.
  for (int mode : {2, 1}) {
    test::reset_machine();
    SetUp();
    const int err = add_element(-2, 0.02, 0.0, 0.0);
    int s[4];
    for (int& e : s) e = add_element(-2, 0.0, 0.0, 0.0);
    const Ring r = build_ring({err, s[0], 0, s[2], 0}, {0, s[1], 0, s[3], 0}, 0.9);  // split tunes
    skew.decoupling_mode = mode;
    for (int i = 0; i < 4; ++i) skew.family(i + 1) = s[i];
    skew.family(5) = mode == 1 ? r.qf : 0;
    skew.family(6) = mode == 1 ? r.qd : 0;
    Vec<double, 2> ph;
    Vec<double, 3> q0;
    phasad(0.0, q0);  // also puts the element strengths into the kick table
    skew.target_tune(1) = q0(1) + 0.01;
    skew.target_tune(2) = q0(2) - 0.01;
    ASSERT_GT(std::fabs(beo.eigenvectors(3, 1)) + std::fabs(beo.eigenvectors(4, 1)), 1e-4);
    const double kqf = ell.inverse_radius(r.qf);
    std::string out;
    EXPECT_EQ(test::run_captured([] { decoup(); }, &out), -1);
    clorb(0.0);
    betalf(0.0, ph);
    for (int c = 1; c <= 2; ++c)
      for (int row = 3; row <= 4; ++row) EXPECT_NEAR(beo.eigenvectors(row, c), 0.0, 1e-10) << mode;
    if (mode == 2) {
      EXPECT_EQ(ell.inverse_radius(r.qf), kqf);
      EXPECT_NE(out.find("CURRENT TUNE"), std::string::npos);
    } else {
      Vec<double, 3> q;
      phasad(0.0, q);
      EXPECT_NEAR(q(1), skew.target_tune(1), 1e-9);
      EXPECT_NEAR(q(2), skew.target_tune(2), 1e-9);
      EXPECT_NE(out.find("Q-VARIATION"), std::string::npos);
    }
  }
}

TEST_F(Corrections, DecouplingWithSingularFamiliesStops) {
  // all four families are one element: the Jacobian has rank one
  const int e = add_element(-2, 0.0, 0.0, 0.0);
  build_ring({e, 0, 0, 0, 0}, {0, 0, 0, 0, 0});
  skew.decoupling_mode = 2;
  for (int i = 1; i <= 4; ++i) skew.family(i) = e;
  std::string out;
  EXPECT_NE(test::run_captured([] { decoup(); }, &out), -1);
  EXPECT_NE(out.find("ERROR IN LOESD"), std::string::npos);
}

TEST_F(Corrections, SearchRowsAreTheChangeOfOneStepAndEveryStepIsTakenBack) {
  // candidate 1 at the maximum beta_x: its 3Qx change for one step is the step times the
  // analytic width per unit k (see the engine tests); candidate 2 is a combination master.
  const int cand = add_element(3, 0.0, 0.0, 0.0);
  const int master = add_element(3, 0.2, 0.0, 0.0);
  const int partner = add_element(3, 0.1, 0.0, 0.0);
  build_ring({cand, master, partner, 0, 0}, {0, 0, 0, 0, 0});
  linop.name(cand) = Name16("CAND");
  linop.name(master) = Name16("MASTER");
  ell.role(master) = 5;
  combin.count = 1;
  combin.master(1) = master;
  combin.partner(1, 1) = partner;
  combin.ratio(1, 1) = 0.5;
  seacom.resonance_order = 3;
  seacom.ny1 = seacom.ny2 = 0;
  seacom.ny3 = 2;
  seacom.candidate_count = 2;
  seacom.candidate(1) = cand;
  seacom.candidate(2) = master;
  clo.sext_strength_step = 1e-3;
  std::string out;
  EXPECT_EQ(test::run_captured([] { search(0.0); }, &out), -1);
  EXPECT_EQ(ell.inverse_radius(cand), 0.0);
  EXPECT_NEAR(ell.inverse_radius(master), 0.2, 1e-15);
  EXPECT_NEAR(ell.inverse_radius(partner), 0.1, 1e-15);  // back at ratio x master
  EXPECT_EQ(subres.lowest_order, 2);
  EXPECT_EQ(subres.highest_order, 9);
  const std::size_t row = out.find(" CAND");
  ASSERT_NE(row, std::string::npos);
  double v[6];
  const std::string line = out.substr(row, out.find('\n', row) - row);
  ASSERT_EQ(std::sscanf(line.c_str() + line.find('|', line.find('|') + 1) + 1, "%lf |%lf |%lf |%lf |%lf |%lf",
                        &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]),
            6)
      << line;
  const test::FodoCell cell = test::fodo_cell(1.0, kq90);
  const double ex = 1.0 / tra.bet0(1);
  const double width =
      2.0 * 3.0 / (16.0 * kons.pi) * (2.0 * 1e-3) * std::pow(cell.beta_max, 1.5) * std::sqrt(ex) * 1e-3;
  // first element of the ring: cosine only; G15.5 keeps 5 digits
  EXPECT_NEAR(v[0], width, 1e-4 * width);
  EXPECT_NEAR(v[1], 0.0, 1e-4 * width);
  // resonances 1 and 2 are equal
  EXPECT_EQ(v[0], v[2]);
  EXPECT_EQ(v[1], v[3]);
  EXPECT_NE(out.find(" MASTER" + std::string(11, ' ') + "|  2  |"), std::string::npos);
  EXPECT_NE(out.find(" REFERENCE" + std::string(8, ' ') + "|  0  |"), std::string::npos);
}

}  // namespace
}  // namespace zk

// Tune adjustment and chromaticity correction on small rings built in the blocks: the tunes
// reached and the quadrupole strengths against the analytic thin-lens FODO solution, and the
// chromaticity reached checked by a finite difference of the tunes over the momentum deviation.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "corrections/corrections.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "tests/control/captured_run.h"
#include "tests/optics/lattice_fixture.h"

namespace zk {
namespace {

// Tune of a thin FODO ring of n cells QF/2 - L - QD - L - QF/2 with integrated strengths
// a (half QF) and b (QD) as this code's thin quadrupoles take them (x' += k x, y' -= k y).
long double fodo_tune(long double a, long double b, long double l, int n, int plane) {
  const long double s = plane == 1 ? 1.0L : -1.0L;
  long double m[2][2] = {{1, 0}, {0, 1}};
  auto thin = [&](long double k) {
    for (int c = 0; c < 2; ++c) m[1][c] += s * k * m[0][c];
  };
  auto drift = [&] {
    for (int c = 0; c < 2; ++c) m[0][c] += l * m[1][c];
  };
  thin(a), drift(), thin(b), drift(), thin(a);
  return n * std::acos((m[0][0] + m[1][1]) / 2.0L) / (2.0L * 3.14159265358979323846264338327950288L);
}

// The strengths (a, b) that give the tunes (qx, qy), by Newton's method on the formula above.
void fodo_solution(long double qx, long double qy, long double l, int n, long double& a, long double& b) {
  const long double h = 1e-9L;
  for (int it = 0; it < 50; ++it) {
    const long double fx = fodo_tune(a, b, l, n, 1) - qx, fy = fodo_tune(a, b, l, n, 2) - qy;
    const long double xa = (fodo_tune(a + h, b, l, n, 1) - fodo_tune(a - h, b, l, n, 1)) / (2 * h);
    const long double xb = (fodo_tune(a, b + h, l, n, 1) - fodo_tune(a, b - h, l, n, 1)) / (2 * h);
    const long double ya = (fodo_tune(a + h, b, l, n, 2) - fodo_tune(a - h, b, l, n, 2)) / (2 * h);
    const long double yb = (fodo_tune(a, b + h, l, n, 2) - fodo_tune(a, b - h, l, n, 2)) / (2 * h);
    const long double det = xa * yb - xb * ya;
    a -= (fx * yb - fy * xb) / det;
    b -= (xa * fy - ya * fx) / det;
  }
}

class TuneAdjust : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(combin);
    test::zero_block(chrom);
    clo.quad_strength_step = 1e-10;
    clo.tune_precision = 1e-10;
    clo.tune_iterations = 10;
  }
  // Ten thin cells; the QD of the second half is a separate element qd2.
  void fodo() {
    qfh = test::add_element(2, -0.075, 0.0, 0.0);
    qd = test::add_element(2, 0.15, 0.0, 0.0);
    qd2 = test::add_element(2, 0.15, 0.0, 0.0);
    const int drift = test::add_block({test::add_element(0, 0.0, 0.0, 5.0)});
    for (int c = 0; c < 10; ++c) {
      test::append(test::elem(qfh));
      test::append(drift);
      test::append(test::elem(c < 5 ? qd : qd2));
      test::append(drift);
      test::append(test::elem(qfh));
    }
  }
  Vec<double, 3> tunes() {
    Vec<double, 3> q{};
    clorb(0.0);
    phasad(0.0, q);
    return q;
  }
  int qfh = 0, qd = 0, qd2 = 0;
};

TEST_F(TuneAdjust, ReachesTheAnalyticFodoStrengths) {
  fodo();
  // QD drives QD2 as combination master: the ring stays periodic, so the thin-lens cell
  // formula applies. QD2 starts out of step and is set at entry.
  ell.role(qd) = 5;
  combin.count = 1;
  combin.master(1) = qd;
  combin.partner(1, 1) = qd2;
  combin.ratio(1, 1) = 1.0;
  ell.inverse_radius(qd2) = 0.0;
  qmodi.family(1) = qfh;
  qmodi.family(2) = qd;
  qmodi.target_tune(1) = 1.30;
  qmodi.target_tune(2) = 1.15;
  std::string out;
  ASSERT_EQ(test::run_captured([] { qmod0(); }, &out), -1) << out;
  const Vec<double, 3> q = tunes();
  EXPECT_NEAR(q(1), 1.30, 1e-10);
  EXPECT_NEAR(q(2), 1.15, 1e-10);
  long double a = -0.075L, b = 0.15L;
  fodo_solution(1.30L, 1.15L, 5.0L, 10, a, b);
  // The tunes move by ~10 per unit strength, so 1e-10 in tune is ~1e-11 in strength.
  EXPECT_NEAR(ell.inverse_radius(qfh), (double)a, 1e-10);
  EXPECT_NEAR(ell.inverse_radius(qd), (double)b, 1e-10);
  EXPECT_EQ(ell.inverse_radius(qd2), ell.inverse_radius(qd));
  EXPECT_NE(out.find("---- QMOD ENTRY ---- (ZERO MOMENTUM-DEVIATION)"), std::string::npos);
  EXPECT_NE(out.find("DATA BLOCK TUNE-VARIATION"), std::string::npos);
  EXPECT_EQ(out.find("MAXIMUM NUMBER OF ITERATIONS"), std::string::npos);
  // After the first iteration the total tune shift is |start tune - target|.
  const size_t at = out.find("TOTAL TUNE SHIFT");
  ASSERT_NE(at, std::string::npos);
  const double q0 = (double)fodo_tune(-0.075L, 0.15L, 5.0L, 10, 1);
  EXPECT_NE(out.substr(at, 60).find(io::fformat("(F10.7)", std::fabs(q0 - 1.30))), std::string::npos)
      << out.substr(at, 60);
}

TEST_F(TuneAdjust, SplitTuneReachesThePartialTuneWithAThirdFamily) {
  // The QF halves of cells 6-10 are a third family; QXH is the horizontal phase advance over
  // cells 1-5, between markers at the start of cells 1 and 6.
  const int m1 = test::add_element(0, 0.0, 0.0, 0.0), m2 = test::add_element(0, 0.0, 0.0, 0.0);
  const int qf = test::add_element(2, -0.075, 0.0, 0.0), qf2 = test::add_element(2, -0.075, 0.0, 0.0);
  const int qd_ = test::add_element(2, 0.15, 0.0, 0.0);
  const int drift = test::add_block({test::add_element(0, 0.0, 0.0, 5.0)});
  for (int c = 0; c < 10; ++c) {
    if (c == 0) test::append(test::elem(m1));
    if (c == 5) test::append(test::elem(m2));
    const int f = c < 5 ? qf : qf2;
    for (int e : {test::elem(f), drift, test::elem(qd_), drift, test::elem(f)}) test::append(e);
  }
  qmodi.partial_tune_marker(m1) = 1;
  qmodi.partial_tune_marker(m2) = 2;
  qmodi.family(1) = qf;
  qmodi.family(2) = qd_;
  qmodi.family(3) = qf2;
  qmodi.target_tune(1) = 1.28;
  qmodi.target_tune(2) = 1.18;
  qmodi.target_tune(3) = 0.66;
  std::string out;
  ASSERT_EQ(test::run_captured([] { qmod0(); }, &out), -1) << out;
  const Vec<double, 3> q = tunes();
  EXPECT_NEAR(q(1), 1.28, 1e-10);
  EXPECT_NEAR(q(2), 1.18, 1e-10);
  EXPECT_NEAR(q(3), 0.66, 1e-10);
  EXPECT_NE(ell.inverse_radius(qf), ell.inverse_radius(qf2));
  EXPECT_NE(out.find("---- QMOD FOR SPLIT-Q-VALUES ENTRY ---- (ZERO MOMENTUM-DEVIATION)"), std::string::npos);
  EXPECT_NE(out.find("PART-HORIZONTAL"), std::string::npos);
  // A QXH target of 0 is the two-family variant, even with a third family named.
  qmodi.target_tune(3) = 0.0;
  const double k3 = ell.inverse_radius(qf2);
  test::run_captured([] { qmod0(); }, &out);
  EXPECT_NE(out.find("---- QMOD ENTRY ----"), std::string::npos);
  EXPECT_EQ(ell.inverse_radius(qf2), k3);
}

TEST_F(TuneAdjust, WithoutIterationsOnlyWarns) {
  fodo();
  qmodi.family(1) = qfh;
  qmodi.family(2) = qd;
  qmodi.target_tune(1) = 1.30;
  qmodi.target_tune(2) = 1.15;
  clo.tune_iterations = 0;
  std::string out;
  test::run_captured([] { qmod0(); }, &out);
  EXPECT_EQ(ell.inverse_radius(qfh), -0.075);
  EXPECT_EQ(ell.inverse_radius(qd), 0.15);
  EXPECT_NE(out.find("TUNE ADJUSTMENT\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->     0"), std::string::npos) << out;
}

TEST_F(TuneAdjust, Stops) {
  struct Case {
    const char* what;
    int f1, f2;  // 0: qfh, 1: qd, 2: a drift row
    int status;
  };
  const Case cases[] = {
      {"a family that is not a quadrupole", 0, 2, 8},
      {"the same family twice: singular sensitivities", 1, 1, 35},
  };
  for (const Case& c : cases) {
    test::reset_machine();
    fodo();
    const int rows[3] = {qfh, qd, 4};
    qmodi.family(1) = rows[c.f1];
    qmodi.family(2) = rows[c.f2];
    qmodi.target_tune(1) = 1.30;
    qmodi.target_tune(2) = 1.15;
    std::string out;
    EXPECT_EQ(test::run_captured([] { qmod0(); }, &out), c.status) << c.what;
  }
}

// Thick FODO ring with sector bends (dispersion at the sextupoles); thin sextupoles SF next
// to QF and SD next to QD.
class Chroma : public TuneAdjust {
 protected:
  void ring() {
    const int qfh_ = test::add_element(2, 0.0, -0.3, 0.2);
    const int qdh = test::add_element(2, 0.0, 0.3, 0.2);
    const int d = test::add_element(0, 0.0, 0.0, 1.0);
    const int b = test::add_element(3, 0.02, 0.0, 3.0);
    sf = test::add_element(3, 0.0, 0.0, 0.0);
    sd = test::add_element(3, 0.0, 0.0, 0.0);
    sd2 = test::add_element(3, 0.0, 0.0, 0.0);
    // SD drives SD2 (every other cell) as combination master.
    ell.role(sd) = 5;
    combin.count = 1;
    combin.master(1) = sd;
    combin.partner(1, 1) = sd2;
    combin.ratio(1, 1) = 1.0;
    const int half1 = test::add_block({qfh_, d, b, d, qdh});
    const int half2 = test::add_block({qdh, d, b, d, qfh_});
    for (int c = 0; c < 8; ++c) {
      test::append(half1);
      test::append(test::elem(c % 2 == 0 ? sd : sd2));
      test::append(half2);
      test::append(test::elem(sf));
    }
    chrom.family(1) = sf;
    chrom.family(2) = sd;
    // Steps for which the five-point slope and the strength differences keep ~1e-9 accuracy.
    clo.chroma_dp_interval = 1e-6;
    clo.sext_strength_step = 1e-6;
    clo.chroma_precision = 1e-6;
    clo.chroma_iterations = 10;
  }
  // Chromaticity by a central difference of the tunes at +-dp, independent of the correction.
  Vec<double, 2> chromaticity(double dp) {
    Vec<double, 3> qp{}, qm{};
    clorb(dp);
    phasad(dp, qp);
    clorb(-dp);
    phasad(-dp, qm);
    Vec<double, 2> xi{};
    for (int p = 1; p <= 2; ++p) xi(p) = (qp(p) - qm(p)) / (2.0 * dp);
    return xi;
  }
  int sf = 0, sd = 0, sd2 = 0;
};

TEST_F(Chroma, ReachesTheTargetChromaticity) {
  ring();
  const Vec<double, 2> natural = chromaticity(1e-5);
  ASSERT_LT(natural(1), -0.5);
  ASSERT_LT(natural(2), -0.5);
  chrom.target_chromaticity(1) = 2.0;
  chrom.target_chromaticity(2) = 1.0;
  std::string out;
  ASSERT_EQ(test::run_captured([] { chroma(); }, &out), -1) << out;
  EXPECT_NE(ell.inverse_radius(sf), 0.0);
  EXPECT_EQ(ell.inverse_radius(sd2), ell.inverse_radius(sd));
  // Second-order chromaticity cancels in the central difference; 1e-5 covers its rounding.
  const Vec<double, 2> xi = chromaticity(1e-5);
  EXPECT_NEAR(xi(1), 2.0, 1e-5);
  EXPECT_NEAR(xi(2), 1.0, 1e-5);
  EXPECT_NEAR(correct.chromaticity(1), 0.001 * 2.0, 1e-8);
  EXPECT_NEAR(correct.chromaticity(2), 0.001 * 1.0, 1e-8);
  EXPECT_NE(out.find("DATA BLOCK CHROMATICITY CORRECTION"), std::string::npos);
  EXPECT_EQ(out.find("MAXIMUM NUMBER OF ITERATIONS"), std::string::npos) << out;
}

TEST_F(Chroma, WithoutIterationsNothingChanges) {
  ring();
  chrom.target_chromaticity(1) = 2.0;
  clo.chroma_iterations = 0;
  correct.chromaticity(1) = 7.0;
  std::string out;
  test::run_captured([] { chroma(); }, &out);
  EXPECT_EQ(ell.inverse_radius(sf), 0.0);
  EXPECT_EQ(correct.chromaticity(1), 7.0);
  EXPECT_NE(out.find("CHROMATICITY CORRECTION\n"), std::string::npos) << out;
  EXPECT_NE(out.find("MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->     0"), std::string::npos) << out;
}

TEST_F(Chroma, StopsOnAFamilyThatIsNotASextupole) {
  ring();
  chrom.family(2) = 1;  // the QF half
  std::string out;
  EXPECT_EQ(test::run_captured([] { chroma(); }, &out), 11);
  EXPECT_NE(out.find("ARE NOT SEXTUPOLES"), std::string::npos) << out;
}

}  // namespace
}  // namespace zk

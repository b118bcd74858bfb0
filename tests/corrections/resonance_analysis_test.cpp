// The printed resonance and detuning analysis: the octupole tune shift of a thin FODO ring
// against the averaged potential, the three-pass switch, and the orbit it leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "corrections/corrections.h"
#include "corrections/resonance.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"
#include "tests/corrections/fodo_ring.h"
#include "tests/optics/lattice_fixture.h"

namespace zk {
namespace {

using test::add_element;
using test::append;
using test::elem;

using test::kq90;

// Five 90-degree cells; `extra` after the first half QF of cell 0 (beta_x maximum).
void build_ring(int extra) {
  test::fodo_ring_with(
      5,
      [&](int c) {
        if (c == 0 && extra > 0) append(elem(extra));
      },
      [](int) {});
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

class Analysis : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(secom);
    test::zero_block(subres);
    subres.machine_length = 20.0;
    subres.amplitude_x = 2.0;
    subres.amplitude_y = 1.0;
    subres.tune_x = 1.25;
    subres.tune_y = 1.25;
    subres.lowest_order = 3;
    subres.highest_order = 4;
  }
};

TEST_F(Analysis, OctupoleDetuningMatchesTheAveragedPotential) {
  // Kick x' = 1e-6 k x^3 (mm, mrad) is x' = k x^3 in SI: V = -k x^4 / 4. Averaged over the
  // phase with x = sqrt(ex beta) cos phi (ex = 2J = A^2 / beta0), dQx = (1/2pi) d<V>/dJ =
  // -(3 k / (16 pi)) beta_x^2 ex and, from the -6 x^2 y^2 term, dQy/dex = +(3k/(8pi)) bx by.
  const double k = 30.0;
  const int oc = add_element(4, k, 0.0, 0.0);
  build_ring(oc);
  std::string out;
  EXPECT_EQ(test::run_captured([] { subre(0.0); }, &out), -1);
  const DrivingWalk& w = last_analysis();
  const test::FodoCell cell = test::fodo_cell(1.0, kq90);
  const double bx = cell.beta_max, by = cell.beta_min;
  const double ex = 4.0 / tra.bet0(1) * 1e-6, ey = 1.0 / tra.bet0(2) * 1e-6;  // m rad
  const double pi = 4.0 * std::atan(1.0);
  const double dqx = -3.0 * k / (16.0 * pi) * bx * bx * ex + 3.0 * k / (8.0 * pi) * bx * by * ey;
  const double dqy = 3.0 * k / (8.0 * pi) * bx * by * ex - 3.0 * k / (16.0 * pi) * by * by * ey;
  // 1e-9 relative: the betas of the walk against the analytic cell
  EXPECT_NEAR(w.tune_shift(1, 2), dqx, 1e-9 * std::fabs(dqx));
  EXPECT_NEAR(w.tune_shift(2, 2), dqy, 1e-9 * std::fabs(dqy));
  EXPECT_EQ(count(out, "ENTRY SUBRES"), 1);
  EXPECT_EQ(count(out, "NONLINEAR DETUNING"), 1);
  EXPECT_EQ(count(out, "Qy - COEFFICIENT"), 1);
  // the END row walked the whole ring: 20 m, tunes 5/4
  EXPECT_NEAR(w.s, 10.0 * 1.0, 1e-12);
  EXPECT_NEAR(w.phix, 1.25, 1e-12);
  EXPECT_NEAR(w.phiy, 1.25, 1e-12);
}

TEST_F(Analysis, TiltOfTheDetuningTerms) {
  // The own order of a normal octupole enters untilted, that of a skew octupole not at all, a
  // 20-pole with k cos 10t (normal) or -k sin 10t (skew): the tilted element's tune shift of
  // its order against that of the untilted normal element.
  auto shift = [this](int typ, int iv, double t) {
    test::reset_machine();
    SetUp();
    const int e = add_element(typ, 30.0, 0.0, 0.0);
    build_ring(e);
    rand1.tilt_cos(2) = std::cos(t);  // position 2 holds the element
    rand1.tilt_sin(2) = std::sin(t);
    test::run_captured([] { subre(0.0); });
    return last_analysis().tune_shift(1, iv);
  };
  struct Case {
    int typ, iv;
    double ratio;
  };
  const double t = 0.07;
  const Case cases[] = {{4, 2, 1.0}, {-4, 2, 0.0}, {10, 5, std::cos(10 * t)}, {-10, 5, -std::sin(10 * t)}};
  for (const Case& c : cases) {
    const double base = shift(std::abs(c.typ), c.iv, 0.0);
    ASSERT_NE(base, 0.0);
    EXPECT_NEAR(shift(c.typ, c.iv, t), c.ratio * base, 1e-12 * std::fabs(base)) << c.typ;
  }
}

TEST_F(Analysis, PassesFollowThePSwitch) {
  const int sx = add_element(3, 0.5, 0.0, 0.0);
  build_ring(sx);
  struct Case {
    int p_shift, passes, last_shift;
  };
  for (const Case c : {Case{0, 1, 0}, Case{1, 3, 1}, Case{2, 1, 1}, Case{-1, 1, 1}}) {
    subres.p_shift = c.p_shift;
    std::string out;
    test::run_captured([] { subre(0.0); }, &out);
    EXPECT_EQ(count(out, "ENTRY SUBRES"), c.passes) << c.p_shift;
    EXPECT_EQ(last_analysis().pass_shift, c.last_shift) << c.p_shift;
    EXPECT_EQ(subres.p_shift, c.p_shift);
  }
}

TEST_F(Analysis, LeavesTheOrbitAndDispersionAtZeroDeviation) {
  // A displaced quadrupole bends the orbit; the dispersion of a ring without bends comes from
  // the orbit's momentum dependence. After a call at dp = 1e-3 both are those at dp = 0.
  const int q = add_element(2, 0.05, 0.0, 0.0);
  pla.x_offset(q) = 1.0;
  build_ring(q);
  clo.dispersion_dp_interval = 1e-7;
  clorb(1e-7);
  const double x1 = tra.clo(1);
  clorb(0.0);
  const double x0 = tra.clo(1);
  test::run_captured([] { subre(1e-3); });
  EXPECT_EQ(tra.clo(1), x0);
  EXPECT_EQ(beo.dispersion(1), (x1 - x0) * (1.0 / 1e-7));
}

}  // namespace
}  // namespace zk

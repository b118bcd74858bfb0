// Deck test of the SUBR analysis: a thin FODO ring with one octupole, through the whole
// program. The printed first-order detuning matches the averaged octupole potential, and the
// P switch 1 prints the report three times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/decks/deck_harness.h"

namespace zk {
namespace {

// The n-th line holding piece (n from 1), "" when there are fewer.
std::string nth_line(const std::string& text, const std::string& piece, int n) {
  std::size_t p = 0;
  for (int k = 0; k < n; ++k) {
    p = text.find(piece, k == 0 ? 0 : p + 1);
    if (p == std::string::npos) return "";
  }
  const std::size_t b = text.rfind('\n', p) + 1;
  return text.substr(b, text.find('\n', p) - b);
}

double value_after(const std::string& line, const std::string& piece) {
  return std::stod(line.substr(line.find(piece) + piece.size()));
}

TEST(ResonanceDeck, OctupoleDetuningOfAThinFodoRing) {
  // Cell QF/2 - 2.5 m - QD - 2.5 m - QF/2, kq = 0.15 /m: sin(mu/2) = lc kq / 4 with lc = 5 m,
  // beta at QF = lc (1 + sin(mu/2)) / sin mu, at QD lc (1 - sin(mu/2)) / sin mu. The octupole
  // kick x' = 1e-6 k x^3 (mm, mrad) is k x^3 in SI: V = -k x^4/4, and averaging over the phase
  // with ex = A^2/beta gives dQx = -(3k/16pi) bx^2 ex + (3k/8pi) bx by ey and
  // dQy = (3k/8pi) bx by ex - (3k/16pi) by^2 ey.
  const test::DeckRun run = test::run_case("resonance_octupole");
  ASSERT_EQ(run.status, 0) << run.out;
  const double pi = 4.0 * std::atan(1.0), k = 50.0, lc = 5.0, s = lc * 0.15 / 4.0;
  const double mu = 2.0 * std::asin(s);
  const double bx = lc * (1.0 + s) / std::sin(mu), by = lc * (1.0 - s) / std::sin(mu);
  const double ex = 1.0 / bx * 1e-6, ey = 4.0 / by * 1e-6;
  const double dqx = -3.0 * k / (16.0 * pi) * bx * bx * ex + 3.0 * k / (8.0 * pi) * bx * by * ey;
  const double dqy = 3.0 * k / (8.0 * pi) * bx * by * ex - 3.0 * k / (16.0 * pi) * by * by * ey;
  // F15.12 prints 12 decimals
  EXPECT_NEAR(value_after(nth_line(run.out, " 4. ORDER ", 1), " 4. ORDER "), dqx, 2e-12);
  EXPECT_NEAR(value_after(nth_line(run.out, " 4. ORDER ", 2), " 4. ORDER "), dqy, 2e-12);
  EXPECT_NEAR(value_after(nth_line(run.out, "   TOTAL  ", 1), "   TOTAL  "), dqx, 2e-12);
  // P switch 1: passes with D-P = -1, 0, +1, the same detuning in each
  EXPECT_EQ(nth_line(run.out, "ENTRY SUBRES", 3).empty(), false);
  EXPECT_EQ(nth_line(run.out, "ENTRY SUBRES", 4).empty(), true);
  EXPECT_EQ(nth_line(run.out, " 4. ORDER ", 5), nth_line(run.out, " 4. ORDER ", 1));
  // the precise length of the ring
  EXPECT_NEAR(value_after(nth_line(run.out, "PRECISE LENGTH OF THE MACHINE : ", 1), ": "), 50.0, 1e-12);
}

}  // namespace
}  // namespace zk

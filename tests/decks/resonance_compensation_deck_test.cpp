// Deck test of RESO followed by SUBR: the compensation drives the 3Qy term of a skew sextupole
// error to zero with two skew correctors (a normal sextupole does not drive odd ny), and the
// analysis afterwards runs as many passes as the shift the compensation left behind asks for,
// whatever the SUBR line says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/decks/deck_harness.h"

namespace zk {
namespace {

std::string deck(int p_change) {
  return "FREE        thin FODO ring, a skew sextupole error, 3Qy compensated by two more\n"
         "SING\n"
         "QFH        2  -0.07    0.0   0.0\n"
         "QD         2   0.15    0.0   0.0\n"
         "DH         0   0.0     0.0   1.25\n"
         "SX        -3   0.05    0.0   0.0\n"
         "SC1       -3   0.0     0.0   0.0\n"
         "SC2       -3   0.0     0.0   0.0\n"
         "NEXT\n"
         "BLOC\n"
         "1  1\n"
         "D    DH DH\n"
         "NEXT\n"
         "STRU\n"
         "QFH D QD SX D QFH\n"
         "QFH D QD SC1 D QFH\n"
         "QFH D QD SC2 D QFH\n"
         "7(\n"
         "QFH D QD D QFH\n"
         ")\n"
         "NEXT\n"
         "RESO\n"
         "1 3 3 0 0 " +
         std::to_string(p_change) +
         " 0 0\n"
         "0\n"
         "50.0 0.3 0.3 1.0 1.0\n"
         "SC1 SC2\n"
         "0\n"
         "0\n"
         "NEXT\n"
         "SUBR\n"
         "3 3 0.3 0.3 1.0 1.0 0 50.0\n"
         "NEXT\n" +
         std::string(test::one_turn_at_rest);
}

int count(const std::string& text, const std::string& piece) {
  int n = 0;
  for (std::size_t p = text.find(piece); p != std::string::npos; p = text.find(piece, p + 1)) ++n;
  return n;
}

TEST(ResonanceCompensationDeck, CompensatedTermAndTheShiftLeftForTheAnalysis) {
  struct Case {
    int p_change, passes;
  };
  for (const Case c : {Case{1, 3}, Case{0, 1}}) {
    const test::DeckRun run = test::run_files({{"fort.3", deck(c.p_change)}});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(count(run.out, "---- ENTRY RMOD ----"), 1);
    EXPECT_EQ(count(run.out, "---- ENTRY SUBRES ----"), c.passes) << c.p_change;
    // the last compensation report: the term was there before and is gone after (the ITER
    // default tolerance 1e-9)
    for (const char* part : {"COS-COMPONENT", "SIN-COMPONENT"}) {
      const std::size_t p = run.out.rfind(part);
      ASSERT_NE(p, std::string::npos);
      double before = 0.0, after = 1.0;
      ASSERT_EQ(std::sscanf(run.out.c_str() + p + 13, "%lf %lf", &before, &after), 2);
      EXPECT_LT(std::fabs(after), 1e-9) << part;
      if (part[0] == 'C') {
        EXPECT_GT(std::fabs(before), 1e-6);
      }
    }
  }
}

}  // namespace
}  // namespace zk

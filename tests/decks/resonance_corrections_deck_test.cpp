// Deck test of the decoupling and the corrector search through the program: the DECO block
// removes the coupling of a skew error, and the SEAR block prints the reference and one row per
// candidate, in deck order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/decks/deck_harness.h"

namespace zk {
namespace {

// The last line holding piece, "" when none.
std::string last_line(const std::string& text, const std::string& piece) {
  const std::size_t p = text.rfind(piece);
  if (p == std::string::npos) return "";
  const std::size_t b = text.rfind('\n', p) + 1;
  return text.substr(b, text.find('\n', p) - b);
}

TEST(ResonanceCorrectionsDeck, DecouplingAndSearch) {
  const test::DeckRun run = test::run_case("resonance_decouple_search");
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("---- ENTRY DECOUP ----"), std::string::npos);
  EXPECT_NE(run.out.find("CURRENT TUNE"), std::string::npos);
  // the last report: the vertical parts of the horizontal eigenvectors were there before and
  // are gone after (tolerance: the Newton residual limit 1e-9 of the ITER defaults)
  double coupled = 0.0;
  for (const char* m : {"M(3,1)", "M(3,2)", "M(4,1)", "M(4,2)"}) {
    const std::string line = last_line(run.out, m);
    double before = 0.0, after = 1.0;
    ASSERT_EQ(std::sscanf(line.c_str() + line.find(m) + 6, "%lf %lf", &before, &after), 2) << line;
    coupled += std::fabs(before);
    EXPECT_LT(std::fabs(after), 1e-9) << m;
  }
  EXPECT_GT(coupled, 1e-6);
  EXPECT_NE(run.out.find("---- ENTRY SEARCH ----"), std::string::npos);
  const std::size_t ref = run.out.find(" REFERENCE        |  0  |");
  const std::size_t sc = run.out.find(" SC               |  1  |");
  const std::size_t sx = run.out.find(" SX               |  2  |");
  ASSERT_NE(ref, std::string::npos);
  ASSERT_NE(sc, std::string::npos);
  ASSERT_NE(sx, std::string::npos);
  EXPECT_LT(ref, sc);
  EXPECT_LT(sc, sx);
}

}  // namespace
}  // namespace zk

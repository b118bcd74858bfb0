// fort.4 written by a run that lists its errors is a machine file in its own right: a second
// run on it reads the same machine and tracks it to the same bits, and rewrites it unchanged.
#include <gtest/gtest.h>

#include <string>

#include "deck_harness.h"

namespace zk::test {
namespace {

const char* const machine =
    "/ thin FODO ring with a sextupole\n"
    "SING\n"
    "QFH        2  -0.075   0.0   0.0\n"
    "QD         2   0.15    0.0   0.0\n"
    "/ the sextupole of the cell\n"
    "SX         3   0.4     0.0   0.0\n"
    "DR         0   0.0     0.0   5.0\n"
    "NEXT\n"
    "BLOC\n"
    "1  1\n"
    "DRB  DR\n"
    "NEXT\n"
    "STRU\n"
    "10(\n"
    "QFH DRB SX QD DRB QFH\n"
    ")\n"
    "NEXT\n";

// GEOM deck: the error block with its listing switch on (mode 2) makes the tracking set-up
// write fort.4.
const char* const deck =
    "GEOM        thin FODO ring, errors listed\n"
    "PRIN\n"
    "FLUC\n"
    "123456 1 2 0\n"
    "TRAC\n"
    "200 0 1 1.0 1.0 0 1 1 1\n"
    "1 1 0 0 0\n"
    "0 0 1 1 1 100000 1 0\n"
    "NEXT\n"
    "INIT\n"
    "2 0.0 0.0 1.0 0\n"
    "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.000001\n0.0\n0.0\n0.0\n0.0\n"
    "26000.0\n26000.0\n26000.0\n"
    "NEXT\n"
    "ENDE\n";

// The machine echo from the ring parameters to the end of the preprocessing box.
std::string echo_of(const std::string& out) {
  const auto from = out.find("*** RING PARAMETERS ***");
  const auto to = out.find("OO  PREPROCESSING  OO");
  if (from == std::string::npos || to == std::string::npos) return {};
  return out.substr(from, to - from);
}

TEST(MachineFileRewriteDeck, RewrittenFileIsTheSameMachine) {
  const DeckRun first = run_files({{"fort.3", deck}, {"fort.2", machine}});
  ASSERT_EQ(first.status, 0) << first.out;
  const std::string fort4 = first.file("fort.4");
  ASSERT_NE(fort4.find("\nSX                3 0.400000000000000D+00 "), std::string::npos) << fort4;
  ASSERT_NE(fort4.find("/ the sextupole of the cell"), std::string::npos) << fort4;

  const DeckRun second = run_files({{"fort.3", deck}, {"fort.2", fort4}});
  ASSERT_EQ(second.status, 0) << second.out;
  ASSERT_FALSE(echo_of(first.out).empty()) << first.out;
  EXPECT_EQ(echo_of(second.out), echo_of(first.out));
  EXPECT_TRUE(second.file("fort.90") == first.file("fort.90"));
  EXPECT_EQ(second.file("fort.12"), first.file("fort.12"));
  EXPECT_EQ(second.file("fort.4"), fort4);

  // Without the listing no fort.4 is written.
  std::string quiet = deck;
  quiet.replace(quiet.find("123456 1 2 0"), 12, "123456 1 0 0");
  const DeckRun third = run_files({{"fort.3", quiet}, {"fort.2", machine}});
  ASSERT_EQ(third.status, 0) << third.out;
  EXPECT_EQ(third.file("fort.4"), "");
}

}  // namespace
}  // namespace zk::test

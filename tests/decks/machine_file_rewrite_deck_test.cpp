// fort.4 written by a run that lists its errors is a machine file in its own right: a second
// run on it reads the same machine and tracks it to the same bits, and rewrites it unchanged.
#include <gtest/gtest.h>

#include <cstdlib>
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
  EXPECT_TRUE(without_start_clock(second.file("fort.90")) == without_start_clock(first.file("fort.90")));
  EXPECT_EQ(second.file("fort.12"), first.file("fort.12"));
  EXPECT_EQ(second.file("fort.4"), fort4);

  // Without the listing no fort.4 is written.
  std::string quiet = deck;
  quiet.replace(quiet.find("123456 1 2 0"), 12, "123456 1 0 0");
  const DeckRun third = run_files({{"fort.3", quiet}, {"fort.2", machine}});
  ASSERT_EQ(third.status, 0) << third.out;
  EXPECT_EQ(third.file("fort.4"), "");
}

// Tune of the plane ("X" or "Y") in the optics table before tracking.
double tune_of(const std::string& out, const std::string& plane) {
  const auto table = out.find("TRACKING FOR CONSTANT MOMENTUM DEVIATION");
  if (table == std::string::npos) return 0.0;
  const auto row = out.find("\n           " + plane + "    ", table);
  if (row == std::string::npos) return 0.0;
  return std::strtod(out.c_str() + row + 13, nullptr);
}

// The tune adjustment changes the kicks of the two thin quadrupole families; fort.4 carries
// them, so a run on it without the TUNE block has the adjusted tunes from the start.
TEST(MachineFileRewriteDeck, RewrittenFileCarriesTheAdjustedTunes) {
  std::string tuned = deck;
  tuned.replace(tuned.find("PRIN\n"), 5, "PRIN\nTUNE\nQFH 1.24\nQD 1.21\nNEXT\n");
  const DeckRun first = run_files({{"fort.3", tuned}, {"fort.2", machine}});
  ASSERT_EQ(first.status, 0) << first.out;
  EXPECT_NEAR(tune_of(first.out, "X"), 1.24, 1e-9) << first.out;
  EXPECT_NEAR(tune_of(first.out, "Y"), 1.21, 1e-9);
  const std::string fort4 = first.file("fort.4");
  // New kicks in the 1/RHO field, the other fields and lines as they were.
  EXPECT_EQ(fort4.find("\nQFH               2 -.750000000000000D-01"), std::string::npos) << fort4;
  EXPECT_NE(fort4.find("\nQFH               2 "), std::string::npos) << fort4;
  EXPECT_NE(fort4.find("\nSX                3 0.400000000000000D+00 0.000000000000000D+00 0.0000000000D+00"),
            std::string::npos)
      << fort4;
  EXPECT_NE(fort4.find("\nDR                0 0.000000000000000D+00 0.000000000000000D+00 0.5000000000D+01"),
            std::string::npos)
      << fort4;

  // Without the TUNE block, on fort.4: the tunes of the adjusted ring (the 16 digits of the
  // written kicks move them by far less than the 10 printed decimals).
  const DeckRun second = run_files({{"fort.3", deck}, {"fort.2", fort4}});
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_EQ(second.out.find("QMOD ENTRY"), std::string::npos);
  EXPECT_NEAR(tune_of(second.out, "X"), 1.24, 1e-9) << second.out;
  EXPECT_NEAR(tune_of(second.out, "Y"), 1.21, 1e-9);
}

}  // namespace
}  // namespace zk::test

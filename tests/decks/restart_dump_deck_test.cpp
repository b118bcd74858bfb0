// A run that writes the restart dump and a run that starts from it: the restarted run skips the
// preparation and tracks the stored particles to the same bits, for as many turns as its own
// deck asks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "deck_harness.h"

namespace zk::test {
namespace {

// Thin FODO ring with a sextupole, its tunes adjusted by the preparation (so a restarted run
// tracks the stored kicks, not those of its deck), two pairs at two amplitudes; dump mode and
// turn count given.
std::string deck(int dump_mode, int turns) {
  return "FREE        thin FODO ring with a sextupole, two pairs\n"
         "SING\n"
         "QFH        2  -0.075   0.0   0.0\n"
         "QD         2   0.15    0.0   0.0\n"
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
         "NEXT\n"
         "TUNE\n"
         "QFH 1.24\n"
         "QD 1.21\n"
         "NEXT\n"
         "TRAC\n" +
         std::to_string(turns) + " 0 2 4.0 1.0 0 1 1 1\n" +
         "1 1 0 0 0\n"
         "0 0 1 1 1 100000 1 " +
         std::to_string(dump_mode) +
         "\n"
         "NEXT\n"
         "INIT\n"
         "2 0.0 0.0 1.0 0\n"
         "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.000001\n0.0\n0.0\n0.0\n0.0\n"
         "26000.0\n26000.0\n26000.0\n"
         "NEXT\n"
         "ENDE\n";
}

TEST(RestartDumpDeck, RestartedRunTracksToTheSameBits) {
  const DeckRun plain = run_files({{"fort.3", deck(0, 1000)}});
  ASSERT_EQ(plain.status, 0) << plain.out;
  const DeckRun writer = run_files({{"fort.3", deck(1, 1000)}});
  ASSERT_EQ(writer.status, 0) << writer.out;
  const std::string dump = writer.file("fort.32");
  // One record of the stored size with its two length words.
  ASSERT_EQ(dump.size(), 88151944u + 8u);
  EXPECT_EQ(plain.file("fort.32"), "");  // no dump asked for, none written

  const DeckRun reader = run_files({{"fort.3", deck(2, 1000)}, {"fort.32", dump}});
  ASSERT_EQ(reader.status, 0) << reader.out;
  for (const std::string f : {"fort.90", "fort.89", "fort.12"}) {
    ASSERT_FALSE(writer.file(f).empty()) << f;
    // The pair files carry the start date and time of their run in the header.
    const auto bits = [&](const DeckRun& run) {
      return f == "fort.12" ? run.file(f) : without_start_clock(run.file(f));
    };
    EXPECT_TRUE(bits(writer) == bits(plain)) << f << ": writing the dump changed the run";
    EXPECT_TRUE(bits(reader) == bits(writer)) << f << ": restarted run differs";
  }
  // Straight from the deck to the restart line and then to the particle start: no closed
  // orbit, no optics printout, no preprocessing of its own.
  const auto restart = reader.out.find("Run started from binary dump file # 32");
  ASSERT_NE(restart, std::string::npos) << reader.out;
  EXPECT_EQ(reader.out.find("\n         Run started from binary dump file # 32\n"), restart - 10);
  EXPECT_EQ(writer.out.find("Run started from binary dump file"), std::string::npos);
  EXPECT_NE(reader.out.find("OO  TRACKING  OO", restart), std::string::npos);
  EXPECT_EQ(reader.out.find("OO  PREPROCESSING  OO", restart), std::string::npos);
  EXPECT_NE(writer.out.find("QMOD ENTRY"), std::string::npos);
  EXPECT_EQ(reader.out.find("QMOD ENTRY"), std::string::npos);
  EXPECT_EQ(reader.out.find("ENTRY CLORB"), std::string::npos);
}

// The turn count is the restarted run's own: the stored particles go twice as far, and their
// first 1000 turns are those of the run that wrote the dump.
TEST(RestartDumpDeck, RestartedRunTakesItsOwnTurnCount) {
  const DeckRun writer = run_files({{"fort.3", deck(1, 1000)}});
  ASSERT_EQ(writer.status, 0) << writer.out;
  const DeckRun reader = run_files({{"fort.3", deck(2, 2000)}, {"fort.32", writer.file("fort.32")}});
  ASSERT_EQ(reader.status, 0) << reader.out;
  const std::vector<std::string> a = unformatted_records(writer.file("fort.90")),
                                 b = unformatted_records(reader.file("fort.90"));
  ASSERT_GT(a.size(), 10u);
  // One turn record per turn (write interval 1): 1000 turns more, 1000 records more.
  EXPECT_EQ(b.size() - a.size(), 1000u);
  for (std::size_t k = 1; k < a.size(); ++k) ASSERT_TRUE(a[k] == b[k]) << "turn record " << k;
}

// A restart without a dump ends through the I/O layer's stop, with a non-zero status.
TEST(RestartDumpDeck, RestartWithoutDumpStops) {
  const DeckRun reader = run_files({{"fort.3", deck(2, 1000)}});
  EXPECT_NE(reader.status, 0) << reader.out;
}

}  // namespace
}  // namespace zk::test

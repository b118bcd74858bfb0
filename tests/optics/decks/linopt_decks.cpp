// The linear-optics printout run by the program from a LINE block: a thin FODO ring with thin
// dipoles and a sextupole (tests/decks/optics_linopt), its fort.11 records read back, fort.34,
// the printed tunes, the block request in a thin lattice and a print list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "../linopt_fixture.h"
#include "deck_harness.h"

namespace zk::test {
namespace {

std::string deck_text() {
  return read_file(std::string(ZK_DECKS_DIR) + "/optics_linopt/fort.3");
}

std::string with(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LinoptDeck, ElementRowsRecordsAndTunes) {
  const DeckRun r = run_case("optics_linopt");
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = read_fort11(r.folder + "/fort.11");
  // START and 131 numbered rows: 14 in the first cell (with SX), 13 in each of the other nine.
  ASSERT_EQ(rec.size(), 132u);
  EXPECT_EQ(rec[0].name, "START           ");
  EXPECT_EQ(rec[1].name, "QFH             ");
  EXPECT_EQ(rec[2].name, "SX              ");
  EXPECT_EQ(rec[3].name, "DH              ");
  EXPECT_NEAR(rec.back().length, 100.0, 1e-12);
  // The walk's end phase is the tune printed above the table (F10.7).
  const std::string tune = line_containing(r.out, "TUNES -HORIZONTAL");
  ASSERT_FALSE(tune.empty()) << r.out;
  EXPECT_NEAR(std::strtod(tune.c_str() + 39, nullptr), rec.back().phase[0], 1e-7) << tune;
  // fort.34: the sextupole with the beta and phase of its row, then the closing line.
  const auto lines = lines_of(r.file("fort.34"));
  ASSERT_EQ(lines.size(), 2u) << r.file("fort.34");
  EXPECT_EQ(lines[0].substr(23, 16), "SX              ");
  EXPECT_NEAR(field(lines[0], 4), rec[2].beta[0], 1e-12 * rec[2].beta[0]) << lines[0];
  EXPECT_EQ(lines[1].substr(23, 3), "END");
  EXPECT_NEAR(field(lines[1], 6), rec.back().phase[0], 1e-12) << lines[1];
}

TEST(LinoptDeck, BlockRequestInAThinLatticeWalksElements) {
  const DeckRun e = run_case("optics_linopt");
  const DeckRun b = run_files({{"fort.3", with(deck_text(), "ELEMENT 0 1 1", "BLOCK 0 1 1")}});
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_FALSE(line_containing(b.out, "  LINEAR OPTICS CALCULATION WITH PRINTOUT AFTER EACH BLOCK").empty());
  EXPECT_TRUE(line_containing(e.out, "AFTER EACH BLOCK").empty());
  EXPECT_EQ(b.file("fort.11"), e.file("fort.11"));
}

TEST(LinoptDeck, PrintListSelectsTheRecords) {
  const DeckRun r =
      run_files({{"fort.3", with(deck_text(), "ELEMENT 0 1 1 1.0 1.0\n", "ELEMENT 0 1 1 1.0 1.0\nQD\n")}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto rec = read_fort11(r.folder + "/fort.11");
  ASSERT_EQ(rec.size(), 10u);
  for (const auto& x : rec) EXPECT_EQ(x.name, "QD              ");
}

}  // namespace
}  // namespace zk::test

// A post-processing-only run over four files of the lattice-design program with IQOD = 1: the
// first file triggers the join, and the two twin files it makes give the summary lines of a run
// over the twin files as the tracking program writes them.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/decks/deck_harness.h"
#include "tests/postprocessing/qod_files.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using JoinDeck = PostDir;

std::string post_deck(int iqod, int ndafi) {
  std::string d = post_run_head("post-processing of lattice-design-program files") +
                  "JOINED FILES\n"
                  "1 0 0 1 0.0 0.0 1 0 ";
  d += std::to_string(iqod);
  d += " 1.0 1.0\n"
       "0.0 0.0 1 1 1 1.0 1 1.0\n"
       "0 0 0 0 0 0 0 1 ";
  d += std::to_string(ndafi);
  d += "\nNEXT\nENDE\n";
  return d;
}

TEST_F(JoinDeck, FourForeignFilesAnalyseAsTheTwoTwinFilesTheyBecome) {
  for (int p = 1; p <= 4; ++p) write_qod(91 - p, p, 4, 40);
  io::close_all();
  std::map<std::string, std::string> foreign = {{"fort.3", post_deck(1, 4)}};
  for (int u = 90; u >= 87; --u) foreign["fort." + std::to_string(u)] = slurp("fort." + std::to_string(u));
  for (int u = 90; u >= 87; --u) std::filesystem::remove("fort." + std::to_string(u));
  write_direct_twin(90, 1, 1, 3, 4, 39, 40);
  write_direct_twin(89, 2, 2, 4, 4, 39, 40);
  io::close_all();
  const std::map<std::string, std::string> direct = {
      {"fort.3", post_deck(0, 2)}, {"fort.90", slurp("fort.90")}, {"fort.89", slurp("fort.89")}};

  const DeckRun a = run_files(foreign);
  ASSERT_EQ(a.status, 0) << a.out;
  const DeckRun b = run_files(direct);
  ASSERT_EQ(b.status, 0) << b.out;
  // The first file's header names the converted program; both runs analyse two twin files.
  EXPECT_NE(a.out.find("QODTOZUN"), std::string::npos);
  EXPECT_EQ(a.file("fort.90"), direct.at("fort.90"));
  EXPECT_EQ(a.file("fort.89"), direct.at("fort.89"));
  // A run without tracking takes its file count once: all four units are analysed. The
  // consumed second files keep their content and are read as single-particle files of the
  // lattice-design program; the twin files give the summary lines of the direct run.
  const auto lines = lines_of(a.file("fort.10"));
  const auto want = lines_of(b.file("fort.10"));
  ASSERT_EQ(lines.size(), 4u);
  ASSERT_EQ(want.size(), 2u);
  EXPECT_EQ(lines[0], want[0]);
  EXPECT_EQ(lines[1], want[1]);
  EXPECT_EQ(a.file("fort.88"), foreign.at("fort.88"));
  EXPECT_EQ(a.file("fort.87"), foreign.at("fort.87"));
  EXPECT_NE(lines[2], lines[0]);
  EXPECT_NE(a.out.find("LINEARLY DECOUPLED INVARIANTS"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

// The post-processing-only road of the program: a deck with no particle pair and a POST block
// over tracking files made by the test.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/decks/deck_harness.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using PostOnlyDeck = PostDir;

const std::string deck = post_run_head("post-processing only") +
                         "SYNTHETIC FILES\n"
                         "1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n"
                         "0.0 0.0 1 1 1 1.0 1 1.0\n"
                         "0 0 0 0 0 0 0 1 4\n"
                         "NEXT\n"
                         "ENDE\n";

TEST_F(PostOnlyDeck, FourFilesGiveTheReportHeadThreeFailureBlocksAndFourSummaryLines) {
  // The files are written here with the unit layer and handed to the run as bytes.
  TrackSpec good;
  good.x = Plane{16.0, -0.8, 1.0, 0.28, 0.3};
  good.y = Plane{5.0, 0.4, 0.7, 0.19, 0.9};
  good.turns = 49;
  write_linear_file(good, 50);
  ASSERT_EQ(io::open(89, io::Form::unformatted), 0);
  TrackSpec header_only = good;
  header_only.unit = 88;
  write_linear_file(header_only, 0);
  TrackSpec singular = good;
  singular.unit = 87;
  singular.t_override = {{1, 1, 1.0}, {1, 2, 2.0}, {2, 1, 2.0}, {2, 2, 4.0}};
  write_linear_file(singular, 10);
  io::close_all();
  std::map<std::string, std::string> files = {{"fort.3", deck}};
  for (int u : {90, 89, 88, 87}) files["fort." + std::to_string(u)] = slurp("fort." + std::to_string(u));
  const DeckRun r = run_files(files);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("OO  POSTPROCESSING  OO"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("AVERAGED PHASE-ADVANCE"), std::string::npos);
  EXPECT_NE(r.out.find("FILE :89 WITH TRACKING DATA EMPTY OR CORRUPTED"), std::string::npos);
  EXPECT_NE(r.out.find("FILE :88 WITH TRACKING DATA EMPTY OR CORRUPTED"), std::string::npos);
  EXPECT_NE(r.out.find("TRANSFORMATION MATRIX SINGULAR (FILE : 87)"), std::string::npos);
  EXPECT_NE(r.out.find("SUMMARY OF THE POSTPROCESSING"), std::string::npos);
  EXPECT_NE(r.out.find("RANDOM SETS USED"), std::string::npos);
  EXPECT_EQ(lines_of(r.file("fort.10")).size(), 4u);
}

// fort.10 holds the records of the current run only: a post-processing-only run with no file to
// process still prints the tables, and rows that an earlier run left in the folder must not
// appear in them. An empty fort.10 gives the random-set head and no summary table.
TEST_F(PostOnlyDeck, SummaryFileLeftByAnEarlierRunIsEmptiedAtStartUp) {
  const std::string no_files = post_run_head("post-processing only") +
                               "SYNTHETIC FILES\n"
                               "1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n"
                               "0.0 0.0 1 1 1 1.0 1 1.0\n"
                               "0 0 0 0 0 0 0 1 0\n"
                               "NEXT\n"
                               "ENDE\n";
  std::string stale;
  for (int row = 0; row < 3; ++row) {
    for (int k = 1; k <= 60; ++k) stale += k == 60 ? " 7.0" : " 3.0";
    stale += "\n";
  }
  const DeckRun r = run_files({{"fort.3", no_files}, {"fort.10", stale}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.file("fort.10"), "");
  EXPECT_EQ(r.out.find("SUMMARY OF THE POSTPROCESSING"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RANDOM SETS USED"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n    1" + std::string(14, ' ') + "7"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zk::test

// A thin FODO ring tracked and post-processed by the program: the measured tunes against the
// analytic tune of the cell, the spectrum files and the summary table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "tests/decks/deck_harness.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

// Five cells QF DR QD DR with thin quadrupoles of +-0.1 1/m and 5 m drifts; 1024 turns, records
// every turn, IFH = 1, spectra written linearly.
const std::string deck = thin_fodo_ring("thin-lens FODO ring of 5 cells, post-processed") +
                         "TRAC\n"
                         "1024 0 1 1.0 1.0 0 1 1 1\n"
                         "1 1 0 0 0\n"
                         "0 0 1 1 1 100 1 0\n"
                         "NEXT\n"
                         "INIT\n"
                         "2 0.0 0.0 1.0 0\n"
                         "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.000001\n0.0\n0.0\n0.0\n0.0\n0.0\n"
                         "26000.0\n26000.0\n26000.0\n"
                         "NEXT\n"
                         "POST\n"
                         "FODO\n"
                         "1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n"
                         "0.0 0.0 1 1 4 0.01 1 1.0\n"
                         "0 0 0 0 0 0 1 1 1\n"
                         "NEXT\n"
                         "ENDE\n";

TEST(FodoDeck, AveragedPhaseAdvanceAndFftPeakGiveTheAnalyticTune) {
  const DeckRun r = run_files({{"fort.3", deck}});
  ASSERT_EQ(r.status, 0) << r.out;
  // Thin FODO cell with quadrupoles +-1/f a drift L apart: sin(mu / 2) = L / (2 f).
  const double q = 5 * 2.0 * std::asin(5.0 * 0.10 / 2.0) / (2.0 * M_PI);
  // fort.10 holds the linear tune (value 3) and the detuning Qx - tune (value 12) in full.
  const auto rec = lines_of(r.file("fort.10"));
  ASSERT_EQ(rec.size(), 1u);
  std::istringstream in(rec[0]);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  ASSERT_EQ(v.size(), 60u) << rec[0];
  // Linear motion in matched coordinates: every advance is the tune up to rounding.
  EXPECT_NEAR(v[3 - 1] + v[12 - 1], q, 1e-10);
  EXPECT_NEAR(v[4 - 1] + v[14 - 1], q, 1e-10);
  EXPECT_NEAR(value_after(r.out, "HORIZONTAL PLANE :  "), q, 1.0 / 1024);
  EXPECT_NEAR(value_after(r.out, "VERTICAL PLANE   :  "), q, 1.0 / 1024);
  EXPECT_NE(r.out.find("THE ANALYSIS WAS DONE WITH    1024 ENTRIES."), std::string::npos);
  // Lower half of the spectrum: 512 bins of 20 columns, the peak bin at amplitude 1.
  for (const char* name : {"fort.14", "fort.15"}) {
    const auto s = lines_of(r.file(name));
    ASSERT_EQ(s.size(), 512u) << name;
    int peaks = 0;
    for (const auto& l : s) {
      EXPECT_EQ(l.size(), 20u);
      if (l.substr(10) == "  1.000000") ++peaks;
    }
    EXPECT_EQ(peaks, 1) << name;
  }
  EXPECT_NE(r.out.find("SUMMARY OF THE POSTPROCESSING"), std::string::npos);
  EXPECT_NE(r.out.find("RANDOM SETS USED"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

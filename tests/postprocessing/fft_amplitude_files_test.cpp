// FFT tunes of a tracking file: transform length, bin ranges, peak rows and the spectrum files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "postprocessing/blocks.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

using Spectra = PostDir;

// Horizontal motion only, at the exact bin 20 of 64 (tune 0.3125).
TrackSpec tone_spec() {
  TrackSpec s;
  s.code = 1;
  s.x = Plane{9.0, 0.7, 1.2, 0.3125, 0.4};
  s.turns = 63;
  return s;
}

TEST_F(Spectra, LowerHalfIsWrittenLinearlyAndAFlatPlaneReportsItsLastBin) {
  posti1.ifh = 1;
  posti2.iffw = 1;
  postr.dfft = 0.5;
  write_linear_file(tone_spec(), 64);
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("THE ANALYSIS WAS DONE WITH      64 ENTRIES."), std::string::npos);
  EXPECT_NEAR(value_after(out, "HORIZONTAL PLANE :  "), 0.3125, 1e-12);
  // No vertical motion: the warning, and the last bin of the range wins.
  EXPECT_NE(out.find("WARNING: ZZMAX IS SET TO : "), std::string::npos);
  EXPECT_NEAR(value_after(out, "VERTICAL PLANE   :  "), 31.0 / 64, 1e-12);
  // Only the tone passes DFFT = 0.5.
  EXPECT_NE(out.find("            X         0.3125000000     100.0000000000"), std::string::npos) << out;
  const auto x = lines_of(slurp("fort.14"));
  const auto y = lines_of(slurp("fort.15"));
  ASSERT_EQ(x.size(), 32u);
  ASSERT_EQ(y.size(), 32u);
  for (const auto& l : x) EXPECT_EQ(l.size(), 20u);
  EXPECT_EQ(x[0].substr(0, 10), "  0.000000");
  EXPECT_EQ(x[20], "  0.312500  1.000000");
  EXPECT_EQ(y[5], "  0.078125  0.000000");
}

TEST_F(Spectra, LogarithmicSpectrumReportsZeroAmplitudesAndWritesLogOfOne) {
  posti1.ifh = 1;
  posti2.iffw = 2;
  write_linear_file(tone_spec(), 64);
  const std::string out = run_postpr(90);
  EXPECT_NE(out.find("Apparently vertical FFT data are corrupted"), std::string::npos);
  EXPECT_NE(out.find("* * * ERROR * * *"), std::string::npos);
  const auto x = lines_of(slurp("fort.14"));
  const auto y = lines_of(slurp("fort.15"));
  ASSERT_EQ(x.size(), 32u);
  EXPECT_EQ(x[20], "  0.312500  0.000000");
  EXPECT_EQ(y[7], "  0.109375  0.000000");
}

TEST_F(Spectra, UpperHalfFindsTheMirrorOfTheTune) {
  posti1.ifh = 2;
  write_linear_file(tone_spec(), 64);
  const std::string out = run_postpr(90);
  EXPECT_NEAR(value_after(out, "HORIZONTAL PLANE :  "), 1.0 - 0.3125, 1e-12);
  // IFFW = 0: the spectrum files stay empty.
  EXPECT_TRUE(slurp("fort.14").empty());
}

TEST_F(Spectra, TransformLengthIsTheLargestPowerOfTwoOfTheEntries) {
  struct Case {
    int records;
    int length;  // 0: no FFT at all
    int iav;
  };
  // With IAV = 1 a file of 20000 turns is cut at NSTOP = 10000 (10001 entries, L = 8192);
  // samples of two keep all 20000 entries, of which the FFT takes 16384.
  const Case cases[] = {{3, 0, 1},       {4, 4, 1},        {7, 4, 1},
                        {1025, 1024, 1}, {20000, 8192, 1}, {20000, 16384, 2}};
  int unit = 90;
  for (const Case& c : cases) {
    post_defaults();
    posti1.iav = c.iav;
    TrackSpec s = tone_spec();
    s.unit = unit;
    s.turns = c.records - 1;
    write_linear_file(s, c.records);
    const std::string out = run_postpr(unit);
    if (c.length == 0) {
      EXPECT_EQ(out.find("Q-VALUES FROM FFT-ROUTINE"), std::string::npos) << c.records;
      EXPECT_EQ(out.find("MAXIMUM PEAK"), std::string::npos) << c.records;
    } else {
      char text[64];
      std::snprintf(text, sizeof text, "THE ANALYSIS WAS DONE WITH %7d ENTRIES.", c.length);
      EXPECT_NE(out.find(text), std::string::npos) << c.records;
    }
    --unit;
  }
}

}  // namespace
}  // namespace zk::test

// Joining single-particle files of the lattice-design program into twin files: the converted
// file equals a two-particle tracking file written directly, and post-processes like the
// unconverted files.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/postprocessing.h"
#include "tests/postprocessing/qod_files.h"
#include "tests/postprocessing/track_file.h"

namespace zk::test {
namespace {

class Join : public PostDir {
 protected:
  // File contents against the expected bytes, reported by size and first difference.
  static ::testing::AssertionResult same_bytes(const std::string& name, const std::string& want) {
    const std::string got = slurp(name);
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t k = 0;
    while (k < got.size() && k < want.size() && got[k] == want[k]) ++k;
    return ::testing::AssertionFailure() << name << ": " << got.size() << " bytes, expected " << want.size()
                                         << ", first difference at byte " << k;
  }
};

TEST_F(Join, FourParticlesBecomeTwoTwinFilesLikeDirectlyWrittenOnes) {
  for (int p = 1; p <= 4; ++p) write_qod(91 - p, p, 4, 30);
  const std::string before88 = slurp("fort.88"), before87 = slurp("fort.87");
  corcom.plane_count = 0;
  join();
  io::flush_all();
  // Pairs (90, 88) and (89, 87).
  write_direct_twin(70, 1, 1, 3, 4, 29, 30);
  write_direct_twin(71, 2, 2, 4, 4, 29, 30);
  EXPECT_TRUE(same_bytes("fort.90", slurp("fort.70")));
  EXPECT_TRUE(same_bytes("fort.89", slurp("fort.71")));
  EXPECT_TRUE(same_bytes("fort.88", before88));
  EXPECT_TRUE(same_bytes("fort.87", before87));
  EXPECT_EQ(corcom.scale_momentum, 1.0);
  EXPECT_EQ(corcom.scale_path_length, 1.0);
  EXPECT_EQ(corcom.plane_count, 2);
  EXPECT_EQ(corcom.phase_space_code, 3);
}

TEST_F(Join, ConvertedFilesAnalyseLikeTheUnconvertedOnes) {
  // The run converts once (IQOD = 1, first file), then reads both twin files as two-particle
  // files: emittances and amplitudes equal those of the same particle's unconverted file read
  // with the x1000 scaling (IQOD = 0).
  for (int p = 1; p <= 4; ++p) write_qod(91 - p, p, 4, 30);
  write_qod(80, 1, 4, 30);
  write_qod(79, 2, 4, 30);
  posti2.ndafi = 4;
  run_postpr(80);
  const auto ref1 = post_file.v;
  run_postpr(79);
  const auto ref2 = post_file.v;
  postr.iqod = 1;
  const std::string out = run_postpr(90);
  EXPECT_EQ(postr.iqod, 0);
  EXPECT_EQ(posti2.ndafi, 2);  // two twin files
  EXPECT_NE(out.find("QODTOZUN"), std::string::npos);
  EXPECT_EQ(post_file.per_record, 2);
  for (int k : {3, 4, 5, 6, 7, 8, 9, 12, 14, 46, 47})
    EXPECT_NEAR(post_file.v(k), ref1(k), 1e-12) << "value " << k;
  // The twin of the first pair is particle 3: its start amplitudes are values 26 and 27.
  EXPECT_GT(post_file.v(26), post_file.v(7));
  run_postpr(89);
  EXPECT_EQ(post_file.per_record, 2);
  for (int k : {7, 8, 46, 47}) EXPECT_NEAR(post_file.v(k), ref2(k), 1e-12) << "value " << k;
}

TEST_F(Join, PairCountsAndShortFiles) {
  struct Case {
    const char* name;
    int files;          // files written on 90, 89, ...
    int total;          // header item 8 of unit 90
    int short_records;  // records of the last file (others 20)
    int converted;      // files named "QODTOZUN" afterwards
    int pair_records;   // records of the converted unit 90
  };
  const Case cases[] = {
      {"one particle", 1, 1, 20, 0, 0},
      {"three particles pair only 90 and 89", 3, 3, 20, 1, 20},
      {"shorter second file ends the merge", 2, 2, 12, 1, 12},
      {"pair count from a corrupt header is bounded", 2, 200, 20, 0, 0},
      {"negative particle count", 2, -7, 20, 0, 0},
  };
  for (const Case& c : cases) {
    io::close_all();
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().rfind("fort.", 0) == 0) std::filesystem::remove(e.path());
    for (int u : {10, 14, 15}) ASSERT_EQ(io::open(u, io::Form::formatted), 0);
    for (int p = 1; p <= c.files; ++p) write_qod(91 - p, p, c.total, p == c.files ? c.short_records : 20);
    const std::string before90 = slurp("fort.90"), before88 = slurp("fort.88");
    ::testing::internal::CaptureStdout();
    join();
    io::flush_all();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << c.name << out;
    int converted = 0;
    for (int u = 90; u > 90 - c.files; --u) {
      ASSERT_EQ(io::rewind(u), 0);
      FixedText<80> t1, t2;
      FixedText<8> d, t, name;
      ASSERT_EQ(io::uread(u, t1, t2, d, t, name), 0) << c.name << u;
      if (name == "QODTOZUN") ++converted;
      io::rewind(u);
    }
    EXPECT_EQ(converted, c.converted) << c.name;
    if (c.converted == 0) {
      EXPECT_TRUE(same_bytes("fort.90", before90)) << c.name;
    } else {
      int records = 0;
      io::rewind(90);
      io::read_record(90, io::RecordIn{});
      std::int32_t turn, p, p2;
      double dist, v[7], dist2, w[7];
      while (io::uread(90, turn, p, dist, io::items(v, 7), p2, dist2, io::items(w, 7)) == 0) {
        EXPECT_EQ(turn, records) << c.name;
        EXPECT_EQ(p2, p + 1) << c.name;
        ++records;
      }
      io::rewind(90);
      EXPECT_EQ(records, c.pair_records) << c.name;
    }
    if (c.files >= 3) {
      EXPECT_TRUE(same_bytes("fort.88", before88)) << c.name;
    }
  }
}

TEST_F(Join, UnreadableFilesAreReportedAndLeftAlone) {
  // Unit 90 empty: the join reports it and postpr then finds no header.
  ASSERT_EQ(io::open(90, io::Form::unformatted), 0);
  ::testing::internal::CaptureStdout();
  join();
  io::flush_all();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("          ** ERROR IN JOIN** ----- INPUT DATA EMPTY (FILE : 90) -----"),
            std::string::npos)
      << out;
  // A second file whose last record is cut short: the problem is named with its unit and the
  // pair's first file is rewritten with the records merged before it.
  io::close_all();
  std::filesystem::remove("fort.90");
  for (int u : {10, 14, 15}) ASSERT_EQ(io::open(u, io::Form::formatted), 0);
  write_qod(90, 1, 2, 10);
  write_qod(89, 2, 2, 10);
  io::close(89);
  std::filesystem::resize_file("fort.89", std::filesystem::file_size("fort.89") - 20);
  ::testing::internal::CaptureStdout();
  join();
  io::flush_all();
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("** ERROR IN JOIN** ----- PROBLEMS WITH DATA FILE : 89 ----- ERROR CODE : "),
            std::string::npos)
      << out;
  int records = 0;
  io::rewind(90);
  ASSERT_EQ(io::read_record(90, io::RecordIn{}), 0);
  while (io::read_record(90, io::RecordIn{}) == 0) ++records;
  EXPECT_EQ(records, 9);
}

}  // namespace
}  // namespace zk::test

// The unit table and the positioning of sequential files.
#include <cstdlib>

#include "platform/stop.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using test::ScratchDir;
using Units = ScratchDir;

TEST_F(Units, OpenKeepsAnExistingFileAndCreatesAMissingOne) {
  spit("fort.20", "kept\n");
  EXPECT_EQ(io::open(20, io::Form::formatted), 0);
  EXPECT_EQ(io::open(21, io::Form::formatted), 0);
  EXPECT_TRUE(io::is_open(20));
  EXPECT_EQ(io::file_name(21), "fort.21");
  io::close_all();
  EXPECT_EQ(slurp("fort.20"), "kept\n");
  EXPECT_TRUE(std::filesystem::exists("fort.21"));
  EXPECT_EQ(slurp("fort.21"), "");
  EXPECT_FALSE(io::is_open(20));
  EXPECT_EQ(io::close(99), 0);  // never opened: harmless
}

TEST_F(Units, ReopenOfTheSameFileKeepsThePosition) {
  spit("fort.22", "one\ntwo\n");
  ASSERT_EQ(io::open(22, io::Form::formatted), 0);
  std::string r;
  ASSERT_EQ(io::read_line(22, r), 0);
  EXPECT_EQ(io::open(22, io::Form::formatted, "fort.22"), 0);
  ASSERT_EQ(io::read_line(22, r), 0);
  EXPECT_EQ(r, "two");
  // A different file replaces the connection.
  spit("other", "x\n");
  ASSERT_EQ(io::open(22, io::Form::formatted, "other"), 0);
  ASSERT_EQ(io::read_line(22, r), 0);
  EXPECT_EQ(r, "x");
}

TEST_F(Units, WriteAfterRewindOrBackspaceMakesThatRecordTheLast) {
  ASSERT_EQ(io::open(23, io::Form::formatted), 0);
  for (const char* s : {"a", "b", "c"}) io::write_line(23, s);
  io::rewind(23);
  io::write_line(23, "new");
  io::close(23);
  EXPECT_EQ(slurp("fort.23"), "new\n");

  ASSERT_EQ(io::open(23, io::Form::formatted), 0);
  std::string r;
  io::read_line(23, r);
  io::write_line(23, "second");
  io::write_line(23, "third");
  io::backspace(23);
  io::write_line(23, "THIRD");
  io::flush_all();
  EXPECT_EQ(slurp("fort.23"), "new\nsecond\nTHIRD\n");
}

TEST_F(Units, OneConnectionIsWrittenThenRewoundAndRead) {
  ASSERT_EQ(io::open(24, io::Form::formatted), 0);
  io::write_line(24, "first");
  io::write_line(24, "second\r");  // a trailing CR is dropped on reading
  io::rewind(24);
  std::string r;
  ASSERT_EQ(io::read_line(24, r), 0);
  EXPECT_EQ(r, "first");
  ASSERT_EQ(io::read_line(24, r), 0);
  EXPECT_EQ(r, "second");
  EXPECT_LT(io::read_line(24, r), 0);
  EXPECT_LT(io::read_line(24, r), 0);
  // Back over the end of file, then over the last record.
  io::backspace(24);
  io::backspace(24);
  ASSERT_EQ(io::read_line(24, r), 0);
  EXPECT_EQ(r, "second");
}

TEST_F(Units, ALastLineWithoutNewlineIsARecord) {
  spit("fort.25", "x\ny\tz");
  std::string r;
  ASSERT_EQ(io::read_line(25, r), 0);  // the unit is connected on first use
  ASSERT_EQ(io::read_line(25, r), 0);
  EXPECT_EQ(r, "y\tz");
  EXPECT_LT(io::read_line(25, r), 0);
}

TEST_F(Units, EndfileDropsWhatFollowsAndBackspaceStepsBackOverTheMark) {
  ASSERT_EQ(io::open(26, io::Form::formatted), 0);
  for (const char* s : {"1", "2", "3", "4"}) io::write_line(26, s);
  io::rewind(26);
  std::string r;
  io::read_line(26, r);
  io::read_line(26, r);
  io::endfile(26);
  EXPECT_LT(io::read_line(26, r), 0);  // positioned after the mark
  io::backspace(26);                   // back over the mark only
  io::write_line(26, "3b");
  io::rewind(26);
  std::string all;
  while (io::read_line(26, r) == 0) all += r + ";";
  EXPECT_EQ(all, "1;2;3b;");
  io::close(26);
  EXPECT_EQ(slurp("fort.26"), "1\n2\n3b\n");
}

TEST_F(Units, EndfileAfterReadingTruncatesTheDiskFileAtClose) {
  spit("fort.27", "a\nb\nc\n");
  std::string r;
  io::open(27, io::Form::formatted);
  io::read_line(27, r);
  io::endfile(27);
  io::close(27);
  EXPECT_EQ(slurp("fort.27"), "a\n");
}

TEST_F(Units, FlushAllPutsPendingRecordsOnDisk) {
  io::open(28, io::Form::formatted);
  io::write_line(28, "pending");
  io::flush_all();
  EXPECT_EQ(slurp("fort.28"), "pending\n");
}

TEST_F(Units, ExitFlushesOpenUnits) {
  EXPECT_EXIT(
      {
        io::open(29, io::Form::formatted);
        io::write_line(29, "at exit");
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  EXPECT_EQ(slurp("fort.29"), "at exit\n");
}

TEST_F(Units, AFileThatCannotBeOpenedIsAnError) {
  EXPECT_GT(io::open(40, io::Form::formatted, "no/such/dir/file"), 0);
  EXPECT_FALSE(io::is_open(40));
  std::filesystem::create_directory("adir");
  EXPECT_GT(io::open(41, io::Form::formatted, "adir"), 0);
}

TEST_F(Units, FormattedIoOnAnUnformattedUnitIsAnError) {
  io::open(30, io::Form::unformatted);
  EXPECT_GT(io::write_line(30, "x"), 0);
  std::string r;
  EXPECT_GT(io::read_line(30, r), 0);
  io::open(31, io::Form::formatted);
  EXPECT_GT(io::uwrite(31, 1), 0);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

TEST(IoErrorStop, AnUntestedFailureStopsTheRun) {
  EXPECT_EQ(io::or_stop(6, 0), 0);
  try {
    io::or_stop(32, 4);
    ADD_FAILURE() << "no stop";
  } catch (const Stop& s) {
    EXPECT_NE(s.status, 0);
  }
}

}  // namespace
}  // namespace zk

// The unit table and the positioning of sequential files.
#include <cstdlib>
#include <limits>
#include <string>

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
  // With no name given, the file is called after its unit.
  EXPECT_EQ(io::file_name(21), "fort.21");
  // Closing first puts the contents on disk, where slurp looks for them, and also disconnects unit
  // 20 for the check below.
  io::close_all();
  EXPECT_EQ(slurp("fort.20"), "kept\n");
  EXPECT_TRUE(std::filesystem::exists("fort.21"));
  EXPECT_EQ(slurp("fort.21"), "");
  EXPECT_FALSE(io::is_open(20));
  EXPECT_EQ(io::close(99), 0);  // never opened: harmless
}

// The record a read took last, for the messages that name a line: a list-directed value that
// runs over blank lines ends in the line it was found in; a last line without a newline counts.
TEST_F(Units, RecordNumberIsTheLastRecordARead) {
  // Six records: the title, two blank lines, "7", "8 9", and "10" without a newline.
  spit("fort.23", "title\n\n\n7\n8 9\n10");
  ASSERT_EQ(io::open(23, io::Form::formatted), 0);
  EXPECT_EQ(io::record_number(23), 0);
  std::string r;
  ASSERT_EQ(io::read_line(23, r), 0);
  EXPECT_EQ(io::record_number(23), 1);
  std::int32_t a = 0, b = 0;
  // The search for a value passes over blank records 2 and 3 and finds 7 in record 4.
  ASSERT_EQ(io::lread(23, a), 0);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(io::record_number(23), 4);
  ASSERT_EQ(io::lread(23, a, b), 0);
  EXPECT_EQ(io::record_number(23), 5);
  ASSERT_EQ(io::lread(23, a), 0);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(io::record_number(23), 6);
  // A read that meets the end of the file takes no record, so the number stays at 6.
  EXPECT_LT(io::lread(23, a), 0);
  EXPECT_EQ(io::record_number(23), 6);
  EXPECT_EQ(io::record_number(24), 0);  // not open
}

TEST(NumberText, ShortestTextThatReadsBack) {
  EXPECT_EQ(io::number_text(-25.8), "-25.8");
  EXPECT_EQ(io::number_text(1e300), "1e+300");
  EXPECT_EQ(io::number_text(0.0), "0");
  EXPECT_EQ(io::number_text(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(io::number_text(std::numeric_limits<double>::quiet_NaN()), "nan");
  // The sum 0.1 + 0.2 is not the double nearest to 0.3, so text shortened to "0.3" would read back
  // as another value. The comparison is exact on purpose.
  EXPECT_EQ(std::stod(io::number_text(0.1 + 0.2)), 0.1 + 0.2);
}

TEST_F(Units, ReopenOfTheSameFileKeepsThePosition) {
  spit("fort.22", "one\ntwo\n");
  ASSERT_EQ(io::open(22, io::Form::formatted), 0);
  std::string r;
  ASSERT_EQ(io::read_line(22, r), 0);
  // The explicit name is the one the unit already got by default, so this counts as the same file.
  // A fresh connection would start at the top and read "one" again.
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
  // Writing at the start drops everything behind the new record, so "b" and "c" are gone as well
  // as "a".
  io::write_line(23, "new");
  io::close(23);
  EXPECT_EQ(slurp("fort.23"), "new\n");

  ASSERT_EQ(io::open(23, io::Form::formatted), 0);
  std::string r;
  // Moves past "new", so the next write lands behind it and not over it.
  io::read_line(23, r);
  io::write_line(23, "second");
  io::write_line(23, "third");
  // Goes back over "third", which was just written, so the next write replaces it.
  io::backspace(23);
  io::write_line(23, "THIRD");
  // The unit stays open, so the records must be pushed out before the file is looked at from
  // outside.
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
  // Reading again at the end moves no further: a single backspace below undoes both failed reads.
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
  // The mark goes behind record 2, where the two reads left the unit, and cuts off "3" and "4".
  io::endfile(26);
  EXPECT_LT(io::read_line(26, r), 0);  // positioned after the mark
  io::backspace(26);                   // back over the mark only
  // Takes the place of the mark and so becomes record 3.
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
  // Only "a" has been read, so "b" and "c" lie behind the mark, although nothing was ever written
  // to this unit.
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
  // The block runs in a child process, so std::exit does not end the test program. The unit is
  // deliberately left open: the record can reach the disk only through what happens at exit.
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
  // The directory is missing, so the file cannot be created either. The failed open must leave the
  // unit unconnected.
  EXPECT_GT(io::open(40, io::Form::formatted, "no/such/dir/file"), 0);
  EXPECT_FALSE(io::is_open(40));
  std::filesystem::create_directory("adir");
  // A directory exists under that name but cannot serve as a file of records.
  EXPECT_GT(io::open(41, io::Form::formatted, "adir"), 0);
}

TEST_F(Units, FormattedIoOnAnUnformattedUnitIsAnError) {
  io::open(30, io::Form::unformatted);
  // The form given at open binds every later transfer. Both directions are checked on an
  // unformatted unit, and the reverse mix on a formatted one.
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

// The stop names the unit and its file, on standard error and in the report.
TEST_F(Units, AnUntestedFailureStopsTheRunAndSaysWhy) {
  // Status 0 is handed back and the run goes on; only a failure leads to a stop.
  EXPECT_EQ(io::or_stop(6, 0), 0);
  // The name differs from the default, so the message has to take it from the unit table and not
  // build it from the number.
  ASSERT_EQ(io::open(32, io::Form::unformatted, "dump.bin"), 0);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Stays 0 if no Stop is thrown, which then fails the check for 2.
  int status = 0;
  try {
    // The 4 is the I/O status and belongs in the message; the Stop carries its own status, 2.
    io::or_stop(32, 4);
  } catch (const Stop& s) {
    status = s.status;
  }
  // Empties the C output buffer so that the captured text is complete.
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 2);
  const std::string said = "zunkelar: I/O error on unit 32 (dump.bin), status 4";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_NE(err.find(said), std::string::npos) << err;
}

}  // namespace
}  // namespace zk

// Unformatted sequential records: framing, short and long reads, corrupt files.
#include <cstring>

#include "platform/farray.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using Records = test::ScratchDir;

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  // Byte k holds bits 8k to 8k+7, lowest first, whatever the byte order of the machine: 24 gives
  // 18 00 00 00 in hex.
  for (int k = 0; k < 4; ++k) s[std::size_t(k)] = char((v >> (8 * k)) & 0xff);
  return s;
}

TEST_F(Records, FramingIsTheLengthBeforeAndAfterLittleEndian) {
  io::open(90, io::Form::unformatted);
  std::int32_t i = 7;
  double d = 1.5;
  FixedText<8> t("QOD");
  ASSERT_EQ(io::uwrite(90, i, d, t, true), 0);
  io::close(90);
  std::string b = slurp("fort.90");
  // The 24 payload bytes are 4 for i, 8 for d, 8 for t and 4 for the logical, packed without
  // alignment gaps. After the leading length word i starts at offset 4, d at 8, t at 16 and the
  // logical at 24.
  ASSERT_EQ(b.size(), 4u + 24u + 4u);
  EXPECT_EQ(b.substr(0, 4), le32(24));
  EXPECT_EQ(b.substr(28, 4), le32(24));
  EXPECT_EQ(b.substr(16, 8), "QOD     ");  // blank padded, never NUL
  EXPECT_EQ(b.substr(24, 4), le32(1));     // logical true = 1
}

TEST_F(Records, RoundTripOfMixedItemsAndArrays) {
  io::open(91, io::Form::unformatted);
  Vec<double, 4> v{};
  for (int k = 1; k <= 4; ++k) v(k) = 0.1 * k;
  // The low 32 bits of -2^40 are all zero, so a transfer of only four bytes could not bring this
  // value back.
  std::int64_t big = -(std::int64_t(1) << 40);
  float f = 0.3f;
  ASSERT_EQ(io::uwrite(91, io::items(v.data(), 4), big, f, FixedText<3>("AB"), false), 0);
  io::rewind(91);
  Vec<double, 4> w{};
  std::int64_t big2 = 0;
  float f2 = 0;
  FixedText<3> t2;
  // Starts as the opposite of the stored value, so a read that leaves it alone fails the test.
  bool l = true;
  ASSERT_EQ(io::uread(91, io::items(w.data(), 4), big2, f2, t2, l), 0);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(w(k), v(k));
  EXPECT_EQ(big2, big);
  EXPECT_EQ(f2, f);
  EXPECT_TRUE(t2 == "AB ");
  EXPECT_FALSE(l);
}

TEST_F(Records, ShortReadSkipsTheRestLongReadIsAnErrorEmptyReadSkips) {
  io::open(92, io::Form::unformatted);
  // Record r holds r, 10r and 100r, so each value tells which record it came from.
  for (std::int32_t r = 1; r <= 4; ++r) io::uwrite(92, r, r * 10, r * 100);
  io::rewind(92);
  std::int32_t a = 0, b = 0, c = 0, x = -1;
  ASSERT_EQ(io::uread(92, a), 0);  // first word only
  EXPECT_EQ(a, 1);
  // The items that fit are filled before the error: record 2 gives 2, 20 and 200, and x keeps its
  // -1.
  EXPECT_GT(io::uread(92, a, b, c, x), 0);  // four items from a record of three
  EXPECT_EQ(c, 200);
  EXPECT_EQ(x, -1);
  // The failed read has still used up record 2, so the unit stands before record 3 here.
  ASSERT_EQ(io::uread(92), 0);  // skips record 3
  ASSERT_EQ(io::uread(92, a, b, c), 0);
  EXPECT_EQ(b, 40);
  EXPECT_LT(io::uread(92, a), 0);
}

TEST_F(Records, BackspaceStepsOverWholeRecords) {
  io::open(93, io::Form::unformatted);
  for (std::int32_t r = 1; r <= 3; ++r) io::uwrite(93, r, 0.5 * r);
  io::backspace(93);
  // From the end of record 3, two steps lead to the start of record 2.
  io::backspace(93);
  std::int32_t a = 0;
  ASSERT_EQ(io::uread(93, a), 0);
  EXPECT_EQ(a, 2);
}

TEST_F(Records, MarkAndBackspaceAfterEveryRecordKeepsAllRecords) {
  io::open(94, io::Form::unformatted);
  for (std::int32_t r = 1; r <= 1000; ++r) {
    ASSERT_EQ(io::uwrite(94, r, r, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0), 0);
    io::endfile(94);
    // Steps back over the mark only. The next write then follows record r; a step over the record
    // as well would let it be overwritten.
    io::backspace(94);
  }
  io::rewind(94);
  std::int32_t a = 0;
  int n = 0;
  while (io::uread(94, a) == 0) EXPECT_EQ(a, ++n);
  EXPECT_EQ(n, 1000);
  io::close(94);
  // Two 4-byte integers and eight doubles make 72 bytes, and the two length words bring each
  // record to 80. Marks left in the file would add to the size.
  EXPECT_EQ(std::filesystem::file_size("fort.94"), 1000u * 80u);
}

TEST_F(Records, CorruptFramingIsAnErrorNotAnAllocation) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Read as signed, 0xfffffff8 is -8, although eight bytes do follow. The last case passes its
  // length of 2 because the text contains a NUL, which would otherwise end it after one byte.
  const Case cases[] = {
      {"length beyond the end", le32(0x7ffffff0u) + "abcd" + le32(0x7ffffff0u)},
      {"negative length", le32(0xfffffff8u) + "abcdefgh" + le32(0xfffffff8u)},
      {"trailing length differs", le32(4) + "abcd" + le32(5)},
      {"record cut short", le32(8) + "abcd"},
      {"length word cut short", std::string("\x04\x00", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    spit("fort.95", c.bytes);
    io::open(95, io::Form::unformatted);
    std::int32_t a = 0;
    // Must be positive: a negative status means end of file, and a damaged record may not pass for
    // a normal end.
    EXPECT_GT(io::uread(95, a), 0);
    io::close(95);
  }
}

TEST_F(Records, LargeBlocksPassThroughRaw) {
  std::vector<double> blob(100000);
  for (std::size_t k = 0; k < blob.size(); ++k) blob[k] = double(k) * 0.25;
  io::open(96, io::Form::unformatted);
  // Raw counts bytes, not elements: 100000 doubles make one record of 800000 bytes.
  ASSERT_EQ(io::uwrite(96, io::Raw{blob.data(), blob.size() * 8}), 0);
  io::rewind(96);
  std::vector<double> back(blob.size());
  ASSERT_EQ(io::uread(96, io::RawIn{back.data(), back.size() * 8}), 0);
  EXPECT_EQ(back, blob);
}

}  // namespace
}  // namespace zk

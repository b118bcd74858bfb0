// Restart dump on fort.32: the record layout, a bit-identical round trip of every carried
// member (numbers, texts, logicals) and the I/O layer's stop on a missing or short record.
#include "control/restart_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "control/control.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

class RestartDump : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zk_dump_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "fort.32").string();
    dump_items(items_);
  }
  void TearDown() override {
    io::close(32);
    for (const DumpItem& d : items_) clear(d);
    comnul();
    fs::remove_all(dir_);
  }
  static void clear(const DumpItem& d) {
    if (d.logical) {
      bool* b = static_cast<bool*>(d.p);
      for (std::size_t k = 0; k < d.count; ++k) b[k] = false;
    } else {
      std::memset(d.p, 0, d.bytes);
    }
  }
  // A pattern that differs from item to item and from byte to byte; logicals alternate.
  static void fill(const DumpItem& d, unsigned seed) {
    if (d.logical) {
      bool* b = static_cast<bool*>(d.p);
      for (std::size_t k = 0; k < d.count; ++k) b[k] = (k + seed) % 3 == 0;
    } else {
      unsigned char* c = static_cast<unsigned char*>(d.p);
      for (std::size_t k = 0; k < d.bytes; ++k) c[k] = static_cast<unsigned char>(k * 131u + seed * 7u + 1u);
    }
  }
  std::string bytes_of(const DumpItem& d) const {
    return std::string(static_cast<const char*>(d.p), d.bytes);
  }
  fs::path dir_;
  std::string path_;
  DumpItem items_[dump_item_count];
};

// The members of the record add up to the size a stored dump has; a member of a wrong type or
// length in the list fails already at compile time.
TEST_F(RestartDump, RecordHasTheStoredSize) {
  EXPECT_EQ(dump_record_bytes(), 88151944u);
  // No member appears twice except the trombone block, which the record carries twice.
  int repeated = 0;
  for (std::size_t a = 0; a < dump_item_count; ++a)
    for (std::size_t b = a + 1; b < dump_item_count; ++b)
      if (items_[a].p == items_[b].p) {
        ++repeated;
        EXPECT_TRUE(items_[a].p == &trom.offset || items_[a].p == &trom.matrix ||
                    items_[a].p == &trom.element_trombone)
            << "items " << a + 1 << " and " << b + 1;
        EXPECT_EQ(b - a, 164u);  // items 253-255 and 417-419
      }
  EXPECT_EQ(repeated, 3);
}

TEST_F(RestartDump, RoundTripIsBitIdenticalAndLeavesOtherMembersAlone) {
  for (std::size_t k = 0; k < dump_item_count; ++k) fill(items_[k], static_cast<unsigned>(k));
  std::vector<std::string> written;
  for (const DumpItem& d : items_) written.push_back(bytes_of(d));
  tra1.turn_count = 1000;
  ASSERT_EQ(io::open(32, io::Form::unformatted, path_), 0);
  dump_write();
  io::close(32);
  // The file is one record framed by its 4-byte length before and after.
  ASSERT_EQ(fs::file_size(path_), 88151944u + 8u);

  for (const DumpItem& d : items_) clear(d);
  tra1.turn_count = 2000;  // the restarted run's own deck
  ASSERT_EQ(io::open(32, io::Form::unformatted, path_), 0);
  dump_read();
  for (std::size_t k = 0; k < dump_item_count; ++k)
    ASSERT_EQ(bytes_of(items_[k]), written[k]) << "item " << k + 1;
  EXPECT_EQ(tra1.turn_count, 2000);
}

// A logical is stored as a 4-byte integer 1 or 0, so a record read by another build of the
// program is the same record.
TEST_F(RestartDump, LogicalsAreStoredAsFourByteIntegers) {
  for (const DumpItem& d : items_) clear(d);
  main1.lost_flag(1) = true;
  main1.lost_flag(64) = true;
  ASSERT_EQ(io::open(32, io::Form::unformatted, path_), 0);
  dump_write();
  io::close(32);
  std::size_t offset = 4;  // length word
  std::size_t k = 0;
  while (items_[k].p != &main1.lost_flag) offset += items_[k++].bytes;
  ASSERT_TRUE(items_[k].logical);
  std::FILE* f = std::fopen(path_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::int32_t v[64];
  std::fseek(f, static_cast<long>(offset), SEEK_SET);
  ASSERT_EQ(std::fread(v, 4, 64, f), 64u);
  std::fclose(f);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 0);
  EXPECT_EQ(v[63], 1);
}

// No dump (an empty fort.32) and a foreign short record both end the run through the I/O
// layer's own stop.
TEST_F(RestartDump, MissingOrShortRecordStops) {
  struct Case {
    const char* what;
    std::vector<char> file;
  };
  const std::int32_t n = 16;
  std::vector<char> short_record(4 + 16 + 4, '\0');
  std::memcpy(short_record.data(), &n, 4);
  std::memcpy(short_record.data() + 20, &n, 4);
  const Case cases[] = {{"empty file", {}}, {"short record", short_record}};
  for (const Case& c : cases) {
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!c.file.empty()) std::fwrite(c.file.data(), 1, c.file.size(), f);
    std::fclose(f);
    ASSERT_EQ(io::open(32, io::Form::unformatted, path_), 0);
    try {
      dump_read();
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const Stop& s) {
      EXPECT_NE(s.status, 0) << c.what;
    }
    io::close(32);
  }
}

}  // namespace
}  // namespace zk

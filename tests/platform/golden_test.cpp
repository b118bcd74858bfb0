// The layer against tables written by the Fortran runtime itself (golden/gen_golden.f90, rebuilt
// with golden/make_golden.sh): every format case must give the same records byte for byte, every
// read the same status class and values.
#include <cstring>
#include <deque>

#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

// ZK_SOURCE_DIR names the root of the source tree; without it the path is relative and depends on
// the working directory at the moment the file is opened.
std::string golden_path(const std::string& name) {
  const char* root = std::getenv("ZK_SOURCE_DIR");
  std::string base = root != nullptr ? std::string(root) + "/tests/platform/golden/" : "golden/";
  return base + name;
}

// A file that cannot be opened gives no lines rather than an error, so the callers assert a
// minimum count before their loops. Blank lines are kept, because an empty record is a line of its
// own.
std::vector<std::string> golden_lines(const std::string& name) {
  std::ifstream in(golden_path(name));
  std::vector<std::string> lines;
  std::string l;
  while (std::getline(in, l)) lines.push_back(l);
  return lines;
}

// Empty parts are kept: n separators give n + 1 parts, so "1||2" has an empty one in the middle
// and an empty string gives one empty part.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (true) {
    std::size_t k = s.find(sep, at);
    out.push_back(s.substr(at, k == std::string::npos ? std::string::npos : k - at));
    if (k == std::string::npos) return out;
    at = k + 1;
  }
}

// The tables hold reals as hexadecimal bit patterns, so a value arrives exactly, with no decimal
// conversion of its own that could hide or cause a difference.
double bits_to_double(const std::string& hex) {
  std::uint64_t b = std::stoull(hex, nullptr, 16);
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}
float bits_to_float(const std::string& hex) {
  std::uint32_t b = static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}
std::string double_bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  // Sixteen hexadecimal digits and the terminating null. Results are compared as text, so the
  // leading zeros and capital letters must agree with the table.
  char s[17];
  std::snprintf(s, sizeof s, "%016llX", static_cast<unsigned long long>(b));
  return s;
}
std::string float_bits(float f) {
  std::uint32_t b;
  std::memcpy(&b, &f, 4);
  char s[9];
  std::snprintf(s, sizeof s, "%08X", b);
  return s;
}

// Items written as "i:12;d:<bits of a double>;s:<bits of a float>;a:text;l:T".
std::vector<io::OutItem> parse_items(const std::string& item_list, std::deque<std::string>& texts) {
  std::vector<io::OutItem> items;
  // Needed before the split: an empty list would come back as one empty part, and substr(2) on
  // that throws.
  if (item_list.empty()) return items;
  for (const std::string& it : split(item_list, ';')) {
    std::string v = it.substr(2);
    if (it[0] == 'i') {
      io::detail::add(items, std::stoll(v));
    } else if (it[0] == 'd') {
      io::detail::add(items, bits_to_double(v));
    } else if (it[0] == 's') {
      io::detail::add(items, bits_to_float(v));
    } else if (it[0] == 'l') {
      io::detail::add(items, v == "T");
    } else {
      // The view points into the deque, whose elements stay in place as more are added; a vector
      // could move short strings and leave earlier views dangling. The caller keeps the deque
      // alive until the items are formatted. A text cannot contain a semicolon, since the list is
      // split there.
      io::detail::add(items, std::string_view(texts.emplace_back(v)));
    }
  }
  return items;
}

TEST(Golden, FormattedWriteMatchesTheFortranRuntime) {
  std::vector<std::string> lines = golden_lines("format_cases.txt");
  ASSERT_GT(lines.size(), 100u);
  int cases = 0;
  for (std::size_t k = 1; k < lines.size();) {
    std::vector<std::string> head = split(lines[k], '\t');
    // Stops the whole test, since after a malformed head the position of the next case is unknown.
    ASSERT_EQ(head.size(), 3u) << lines[k];
    std::size_t nrec = std::stoul(head[1]);
    std::deque<std::string> texts;
    std::vector<io::OutItem> items = parse_items(head[2], texts);
    std::string want;
    // Newlines go between records, not after the last one; a case with no records expects an empty
    // string.
    for (std::size_t r = 0; r < nrec; ++r) want += (r > 0 ? "\n" : "") + lines[k + 1 + r];
    EXPECT_EQ(io::format_items(head[0], items), want) << head[0] << " " << head[2];
    k += 1 + nrec;
    ++cases;
  }
  EXPECT_GT(cases, 150);
}

TEST(Golden, ListDirectedWriteMatchesTheFortranRuntime) {
  std::vector<std::string> lines = golden_lines("list_write_cases.txt");
  ASSERT_GT(lines.size(), 40u);
  // Cases are pairs of lines, the items and then the one record expected from them.
  for (std::size_t k = 1; k + 1 < lines.size(); k += 2) {
    std::deque<std::string> texts;
    EXPECT_EQ(io::format_list(parse_items(lines[k], texts)), lines[k + 1]) << lines[k];
  }
}

using GoldenRead = test::ScratchDir;

// Writes the input records ("|" between records, "^" a TAB) to a file on unit 20.
void prepare(const std::string& input) {
  std::string t = input;
  for (char& c : t)
    if (c == '^') c = '\t';
  // One test runs many cases on the same unit, so the previous case's file is closed and removed
  // before a new one is opened. The rewind at the end puts the following read at the first record.
  io::close(20);
  std::remove("fort.20");
  io::open(20, io::Form::formatted);
  for (const std::string& r : split(t, '|')) io::write_line(20, r);
  io::rewind(20);
}

// Keeps only the sign of a status: zero for success, negative for end of file, positive for an
// error. The exact codes need not agree with the table.
char status_class(int st) {
  return st == 0 ? '0' : (st < 0 ? '-' : '+');
}

// The brackets show where a text ends, so padding blanks count in the comparison.
std::string bracket(std::string_view s) {
  std::string r("[");
  r.append(s).append("]");
  return r;
}

TEST_F(GoldenRead, ListDirectedAndFixedColumnReadsMatchTheFortranRuntime) {
  std::vector<std::string> lines = golden_lines("list_read_cases.txt");
  ASSERT_GT(lines.size(), 60u);
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::vector<std::string> f = split(lines[k], '\t');
    const std::string& kind = f[0];
    // The fixed-column kinds carry their format in field 1, which moves the input, status and
    // expected values one field to the right.
    bool fixed = kind == "fmt" || kind == "fmtA";
    std::string fmt = fixed ? f[1] : "";
    const std::string& input = f[fixed ? 2 : 1];
    char want_status = f[fixed ? 3 : 2][0];
    const std::string& want = f[fixed ? 4 : 3];
    SCOPED_TRACE(kind + " " + fmt + " '" + input + "'");
    prepare(input);
    int st = 0;
    std::string got;
    if (kind == "iii") {
      // The starting value -1 shows which items a read left alone: the input "1,,3" gives "1 -1
      // 3".
      std::int32_t a = -1, b = -1, c = -1;
      st = io::lread(20, a, b, c);
      got = std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    } else if (kind == "ddd") {
      double x = -1, y = -1, z = -1;
      st = io::lread(20, x, y, z);
      got = double_bits(x) + " " + double_bits(y) + " " + double_bits(z);
    } else if (kind == "fff") {
      float x = -1, y = -1, z = -1;
      st = io::lread(20, x, y, z);
      got = float_bits(x) + " " + float_bits(y) + " " + float_bits(z);
    } else if (kind == "cidl") {
      FixedText<4> t("init");
      std::int32_t a = -1;
      double x = -1;
      bool l = false;
      st = io::lread(20, t, a, x, l);
      got = bracket(t.view()) + " " + std::to_string(a) + " " + double_bits(x) + " " + (l ? "T" : "F");
    } else if (kind == "ss") {
      FixedText<16> s1("init");
      FixedText<2> s2("xx");
      st = io::lread(20, s1, s2);
      got = bracket(s1.view()) + " " + bracket(s2.view());
    } else if (kind == "fmt") {
      std::int32_t a = -1;
      double x = -1;
      st = io::fread(20, fmt, a, x);
      got = std::to_string(a) + " " + double_bits(x);
    } else if (kind == "fmtA") {
      FixedText<8> t("init");
      FixedText<60> t60("init");
      // Just this format has a second text to fill; with the others t60 keeps "init", which then
      // appears in the compared result.
      st = fmt == "(A4,8X,A60)" ? io::fread(20, fmt, t, t60) : io::fread(20, fmt, t);
      got = bracket(t.view()) + " " + bracket(t60.trimmed());
    } else {
      ADD_FAILURE() << "unknown kind " << kind;
      continue;
    }
    EXPECT_EQ(status_class(st), want_status);
    // Values after an error are the runtime's own business; compare the rest.
    if (want_status != '+') {
      EXPECT_EQ(got, want);
    }
  }
}

// The same record is read through a unit and straight from a string. Values are compared even
// after an error, as with "1.5 2 3" read into integers, so both routes must leave the same items
// untouched.
TEST_F(GoldenRead, InternalListReadsAgreeWithFileReadsOnOneRecord) {
  const char* inputs[] = {"1 2 3", "1,,3", "2*5 6", "1 2", "", "1.5 2 3", "3* ", "7/"};
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    prepare(in);
    std::int32_t a = -1, b = -1, c = -1, d = -1, e = -1, f = -1;
    int s1 = io::lread(20, a, b, c);
    int s2 = io::lread_text(in, d, e, f);
    EXPECT_EQ(status_class(s1), status_class(s2));
    EXPECT_EQ(a, d);
    EXPECT_EQ(b, e);
    EXPECT_EQ(c, f);
  }
}

// The records of golden/unformatted.bin, as the generator wrote them.
void write_the_records(int unit) {
  // The types fix the bytes of each record, hence the explicit integer widths and the float 0.1f.
  // Changing a type, a value or the order of the calls breaks the byte comparison with the golden
  // file.
  FixedText<80> title("ZUNKELAR TEST TITLE");
  FixedText<8> tag("QOD");
  io::uwrite(unit, title, tag, std::int32_t(64), std::int32_t(-3), 0.1, -2.5, 1e300);
  double turn[8];
  for (int k = 0; k < 8; ++k) turn[k] = (k + 1) * 0.5;
  io::uwrite(unit, std::int32_t(7), std::int32_t(1), io::items(turn, 8));
  io::uwrite(unit);
  io::uwrite(unit, true, std::int64_t(-123456789012), 0.1f);
  std::vector<double> big(2000);
  for (int k = 0; k < 2000; ++k) big[std::size_t(k)] = (k + 1) * 0.001;
  io::uwrite(unit, io::items(big.data(), big.size()));
}

TEST_F(GoldenRead, UnformattedFileOfTheFortranRuntimeReadsBackAndOursIsIdentical) {
  std::string golden = slurp(golden_path("unformatted.bin"));
  ASSERT_FALSE(golden.empty());
  // Unit 59 reads the file fort.59 in the working directory, so the golden bytes are copied there
  // first.
  spit("fort.59", golden);
  io::open(59, io::Form::unformatted);
  FixedText<80> title;
  FixedText<8> tag;
  std::int32_t n = 0, m = 0;
  double a = 0, b = 0, c = 0;
  ASSERT_EQ(io::uread(59, title, tag, n, m, a, b, c), 0);
  EXPECT_TRUE(title == "ZUNKELAR TEST TITLE");
  EXPECT_TRUE(tag == "QOD");
  EXPECT_EQ(n, 64);
  EXPECT_EQ(m, -3);
  EXPECT_EQ(a, 0.1);
  EXPECT_EQ(c, 1e300);
  std::int32_t turn = 0;
  // The record holds two integers and eight doubles; what is not asked for is skipped, so the next
  // read starts at the following record.
  ASSERT_EQ(io::uread(59, turn), 0);  // only the first word of the turn record
  EXPECT_EQ(turn, 7);
  ASSERT_EQ(io::uread(59), 0);  // the empty record
  bool l = false;
  std::int64_t big = 0;
  float f = 0;
  ASSERT_EQ(io::uread(59, l, big, f), 0);
  EXPECT_TRUE(l);
  EXPECT_EQ(big, -123456789012);
  EXPECT_EQ(f, 0.1f);
  std::vector<double> blob(2000);
  ASSERT_EQ(io::uread(59, io::items(blob.data(), blob.size())), 0);
  EXPECT_EQ(blob[1999], 2.0);
  // A read without items still consumes a record, as it did for the empty one above; here none is
  // left and the status is negative.
  EXPECT_LT(io::uread(59), 0);

  io::open(60, io::Form::unformatted);
  write_the_records(60);
  // The unit is closed before the file is read back, so that the comparison sees all of its bytes.
  io::close(60);
  EXPECT_TRUE(slurp("fort.60") == golden);
}

}  // namespace
}  // namespace zk

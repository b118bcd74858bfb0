// The deck-line parser: which tokens become names, which stay values, where the record ends.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "control/deck.h"
#include "platform/io.h"

namespace zk {
namespace {

// The line padded to its 80 columns.
std::string col80(std::string s) {
  // resize also cuts a longer line, so the result has exactly 80 characters either way.
  s.resize(80, ' ');
  return s;
}
// Columns c..80 of a line (1-based).
std::string from_column(const std::string& line, int c) {
  // The 1-based column becomes a 0-based offset. The result has 81 - c characters, trailing blanks
  // included: column 3 gives 78. Expected records therefore contain the padding that the parser
  // passes through.
  return col80(line).substr(c - 1);
}

// One parse from column 1: the mode, the deck line and the exact record expected, blanks included.
struct Case {
  const char* what;
  int mode;
  std::string line;
  std::string record;
};

// A case shows as its description (the default prints its bytes, a heap address among them).
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.what;
}

class InteprModes : public ::testing::TestWithParam<Case> {};

TEST_P(InteprModes, BuildTheRecord) {
  const Case& c = GetParam();
  EXPECT_EQ(intepr(c.mode, 1, c.line), c.record) << c.what;
}

const std::string sing = "QF         2   0.0  0.01  0.0";
const std::string list_syntax = "QF 2,,3*0.5";
// The third token ends in column 7, so the text passed on unchanged starts at the fourth token in
// column 9.
const std::string reso6 = "2 QF QD 1 0 3";
// The second token ends in column 5 and the third starts in column 7, where the unchanged text
// begins.
const std::string limi = "QF RE 10.0 12.0";
const std::string at80 = std::string(79, ' ') + "X";

// Each quoted name or value brings its own trailing blank and the terminator is " / ", hence two
// blanks before the slash after a token. In the last case AB fills columns 79-80 and CD starts in
// column 82, so the first falls to the column-80 rule and the second lies outside the line.
INSTANTIATE_TEST_SUITE_P(
    AllModes, InteprModes,
    ::testing::Values(
        Case{"1: name, then the line as it stands", 1, sing, "'QF'" + from_column(sing, 3) + " / "},
        Case{"1: commas and repeat counts pass unchanged", 1, list_syntax,
             "'QF'" + from_column(list_syntax, 3) + " / "},
        Case{"2: five blank columns give an empty first name", 2, "     QF QD", "' ' 'QF' 'QD'  / "},
        Case{"3: the same line has no empty name", 3, "     QF QD", "'QF' 'QD'  / "},
        Case{"2: a name in columns 1-5 is the block name", 2, "BL1  DR QF", "'BL1' 'DR' 'QF'  / "},
        Case{"2: four blank columns are not a continuation", 2, "    QF", "'QF'  / "},
        Case{"4: the record ends after two names", 4, "HCOR= QF QD", "'HCOR=' 'QF'  / "},
        Case{"5: names and values alternate", 5, "QF 0.5 QD -0.5", "'QF' 0.5 'QD' -0.5  / "},
        Case{"6: a value, then names", 6, "3 QF QD", "3 'QF' 'QD'  / "},
        Case{"7: value, two names, then the line from token 4", 7, reso6,
             "2 'QF' 'QD' " + from_column(reso6, 9) + " / "},
        Case{"8: two names, then the line from token 3", 8, limi,
             "'QF' 'RE' " + from_column(limi, 7) + " / "},
        Case{"3: a token ending in column 80 is dropped", 3, at80, " / "},
        Case{"3: only the token in column 80 is dropped", 3, "A" + at80.substr(1), "'A'  / "},
        Case{"1: a line without tokens is an empty list", 1, "", " / "},
        Case{"3: columns beyond 80 are not read", 3, std::string(78, ' ') + "AB CD", " / "}));

// Column 4 is the Q of QD, so the first QF is skipped.
TEST(Intepr, StartsAtTheGivenColumn) {
  EXPECT_EQ(intepr(names, 4, "QF QD QF"), "'QD' 'QF'  / ");
}

// Forty one-character tokens in columns 1, 3, ..., 79 are the densest packing, so quotes and
// blanks lengthen the record most. Checking the ending shows that the terminator was not cut off.
TEST(Intepr, RecordOfTheLongestLineFits) {
  std::string line;
  for (int i = 0; i < 40; ++i) line += "A ";
  const std::string rec = intepr(block_definition, 1, line);
  EXPECT_LE(rec.size(), record_capacity);
  EXPECT_EQ(rec.substr(rec.size() - 3), " / ");
}

// The records read back as free-format lists give the items the deck meant.
TEST(Intepr, RecordsReadBackAsLists) {
  // The starting values differ from those in the line, so an item that was not read shows up. The
  // line gives five items; the slash ends the list before d.
  FixedText<16> name("old");
  std::int32_t typ = -7;
  double a = 9.0, b = 9.0, c = 9.0, d = 9.0;
  ASSERT_EQ(io::lread_text(intepr(name_then_values, 1, sing), name, typ, a, b, c, d), 0);
  EXPECT_EQ(name, "QF");
  EXPECT_EQ(typ, 2);
  EXPECT_EQ(a, 0.0);
  EXPECT_EQ(b, 0.01);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(d, 9.0) << "an item the line does not give keeps its value";

  // Starting from "x" proves that the quoted blank is read as an item and overwrites n1, rather
  // than being skipped.
  FixedText<16> n1("x"), n2("x"), n3("x");
  ASSERT_EQ(io::lread_text(intepr(block_definition, 1, "     QF QD"), n1, n2, n3), 0);
  EXPECT_EQ(n1, "");
  EXPECT_EQ(n2, "QF");
  EXPECT_EQ(n3, "QD");

  // The record is only the terminator, so the read succeeds without assigning anything.
  double keep = 4.5;
  ASSERT_EQ(io::lread_text(intepr(name_then_values, 1, ""), keep), 0);
  EXPECT_EQ(keep, 4.5) << "a token-less line must not re-read an earlier record";
}

}  // namespace
}  // namespace zk

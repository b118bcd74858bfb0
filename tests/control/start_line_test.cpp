// The start line of the run.
#include <gtest/gtest.h>

#include <string>

#include "control/control.h"

namespace zk {
namespace {

// Besides filling with blanks, resize would cut a longer text to 80 characters, so an expected
// text must fit the line.
std::string pad80(std::string s) {
  s.resize(80, ' ');
  return s;
}

TEST(StartLine, ReadsAsTheExampleRun) {
  EXPECT_EQ(start_line(260609, 1405),
            pad80("ZUNKELAR starts on: 09th of   June    2026, 05 minutes after 14."));
}

struct DayCase {
  int day;
  const char* text;
};

TEST(StartLine, OrdinalOfTheDay) {
  // 11 to 13 take "th" although they end in 1 to 3, while 21 to 23 follow their last digit again.
  const DayCase cases[] = {{1, "01st of"},  {2, "02nd of"},  {3, "03rd of"},  {4, "04th of"},
                           {11, "11th of"}, {12, "12th of"}, {13, "13th of"}, {21, "21st of"},
                           {22, "22nd of"}, {23, "23rd of"}, {31, "31st of"}, {30, "30th of"}};
  for (const DayCase& c : cases) {
    // The date is packed as yymmdd: 260100 + 21 gives 260121, 21 January 2026.
    const std::string line = start_line(260100 + c.day, 1200);
    // The fixed lead-in fills columns 0 to 19, so the ordinal starts at 20 and the blank-padded
    // month at 27.
    EXPECT_EQ(line.substr(20, 7), c.text) << c.day;
    EXPECT_EQ(line.substr(27, 10), " January  ") << c.day;
  }
}

struct TimeCase {
  int hhmm;
  const char* phrase;
};

TEST(StartLine, PhraseOfTheTime) {
  // Times are hhmm without leading zeros, so 1 is 00:01; a zero minute drops the minutes part.
  const TimeCase cases[] = {{0, " at midnight."},
                            {1, " one minute after midnight."},
                            {30, "30 minutes after midnight."},
                            {700, " at 07."},
                            {701, " one minute after 07."},
                            {730, "30 minutes after 07."},
                            {2359, "59 minutes after 23."}};
  for (const TimeCase& c : cases) {
    const std::string line = start_line(261231, c.hhmm);
    // Must hold before the cuts below, since substr throws when its start lies past the end.
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 44), "ZUNKELAR starts on: 31st of December  2026, ") << c.hhmm;
    // The 44 blanks stand in for the date part, leaving the phrase padded to the remaining 36
    // columns.
    EXPECT_EQ(line.substr(44), pad80(std::string(44, ' ') + c.phrase).substr(44)) << c.hhmm;
  }
}

}  // namespace
}  // namespace zk

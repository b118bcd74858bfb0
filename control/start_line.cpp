// The start line of the run: the wall-clock date and time in words.
#include <cstdio>
#include <string>

#include "control/control.h"

namespace zk {

// Builds the 80-character start line from a yymmdd date and an hhmm time by cutting both into
// two-digit text fields and joining them with words. Years are printed in the 2000s, and hour 00
// gets its own midnight wording.
std::string start_line(std::int32_t date, std::int32_t time) {
  static const char* const month_name[12] = {" January  ", " February ", "  March   ", "  April   ",
                                             "   May    ", "   June   ", "   July   ", " August   ",
                                             " September", " October  ", " November ", " December "};
  char d[16], t[16];
  // Zero padding keeps the field offsets fixed: date 50307 becomes 050307, read as year 05, month
  // 03, day 07. The remainder drops digits beyond the sixth.
  std::snprintf(d, sizeof d, "%06d", static_cast<int>(date % 1000000));
  std::snprintf(t, sizeof t, "%04d", static_cast<int>(time % 10000));
  const std::string yy(d, 2), mm(d + 2, 2), dd(d + 4, 2);
  const std::string hh(t, 2), mi(t + 2, 2);

  // English ordinal: 1st, 2nd, 3rd, but 11th, 12th, 13th.
  const char* suffix = "th of";
  if (dd[0] != '1') {
    if (dd[1] == '1') suffix = "st of";
    if (dd[1] == '2') suffix = "nd of";
    if (dd[1] == '3') suffix = "rd of";
  }
  int month = (mm[0] - '0') * 10 + (mm[1] - '0');
  // An out-of-range month is shown as January, so the index stays inside the name table.
  if (month < 1 || month > 12) month = 1;

  std::string line = "ZUNKELAR starts on: " + dd + suffix + month_name[month - 1] + " 20" + yy + ", ";
  if (hh == "00") {
    if (mi == "00")
      line += " at midnight.";
    else if (mi == "01")
      line += " one minute after midnight.";
    else
      line += mi + " minutes after midnight.";
  } else {
    if (mi == "00")
      line += " at " + hh + ".";
    else if (mi == "01")
      line += " one minute after " + hh + ".";
    else
      line += mi + " minutes after " + hh + ".";
  }
  // Pads with blanks, or cuts, to exactly 80 characters.
  line.resize(80, ' ');
  return line;
}

}  // namespace zk

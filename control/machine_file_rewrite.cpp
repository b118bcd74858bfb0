// fort.4 can serve as the machine file of a later run: the SING lines get the strengths after
// tune, chromaticity and orbit corrections; everything else of fort.2 is copied as it stands.
#include "control/machine_file_rewrite.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "control/deck.h"
#include "optics/blocks.h"
#include "platform/fixed_text.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {

namespace {

constexpr int machine_in = 2;
constexpr int machine_out = 4;

// Next line of fort.2 as 80 columns; false at end of file or a read error.
bool next_line(FixedText<80>& line) {
  std::string record;
  if (io::read_line(machine_in, record) != 0) return false;
  line = record;
  return true;
}

void copy(const FixedText<80>& line) {
  io::fwrite(machine_out, "(A80)", line);
}

bool is_comment(const FixedText<80>& line) {
  return line.c[0] == '/';
}

}  // namespace

void write4() {
  io::rewind(machine_in);
  FixedText<80> line;
  // Leading comment lines, then the SING keyword line.
  for (;;) {
    if (!next_line(line)) return;
    if (!is_comment(line)) break;
    copy(line);
  }
  if (line.view().substr(0, 4) != "SING") return;
  copy(line);

  int i = 0;
  for (;;) {
    if (!next_line(line)) return;
    // Comment lines, and blank lines, which define no element row.
    if (is_comment(line) || !has_token(line)) {
      copy(line);
      continue;
    }
    i += 1;
    if (line.view().substr(0, 4) == "NEXT") {
      copy(line);
      while (next_line(line)) copy(line);
      return;
    }
    FixedText<16> name;
    std::int32_t type = 0;
    double r1 = 0.0, r2 = 0.0, r3 = 0.0;
    if (io::lread_text(intepr(name_then_values, 1, line.view()), name, type, r1, r2, r3) != 0) return;
    // A line beyond the element rows (the deck reader has already refused such a file).
    if (i > nele) {
      copy(line);
      continue;
    }
    double inverse_radius = r1, strength = r2;
    if (type == 11) {
      // Multipole block: its fields are the block's own, written back as read.
    } else if (std::abs(r3) > pic) {
      strength = ell.strength(i);
    } else {
      inverse_radius = ell.thin_strength(i);
      if (cororb.corrector_flag(i) != 0) strength = ell.strength(i);
    }
    io::fwrite(machine_out, "(A16,1X,I2,1X,D21.15,1X,D21.15,1X,D16.10)", name, type, inverse_radius, strength,
               r3);
  }
}

}  // namespace zk

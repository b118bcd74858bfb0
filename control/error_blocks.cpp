// Deck blocks of the machine errors: FLUC (the pool of Gaussian numbers, its report and the
// error files fort.16, fort.8 and fort.30), MULT (multipole blocks), ORGA (organisation of
// the random numbers) and DISP (fixed displacements, AC-dipole schedules).
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "control/deck.h"
#include "control/machine_errors.h"
#include "optics/error_rules.h"
#include "platform/io.h"
#include "platform/limits.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

using namespace error_rules;

namespace {

constexpr int multipole_file = 16;
constexpr int alignment_file = 8;
constexpr int kick_file = 30;

using namespace deck_print;

// The fixed-format 80 columns of a record of an error file; the deck line is set to it so
// that a conversion error reports the line at fault.
std::string file_line(int unit, const std::string& text) {
  deck.line = text;
  deck.line_unit = unit;
  return std::string(deck.line.view());
}

// Entries of the structure walked by the error files: the period as read (only the first
// super-period is stored while the deck is read).
int walk_length() {
  const long n = static_cast<long>(str.superperiod_count) * str.period_length;
  return n > nblz ? nblz : (n < 0 ? 0 : static_cast<int>(n));
}

// True when the file holds at least one line; it is left at its start.
bool file_has_lines(int unit) {
  io::rewind(unit);
  std::string text;
  const int st = io::read_line(unit, text);
  io::rewind(unit);
  return st >= 0;
}

// Marks the element rows a record names.
void mark_record_name(const FixedText<16>& name, Vec<bool, nele>& named_by_record) {
  for_each_element_row(name, [&named_by_record](int e) { named_by_record(e) = true; });
}

// The matching of file records to structure positions. A record is read only when none is
// pending; the first later position whose element bears the record's name takes it. Once the
// file is exhausted, a position whose element a record named stops with `message` (records
// must cover every occurrence); so does an exhausted file without any record when
// `empty_is_error`. read(name) reads one record and returns false when the file is exhausted;
// apply(p, ix) stores the pending record at position p of element row ix. Returns the count.
template <class Read, class Apply>
int match_records(int message, bool empty_is_error, Read read, Apply apply) {
  Vec<bool, nele> named_by_record;  // element rows named by the records read so far
  named_by_record.fill(false);
  FixedText<16> name;
  bool pending = false;
  bool exhausted = false;
  int count = 0;
  const int n = walk_length();
  for (int p = 1; p <= n; ++p) {
    const int ix = element_of(str.structure(p));
    if (ix == 0) continue;
    if (!pending && !exhausted) {
      if (read(name)) {
        ++count;
        pending = true;
        mark_record_name(name, named_by_record);
      } else {
        exhausted = true;
        if (count == 0 && empty_is_error) prror(message);
      }
    }
    if (!pending) {
      if (named_by_record(ix)) prror(message);
      continue;
    }
    if (name == linop.name(ix)) {
      apply(p, ix);
      pending = false;
    }
  }
  return count;
}

// The heading printed before an error file is read, and the count of its records.
void report_heading(const char* heading) {
  io::write_line(6, " ");
  io::lwrite(6, heading, "from external file");
  io::write_line(6, " ");
}
void report_count(const char* file, int count) {
  io::lwrite(6, file, count, " values read in.");
  io::write_line(6, " ");
}

// An alignment record of fort.8 or fort.30: displacements and tilt.
struct Alignment {
  double dx = 0.0, dy = 0.0, tilt = 0.0;
};
void store_alignment(int p, int ix, const Alignment& a) {
  rand1.alignment_error_element(p) = ix;
  rand1.alignment_error(p, 1) = a.dx;
  rand1.alignment_error(p, 2) = a.dy;
  rand1.alignment_error(p, 3) = a.tilt;
}

// ---- fort.16: multipole errors ----

void read_multipole_file() {
  report_heading("          Multipole errors read in ");
  int count = 0;
  if (file_has_lines(multipole_file)) {
    double values[nerr_file] = {};
    const auto read = [&](FixedText<16>& name) {
      std::string text;
      if (io::read_line(multipole_file, text) != 0) return false;
      name.blank();
      read_items(intepr(names, 1, file_line(multipole_file, text)), name);
      static constexpr int per_read[14] = {3, 3, 3, 3, 3, 3, 2, 3, 3, 3, 3, 3, 3, 2};
      int k = 0;
      for (int c : per_read) {
        if (read_checked_list(multipole_file, "FLUC (FILE fort.16)", io::items(&values[k], c)) != 0)
          prror(80);
        k += c;
      }
      return true;
    };
    const auto apply = [&](int p, int ix) {
      rand1.multipole_error_element(p) = ix;
      for (int k = 1; k <= nerr_file; ++k) rand1.multipole_error(p, k) = values[k - 1];
    };
    count = match_records(80, true, read, apply);
  }
  report_count("        From file fort.16 :", count);
}

// ---- fort.8: alignment errors ----

void read_alignment_file() {
  report_heading("          Alignment errors read in ");
  int count = 0;
  if (file_has_lines(alignment_file)) {
    Alignment a;
    const auto read = [&](FixedText<16>& name) {
      std::string text;
      const int st = io::read_line(alignment_file, text);
      if (st > 0) prror(86);
      if (st < 0) return false;
      name.blank();
      a = Alignment{};
      read_items(intepr(name_then_values, 1, file_line(alignment_file, text)), name, a.dx, a.dy, a.tilt);
      return true;
    };
    count = match_records(86, true, read, [&](int p, int ix) { store_alignment(p, ix, a); });
  }
  report_count("        From file fort.8 :", count);
}

// ---- fort.30: single kicks, then alignment errors ----

// Reads one line of fort.30 into text: false at its end; a read error stops with 87.
bool kick_line(std::string& text) {
  const int st = io::read_line(kick_file, text);
  if (st > 0) prror(87);
  return st == 0;
}

// Returns false when the kick pass met the end of the file (FLUC then ends at once).
bool read_kick_file() {
  if (!file_has_lines(kick_file)) return false;
  // Pass 1: one kick value per error-taking position, in structure order.
  int count = 0;
  const int n = walk_length();
  for (int p = 1; p <= n; ++p) {
    const int e = element_of(str.structure(p));
    if (e == 0 || !takes_errors(e)) continue;
    std::string text;
    if (!kick_line(text)) return false;
    FixedText<16> name;
    double value = 0.0;
    read_items(intepr(name_then_values, 1, file_line(kick_file, text)), name, value);
    external_kicks.value(p) = value;
    external_kicks.given(p) = true;
    ++count;
  }
  if (count > 0) {
    report_heading("          Single (random) kick errors read in ");
    report_count("        From file fort.30 :", count);
  }
  // Pass 2: alignment errors, records of zero displacement and tilt dropped.
  io::rewind(kick_file);
  Alignment a;
  const auto read = [&](FixedText<16>& name) {
    for (;;) {
      std::string text;
      if (!kick_line(text)) return false;
      name.blank();
      double skipped = 0.0;
      a = Alignment{};
      read_items(intepr(name_then_values, 1, file_line(kick_file, text)), name, skipped, a.dx, a.dy, a.tilt);
      if (std::abs(a.dx) + std::abs(a.dy) + std::abs(a.tilt) > pic) return true;
    }
  };
  match_records(87, false, read, [&](int p, int ix) { store_alignment(p, ix, a); });
  return true;
}

// What the FLUC mode word selects.
struct FlucMode {
  bool listing, multipole_file, alignment_file, kick_file;
};
FlucMode decode_mode(int mode) {
  if (mode < 1) return {false, false, false, false};
  if (mode > 15) return {false, false, false, true};
  return {(mode & 2) != 0, (mode & 1) != 0, (mode & 4) != 0, mode > 7};
}

int next_multipole_block() {
  if (deck.multipole_block_count >= nele)
    deck_error("TOO MANY MULTIPOLE BLOCKS: NOT MORE THAN 5000 CAN BE DEFINED");
  return ++deck.multipole_block_count;
}

}  // namespace

void deck_fluc() {
  read_items(next_fixed_line(), rand0.seed, rand0.seed_count, deck.fluc_mode, rand0.cut);
  rand0.cut = std::abs(rand0.cut);
  if (rand0.seed_count > nmac) prror(55);
  if (rand0.seed_count < 1) deck_error("THE NUMBER OF RANDOM-ERROR SETS MUST BE AT LEAST 1");
  // The pool is drawn with the seeds (seed, 0); a seed that is a multiple of the first modulus
  // keeps both generators at 0, and every number of the pool would be the same 2.83e-4.
  if (rand0.seed % 2147483563 == 0)
    deck_error("FLUC: THE RANDOM SEED " + std::to_string(rand0.seed) +
               " GIVES THE SAME NUMBER FOR EVERY ERROR: CHOOSE ANOTHER SEED");

  // A new pool: kicks of an earlier FLUC are gone with the numbers they replaced.
  external_kicks.given.fill(false);
  recuin(rand0.seed, 0);
  ranecu(&rand0.random_numbers(1), nzfz, rand0.cut);
  double sum = 0.0;
  for (int k = 1; k <= nzfz; ++k) sum += rand0.random_numbers(k);
  const double mean = sum * (1.0 / nzfz);
  double squares = 0.0;
  for (int k = 1; k <= nzfz; ++k) {
    const double d = rand0.random_numbers(k) - mean;
    squares += d * d;
  }
  const double deviation = std::sqrt(squares * (1.0 / nzfz));

  io::write_line(6, "");
  io::write_line(6, "");
  dashes();
  io::write_line(6, "");
  at(10, "DATA BLOCK FLUCTUATIONS OF MULTIPOLES");
  io::write_line(6, "");
  io::fwrite(6, "(T10,A,I20)", "RANDOM STARTING NUMBER=  ", rand0.seed);
  io::fwrite(6, "(T10,A,I20)", "RANDOM NUMBERS GENERATED:", nzfz);
  io::fwrite(6, "(T10,A,F15.7,A,F15.7)", "MEAN VALUE=", mean, "  -   DEVIATION=", deviation);
  io::write_line(6, "");
  if (rand0.cut == 0)
    at(6, "No cut on random distribution");
  else
    io::fwrite(6, "(T6,A,I4,A)", "Random distribution has been cut to: ", rand0.cut, " sigma.");
  io::write_line(6, "");
  io::write_line(6, "");
  rule();

  const FlucMode m = decode_mode(deck.fluc_mode);
  if (m.listing) rand1.error_output_flag = 1;
  if (m.multipole_file) read_multipole_file();
  if (m.alignment_file) read_alignment_file();
  if (m.kick_file) read_kick_file();
}

void deck_mult() {
  read_data_line(deck_unit, false);
  FixedText<16> name;
  double radius = 0.0;
  read_items(intepr(name_then_values, 1, deck.line.view()), name, radius, mult1.bend_strength_input);
  const int m = next_multipole_block();
  mult1.bend_strength(m) = mult1.bend_strength_input;
  mult1.reference_radius(m) = radius;
  const int ix = first_element_row(name);
  if (ix == 0) deck_error("MULTIPOLE BLOCK " + std::string(name.trimmed()) + " NAMES NO SINGLE ELEMENT");
  mult1.block_of_element(ix) = m;

  rule();
  at(10, "DATA BLOCK MULTIPOLE COEFFICIENTS");
  io::fwrite(6, "(T10,A,A16)", "MULTIPOLE                    ", name);
  io::fwrite(6, "(T10,A,F15.7)", "RADIUS IN MM            ", radius);
  io::fwrite(6, "(T10,A,F15.7)", "BENDING STRENGTH IN MRAD", mult1.bend_strength_input);
  io::write_line(6, "");
  at(10, std::string(19, ' ') + "NORMAL" + std::string(25, ' ') + "      SKEW ");
  io::write_line(6, "");
  at(10, std::string("      MEAN            RMS-VALUE     ") + "       MEAN            RMS-VALUE");
  io::write_line(6, "");

  double radius_power = 1.0;  // r^(k-1)
  for (int k = 1; read_data_line(deck_unit, true); ++k) {
    double b = 0.0, bs = 0.0, a = 0.0, as = 0.0;
    read_items(numeric_record(deck.line.view()), b, bs, a, as);
    io::fwrite(6, "(T10,I4,2(' ',D15.8),5X,2(' ',D15.8))", k, b, bs, a, as);
    if (k > mmul) {
      io::fwrite(6, "(T10,A,A)", "HIGHER MULTIPOLES THAN 20-POLES ARE NOT ALLOWED", " AND THEREFORE IGNORED");
      continue;
    }
    if (k > 1) radius_power *= radius;
    if (k > 1 && radius == 0.0)
      deck_error("MULTIPOLE BLOCK " + std::string(name.trimmed()) + " HAS A REFERENCE RADIUS OF 0");
    if (std::abs(b) > pic || std::abs(bs) > pic || std::abs(a) > pic || std::abs(as) > pic)
      mult1.order_count(ix) = k;
    const double f = mult1.bend_strength_input / radius_power;
    multi.normal_mean(m, k) = f * b;
    multi.normal_rms(m, k) = f * bs;
    multi.skew_mean(m, k) = f * a;
    multi.skew_rms(m, k) = f * as;
  }
}

void deck_orga() {
  rule();
  io::write_line(6, "");
  io::write_line(6, "");
  dashes();
  io::write_line(6, "");
  at(10, "DATA BLOCK ORGANISATION OF RANDOM NUMBERS");
  at(6,
     "|          |      OWN RANDOM NUMBERS      |      SAME RAN"
     "DOM NUMBERS      |   SAME MULTIPOLECOEFFICIENTS  |");
  dashes();
  for (int n = 1; n <= norga; ++n)
    for (int j = 1; j <= 3; ++j) rand0.orga_name(j, n).blank();

  for (;;) {
    const int n = ++rand0.orga_count;
    if (!read_data_line(deck_unit, true)) return;
    if (n > norga) deck_error("TOO MANY LINES IN THE ORGANISATION OF RANDOM NUMBERS");
    FixedText<16> name1;
    read_items(intepr(names, 1, deck.line.view()), name1, rand0.orga_name(2, n), rand0.orga_name(3, n));
    const FixedText<16>& name2 = rand0.orga_name(2, n);
    const FixedText<16>& name3 = rand0.orga_name(3, n);
    if (name1 == "NEXT") {
      rule();
      return;
    }
    if (!(name1 == "MULT")) {
      if (!(name1 == "")) {
        if (name2 == "")
          io::fwrite(6, "(T6,A,A16,A,A)", "| ELEMENT  |           ", name1, "           |           ",
                     "    |               |               |               |");
        else
          io::fwrite(6, "(T6,A,A16,A,A16,A)", "| ELEMENTS |                              |    ", name1,
                     "   |    ", name2, "   |               |               |");
      }
      rand0.orga_name(1, n) = name1;
      continue;
    }
    if (name2 == "" || name3 == "") continue;
    io::fwrite(6, "(T6,A,A,A16,A,A16,A)", "| ELEMENTS |                              |          ",
               "     |               |    ", name2, "   |    ", name3, "   |");
    const int j2 = last_element_row(name2);
    const int j3 = last_element_row(name3);
    if (j2 == 0 || j3 == 0 || ell.typ(j2) != 11 || ell.typ(j3) != 11) prror(29);
    // The source must hold a multipole block of its own to copy from.
    const int m2 = mult1.block_of_element(j2);
    if (m2 == 0) prror(29);
    const int m = next_multipole_block();
    mult1.block_of_element(j3) = m;
    mult1.order_count(j3) = mult1.order_count(j2);
    mult1.bend_strength(m) = mult1.bend_strength(m2);
    mult1.reference_radius(m) = mult1.reference_radius(m2);
    for (int k = 1; k <= mult1.order_count(j2) && k <= mmul; ++k) {
      multi.normal_mean(m, k) = multi.normal_mean(m2, k);
      multi.skew_mean(m, k) = multi.skew_mean(m2, k);
      multi.normal_rms(m, k) = multi.normal_rms(m2, k);
      multi.skew_rms(m, k) = multi.skew_rms(m2, k);
    }
  }
}

void deck_disp() {
  while (read_data_line(deck_unit, true)) {
    FixedText<16> name;
    double xpos = 0.0, xrms = 0.0, ypos = 0.0, yrms = 0.0;
    read_items(intepr(name_then_values, 1, deck.line.view()), name, xpos, xrms, ypos, yrms);
    for_each_element_row(name, [&](int e) {
      if (std::abs(ell.typ(e)) != 16) {
        pla.x_offset(e) = xpos;
        pla.x_rms(e) = xrms;
        pla.y_offset(e) = ypos;
        pla.y_rms(e) = yrms;
        return;
      }
      // An AC dipole takes its turn schedule from the four values, each a whole turn count
      // within the integer range.
      const auto turns = [&](double v) {
        const double t = std::trunc(v);
        if (!(t > std::numeric_limits<std::int32_t>::min() && t <= std::numeric_limits<std::int32_t>::max()))
          deck_error("DISP: THE TURN SCHEDULE OF THE AC DIPOLE " + std::string(name.trimmed()) +
                     " IS OUT OF RANGE");
        return static_cast<std::int32_t>(t);
      };
      acdipco.start_turn(e) = turns(xpos);
      acdipco.ramp_up_turns(e) = turns(xrms);
      acdipco.flat_turns(e) = turns(ypos);
      acdipco.ramp_down_turns(e) = turns(yrms);
      pla.x_offset(e) = 0.0;
      pla.x_rms(e) = 0.0;
      pla.y_offset(e) = 0.0;
      pla.y_rms(e) = 0.0;
      if (xrms == 0.0 && ypos == 0.0 && yrms == 0.0) {
        io::lwrite(6, "ac dipole disregarded (0 length)");
        ell.typ(e) = 0;
        ell.inverse_radius(e) = 0.0;
        ell.strength(e) = 0.0;
      }
    });
  }
}

}  // namespace zk

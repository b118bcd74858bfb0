// The control-deck reader: defaults, the first line, the keyword dispatcher and the reading of
// data lines shared by every block.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "control/control.h"
#include "control/deck.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "runtime/blocks.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "runtime/units.h"
#include "state/blocks.h"

namespace zk {

namespace {

using namespace deck_print;

// The deck defaults, set on top of the cleared blocks before the first line is read.
void deck_defaults() {
  // A block that the deck leaves out keeps the values set here, so each must make sense on its
  // own. ITER may also stop at an early NEXT, leaving its later precisions and steps as they are
  // below.
  tra1.turn_count = 1;
  tra1.write_interval(1) = 1;
  tra1.write_interval(2) = 1;
  tra1.write_interval(3) = 1;
  tra1.write_interval(4) = 10000;
  tra1.twin_mode = 1;
  tra1.iclo6 = 0;
  tra1.orbit_guess_from_file = 0;
  tra1.live_particle_count = 0;
  tra1.idfor = 0;
  tra1.trac_item6 = 0;
  tra1.trac_line2_item4 = 0;
  tra1.momentum_variation_count = 0;
  tra1.ramp_window.fill(0);
  tra1.coupling_ratio = 0.0;
  tra.amplitude(1) = 0.001;
  qmodi.last_amplitude = 0.0;
  syos.dcx = 1;
  syos.dcy = 1;
  dial.diff_switch = 0;
  dial.da_epsilon = 1e-38;
  // Length and mass start nonzero because deck_sync divides by both and stops when either is too
  // close to zero.
  syn.machine_length = 1.0;
  syn.particle_mass = 938.271998;
  syn.ition = 0;
  syn.sync_on = 0;
  syn.cavity_count = 0;
  syn.synchrotron_tune = 0.0;
  corcom.scale_momentum = 1.0;
  corcom.scale_path_length = 1.0;
  anf.particle_count = 0;
  anf.start_angle = 0.0;
  anf.angle_step = 0.0;
  str.start_position = 1;
  clo.itco = 50;
  clo.orbit_position_precision = 1e-12;
  clo.orbit_slope_precision = 1e-15;
  clo.tune_iterations = 10;
  clo.chroma_iterations = 10;
  clo.quad_strength_step = 1e-10;
  clo.tune_precision = 1e-10;
  clo.sext_strength_step = 1e-10;
  clo.chroma_precision = 1e-10;
  clo.chroma_dp_interval = 1e-9;
  clo.dispersion_dp_interval = 1e-9;
  clo.rms_precision = 1e-9;
  clo.print_switch = 0;
  chrom.chroma_switch = 0;
  qmodi.tune_switch = 0;
  linop.optics_mode = 0;
  linop.print_count = 0;
  rand0.seed = 0;
  rand0.cut = 0;
  rand0.orga_count = 0;
  rand1.error_output_flag = 0;
  rand0.seed_count = 1;
  clos.correction_switch = 0;
  subres.subres_switch = 0;
  secom.reso_switch = 0;
  seacom.search_switch = 0;
  ripp.flag = 0;
  ripp.count = 0;
  skew.decoupling_mode = 0;
  posti1.post_switch = 0;
  posti1.iav = 1;
  posti1.iwg = 1;
  posti1.ivox = 1;
  posti1.ivoy = 1;
  posti1.ires = 1;
  posti1.ifh = 0;
  postr.dphix = 0.0;
  postr.dphiy = 0.0;
  postr.qx0 = 0.0;
  postr.qy0 = 0.0;
  postr.dres = 1.0;
  postr.dfft = 1.0;
  postr.cma1 = 1.0;
  postr.cma2 = 1.0;
  postr.iskip = 1;
  postr.iconv = 0;
  postr.iqod = 0;
  posti2.idis = 0;
  posti2.icow = 0;
  posti2.istw = 0;
  posti2.iffw = 0;
  posti2.nprint = 1;
  posti2.ndafi = 1;
  tit.title.blank();

  // Reader state.
  deck.input_mode = 1;
  deck.keyword.blank();
  deck.line.blank();
  deck.line_unit = deck_unit;
  deck.record.clear();
  for (auto& n : deck.name_buffer) n.blank();
  for (auto& n : deck.member_names) n.blank();
  // These counts steer deck_sync: with cavity_count at 0 it takes the lumped-cavity path and
  // multiplies cav_count by the number of superperiods.
  deck.cavity_count = 0;
  deck.cav_count = 0;
  deck.multipole_block_count = 0;
  deck.trombone_count = 0;
  deck.sync_harmonic = 1.0;
  deck.sync_alpha = 0.001;
  deck.sync_phase = 0.0;
  deck.sync_voltage = 0.0;
  deck.fluc_mode = 0;
  deck.beam_enx = 0.0;
  deck.beam_eny = 0.0;
}

// Reads the next line of `unit` into text, comment or not; a read error or end of file stops
// with 57/41 on fort.2, 58/42 on fort.3.
void read_unit_line(int unit, std::string& text) {
  // A negative status means end of file, a positive one a read error. The unit is recorded before
  // the test, so read_record can later name the file a line came from. The fort.3 codes follow
  // without an else, which relies on prror not returning.
  const int st = io::read_line(unit, text);
  deck.line_unit = unit;
  if (st == 0) return;
  erro.status = st;
  if (unit == geom_unit) prror(st < 0 ? 41 : 57);
  prror(st < 0 ? 42 : 58);
}

// Reads the next non-comment line of `unit` into text; stops on a read error or end of file.
void read_deck_line(int unit, std::string& text) {
  // Only a slash in column 1 marks a comment. An empty line, or a slash after a blank, goes back
  // to the caller as data.
  do read_unit_line(unit, text);
  while (!text.empty() && text[0] == '/');
}

// Runs the handler of a block keyword; returns false for "ENDE".
bool dispatch(const FixedText<16>& kw) {
  struct Entry {
    const char* word;
    void (*handler)();
  };
  // The compare order of the keyword table. The machine blocks read from fort.2 in GEOM mode.
  static const Entry table[] = {
      {"SING", [] { deck_sing(machine_unit()); }},
      {"BLOC", [] { deck_bloc(machine_unit()); }},
      {"STRU", [] { deck_stru(machine_unit()); }},
      {"PRIN", deck_prin},
      {"DISP", deck_disp},
      {"TUNE", deck_tune},
      {"SYNC", deck_sync},
      {"ITER", deck_iter},
      {"FLUC", deck_fluc},
      {"MULT", deck_mult},
      {"CHRO", deck_chro},
      {"TRAC", deck_trac},
      {"DIFF", deck_diff},
      {"LINE", deck_line},
      {"LIMI", deck_limi},
      {"ORBI", deck_orbi},
      {"INIT", deck_init},
      {"COMB", deck_comb},
      {"SUBR", deck_subr},
      {"RESO", deck_reso},
      {"SEAR", deck_sear},
      {"ORGA", deck_orga},
      {"POST", deck_post},
      {"RIPP", deck_ripp},
      {"DECO", deck_deco},
      {"COMM", deck_comm},
      {"NORM", deck_norm},
      {"CORR", deck_corr},
      {"BEAM", deck_beam},
      {"TROM", deck_trom},
      {"COLL", deck_coll},
      {"NEXT", [] {}},  // absorbs the NEXT after a block of fixed length
      {"ENDE", deck_ende},
  };
  // The keyword line is already consumed here, so a handler starts at the first data line of its
  // block.
  for (const Entry& e : table) {
    if (!(kw == e.word)) continue;
    e.handler();
    // The ENDE handler has run by now; the false result only ends the loop in daten.
    return !(kw == "ENDE");
  }
  // A blank line between blocks also ends here, because its blank keyword matches no entry.
  prror(15);
}

}  // namespace

// The dispatcher asks for the unit when a block is met, not when its table is built, so the answer
// follows the mode word read in daten.
int machine_unit() {
  return deck.input_mode == 2 ? geom_unit : deck_unit;
}

// Only columns 1-4 count: "TRACKING" gives "TRAC", while " TRAC" gives " TRA" and matches no
// keyword. Lines shorter than four characters are taken whole.
FixedText<16> keyword_of(std::string_view line) {
  std::string k(line.substr(0, line.size() < 4 ? line.size() : 4));
  return FixedText<16>(k);
}

bool read_data_line(int unit, bool test_next) {
  std::string text;
  read_deck_line(unit, text);
  deck.line = text;  // A80: longer lines lose their tail, shorter ones are padded
  // The NEXT line stays in deck.line when false is returned. With test_next off, the same line is
  // handed over as ordinary data.
  if (test_next && deck.line.view().substr(0, 4) == "NEXT") return false;
  return true;
}

// Consumes the keyword line of a fort.2 block and insists on the given block, which fixes the
// order there. Storing the keyword lets the messages of read_record name this block instead of the
// previous one.
void expect_geom_block(const char* keyword) {
  std::string text;
  read_deck_line(geom_unit, text);
  if (!(keyword_of(text) == keyword)) prror(15);
  deck.keyword = keyword;
}

bool has_token(const FixedText<80>& line) {
  return line.view().find_first_not_of(' ') != std::string_view::npos;
}

// Skips lines holding nothing but blanks. With test_next off the result is always true, so the
// caller has to recognise the end of the block itself.
bool read_token_line(int unit, bool test_next) {
  do {
    if (!read_data_line(unit, test_next)) return false;
  } while (!has_token(deck.line));
  return true;
}

// For blocks with a fixed number of lines. NEXT is not tested, so a block that is one line short
// passes its NEXT to the number reader.
std::string next_fixed_line() {
  read_data_line(deck_unit, false);
  return numeric_record(deck.line.view());
}

// Unlike the other readers this keeps lines that begin with a slash, for text in which a slash is
// content.
void read_raw_line() {
  std::string text;
  read_unit_line(deck_unit, text);
  deck.line = text;
}

// Rows count from 1, so 0 is free to mean "not found". For a name in rows 3 and 7 this gives 3,
// and last_element_row gives 7.
int first_element_row(const FixedText<16>& name) {
  for (int ix = 1; ix <= str.single_element_count; ++ix)
    if (linop.name(ix) == name) return ix;
  return 0;
}

int last_element_row(const FixedText<16>& name) {
  for (int ix = str.single_element_count; ix >= 1; --ix)
    if (linop.name(ix) == name) return ix;
  return 0;
}

// The result always has 83 characters: the line cut or padded to 80, then " / ". In Fortran list
// input a slash ends the record, and the items not yet reached keep their values.
std::string numeric_record(std::string_view line) {
  std::string rec(line.substr(0, line.size() < 80 ? line.size() : 80));
  rec.resize(80, ' ');
  return rec + " / ";
}

void read_names(int mode, int first_column) {
  // A line may hold fewer than 40 names. Without the clearing, names of the previous line would
  // remain and a caller such as deck_line would add them again.
  for (auto& n : deck.name_buffer) n.blank();
  read_items(intepr(mode, first_column, deck.line.view()),
             io::Items<FixedText<16>>{&deck.name_buffer(1), 40});
}

void read_record(const std::string& record, const std::vector<io::InItem>& items) {
  if (record.size() > record_capacity)
    deck_error("DECK LINE TOO LONG AFTER CONVERSION: " + std::string(deck.line.trimmed()));
  deck.record = record;
  const int st = io::read_list_text(record, items);
  // Only a positive status counts as a conversion error; with a negative one the run goes on to
  // the number checks.
  if (st > 0) conversion_error();
  std::string where(deck.keyword.trimmed());
  // The file is named only when the line is not from the deck itself, as in "SING (FILE fort.2)".
  if (deck.line_unit != deck_unit) where += " (FILE fort." + std::to_string(deck.line_unit) + ")";
  check_numbers(items, where, deck.line.trimmed());
}

void check_numbers(const std::vector<io::InItem>& items, std::string_view where, std::string_view line) {
  using Kind = io::InItem::Kind;
  // Runs after the conversion, on the stored values. The index starts at 0 but the message counts
  // from 1, so k = 2 is reported as ITEM 3.
  for (std::size_t k = 0; k < items.size(); ++k) {
    const io::InItem& it = items[k];
    const char* fault = nullptr;
    if ((it.kind == Kind::real && !std::isfinite(*static_cast<const double*>(it.p))) ||
        (it.kind == Kind::real32 && !std::isfinite(*static_cast<const float*>(it.p))))
      fault = " IS NOT A FINITE NUMBER";
    else if (it.kind == Kind::int32 &&
             *static_cast<const std::int32_t*>(it.p) == std::numeric_limits<std::int32_t>::min())
      fault = " IS OUT OF RANGE";  // the one integer without a magnitude
    if (fault == nullptr) continue;
    std::string text = std::string(where) + ": ITEM " + std::to_string(k + 1) + fault;
    if (!line.empty()) text += " IN THE LINE: " + std::string(line);
    deck_error(text);
  }
}

// Prints deck.line, so the offending line must still be there when a conversion fails. The units
// are closed before the run stops with status 1.
void conversion_error() {
  io::write_line(6, "");
  at(10, "INPUT CONVERSION ERROR IN THE DECK LINE:");
  at(10, deck.line.trimmed());
  close_end_units();
  stop(1);
}

void deck_prin() {
  clo.print_switch = 1;
}

void daten() {
  // Must come first: it also resets the reader state, including the input mode that the first line
  // then sets.
  deck_defaults();

  // First line: keyword in columns 1-4, title in columns 13-72.
  std::string first;
  read_deck_line(deck_unit, first);
  // Padding to 80 keeps the title cut below in range; substr would throw on a line shorter than 12
  // characters.
  first.resize(80, ' ');
  const FixedText<16> mode_word = keyword_of(first);
  if (mode_word == "FREE")
    deck.input_mode = 1;
  else if (mode_word == "GEOM")
    deck.input_mode = 2;
  else
    prror(1);
  const std::string title = first.substr(12, 60);

  rule();
  box("ZUNKELAR-INPUT");
  io::write_line(6, "");
  at(10, title);
  if (deck.input_mode == 1)
    at(10, "PROGRAM MODE : FREE FORMAT INPUT");
  else
    at(10, "PROGRAM MODE : FREE FORMAT INPUT --READ FROM EXTRA GEOMETRY STRENGTH FILE--");
  rule();
  tit.title = title;

  if (deck.input_mode == 2) {
    // The machine description comes from fort.2, in the order SING, BLOC, STRU.
    expect_geom_block("SING");
    // The SING keyword is already consumed, so deck_sing starts at its data lines, just as when
    // the dispatcher calls it.
    deck_sing(geom_unit);
  }

  // ENDE is the one way out of this loop; a deck that ends without it stops in read_unit_line with
  // 42.
  for (;;) {
    std::string text;
    read_deck_line(deck_unit, text);
    deck.keyword = keyword_of(text);
    if (!dispatch(deck.keyword)) return;
  }
}

}  // namespace zk

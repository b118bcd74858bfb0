// The control-deck reader: its state while the deck is read, the line reading shared by every
// block handler, the data-line parser and the block handlers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/io.h"
#include "platform/limits.h"
#include "state/blocks.h"

namespace zk {

// How intepr turns the tokens of a data line into a free-format record: which tokens are names
// (written in apostrophes) and which are values (written bare).
enum DeckLineMode : int {
  name_then_values = 1,             // token 1 quoted, the rest of the line copied
  block_definition = 2,             // every token quoted; blank columns 1-5 give an empty name
  names = 3,                        // every token quoted
  two_names = 4,                    // tokens 1 and 2 quoted, then the record ends
  name_value_pairs = 5,             // odd tokens quoted, even tokens bare
  value_then_names = 6,             // token 1 bare, the others quoted
  value_two_names_then_values = 7,  // token 1 bare, 2 and 3 quoted, the rest copied from token 4
  two_names_then_values = 8,        // tokens 1 and 2 quoted, the rest copied from token 3
};

// Longest record a data line may give. An 80-column line gives at most 167 characters (40
// one-character names in apostrophes, the empty leading name and the terminator).
inline constexpr std::size_t record_capacity = 256;

// Builds the free-format record of an 80-column data line: the tokens from first_column on,
// names quoted, values bare, ended by " / ". A token is recognised at the blank after it, so a
// token reaching column 80 is dropped; a line without tokens gives the empty list " / ".
std::string intepr(int mode, int first_column, std::string_view line);

// Reader state that lives while the deck is read.
struct DeckState {
  int input_mode = 1;                           //!< 1 FREE, 2 GEOM (machine blocks on fort.2)
  FixedText<16> keyword;                        //!< keyword of the current keyword line
  FixedText<80> line;                           //!< current data line, columns 1-80
  int line_unit = 3;                            //!< unit the current line came from
  std::string record;                           //!< free-format record built from the line
  Vec<FixedText<16>, 40> name_buffer;           //!< names of one data line
  Mat<FixedText<16>, nelb, nblo> member_names;  //!< (j, block): member names as written in BLOC
  int cavity_count = 0;                         //!< type-12 cavities with non-zero fields
  int cav_count = 0;                            //!< "CAV" entries placed by STRU
  int multipole_block_count = 0;                //!< multipole blocks of MULT and ORGA
  int trombone_count = 0;                       //!< TROM trombones read
  double sync_harmonic = 1.0;                   //!< SYNC harmonic number
  double sync_alpha = 0.001;                    //!< SYNC momentum compaction
  double sync_phase = 0.0;                      //!< SYNC phase, degrees
  double sync_voltage = 0.0;                    //!< SYNC voltage, MV
  int fluc_mode = 0;                            //!< FLUC mode word
  double beam_enx = 0.0;                        //!< BEAM normalised emittance x, um rad
  double beam_eny = 0.0;                        //!< BEAM normalised emittance y, um rad
};
inline DeckState deck;

// The deck unit (3) and, in GEOM mode, the machine unit of SING, BLOC and STRU (2).
inline constexpr int deck_unit = 3;
inline constexpr int geom_unit = 2;
int machine_unit();

// Reads the next non-comment data line of `unit` into deck.line (A80). Read errors and end of
// file stop with messages 58/42 (fort.3) or 57/41 (fort.2). With test_next, a line with "NEXT"
// in columns 1-4 returns false.
bool read_data_line(int unit, bool test_next);
// As read_data_line, passing over lines without any token.
bool read_token_line(int unit, bool test_next);
// The record of a numbers-only line: columns 1-80 followed by " / ".
std::string numeric_record(std::string_view line);
// Reads the names of the current data line (intepr mode, tokens from first_column on) into
// deck.name_buffer, blanked first.
void read_names(int mode, int first_column = 1);
// Reads a free-format record into the items; items the record does not give keep their value.
// A record that cannot be converted stops the run with the input-conversion report.
void read_record(const std::string& record, const std::vector<io::InItem>& items);
template <class... A>
void read_items(const std::string& record, A&&... a) {
  read_record(record, io::detail::in_list(a...));
}
// Stops with a clear message naming `where`, the item number (from 1) and the line when a real
// item of the list is not finite (NaN, Inf, or beyond the range of its type) or an integer item
// is the most negative integer, which has no magnitude.
void check_numbers(const std::vector<io::InItem>& items, std::string_view where, std::string_view line = {});
// A list-directed read of `unit` whose numbers must pass check_numbers; returns the I/O status.
template <class... A>
int read_checked_list(int unit, std::string_view where, A&&... a) {
  const std::vector<io::InItem> items = io::detail::in_list(a...);
  const int st = io::read_list(unit, items);
  if (st == 0) check_numbers(items, where);
  return st;
}
// Stops with the input-conversion report for the current line.
[[noreturn]] void conversion_error();
// GEOM mode: reads the next keyword line of fort.2, which must be `keyword` (15 otherwise).
void expect_geom_block(const char* keyword);
// The first 16 characters of the 4-character keyword field of a line.
FixedText<16> keyword_of(std::string_view line);
// Whether the line holds any non-blank character.
bool has_token(const FixedText<80>& line);
// Reads the next line of fort.3 (no "NEXT" test) as a numbers-only record: a line of a
// fixed-length block, or a first line of fixed meaning.
std::string next_fixed_line();
// Reads the next line of fort.3 as it stands, comment or not (58/42 on failure).
void read_raw_line();
// The first / the last element row 1..single_element_count bearing the name; 0 when none.
int first_element_row(const FixedText<16>& name);
int last_element_row(const FixedText<16>& name);
// Calls f(row) for every element row 1..single_element_count bearing the name, in row order.
template <class F>
void for_each_element_row(const FixedText<16>& name, F&& f) {
  for (int ix = 1; ix <= str.single_element_count; ++ix)
    if (linop.name(ix) == name) f(ix);
}

// Block handlers; unit is where their data lines come from.
void deck_sing(int unit);
void deck_bloc(int unit);
void deck_stru(int unit);
void deck_trac();
void deck_init();
void deck_sync();
void deck_prin();
void deck_ende();
// Handlers of the other blocks, each reading its lines from fort.3.
void deck_disp();  //!< DISP: fixed displacements and AC-dipole schedules
void deck_tune();
void deck_iter();
void deck_fluc();  //!< FLUC: draws the error pool, reads fort.16, fort.8, fort.30
void deck_mult();  //!< MULT: one multipole block of a type-11 element
void deck_chro();
void deck_diff();
void deck_line();
void deck_limi();
void deck_orbi();
void deck_comb();
void deck_subr();
void deck_reso();
void deck_sear();
void deck_orga();  //!< ORGA: organisation of the random numbers, multipole copies
void deck_post();
void deck_ripp();
void deck_deco();
void deck_comm();
void deck_norm();
void deck_corr();
void deck_beam();
void deck_trom();
void deck_coll();

}  // namespace zk

// The deck blocks of the machine errors: the FLUC pool and its report, the mode word, the
// matching of the error files fort.16, fort.8 and fort.30 to the structure, MULT, ORGA and
// DISP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/deck.h"
#include "control/machine_errors.h"
#include "error_deck_fixture.h"
#include "machine_fixture.h"
#include "optics/error_rules.h"

namespace zk {
namespace {

using namespace test;

// The tests call the deck handlers one by one, without the start-up that a whole deck goes
// through, so the counters that the handlers build on are given their start values here.
class ErrorBlocks : public MachineBlocks {
 protected:
  void SetUp() override {
    MachineBlocks::SetUp();
    deck.fluc_mode = 0;
    // Blocks are numbered from this counter: from 0, the first MULT block of a test becomes block
    // 1, which is the number the checks index with.
    deck.multipole_block_count = 0;
    rand0.seed_count = 1;
    zero_block(acdipco);
  }
};

// Cleared blocks and a structure QF, block, QD, QF, MB (multipole block) for the error files.
void small_ring() {
  // Tests with a table of cases call this once per case, because SetUp runs once per test and
  // records of the case before would otherwise still be in the tables.
  clear_machine();
  rand0.seed_count = 1;
  const int qf = element(1, "QF", 2, 1e-3, 0.01);
  const int qd = element(2, "QD", -2, 1e-3, -0.01);
  const int mb = element(3, "MB", 11, 1.0);
  // QF stands at positions 1 and 4, so a file that names QF needs two records for it. Position 2
  // is a block and takes no error, which leaves 1, 3, 4 and 5 as the positions that can be
  // matched.
  period({qf, 1, qd, qf, mb});
}

// Positions 1..5 of the small ring that an error file gave a record: element row set in table.
template <class Table>
std::vector<int> positions_with_record(const Table& table) {
  // The multipole and the alignment tables both hold 0 for a position without a record, so one
  // template serves both. The result is in ascending order and can be compared directly with a
  // case's list.
  std::vector<int> positions;
  for (int p = 1; p <= 5; ++p)
    if (table(p) != 0) positions.push_back(p);
  return positions;
}

// Seed 1 without cut: the mean and deviation of the 300000 numbers, from an independent
// reimplementation of the generator, in the report's F15.7.
TEST_F(ErrorBlocks, FlucReportOfSeedOne) {
  // The FLUC line holds the seed, the number of random-error sets, the mode word and the cut, in
  // this order. A status of -1 means that the handler returned and did not stop.
  const HandlerRun r = run_handler({{"fort.3", "1 1 0 0\n"}}, deck_fluc);
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_NE(r.out.find("         DATA BLOCK FLUCTUATIONS OF MULTIPOLES\n"), std::string::npos);
  EXPECT_EQ(line_with(r.out, "RANDOM STARTING"), "         RANDOM STARTING NUMBER=                     1");
  EXPECT_EQ(line_with(r.out, "GENERATED"), "         RANDOM NUMBERS GENERATED:              300000");
  EXPECT_EQ(line_with(r.out, "MEAN VALUE="),
            "         MEAN VALUE=      0.0014446  -   DEVIATION=      0.9997634");
  EXPECT_EQ(line_with(r.out, "cut"), "     No cut on random distribution");
  EXPECT_EQ(rand0.seed, 1);
  // The pool is the generator's output from the seeds (1, 0).
  std::vector<double> v(5);
  // The handler has already advanced the generator, so it is set back to the same seeds before
  // drawing again. The numbers then agree bit for bit, and the pool counts from 1 where the vector
  // counts from 0.
  recuin(1, 0);
  ranecu(v.data(), 5, 0);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(rand0.random_numbers(k), v[k - 1]);
}

TEST_F(ErrorBlocks, FlucCutAndSeedCount) {
  struct Case {
    const char* line;
    int status;
    const char* report;  // the cut line, or a piece of the stop's text
  };
  // The cut is taken by its size: -3 is accepted and reported as 3 sigma. More than one set stops
  // with 55, fewer than one with 1.
  for (Case c : {Case{"5 1 0 -3\n", -1, "     Random distribution has been cut to:    3 sigma."},
                 Case{"5 2 0 0\n", 55, "MAXIMUM NUMBER OF DIFFERENT SEEDS"},
                 Case{"5 0 0 0\n", 1, "RANDOM-ERROR SETS MUST BE AT LEAST 1"},
                 Case{"5 -1 0 0\n", 1, "RANDOM-ERROR SETS MUST BE AT LEAST 1"},
                 // Seeds that keep the generator at 0 (a constant pool of 2.83e-4) are refused.
                 Case{"0 1 0 0\n", 1, "FLUC: THE RANDOM SEED 0 GIVES THE SAME NUMBER FOR EVERY ERROR"},
                 Case{"2147483563 1 0 0\n", 1, "RANDOM SEED 2147483563 GIVES THE SAME NUMBER"},
                 Case{"-2147483563 1 0 0\n", 1, "RANDOM SEED -2147483563 GIVES THE SAME NUMBER"}}) {
    rand0.seed_count = 1;
    const HandlerRun r = run_handler({{"fort.3", c.line}}, deck_fluc);
    EXPECT_EQ(r.status, c.status) << c.line;
    // line_with returns an empty string when no line holds the text, so this fails if the message
    // is missing or is broken over two lines.
    EXPECT_NE(line_with(r.out, c.report), "") << c.line << r.out;
    // The cases that stop end here. What follows holds for the one case that returns, whose cut is
    // 3.
    if (c.status != -1) continue;
    EXPECT_EQ(rand0.cut, 3);
    // ASSERT ends the test at the first number beyond the cut, where EXPECT could print a message
    // for a large part of the pool.
    for (int k = 1; k <= nzfz; ++k) ASSERT_LE(std::abs(rand0.random_numbers(k)), 3.0);
  }
  // What the refused seeds would give: one number over and over.
  for (std::int32_t seed : {0, 2147483563}) {
    std::vector<double> v(4);
    recuin(seed, 0);
    ranecu(v.data(), 4, 0);
    // The comparison starts at the second number, so nothing is claimed about the first one.
    EXPECT_EQ(v[1], v[2]) << seed;
    EXPECT_EQ(v[2], v[3]) << seed;
  }
}

// The mode word: which listings and files it selects. Every file holds one record for QF.
TEST_F(ErrorBlocks, FlucModeWord) {
  struct Case {
    int mode;
    bool listing, f16, f8, f30;
  };
  // From 0 to 15 the word is a sum: 1 reads fort.16, 2 turns the listing on, 4 reads fort.8 and 8
  // reads fort.30. So 13 = 8 + 4 + 1 reads all three files without a listing. A negative word
  // selects nothing, and 16 and 17 act like 8: the 1 in 17 no longer brings in fort.16.
  const std::vector<Case> cases = {{-1, 0, 0, 0, 0}, {0, 0, 0, 0, 0},  {1, 0, 1, 0, 0},  {2, 1, 0, 0, 0},
                                   {3, 1, 1, 0, 0},  {4, 0, 0, 1, 0},  {5, 0, 1, 1, 0},  {6, 1, 0, 1, 0},
                                   {7, 1, 1, 1, 0},  {8, 0, 0, 0, 1},  {9, 0, 1, 0, 1},  {10, 1, 0, 0, 1},
                                   {11, 1, 1, 0, 1}, {12, 0, 0, 1, 1}, {13, 0, 1, 1, 1}, {14, 1, 0, 1, 1},
                                   {15, 1, 1, 1, 1}, {16, 0, 0, 0, 1}, {17, 0, 0, 0, 1}};
  std::string f16 = "QF\n";
  // One pass writes six lines of three values and one of two, 20 in all; two passes give the 40
  // values of a record.
  for (int l = 0; l < 2; ++l) f16 += "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0\n";
  for (const Case& c : cases) {
    clear_machine();
    rand0.seed_count = 1;
    element(1, "QF", 2, 1e-3);
    // Structure code 401 stands for element row 1, while small numbers such as the 1 in small_ring
    // stand for blocks.
    period({401});
    // All three files are present in every case, so the mode word alone decides which of them is
    // read.
    const HandlerRun r = run_handler({{"fort.3", "1 1 " + std::to_string(c.mode) + " 0\n"},
                                      {"fort.16", f16},
                                      {"fort.8", "QF 0.1 0.2 0.3\n"},
                                      {"fort.30", "QF 0.5 0.1 0.2 0.3\n"}},
                                     deck_fluc);
    ASSERT_EQ(r.status, -1) << c.mode << r.out;
    EXPECT_EQ(rand1.error_output_flag, c.listing ? 1 : 0) << c.mode;
    EXPECT_EQ(count_lines(r.out, "From file fort.16 :"), c.f16 ? 1 : 0) << c.mode;
    EXPECT_EQ(count_lines(r.out, "From file fort.8 :"), c.f8 ? 1 : 0) << c.mode;
    EXPECT_EQ(count_lines(r.out, "From file fort.30 :"), c.f30 ? 1 : 0) << c.mode;
    // fort.8 and fort.30 fill the same alignment table, so either one sets the row. The fort.30
    // record counts here because its last three values, the alignments, are not all zero.
    EXPECT_EQ(rand1.alignment_error_element(1), c.f8 || c.f30 ? 1 : 0) << c.mode;
  }
}

// Builds 40 values in two halves of 20 (18 in lines of three, then 2). Value 1 is the argument and
// tells the records apart; values 2, 3 and 40 are 2, 3 and 21, which shows a shift in the reading.
std::string multipole_record(const std::string& name, double first) {
  std::string s = name + "\n" + std::to_string(first) + " 2 3\n";
  for (int l = 0; l < 5; ++l) s += "0 0 0\n";
  s += "0 0\n";
  for (int l = 0; l < 6; ++l) s += "0 0 0\n";
  return s + "0 21\n";
}

// fort.16: records follow the structure, one per occurrence of each named element.
TEST_F(ErrorBlocks, MultipoleFileMatching) {
  struct Case {
    const char* what;
    std::string file;
    int status;
    // A stop does not undo earlier matches: with a single QF record the run ends with 80 at
    // position 4, and positions 1 and 3 stay filled.
    std::vector<int> matched;  // positions that received a record, in order
    // A record that is read but still waits for its name counts too. In the XX case QF and XX are
    // read, XX blocks the file to the end of the structure, and QD is never reached: count 2, one
    // match.
    int count;                 // records read
  };
  // A file without any record is accepted, but one that holds a blank line stops. A record cut
  // short leaves its position unset, as the element row is entered once the values are complete.
  const std::vector<Case> cases = {
      {"one record per occurrence",
       multipole_record("QF", 1) + multipole_record("QD", 2) + multipole_record("QF", 3) +
           multipole_record("MB", 4),
       -1,
       {1, 3, 4, 5},
       4},
      {"an empty file", "", -1, {}, 0},
      {"a record for a name that comes no more stays pending",
       multipole_record("QF", 1) + multipole_record("XX", 2) + multipole_record("QD", 3),
       -1,
       {1},
       2},
      {"QF occurs twice, one record", multipole_record("QF", 1) + multipole_record("QD", 2), 80, {1, 3}, 2},
      {"a record cut short", "QF\n1 2 3\n0 0 0\n", 80, {}, 0},
      {"a blank line only", "\n", 80, {}, 0},
  };
  for (const Case& c : cases) {
    small_ring();
    const HandlerRun r = run_handler({{"fort.3", "1 1 1 0\n"}, {"fort.16", c.file}}, deck_fluc);
    EXPECT_EQ(r.status, c.status) << c.what << r.out;
    EXPECT_EQ(positions_with_record(rand1.multipole_error_element), c.matched) << c.what;
    if (c.status == -1) {
      const std::string line = line_with(r.out, "From file fort.16 :");
      EXPECT_EQ(std::stoi(line.substr(line.find(':') + 1)), c.count) << c.what << r.out;
    }
  }
  // The 40 values of the third record went to position 4 (QF's second occurrence).
  small_ring();
  run_handler({{"fort.3", "1 1 1 0\n"},
               {"fort.16", multipole_record("QF", 1) + multipole_record("QD", 2) + multipole_record("QF", 3) +
                               multipole_record("MB", 4)}},
              deck_fluc);
  // The table holds the element row, not the occurrence, so QF's second position also shows row 1.
  // The first value, 3.0, is what identifies the third record.
  EXPECT_EQ(rand1.multipole_error_element(4), 1);
  EXPECT_EQ(rand1.multipole_error(4, 1), 3.0);
  EXPECT_EQ(rand1.multipole_error(4, 2), 2.0);
  EXPECT_EQ(rand1.multipole_error(4, 3), 3.0);
  EXPECT_EQ(rand1.multipole_error(4, 40), 21.0);
}

TEST_F(ErrorBlocks, AlignmentFileMatching) {
  struct Case {
    const char* what;
    std::string file;
    int status;
    std::vector<int> matched;
  };
  // A position whose name differs from the waiting record is passed over: with QD first in the
  // file, QF at position 1 goes without and QD matches at 3. An unreadable number stops with 1,
  // which keeps it apart from the 86 of a missing record.
  const std::vector<Case> cases = {
      {"in order", "QF 0.1 0.2 0.3\nQD 1 2 3\nQF 4 5 6\nMB 7 8 9\n", -1, {1, 3, 4, 5}},
      {"QF's second occurrence has no record", "QF 0.1 0.2 0.3\nQD 1 2 3\n", 86, {1, 3}},
      {"no record for QF before QD", "QD 1 2 3\nMB 7 8 9\n", -1, {3, 5}},
      {"a value that is not a number", "QF 0.1 x 0.3\n", 1, {}},
  };
  for (const Case& c : cases) {
    small_ring();
    const HandlerRun r = run_handler({{"fort.3", "1 1 4 0\n"}, {"fort.8", c.file}}, deck_fluc);
    EXPECT_EQ(r.status, c.status) << c.what << r.out;
    EXPECT_EQ(positions_with_record(rand1.alignment_error_element), c.matched) << c.what;
  }
  small_ring();
  run_handler({{"fort.3", "1 1 4 0\n"}, {"fort.8", "QF 0.1 0.2 0.3\nQD 1 2 3\nQF 4 5 6\n"}}, deck_fluc);
  EXPECT_EQ(rand1.alignment_error(4, 1), 4.0);
  EXPECT_EQ(rand1.alignment_error(4, 2), 5.0);
  EXPECT_EQ(rand1.alignment_error(4, 3), 6.0);
  EXPECT_EQ(rand1.alignment_error_element(4), 1);
}

// fort.30: pass 1 gives every error-taking position a kick value in order (names not
// compared); pass 2 matches the alignment errors and drops records without any.
TEST_F(ErrorBlocks, KickFileTwoPasses) {
  struct Case {
    const char* what;
    std::string file;
    int status;
    // Counts positions 1, 3, 4 and 5 at most. The case with the names A to D still gives four
    // kicks, since pass 1 goes by order alone.
    int kicks;                 // positions with a kick value
    std::vector<int> aligned;  // positions with alignment errors
    bool printed;
  };
  // In the first case QD's alignments are all zero, so its record is dropped and 1, 4 and 5
  // remain. In the third, QF's second record is dropped in the same way, which leaves position 4
  // without one and stops with 87. With too few records for pass 1, even QF's 0.1 is not used.
  const std::vector<Case> cases = {
      {"kicks and alignments",
       "QF 0.5 0.1 0 0\nQD 0.6 0 0 0\nQF 0.7 0 0.2 0\nMB 0.8 0 0 1\n",
       -1,
       4,
       {1, 4, 5},
       true},
      {"a short file ends after pass 1", "QF 0.5 0.1 0 0\nQD 0.6 0 0 0\n", -1, 2, {}, false},
      {"QF's second occurrence lacks its record",
       "QF 0.5 0.1 0 0\nQD 0.6 0 0 0\nQF 0.7 0 0 0\nMB 0.8 0 0 0\n",
       87,
       4,
       {1},
       true},
      {"no alignment at all", "A 1 0 0 0\nB 2 0 0 0\nC 3 0 0 0\nD 4 0 0 0\n", -1, 4, {}, true},
      {"an empty file", "", -1, 0, {}, false},
  };
  for (const Case& c : cases) {
    small_ring();
    const HandlerRun r = run_handler({{"fort.3", "1 1 8 0\n"}, {"fort.30", c.file}}, deck_fluc);
    EXPECT_EQ(r.status, c.status) << c.what << r.out;
    int kicks = 0;
    for (int p = 1; p <= 5; ++p) kicks += error_rules::external_kicks.given(p) ? 1 : 0;
    EXPECT_EQ(kicks, c.kicks) << c.what;
    EXPECT_EQ(positions_with_record(rand1.alignment_error_element), c.aligned) << c.what;
    EXPECT_EQ(count_lines(r.out, "From file fort.30 :"), c.printed ? 1 : 0) << c.what;
  }
}

// Kick values land in the strength slot of their own position, also after a multipole block
// of zero strength (which uses 3 numbers, not 25) and after the rotation to GO.
TEST_F(ErrorBlocks, KicksLandInTheirOwnSlots) {
  // The codes depend on the row alone and stay valid in the loop, but clear_machine empties the
  // rows themselves, so the elements are entered again for each start position.
  const int qf = element(1, "QF", 2, 1.0, 0.0);
  const int m0 = element(2, "M0", 11, 0.0);
  const int qd = element(3, "QD", 2, 1.0, 0.0);
  for (int go : {1, 2}) {
    clear_machine();
    rand0.seed_count = 1;
    element(1, "QF", 2, 1.0, 0.0);
    element(2, "M0", 11, 0.0);
    element(3, "QD", 2, 1.0, 0.0);
    period({qf, m0, qd, qf});
    str.start_position = go;
    // The last record ends after its kick value, and the handler is expected to accept it without
    // the three alignments.
    const HandlerRun r = run_handler(
        {{"fort.3", "1 1 8 0\n"}, {"fort.30", "QF 0.5 0 0 0\nM0 0.6 0 0 0\nQD 0.7 0 0 0\nQF 0.8\n"}},
        deck_fluc);
    ASSERT_EQ(r.status, -1) << r.out;
    // Without ORGA lines no positions share numbers. ord has to run before position_errors, which
    // works through the structure position by position in its final order.
    rand0.orga_count = 0;
    ord();
    position_errors();
    // Position strengths are strength x kick (thin strength 0).
    const std::vector<double> by_element =
        go == 1 ? std::vector<double>{0.5, 0.0, 0.7, 0.8} : std::vector<double>{0.0, 0.7, 0.8, 0.5};
    // With GO at 2 the order is M0, QD, QF, QF, so the kicks read 0.6, 0.7, 0.8, 0.5. M0
    // multiplies its 0.6 by strength 0, and the 0.6 must not slip into a neighbour's slot.
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(main1.position_strength(i), by_element[i - 1]) << "GO " << go << " position " << i;
  }
}

TEST_F(ErrorBlocks, MultBlockCoefficients) {
  element(1, "MB", 11, 1.0);
  element(2, "MB", 11, 1.0);  // only the first row of the name takes the block
  // The head line gives the name, the reference radius 10 and the bend strength 2. Then comes one
  // line per order with normal mean, normal rms, skew mean and skew rms.
  std::string deck_lines = "MB 10.0 2.0\n";
  for (int k = 1; k <= 13; ++k)
    deck_lines += k == 4 ? "0 0 0 0\n" : (k == 3 ? "0.5 0.1 0.2 0.05\n" : "1 0 0 0\n");
  deck_lines += "NEXT\n";
  const HandlerRun r = run_handler({{"fort.3", deck_lines}}, deck_mult);
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_EQ(count_lines(r.out, "HIGHER MULTIPOLES THAN 20-POLES ARE NOT ALLOWED AND THEREFORE IGNORED"), 2);
  EXPECT_EQ(deck.multipole_block_count, 1);
  EXPECT_EQ(mult1.block_of_element(1), 1);
  EXPECT_EQ(mult1.block_of_element(2), 0);
  EXPECT_EQ(mult1.order_count(1), 11);
  EXPECT_EQ(mult1.bend_strength(1), 2.0);
  EXPECT_EQ(mult1.reference_radius(1), 10.0);
  // f = B / r^(k-1).
  EXPECT_EQ(multi.normal_mean(1, 1), 2.0);
  // For order 3 the factor is 2 / 10^2 = 0.02, so the mean of 0.5 is stored as 0.01.
  EXPECT_DOUBLE_EQ(multi.normal_mean(1, 3), 2.0 / 100.0 * 0.5);
  EXPECT_DOUBLE_EQ(multi.normal_rms(1, 3), 2.0 / 100.0 * 0.1);
  EXPECT_DOUBLE_EQ(multi.skew_mean(1, 3), 2.0 / 100.0 * 0.2);
  EXPECT_DOUBLE_EQ(multi.skew_rms(1, 3), 2.0 / 100.0 * 0.05);
  EXPECT_DOUBLE_EQ(multi.normal_mean(1, 11), 2.0 / 1e10);
  EXPECT_EQ(line_with(r.out, "RADIUS IN MM"), "         RADIUS IN MM                 10.0000000");
  // The report shows the coefficients as they were read, before the factor is applied.
  EXPECT_EQ(line_with(r.out, "   3  "),
            "            3  0.50000000D+00  0.10000000D+00       0.20000000D+00  0.50000000D-01");
}

TEST_F(ErrorBlocks, MultOrderCountIsTheHighestNonZeroLine) {
  element(1, "MB", 11, 1.0);
  const HandlerRun r = run_handler({{"fort.3", "MB 1.0 1.0\n1 0 0 0\n0 0 0 1\n0 0 0 0\nNEXT\n"}}, deck_mult);
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_EQ(mult1.order_count(1), 2);
}

TEST_F(ErrorBlocks, MultThatCannotBeStored) {
  struct Case {
    const char* what;
    const char* lines;
    const char* message;
  };
  // Order 2 divides by r^1, which is 0 for a radius of 0, so such a block is refused.
  for (Case c : {Case{"a name without element", "XX 1.0 1.0\n1 0 0 0\nNEXT\n", "NAMES NO SINGLE ELEMENT"},
                 Case{"radius 0 with a quadrupole order", "MB 0.0 1.0\n1 0 0 0\n1 0 0 0\nNEXT\n",
                      "REFERENCE RADIUS OF 0"}}) {
    clear_machine();
    deck.multipole_block_count = 0;
    element(1, "MB", 11, 1.0);
    const HandlerRun r = run_handler({{"fort.3", c.lines}}, deck_mult);
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_NE(line_with(r.out, c.message), "") << c.what << r.out;
  }
  // Radius 0 with a dipole line only divides by r^0 = 1.
  clear_machine();
  deck.multipole_block_count = 0;
  element(1, "MB", 11, 1.0);
  EXPECT_EQ(run_handler({{"fort.3", "MB 0.0 1.0\n3 0 0 0\nNEXT\n"}}, deck_mult).status, -1);
  EXPECT_EQ(multi.normal_mean(1, 1), 3.0);
}

TEST_F(ErrorBlocks, OrgaNamesAndMultipoleCopy) {
  element(1, "M1", 11, 1.0);
  element(2, "M2", 11, 1.0);
  element(3, "QF", 2, 1e-3);
  element(4, "QD", 2, 1e-3);
  deck.multipole_block_count = 0;
  ASSERT_EQ(run_handler({{"fort.3", "M1 1.0 2.0\n1 0.1 0 0\n0 0 3 0.3\nNEXT\n"}}, deck_mult).status, -1);
  // The first two lines name elements, the third copies the block of M1 to M2. The fourth gives no
  // target and makes no block, as the final count of 2 shows.
  const HandlerRun r = run_handler({{"fort.3", "QF\nQD QF\nMULT M1 M2\nMULT M1\nNEXT\n"}}, deck_orga);
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_EQ(rand0.orga_count, 5);  // four lines and the closing NEXT
  EXPECT_EQ(rand0.orga_name(1, 1), "QF");
  EXPECT_EQ(rand0.orga_name(1, 2), "QD");
  EXPECT_EQ(rand0.orga_name(2, 2), "QF");
  // A MULT line uses up a line number but leaves its names empty.
  EXPECT_EQ(rand0.orga_name(1, 3), "");
  // M2 gets a block of its own with copied values and does not point to block 1.
  EXPECT_EQ(mult1.block_of_element(2), 2);
  EXPECT_EQ(mult1.order_count(2), 2);
  EXPECT_EQ(mult1.bend_strength(2), 2.0);
  EXPECT_EQ(mult1.reference_radius(2), 1.0);
  for (int k = 1; k <= 2; ++k) {
    EXPECT_EQ(multi.normal_mean(2, k), multi.normal_mean(1, k));
    EXPECT_EQ(multi.normal_rms(2, k), multi.normal_rms(1, k));
    EXPECT_EQ(multi.skew_mean(2, k), multi.skew_mean(1, k));
    EXPECT_EQ(multi.skew_rms(2, k), multi.skew_rms(1, k));
  }
  // Bend strength 2 at radius 1 gives the factor 2, so the rms of 0.3 became 0.6 in block 1 and is
  // copied as it stands, not scaled again.
  EXPECT_EQ(multi.skew_rms(2, 2), 0.6);
  EXPECT_EQ(deck.multipole_block_count, 2);
  const std::string name16 = "QF" + std::string(14, ' ');
  EXPECT_NE(r.out.find("     | ELEMENT  |           " + name16 + "           |               |"),
            std::string::npos)
      << r.out;
}

TEST_F(ErrorBlocks, OrgaCopyThatCannotBeMade) {
  // In turn: the target does not exist, the source is a quadrupole, and the source M2 is a
  // multipole element without a block.
  for (const char* line : {"MULT M1 XX\n", "MULT QF M2\n", "MULT M2 M1\n"}) {
    clear_machine();
    element(1, "M1", 11, 1.0);
    element(2, "M2", 11, 1.0);
    element(3, "QF", 2, 1e-3);
    mult1.block_of_element(1) = 1;
    EXPECT_EQ(run_handler({{"fort.3", std::string(line) + "NEXT\n"}}, deck_orga).status, 29) << line;
  }
}

TEST_F(ErrorBlocks, DispOffsetsAndAcDipoleSchedule) {
  element(1, "QF", 2, 1e-3);
  element(2, "QF", 2, 1e-3);
  element(3, "AC", -16, 0.5);
  // A value other than 0 is needed here to show that disregarding the element also clears this
  // field.
  ell.inverse_radius(3) = 0.1;
  element(4, "AD", 16, 0.5);
  const HandlerRun r = run_handler(
      {{"fort.3", "QF 0.1 0.2 0.3 0.4\nAC 100.7 0 0 0\nAD 10.9 20.2 -30.5 40\nQF 1\nNEXT\n"}}, deck_disp);
  ASSERT_EQ(r.status, -1) << r.out;
  for (int e : {1, 2}) {  // every row of the name; the last line resets what it leaves out
    EXPECT_EQ(pla.x_offset(e), 1.0);
    EXPECT_EQ(pla.x_rms(e), 0.0);
    EXPECT_EQ(pla.y_offset(e), 0.0);
    EXPECT_EQ(pla.y_rms(e), 0.0);
  }
  EXPECT_EQ(acdipco.start_turn(3), 100);
  EXPECT_EQ(ell.typ(3), 0);
  EXPECT_EQ(ell.strength(3), 0.0);
  EXPECT_EQ(ell.inverse_radius(3), 0.0);
  EXPECT_EQ(count_lines(r.out, "ac dipole disregarded (0 length)"), 1);
  EXPECT_EQ(acdipco.start_turn(4), 10);
  EXPECT_EQ(acdipco.ramp_up_turns(4), 20);
  // Turns are cut toward zero: -30.5 becomes -30, not -31.
  EXPECT_EQ(acdipco.flat_turns(4), -30);
  EXPECT_EQ(acdipco.ramp_down_turns(4), 40);
  EXPECT_EQ(ell.typ(4), 16);
  // The numbers of an ac dipole must not reach the displacement tables as well.
  EXPECT_EQ(pla.x_offset(4), 0.0);
}

// The name and block tables hold 5000 ORGA lines and 5000 multipole blocks; one more stops
// with a clear message instead of writing past them.
TEST_F(ErrorBlocks, TablesOfOrgaLinesAndMultipoleBlocks) {
  element(1, "MB", 11, 1.0);
  element(2, "M2", 11, 1.0);
  for (int lines : {5000, 5001}) {
    std::string orga;
    for (int n = 0; n < lines; ++n) orga += "MB\n";
    // The counter runs on from one handler call to the next, so the second round would otherwise
    // start with a full table.
    rand0.orga_count = 0;
    const HandlerRun r = run_handler({{"fort.3", orga + "NEXT\n"}}, deck_orga);
    EXPECT_EQ(r.status, lines == 5000 ? -1 : 1) << lines;
    if (lines == 5000) {
      // The closing NEXT is counted too, which makes 5001 with a table of 5000 lines; the limit
      // applies to the lines before it.
      EXPECT_EQ(rand0.orga_count, 5001);
    } else {
      EXPECT_NE(line_with(r.out, "TOO MANY LINES"), "");
    }
  }
  std::string mult;
  for (int n = 0; n < 4999; ++n) mult += "MB 1.0 1.0\n1 0 0 0\nNEXT\n";
  deck.multipole_block_count = 0;
  // One deck_mult call reads one block up to its NEXT. All calls share a single run, so fort.3
  // stays open and each call goes on where the last one ended.
  const HandlerRun r = run_handler({{"fort.3", mult}}, [] {
    for (int n = 0; n < 4999; ++n) deck_mult();
  });
  ASSERT_EQ(r.status, -1);
  // MB has received 4999 blocks by now. Setting its block and order count here fixes the source of
  // the copy, whichever block the name ended with.
  mult1.block_of_element(1) = 1;
  mult1.order_count(1) = 1;
  // The 5000th block comes from an ORGA copy, the 5001st does not fit.
  rand0.orga_count = 0;
  EXPECT_EQ(run_handler({{"fort.3", "MULT MB M2\nNEXT\n"}}, deck_orga).status, -1);
  EXPECT_EQ(deck.multipole_block_count, 5000);
  // M2 already has a block from the copy before, yet a repeated copy asks for a new one and so
  // exceeds the table.
  const HandlerRun over = run_handler({{"fort.3", "MULT MB M2\nNEXT\n"}}, deck_orga);
  EXPECT_EQ(over.status, 1);
  EXPECT_NE(line_with(over.out, "TOO MANY MULTIPOLE BLOCKS"), "");
}

}  // namespace
}  // namespace zk

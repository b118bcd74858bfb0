// What the element-attribute and request blocks store: apertures and roles, ripple, trombones,
// strength combinations, the beam-beam switches, iteration limits, the tune, chromaticity,
// orbit-correction, optics-printout and decoupling requests and the comment line.
#include <gtest/gtest.h>

#include <string>

#include "deck_fixture.h"
#include "state/blocks.h"
#include "state/blocks_map.h"

namespace zk {
namespace {

using test::read_deck;

// Element rows: 1 QF, 2 QD, 3 QT (thick), 4 SX, 5 SD, 6-9 S1-S4 (skew), 10 HC, 11 VC, 12 MB,
// 13 OC, 14 BB, 15 TR, 16 DR, 17 QF again, 18 the lumped-cavity row.
const char* const ring =
    "SING\n"
    "QF 2 -0.1 0 0\n"
    "QD 2 0.08 0 0\n"
    "QT 2 0.05 0.3 1.0\n"
    "SX 3 0.02 0 0\n"
    "SD 3 -0.02 0 0\n"
    "S1 -2 0.01 0 0\n"
    "S2 -2 0.01 0 0\n"
    "S3 -2 0.01 0 0\n"
    "S4 -2 0.01 0 0\n"
    "HC 1 0 0 0\n"
    "VC -1 0 0 0\n"
    "MB 11 0.001 0 0\n"
    "OC 4 0.3 0 0\n"
    "BB 20 0 0 1.0\n"
    "TR 22 0 0 0\n"
    "DR 0 0 0 2.5\n"
    "QF 2 -0.1 0 0\n"
    "NEXT\n";

// Reads the ring followed by the blocks; the exit status of a stop, -1 when the deck was read.
int read_ring(const std::string& blocks, std::string* out = nullptr) {
  // Puts the ring first, because the blocks under test look their elements up by name, and adds
  // the closing ENDE. A block string therefore brings its own NEXT where the block needs one.
  return read_deck({{"fort.3", "FREE  attributes\n" + std::string(ring) + blocks + "ENDE\n"}}, out);
}

// The form word selects the role: RE gives 2, EL gives 3 and the longer word REX gives 1. QF
// stands in the ring twice, so its one LIMI line must reach two rows.
TEST(Limi, FormWordsGiveRolesAndEveryRowOfTheNameIsSet) {
  std::string out;
  ASSERT_EQ(read_ring("LIMI\n"
                      "QF RE 30.0 20.0\n"
                      "QD REX 12.5 7.25\n"
                      "OC EL 40.0 35.0\n"
                      "SX RE\n"  // no half axes on the line: both 0, not the previous ones
                      "NEXT\n",
                      &out),
            -1);
  // Rows 1 and 17 both bear the name QF. The family lookups of TUNE and DECO differ here: they
  // settle on row 17.
  for (int e : {1, 17}) {
    EXPECT_EQ(ell.role(e), 2) << e;
    EXPECT_EQ(apert.apert_h(e), 30.0);
    EXPECT_EQ(apert.apert_v(e), 20.0);
  }
  EXPECT_EQ(ell.role(2), 1) << "a longer word that begins with RE is not a rectangle";
  EXPECT_EQ(apert.apert_h(2), 12.5);
  // The ellipse: role 3 with the coefficients v^2, h^2, h^2 v^2 of the loss test.
  EXPECT_EQ(ell.role(13), 3);
  // Coefficient 1 is the vertical half axis squared, 35^2 = 1225, and coefficient 2 the horizontal
  // one, 40^2 = 1600. The order is the reverse of the deck line, which gives horizontal first.
  EXPECT_EQ(apert.ellipse(1, 13), 35.0 * 35.0);
  EXPECT_EQ(apert.ellipse(2, 13), 40.0 * 40.0);
  EXPECT_EQ(apert.ellipse(3, 13), 40.0 * 40.0 * 35.0 * 35.0);
  EXPECT_EQ(apert.apert_h(4), 0.0);
  EXPECT_EQ(apert.apert_v(4), 0.0);
  EXPECT_EQ(ell.role(3), 0) << "rows LIMI does not name keep their role";
  // One echo row per element row, the name twice for QF.
  EXPECT_NE(out.find("       QF        RE             30.00     20.00\n"
                     "       QD        RE             12.50      7.25\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("       QF        RE             30.00     20.00\n"
                     "       QF        RE             30.00     20.00\n"),
            std::string::npos);
}

// HMON turns the element into role 3, whose aperture is kept as ellipse coefficients. The half
// axes 12 and 8 from LIMI must be carried over into that form, giving 8^2 = 64 and 12^2 = 144,
// instead of falling back to the 1000 mm default.
TEST(Limi, AMonitorAfterLimiKeepsTheLimiAperture) {
  ASSERT_EQ(read_ring("LIMI\nQD RE 12.0 8.0\nNEXT\nORBI\n0.1 0.1 2 5\nHMON= QD\nNEXT\n"), -1);
  EXPECT_EQ(ell.role(2), 3);
  EXPECT_EQ(apert.ellipse(1, 2), 64.0);
  EXPECT_EQ(apert.ellipse(2, 2), 144.0);
  EXPECT_EQ(apert.ellipse(3, 2), 144.0 * 64.0);
}

// Two index spaces are in play: ripp.element is indexed by the line read, while amplitude,
// frequency and startphase are indexed by element row.
TEST(Ripp, LinesCountEvenWithoutAnElement) {
  ASSERT_EQ(read_ring("RIPP\n"
                      "QD 0.001 200.0 0.5 10\n"
                      "NONE 0.1 1.0 0.0 3\n"
                      "NEXT\n"
                      "RIPP\n"
                      "QT 0.002 100.0 0.25 20\n"
                      "NEXT\n"),
            -1);
  EXPECT_EQ(ripp.flag, 1);
  EXPECT_EQ(ripp.count, 3) << "the count runs on over a second RIPP block";
  EXPECT_EQ(ripp.element(1), 2);
  // The unknown name NONE uses up slot 2 with element 0, which pushes QT to slot 3. Code that
  // walks the count must expect such zero entries.
  EXPECT_EQ(ripp.element(2), 0);
  EXPECT_EQ(ripp.element(3), 3);
  // Index 2 is the row of QD, which was the first line, so the 0.1 of the second line does not
  // show up here.
  EXPECT_EQ(ripp.amplitude(2), 0.001);
  EXPECT_EQ(ripp.frequency(2), 200.0);
  EXPECT_EQ(ripp.startphase(2), 0.5);
  EXPECT_EQ(ripp.amplitude(3), 0.002);
  EXPECT_EQ(ripp2.initial_turn, 20) << "the last line read gives the initial turn";
}

// Builds the 14 value lines of one trombone, 42 numbers running from base + 1 to base + 42: six
// offsets, then the 36 matrix elements row by row. Since each number is its own position in the
// reading order, a misplaced value shows where it came from; with base 0, matrix row 2, column 3
// is 6 x 2 + 3 = 15.
std::string trombone(const std::string& name, double base) {
  std::string s = name + "\n";
  for (int line = 0; line < 14; ++line) {
    for (int i = 1; i <= 3; ++i) s += std::to_string(base + line * 3 + i) + " ";
    s += "\n";
  }
  return s;
}

TEST(Trom, OffsetsAndMatrixRowsInReadingOrder) {
  std::string out;
  ASSERT_EQ(read_ring("TROM\n" + trombone("TR", 0) + "NEXT\nTROM\n" + trombone("DR", 100) + "NEXT\n", &out),
            -1);
  // The element row leads to the trombone number, and offset and matrix are then indexed by that
  // number, not by the row.
  EXPECT_EQ(trom.element_trombone(15), 1);
  EXPECT_EQ(trom.element_trombone(16), 2) << "the trombone count runs on over blocks";
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(trom.offset(1, i), i);
    EXPECT_EQ(trom.offset(2, i), 100 + i);
  }
  // Row r comes from lines 2r+1 and 2r+2 of the value lines.
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(trom.matrix(1, r, c), 6 * r + c) << r << " " << c;
  EXPECT_NE(out.find("DATA BLOCK TROMBONE ELEMENT"), std::string::npos);
  EXPECT_NE(out.find("\n                        1     TR              \n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n                        2     DR              \n"), std::string::npos);
}

// Combination lists are indexed by line, whereas element_ratio and element_master are indexed by
// element row. A partner finds its master and its factor through its own row.
TEST(Comb, PartnersFollowTheMasterStrength) {
  std::string out;
  ASSERT_EQ(read_ring("COMB\n"
                      "QT 0.5 QD -0.25 OC\n"  // thick master: its focusing strength
                      "HC 2.0 VC\n"           // thin master: its kick
                      "NEXT\n",
                      &out),
            -1);
  EXPECT_EQ(combin.count, 2);
  // Being a master changes the role of QT to 5.
  EXPECT_EQ(ell.role(3), 5);
  EXPECT_EQ(combin.master(1), 3);
  EXPECT_EQ(combin.partner(1, 1), 2);
  EXPECT_EQ(combin.partner(1, 2), 13);
  // A partner slot that the line does not fill reads 0.
  EXPECT_EQ(combin.partner(1, 3), 0);
  // The ratio of the master itself stays at the default 1, so multiplying by it changes nothing.
  EXPECT_EQ(combin.element_ratio(3), 1.0);
  EXPECT_EQ(combin.element_ratio(2), 0.5);
  EXPECT_EQ(combin.element_master(13), 3);
  // Thin partners of a thick master receive ratio x strength as their kick.
  EXPECT_EQ(ell.inverse_radius(2), 0.5 * 0.3);
  // QT has the focusing strength 0.3, so OC gets -0.25 x 0.3 = -0.075 and QD gets 0.5 x 0.3 =
  // 0.15. The strengths given for them in SING, 0.3 and 0.08, are overwritten.
  EXPECT_EQ(ell.inverse_radius(13), -0.25 * 0.3);
  EXPECT_EQ(ell.inverse_radius(11), 2.0 * ell.inverse_radius(10));
  EXPECT_NE(
      out.find("         QT" + std::string(24, ' ') + "QD" + std::string(23, ' ') + "0.500000000000000\n"),
      std::string::npos)
      << out;
}

// The line is still counted as a combination and its partner is looked up, but with master 0 there
// is no strength to pass on, so QD is not linked to a master and nothing is overwritten.
TEST(Comb, AnUnknownMasterSetsNoStrength) {
  ASSERT_EQ(read_ring("COMB\nNONE 0.5 QD\nNEXT\n"), -1);
  EXPECT_EQ(combin.master(1), 0);
  EXPECT_EQ(combin.partner(1, 1), 2);
  EXPECT_EQ(combin.element_master(2), 0);
  EXPECT_EQ(ell.inverse_radius(2), 0.08) << "the partner keeps its own strength";
}

// The count restarts with each COMB block, unlike RIPP and TROM, where it runs on. The second line
// is shorter than the first on purpose: only then would a partner left over from the first block
// show.
TEST(Comb, ARepeatedBlockStartsWithoutTheEarlierPartners) {
  ASSERT_EQ(read_ring("COMB\nQT 0.5 QD 0.5 OC\nNEXT\nCOMB\nQT 0.25 QD\nNEXT\n"), -1);
  EXPECT_EQ(combin.count, 1);
  EXPECT_EQ(combin.partner(1, 1), 2);
  EXPECT_EQ(combin.partner(1, 2), 0) << "the earlier partner OC is not kept";
}

// The hundredth line already brings the message, although it says more than 100. It is a notice
// and not a stop: the status is -1 and the 100 combinations remain.
TEST(Comb, AHundredLinesEndTheBlock) {
  std::string lines;
  for (int k = 0; k < 100; ++k) lines += "QT 0.5 QD\n";
  std::string out;
  ASSERT_EQ(read_ring("COMB\n" + lines + "NEXT\n", &out), -1);
  EXPECT_EQ(combin.count, 100);
  EXPECT_NE(out.find("         MORE THAN   100 COMBINATIONS SPECIFIED\n"), std::string::npos);
}

// The last four numbers of the line are switches, and one that is neither 0 nor 1 falls back to
// its own default: 1, 0, 1, 0 in the order of the line. So 7 2 5 3 and four times -1 end alike.
TEST(Beam, SwitchesOutsideZeroAndOneAreReplaced) {
  struct Case {
    const char* line;
    int orbit_kick, fast, swap, coupled;
  };
  // The middle case uses the opposite of every default, which shows that valid values are taken
  // over and not merely replaced.
  const Case cases[] = {
      {"1e11 2.5 3.5 0.1 1e-4 7 2 5 3", 1, 0, 1, 0},
      {"1e11 2.5 3.5 0.1 1e-4 0 1 0 1", 0, 1, 0, 1},
      {"1e11 2.5 3.5 0.1 1e-4 -1 -1 -1 -1", 1, 0, 1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(read_ring(std::string("BEAM\n") + c.line + "\nNEXT\n"), -1) << c.line;
    EXPECT_EQ(beam.orbit_kick_mode, c.orbit_kick) << c.line;
    EXPECT_EQ(beam.fast_kick, c.fast) << c.line;
    EXPECT_EQ(beam.swap_planes, c.swap) << c.line;
    EXPECT_EQ(beam.coupled_rotation, c.coupled) << c.line;
    EXPECT_EQ(beam.beam_beam_on, 1);
    EXPECT_EQ(beam.particle_number, 1e11);
    EXPECT_EQ(beam.bunch_length, 0.1);
    EXPECT_EQ(beam.energy_spread, 1e-4);
    // The block has no element lines here, so the 6D switch stays 0; compare the next test.
    EXPECT_EQ(bb6d.hirata_6d, 0);
  }
}

// An element line gives the slices first, but they are stored as parameter 2; the second number
// goes to parameter 1 and the third to parameter 3. For BB, -3 2e-4 0.25 becomes 2e-4, 0, 0.25.
TEST(Beam, ElementLinesReachOnlyBeamBeamElements) {
  ASSERT_EQ(read_ring("BEAM\n1e11 2.5 2.5 0.1 1e-4 0 0 0 0\n"
                      "QF 4 1e-4 0.5\n"    // not a beam-beam element: ignored
                      "BB -3 2e-4 0.25\n"  // negative slices become 0
                      "NEXT\n"),
            -1);
  EXPECT_EQ(beam.element_params(1, 1), 0.0);
  EXPECT_EQ(beam.element_params(1, 2), 0.0);
  EXPECT_EQ(beam.element_params(14, 1), 2e-4);
  EXPECT_EQ(beam.element_params(14, 2), 0.0);
  EXPECT_EQ(beam.element_params(14, 3), 0.25);
  // The BB line turns this switch on even though its slice count was cut to 0.
  EXPECT_EQ(bb6d.hirata_6d, 1);
}

// BEAM normally switches the beam-beam effect on just by being read, so an empty block has to
// leave the switch at 0.
TEST(Beam, NextOnTheFirstLineSetsNothing) {
  ASSERT_EQ(read_ring("BEAM\nNEXT\n"), -1);
  EXPECT_EQ(beam.beam_beam_on, 0);
}

// The four lines are for the closed orbit, the tune, the chromaticity and the intervals with the
// rms precision. A NEXT may come after any of them, as the first deck shows with a single line.
TEST(Iter, MissingLinesKeepTheirDefaults) {
  ASSERT_EQ(read_ring("ITER\n20 1e-10 2e-13\nNEXT\n"), -1);
  EXPECT_EQ(clo.itco, 20);
  EXPECT_EQ(clo.orbit_position_precision, 1e-10);
  EXPECT_EQ(clo.orbit_slope_precision, 2e-13);
  EXPECT_EQ(clo.tune_iterations, 10);
  EXPECT_EQ(clo.quad_strength_step, 1e-10);
  EXPECT_EQ(clo.chroma_iterations, 10);
  EXPECT_EQ(clo.rms_precision, 1e-9);

  // The numbers 1 to 12 give each item a distinct value, so two swapped items would fail the
  // checks.
  ASSERT_EQ(read_ring("ITER\n1 2 3\n4 5 6\n7 8 9\n10 11 12\nNEXT\n"), -1);
  EXPECT_EQ(clo.itco, 1);
  EXPECT_EQ(clo.tune_iterations, 4);
  EXPECT_EQ(clo.quad_strength_step, 5);
  EXPECT_EQ(clo.tune_precision, 6);
  EXPECT_EQ(clo.chroma_iterations, 7);
  EXPECT_EQ(clo.sext_strength_step, 8);
  EXPECT_EQ(clo.chroma_precision, 9);
  EXPECT_EQ(clo.chroma_dp_interval, 10);
  EXPECT_EQ(clo.dispersion_dp_interval, 11);
  EXPECT_EQ(clo.rms_precision, 12);
}

// The item after the first target sets two switches at once. 0 and 1 ask for the ordinary
// adjustment, 2 for the DA one alone and 3 for both, while 5 sets the ordinary switch to 1 and is
// itself kept as the DA switch.
TEST(Tune, SwitchItemMapping) {
  struct Case {
    int item, tune_switch, da_switch;
  };
  const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}, {5, 1, 5}};
  for (const Case& c : cases) {
    ASSERT_EQ(read_ring("TUNE\nQF 64.28 " + std::to_string(c.item) + "\nQD 59.31\nNEXT\n"), -1);
    EXPECT_EQ(qmodi.tune_switch, c.tune_switch) << c.item;
    EXPECT_EQ(qmodi.da_tune_switch, c.da_switch) << c.item;
    EXPECT_EQ(qmodi.target_tune(1), 64.28);
    EXPECT_EQ(qmodi.target_tune(2), 59.31);
    EXPECT_EQ(qmodi.family(1), 17) << "the last row bearing the name";
    EXPECT_EQ(qmodi.family(2), 2);
  }
}

// A third family makes the block one line longer: the names whose rows are marked for a partial
// tune follow it.
TEST(Tune, ThreeFamiliesAlwaysReadTheMarkerLine) {
  ASSERT_EQ(read_ring("TUNE\nQF 64.28\nQD 59.31\nQT 20.5\nHC VC\nNEXT\n"), -1);
  EXPECT_EQ(qmodi.family(3), 3);
  // The marker is stored under the element row and tells the position on the line: HC in row 10
  // was first, VC in row 11 second.
  EXPECT_EQ(qmodi.partial_tune_marker(10), 1);
  EXPECT_EQ(qmodi.partial_tune_marker(11), 2);
  EXPECT_EQ(qmodi.partial_tune_marker(1), 0);
  // The marker line is read even when it is "NEXT"; the closing NEXT is then the dispatcher's.
  ASSERT_EQ(read_ring("TUNE\nQF 64.28\nQD 59.31\nQT 20.5\nNEXT\nPRIN\n"), -1);
  EXPECT_EQ(qmodi.tune_switch, 1);
  // PRIN takes effect, so the reader was still in step with the deck after NEXT had been used up
  // as the marker line.
  EXPECT_EQ(clo.print_switch, 1);
}

// The zero may stand for the second or for the third family. The first deck also asks for the DA
// adjustment with item 3, so both switches have to be taken back, together with the families
// already stored.
TEST(Tune, AZeroTargetSwitchesTheAdjustmentOff) {
  for (const char* block : {"TUNE\nQF 64.28 3\nQD 0.0\nNEXT\n", "TUNE\nQF 64.28\nQD 59.31\nQT 0\nHC VC\n"}) {
    std::string out;
    ASSERT_EQ(read_ring(block, &out), -1) << block;
    EXPECT_EQ(qmodi.tune_switch, 0) << block;
    EXPECT_EQ(qmodi.da_tune_switch, 0) << block;
    EXPECT_EQ(qmodi.family(1), 0) << block;
    EXPECT_NE(out.find("         DESIRED TUNE TO ADJUST IS ZERO\n"
                       "         DATA BLOCK TUNE ADJUSTMENT  IGNORED\n"),
              std::string::npos)
        << out;
  }
}

// Items 2 and 3 are stored as they are, while 0 and 4 end as 1.
TEST(Chro, FamiliesAndTheSwitchItem) {
  struct Case {
    int item, expected;
  };
  for (const Case c : {Case{0, 1}, Case{2, 2}, Case{3, 3}, Case{4, 1}}) {
    ASSERT_EQ(read_ring("CHRO\nSX 2.0 " + std::to_string(c.item) + "\nSD -1.5\nNEXT\n"), -1);
    EXPECT_EQ(chrom.chroma_switch, c.expected) << c.item;
    EXPECT_EQ(chrom.family(1), 4);
    EXPECT_EQ(chrom.family(2), 5);
    EXPECT_EQ(chrom.target_chromaticity(1), 2.0);
    EXPECT_EQ(chrom.target_chromaticity(2), -1.5);
  }
}

// The ORBI role table: the role an element has before, the word, and the role or message.
TEST(Orbi, RoleWordsAgainstEarlierRoles) {
  // An expected status of -1 means that the line is accepted. For the other cases the deck stops,
  // and the role in the table is not compared.
  struct Case {
    const char* before;  // blocks that give the element its earlier role
    const char* line;
    int row, role, status;
  };
  // Positive roles are horizontal and negative ones vertical: 4 and -4 for correctors, 3 and -3
  // for monitors. Status 82 is a corrector word on an element of the wrong type (HC has type 1, VC
  // type -1, and the multipole MB takes either word), 83 a clash with the role from an earlier
  // line, 44 an unknown word. Repeating the same word is no clash.
  const Case cases[] = {
      {"", "HCOR= HC", 10, 4, -1},
      {"", "VCOR= VC", 11, -4, -1},
      {"", "HCOR= MB", 12, 4, -1},
      {"", "VCOR= MB", 12, -4, -1},
      {"", "HMON= QD", 2, 3, -1},
      {"", "VMON= QD", 2, -3, -1},
      {"LIMI\nQD RE 10 10\nNEXT\n", "HMON= QD", 2, 3, -1},
      {"", "HCOR= HC\nHCOR= HC", 10, 4, -1},
      {"", "VCOR= HC", 10, 0, 82},
      {"", "HCOR= VC", 11, 0, 82},
      {"", "HCOR= QF", 1, 0, 82},
      {"", "HCOR= HC\nVCOR= HC", 10, 0, 83},
      {"", "HMON= QD\nVMON= QD", 2, 0, 83},
      {"", "VMON= QD\nHMON= QD", 2, 0, 83},
      {"", "HMON= HC\nHCOR= HC", 10, 0, 83},
      {"", "VCOR= MB\nHMON= MB", 12, 0, 83},
      {"", "HKOR= HC", 10, 0, 44},
  };
  for (const Case& c : cases) {
    const int st = read_ring(std::string(c.before) + "ORBI\n0.5 0.25 6 3\n" + c.line + "\nNEXT\n");
    EXPECT_EQ(st, c.status) << c.line;
    if (c.status != -1) continue;
    EXPECT_EQ(ell.role(c.row), c.role) << c.line;
    EXPECT_EQ(clos.correction_switch, 1);
    EXPECT_EQ(clos.rms_goal(1), 0.5);
    EXPECT_EQ(clos.rms_goal(2), 0.25);
    EXPECT_EQ(clos.corrector_count, 6);
    EXPECT_EQ(clos.correction_iterations, 3);
  }
}

// The first word chooses between output per element and per block. The first number is
// print_positions and the second the optics mode, where 7 falls back to 1 and 3 is accepted.
TEST(Line, ModeWordAndPrintNames) {
  ASSERT_EQ(read_ring("LINE\nELEMENT 0 7 1 0.5 0.25\nQF QD\n      SX\nNEXT\n"), -1);
  EXPECT_EQ(linop.optics_mode, 1) << "mode 7 is not a mode";
  EXPECT_EQ(linop.per_block, 0);
  EXPECT_EQ(linop.cpltwis_interval, 1);
  EXPECT_EQ(linop.cpltwis_factor_1, 0.5);
  EXPECT_EQ(linop.cpltwis_factor_2, 0.25);
  // An indented line starts with an empty name, which is not counted.
  ASSERT_EQ(linop.print_count, 3);
  EXPECT_EQ(linop.print_name(1), "QF");
  EXPECT_EQ(linop.print_name(2), "QD");
  EXPECT_EQ(linop.print_name(3), "SX");

  ASSERT_EQ(read_ring("LINE\nBLOCK 1 3\nNEXT\n"), -1);
  EXPECT_EQ(linop.per_block, 1);
  EXPECT_EQ(linop.optics_mode, 3);
  EXPECT_EQ(linop.print_positions, 1);
  EXPECT_EQ(linop.print_count, 0);
}

// Families 1 to 4 are the skew quadrupoles in the order of the line, and 5 and 6 the quadrupoles
// with target tunes. Mode 1 is decoupling with tune adjustment, 2 decoupling alone and 0 nothing.
TEST(Deco, FamiliesAndModes) {
  ASSERT_EQ(read_ring("DECO\nS1 S2 S3 S4\nQF 64.28\nQD 59.31\nNEXT\n"), -1);
  EXPECT_EQ(skew.decoupling_mode, 1);
  // QF resolves to row 17 and not to row 1, because the last row bearing the name is used.
  const int rows[] = {6, 7, 8, 9, 17, 2};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(skew.family(k), rows[k - 1]) << k;
  EXPECT_EQ(skew.target_tune(1), 64.28);
  EXPECT_EQ(skew.target_tune(2), 59.31);

  // "NEXT" after the skew names: decouple only, the quadrupole families are not looked up.
  ASSERT_EQ(read_ring("DECO\nS1 S2 S3 S4\nNEXT\n"), -1);
  EXPECT_EQ(skew.decoupling_mode, 2);
  EXPECT_EQ(skew.family(4), 9);
  EXPECT_EQ(skew.family(5), 0);

  ASSERT_EQ(read_ring("DECO\nNEXT\n"), -1);
  EXPECT_EQ(skew.decoupling_mode, 0);

  // A second block with the skew families in another order is not a family named twice.
  ASSERT_EQ(read_ring("DECO\nS1 S2 S3 S4\nQF 64.28\nQD 59.31\nNEXT\nDECO\nS2 S1 S3 S4\nNEXT\n"), -1);
  EXPECT_EQ(skew.family(1), 7);
  EXPECT_EQ(skew.family(2), 6);
  EXPECT_EQ(skew.family(5), 0) << "decouple only: no quadrupole families";
}

// The block is one line long and needs no closing NEXT. The line is kept with its leading blanks,
// and a line starting with NEXT leaves the comment empty.
TEST(Comm, OneLineIntoTheComment) {
  ASSERT_EQ(read_ring("COMM\n/ a comment line is skipped\n  run 7: nominal optics\n"), -1);
  EXPECT_EQ(tit.comment, "  run 7: nominal optics");
  ASSERT_EQ(read_ring("COMM\nNEXT comment\n"), -1);
  EXPECT_EQ(tit.comment, "");
}

}  // namespace
}  // namespace zk

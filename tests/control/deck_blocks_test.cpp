// What the machine and tracking-control blocks store: the element-type rules, the lumped
// cavity row, block continuation, structure groups, the start marker and the TRAC/INIT rules.
#include <gtest/gtest.h>

#include <string>

#include "deck_fixture.h"
#include "optics/blocks.h"
#include "state/blocks.h"

namespace zk {
namespace {

using test::read_deck;

// Wraps the element lines in SING and closes them with NEXT; the further blocks come after,
// because they refer to elements by name.
std::string deck(const std::string& sing, const std::string& rest = "") {
  return "FREE  blocks\nSING\n" + sing + "NEXT\n" + rest + "ENDE\n";
}

// What the three numbers after the type mean depends on the type, and several types move the third
// one out of the length field into a block of their own. The checks run by element row, in the
// order of the lines.
TEST(Sing, TypeRulesAsTheElementsAreRead) {
  ASSERT_EQ(read_deck({{"fort.3", deck("BV 4 0.002 0.0 3.0\n"   // thick vertical bend
                                       "BT 4 0.002 0.0 0.0\n"   // thin: no sign change
                                       "MH 11 0.5 0.25 -1\n"    // multipole, h dipole kick
                                       "MV 11 0.7 0.35 -2\n"    // multipole, v dipole kick
                                       "WM 15 1.0 0.0 2.0\n"    // wire without strength
                                       "WI -15 1.0 3.0 2.0\n"   // wire
                                       "AC -16 0.5 0.3 45.0\n"  // AC dipole
                                       "BB 20 0 0 1.5\n"        // beam-beam
                                       "QS 2\n"
                                       "WP 15 1.0 3.0 2.0\n")}}),  // missing items stay 0
            -1);
  // The sign flips for the bend with length 3.0 and not for the one with length 0, so thickness
  // decides and not the type number alone.
  EXPECT_EQ(ell.inverse_radius(1), -0.002);
  EXPECT_EQ(ell.inverse_radius(2), 0.002);
  EXPECT_EQ(tit.thick_flag, 1);
  // Multipole blocks given with length -1 / -2: the kick moves to dkic, the row reads 1, 1, 0.
  EXPECT_EQ(dkic.dipole_kick(3, 1), 0.5);
  // Column 1 holds the horizontal kick, column 2 the vertical one and column 3 the second number
  // of the line. For MV, 0.7 0.35 -2 thus lands in columns 2 and 3.
  EXPECT_EQ(dkic.dipole_kick(3, 3), 0.25);
  EXPECT_EQ(dkic.dipole_kick(4, 2), 0.7);
  EXPECT_EQ(dkic.dipole_kick(4, 3), 0.35);
  for (int ix : {3, 4}) {
    EXPECT_EQ(ell.inverse_radius(ix), 1.0);
    EXPECT_EQ(ell.strength(ix), 1.0);
    EXPECT_EQ(ell.length(ix), 0.0);
  }
  // A wire with strength 0 is a marker; a good wire keeps its length field apart.
  EXPECT_EQ(ell.typ(5), 0);
  // The marker also loses its other numbers, so the 1.0 and 2.0 of WM cannot be taken for a kick
  // or a length.
  EXPECT_EQ(ell.inverse_radius(5), 0.0);
  EXPECT_EQ(ell.length(5), 0.0);
  EXPECT_EQ(ell.typ(6), -15) << "type -15 stays a wire without offsets";
  // The third number of a wire line, 2.0, goes to wire_parameter and the length reads 0, so the
  // wire adds nothing to a sum of lengths.
  EXPECT_EQ(wireco.wire_parameter(6), 2.0);
  EXPECT_EQ(ell.length(6), 0.0);
  EXPECT_EQ(acdipco.phase(7), 45.0);
  EXPECT_EQ(beam.element_strength_value(8), 1.5);
  EXPECT_EQ(ell.length(8), 0.0);
  // A line with a name and a type alone is valid, and the row is not turned into a marker.
  EXPECT_EQ(ell.typ(9), 2);
  EXPECT_EQ(ell.inverse_radius(9), 0.0);
  // A +15 wire without displacement offsets is a marker after the deck.
  EXPECT_EQ(ell.typ(10), 0);
  EXPECT_EQ(ell.inverse_radius(10), 0.0);
  // The lumped-cavity row follows the last element.
  EXPECT_EQ(str.single_element_count, 11);
  EXPECT_EQ(linop.name(11), "CAV");
  EXPECT_EQ(ell.role(11), 6);
  EXPECT_EQ(ell.typ(11), 0);
}

// The CAV row is put after each element as it is read and is overwritten by the next one. A real
// cavity ends this, so the count is 3, against 4 if CAV were still added after QD.
TEST(Sing, ACavityElementEndsTheLumpedCavityRow) {
  ASSERT_EQ(read_deck({{"fort.3", deck("QF 2 -0.1 0 0\n"
                                       "RF -12 2.0 4620 30.0\n"
                                       "QD 2 0.1 0 0\n")}}),
            -1);
  // QF was followed by CAV, which RF then filled; no CAV after RF.
  EXPECT_EQ(linop.name(2), "RF");
  EXPECT_EQ(ell.role(2), 6);
  // The sign of the type -12 is kept here, because the type itself is made positive at the end of
  // the deck.
  EXPECT_EQ(syn.element_direction(2), -1);
  // The third number of a cavity line is its phase of 30 degrees and not a length.
  EXPECT_EQ(ell.length(2), 0.0);
  EXPECT_EQ(str.single_element_count, 3);
  EXPECT_EQ(linop.name(3), "QD");
  EXPECT_EQ(ell.role(3), 0);
  // At ENDE the phase is in radians and the type positive.
  EXPECT_EQ(ell.typ(2), 12);
  // 30 degrees is pi/6, about 0.5236.
  EXPECT_DOUBLE_EQ(syn.element_phase(2), 30.0 * std::acos(-1.0) / 180.0);
}

// A line that starts with blanks has an empty name and goes on with the block above. Its members
// must follow directly after the earlier ones, at positions 3 and 4 here.
TEST(Bloc, ContinuationLinesAddMembersWithoutAHole) {
  ASSERT_EQ(read_deck({{"fort.3", deck("DR 0 0 0 1.5\nQF 2 -0.1 0 0\nED 8 0 0 2.0\n",
                                       "BLOC\n2 1 -1\n"
                                       "B1 DR QF\n"
                                       "     DR ED\n"
                                       "B2 ED\n"
                                       "NEXT\n")}}),
            -1);
  EXPECT_EQ(str.superperiod_count, 2);
  // The first BLOC number is the count of superperiods, and one symmetry sign for each of them
  // follows on the same line.
  EXPECT_EQ(str.period_symmetry(1), 1);
  EXPECT_EQ(str.period_symmetry(2), -1);
  EXPECT_EQ(str.block_count, 2);
  EXPECT_EQ(linop.block_name(1), "B1");
  EXPECT_EQ(str2.member_count(1), 4);
  const int rows[] = {1, 2, 1, 3};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(str2.member(1, k), rows[k - 1]) << k;
  // Edge-focusing members (type 8) do not count in the block length.
  EXPECT_EQ(linop.block_length(1), 3.0);
  EXPECT_EQ(str2.member_count(2), 1);
  // B2 holds nothing but ED, so its length is 0 although the deck gives ED a length of 2.0;
  // likewise B1 is 1.5 + 0 + 1.5 = 3.0.
  EXPECT_EQ(linop.block_length(2), 0.0);
}

// A structure entry below 400 is a block number, and a single element is stored as 400 plus its
// row. QD in row 3 gives 403 and CAV, in row 4 after the three elements, gives 404.
TEST(Stru, GroupsAcrossLinesTheStartMarkerAndNames) {
  ASSERT_EQ(read_deck({{"fort.3", deck("DR 0 0 0 1.5\nQF 2 -0.1 0 0\nQD 2 0.1 0 0\n",
                                       "BLOC\n1 1\nQF DR\nNEXT\n"
                                       "STRU\n"
                                       "3(\n"
                                       "QF QD\n"
                                       "DR )\n"
                                       ")\n"
                                       "GO CAV\n"
                                       "NEXT\n")}}),
            -1);
  // The group is QF QD, three times: ")" ends a line without reading its names; a block
  // and an element of the same name: the block.
  const int expected[] = {1, 403, 1, 403, 1, 403, 404};
  ASSERT_EQ(str.period_length, 7);
  for (int i = 1; i <= 7; ++i) EXPECT_EQ(str.structure(i), expected[i - 1]) << i;
  // GO takes up no entry itself but marks the one that follows: six entries come from the group,
  // so the start is at 7.
  EXPECT_EQ(str.start_position, 7);
  EXPECT_EQ(str.block_count, 1);
}

// Two repeats of QF give 2 entries; repeating the group again at the second bracket would give 4.
TEST(Stru, AStrayClosingBracketRepeatsNothing) {
  ASSERT_EQ(read_deck({{"fort.3", deck("QF 2 -0.1 0 0\n", "BLOC\n1 1\nNEXT\nSTRU\n2(\nQF\n)\n)\nNEXT\n")}}),
            -1);
  EXPECT_EQ(str.period_length, 2) << "a closed group is not repeated a second time";
}

// Both blocks are positional: TRAC has three lines, and INIT has one line, then six coordinates
// for each of two particles, then three energies. Neither is closed by NEXT here, so a miscounted
// line would shift everything after it.
TEST(TracInit, SwitchRulesAndDefaults) {
  ASSERT_EQ(read_deck({{"fort.3",
                        deck("QF 2 -0.1 0 0\n",
                             "TRAC\n100 0 2 1.5 0.5\n/ a comment is not a line of the block\n1 1 0 0 6\n50\n"
                             "INIT\n2 0.1 0.2 0.5 2\n" +
                                 std::string("0.5\n0\n0\n0\n0\n-0.001\n") +
                                 "1\n0\n0\n0\n0\n0\n450000\n450000\n450000\n")}}),
            -1);
  EXPECT_EQ(tra1.turn_count, 100);
  EXPECT_EQ(tra1.live_particle_count, 2);
  EXPECT_EQ(tra.amplitude(1), 1.5);
  EXPECT_EQ(tra1.momentum_variation_count, 0) << "an item the line does not give keeps its value";
  // iclo6 6 is 2 with the orbit guess from fort.33; with idfor 0 the orbit is not added.
  EXPECT_EQ(tra1.iclo6, 2);
  EXPECT_EQ(tra1.orbit_guess_from_file, 1);
  EXPECT_EQ(tra1.idfor, 1);
  EXPECT_EQ(dial.map_switch, 0);
  // Only the first item of line 3: the write intervals keep 1, 1, 1, 10000.
  EXPECT_EQ(tra1.ramp_window(1), 50);
  EXPECT_EQ(tra1.write_interval(1), 1);
  EXPECT_EQ(tra1.write_interval(4), 10000);
  EXPECT_EQ(tra1.twin_mode, 1);
  EXPECT_EQ(anf.start_coord(1, 1), 0.5);
  // The first index is the particle, so this is the seventh coordinate line, the first of the
  // second particle.
  EXPECT_EQ(anf.start_coord(2, 1), 1.0);
  // Taken from the sixth coordinate of the first particle.
  EXPECT_EQ(anf.momentum_deviation, -0.001);
  EXPECT_EQ(tra1.iver, 0) << "iver other than 0 or 1";
  EXPECT_EQ(syn.reference_energy, 450000.0);
  // comnul leaves this factor at 0; it has become 1 by the end of the deck.
  EXPECT_EQ(syos.dcx, 1);
}

// The voltage on the SYNC line is for the whole ring and is shared among the lumped cavities, so
// the count must cover all superperiods: 3 CAV entries x 4 periods = 12, each with 6.0 / 12 = 0.5.
TEST(Sync, LumpedCavitiesCountCavEntriesOfEveryPeriod) {
  ASSERT_EQ(read_deck({{"fort.3", deck("QF 2 -0.1 0 0\n",
                                       "BLOC\n4 1 1 1 1\nNEXT\nSTRU\nQF CAV CAV QF CAV\nNEXT\n"
                                       "INIT\n2 0 0 1 0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"
                                       "26000\n26000\n26000\n"
                                       "SYNC\n10 0.0032 6.0 0 1000 938.271998 1 0\n1 1\n")}}),
            -1);
  EXPECT_EQ(syn.cavity_count, 12);
  EXPECT_EQ(syn.sync_on, 1);
  EXPECT_DOUBLE_EQ(syn.cavity_params(1), 6.0 / 12.0);
  // Wave number of the cavity, 2 pi x harmonic / circumference = 2 pi x 10 / 1000, about 0.0628.
  EXPECT_DOUBLE_EQ(syn.cavity_params(3), 2.0 * std::acos(-1.0) * 10.0 / 1000.0);
  // Classical proton radius from e^2/(4 pi eps0 m c^2).
  EXPECT_NEAR(syn.beam_beam_factor, 1.5347e-18, 1e-22);
}

// With a zero voltage on the SYNC line, the cavities are the RF elements of the structure, and 2
// entries x 2 periods = 4.
TEST(Sync, IndividualCavitiesCountTheirEntries) {
  ASSERT_EQ(read_deck({{"fort.3", deck("QF 2 -0.1 0 0\nRF 12 2.0 4 0\n",
                                       "BLOC\n2 1 1\nNEXT\nSTRU\nQF RF QF RF\nNEXT\n"
                                       "SYNC\n1 0.0032 0 0 100 938.271998 1 0\n1 1\n")}}),
            -1);
  EXPECT_EQ(syn.cavity_count, 4);
  EXPECT_EQ(syn.sync_on, 1);
  // The harmonic is the 4 from the element line and not the 1 from the SYNC line; the length of
  // 100 still comes from SYNC.
  EXPECT_DOUBLE_EQ(syn.element_wave_number(2), 2.0 * std::acos(-1.0) * 4.0 / 100.0);
}

}  // namespace
}  // namespace zk

namespace zk {
namespace {

// With no block in the deck, every value compared is a default. The name in each table row is
// there to tell which default failed.
TEST(Daten, DefaultsOfAnEmptyDeck) {
  ASSERT_EQ(test::read_deck({{"fort.3", "FREE\nENDE\n"}}), -1);
  struct IntDefault {
    const char* name;
    std::int32_t value, expected;
  };
  // The table copies the values when it is built, so it has to come after read_deck; built
  // earlier, it would hold the state before the deck was read.
  const IntDefault ints[] = {{"turn_count", tra1.turn_count, 1},
                             {"write_interval(1)", tra1.write_interval(1), 1},
                             {"write_interval(4)", tra1.write_interval(4), 10000},
                             {"twin_mode", tra1.twin_mode, 1},
                             {"dcx", syos.dcx, 1},
                             {"dcy", syos.dcy, 1},
                             {"start_position", str.start_position, 1},
                             {"itco", clo.itco, 50},
                             {"tune_iterations", clo.tune_iterations, 10},
                             {"chroma_iterations", clo.chroma_iterations, 10},
                             {"seed_count", rand0.seed_count, 1},
                             {"iav", posti1.iav, 1},
                             {"ires", posti1.ires, 1},
                             {"ifh", posti1.ifh, 0},
                             {"iskip", postr.iskip, 1},
                             {"nprint", posti2.nprint, 1},
                             {"ndafi", posti2.ndafi, 1},
                             {"map_flag", norf.map_flag, 1},
                             {"orbit_kick_mode", beam.orbit_kick_mode, 1}};
  for (const IntDefault& d : ints) EXPECT_EQ(d.value, d.expected) << d.name;
  struct RealDefault {
    const char* name;
    double value, expected;
  };
  const RealDefault reals[] = {{"amplitude(1)", tra.amplitude(1), 0.001},
                               {"da_epsilon", dial.da_epsilon, 1e-38},
                               {"machine_length", syn.machine_length, 1.0},
                               {"particle_mass", syn.particle_mass, 938.271998},
                               {"orbit_position_precision", clo.orbit_position_precision, 1e-12},
                               {"orbit_slope_precision", clo.orbit_slope_precision, 1e-15},
                               {"quad_strength_step", clo.quad_strength_step, 1e-10},
                               {"tune_precision", clo.tune_precision, 1e-10},
                               {"sext_strength_step", clo.sext_strength_step, 1e-10},
                               {"chroma_precision", clo.chroma_precision, 1e-10},
                               {"chroma_dp_interval", clo.chroma_dp_interval, 1e-9},
                               {"dispersion_dp_interval", clo.dispersion_dp_interval, 1e-9},
                               {"rms_precision", clo.rms_precision, 1e-9},
                               {"dres", postr.dres, 1.0},
                               {"cma1", postr.cma1, 1.0},
                               {"scale_momentum", corcom.scale_momentum, 1.0}};
  // Exact comparison works because a default is assigned and not computed; a default that came
  // from arithmetic would need a tolerance.
  for (const RealDefault& d : reals) EXPECT_EQ(d.value, d.expected) << d.name;
  EXPECT_EQ(tit.title, "");
}

// The element is defined with the ending _1 and used with _9. Both endings lie beyond character
// 16, so the lookup finds row 1; names in a deck must differ within their first 16 characters to
// be told apart.
TEST(Daten, NamesKeepTheirFirstSixteenCharacters) {
  ASSERT_EQ(test::read_deck({{"fort.3",
                              "FREE\nSING\nQUADRUPOLE_FOCUS_1 2 -0.1 0 0\nNEXT\n"
                              "BLOC\n1 1\nBLOCK_OF_THE_ARC_1 QUADRUPOLE_FOCUS_9\nNEXT\n"
                              "ENDE\n"}}),
            -1);
  EXPECT_EQ(linop.name(1), "QUADRUPOLE_FOCUS");
  EXPECT_EQ(linop.block_name(1), "BLOCK_OF_THE_ARC");
  // Both names cut to 16 characters are the same element.
  EXPECT_EQ(str2.member(1, 1), 1);
}

}  // namespace
}  // namespace zk

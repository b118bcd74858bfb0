// What the post-processing, collimation, resonance and map blocks store: the POST corrections,
// every COLL item in its line and place, the resonance and search requests, the DIFF rules,
// the NORM checks and the CORR settings with their order lists.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

#include "collimation/blocks.h"
#include "deck_fixture.h"
#include "optics/blocks.h"
#include "state/blocks.h"

namespace zk {
namespace {

using test::read_deck;

// Element rows: 1 QF, 2 QD, 3 SX, 4 SD, 5 OC (octupole), 6 HC, 7 VC, 8 DR (thick), 9 O2.
const char* const ring =
    "SING\n"
    "QF 2 -0.1 0 0\n"
    "QD 2 0.08 0 0\n"
    "SX 3 0.02 0 0\n"
    "SD 3 -0.02 0 0\n"
    "OC 4 0.3 0 0\n"
    "HC 1 0 0 0\n"
    "VC -1 0 0 0\n"
    "DR 0 0 0 2.5\n"
    "O2 -4 0.1 0 0\n"
    "NEXT\n";

// A map run needs the reference energy at the end of the deck.
const char* const init = "INIT\n1 0 0 0 0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n450000\n450000\n450000\n";

// The given blocks stand between the element list and INIT section above and the closing ENDE, so
// an element name in them resolves to a row of the ring table. ENDE is appended directly, so the
// text must end with a newline. The status comes from read_deck: -1 means that the reading ran to
// its end, and most tests assert it first because the stored values mean little after a stop.
int read_ring(const std::string& blocks, std::string* out = nullptr) {
  return read_deck({{"fort.3", "FREE  requests\n" + std::string(ring) + init + blocks + "ENDE\n"}}, out);
}

// Three data lines follow the title, and many of their numbers are deliberately outside the
// accepted range. The expectations therefore show the corrected values rather than the written
// ones, for example a turn step of 0 stored as 1.
TEST(Post, CorrectionsAfterTheLines) {
  ASSERT_EQ(read_ring("POST\n"
                      "/ a comment before the title is not the title\n"
                      "Title of the post-processing\n"
                      "5 100 50 0 0.1 0.2 0 2 1 0.0 0.0\n"
                      "0.31 0.32 0 1 0 0.5 1 0.25\n"
                      "3 1 1 1 1 1 1 2 40\n"
                      "NEXT\n"),
            -1);
  // The slash line comes first in the block, so this holds only if comment lines are skipped
  // before the title is taken.
  EXPECT_EQ(posti1.plot_title(1), "Title of the post-processing");
  EXPECT_EQ(posti1.iav, 5);
  EXPECT_EQ(postr.nstart, 0) << "NSTOP below NSTART clears both";
  EXPECT_EQ(postr.nstop, 0);
  EXPECT_EQ(posti1.iwg, 0);
  EXPECT_EQ(postr.dphix, 0.1);
  EXPECT_EQ(postr.dphiy, 0.2);
  EXPECT_EQ(postr.iskip, 1) << "a turn step below 1 is 1";
  EXPECT_EQ(postr.iconv, 0) << "only 1 converts";
  EXPECT_EQ(postr.iqod, 1);
  // Both factors are written as 0.0. A zero factor counts as 1, and the first one is then scaled
  // by 1000, which gives 1000 here and 1 for cma2.
  EXPECT_EQ(postr.cma1, 1000.0);
  EXPECT_EQ(postr.cma2, 1.0);
  // From here on the values come from the second data line, which is stored as written.
  EXPECT_EQ(postr.qx0, 0.31);
  EXPECT_EQ(postr.qy0, 0.32);
  EXPECT_EQ(posti1.ivox, 0);
  EXPECT_EQ(posti1.ivoy, 1);
  EXPECT_EQ(posti1.ires, 0);
  EXPECT_EQ(postr.dres, 0.5);
  EXPECT_EQ(posti1.ifh, 1);
  EXPECT_EQ(postr.dfft, 0.25);
  // The third data line holds no zero at all, so the zeros expected for plot_device, plot_option
  // and nprint are set by the reader and not copied from the deck.
  EXPECT_EQ(posti2.plot_device, 0);
  EXPECT_EQ(posti2.plot_switch, 1);
  EXPECT_EQ(posti2.plot_option, 0);
  EXPECT_EQ(posti2.idis, 1);
  EXPECT_EQ(posti2.iffw, 1);
  EXPECT_EQ(posti2.nprint, 0) << "NPRINT other than 1 is 0";
  // The deck asks for 40 files and the count is cut to 32.
  EXPECT_EQ(posti2.ndafi, 32) << "no more tracking files than pairs";
  EXPECT_EQ(posti1.post_switch, 1);
}

// The first deck turns 2.5 into 2500. The last one holds two POST blocks without NEXT between
// them, since a block ends after its third data line. The second block is blank, so it keeps the
// 2500 already stored and multiplies it by 1000 again, giving 2500000.
TEST(Post, DistanceParameterScaledOncePerBlock) {
  ASSERT_EQ(read_ring("POST\nt\n1 10 100 1 0 0 1 1 0 2.5\n\n0 0 0 0 0 0 0 1 3\nNEXT\n"), -1);
  EXPECT_EQ(postr.cma1, 2500.0);
  EXPECT_EQ(postr.nstart, 10);
  EXPECT_EQ(postr.nstop, 100);
  EXPECT_EQ(postr.iconv, 1);
  EXPECT_EQ(posti2.nprint, 1);
  EXPECT_EQ(posti2.ndafi, 3);
  ASSERT_EQ(read_ring("POST\nt\n1 10 100 1 0 0 1 1 0 2.5\n\n\nPOST\nt\n\n\n\n"), -1);
  EXPECT_EQ(postr.cma1, 2500000.0) << "a second POST block scales again";
}

// Every COLL item: its line, its place on the line, and its member.
using Member = std::variant<double*, std::int32_t*, bool*, FixedText<80>*, FixedText<24>*, FixedText<16>*>;
struct CollItem {
  int line, item;
  Member member;
};

// The entries need not be sorted, because the test orders them by line and place. The pointers
// refer to the global blocks, which is why the list can be built before the deck is read and still
// be used afterwards.
std::vector<CollItem> coll_items() {
  return {
      {2, 2, &grd.nominal_beam_energy},
      {3, 2, &grd.mynex},
      {3, 3, &grd.mydex},
      {3, 4, &grd.myney},
      {3, 5, &grd.mydey},
      {4, 2, &grd.nsig_qwb3},
      {4, 3, &grd.nsig_qwzf3},
      {4, 4, &grd.nsig_qwzn3},
      {4, 5, &grd.nsig_qwke3},
      {4, 6, &grd.nsig_qwb7},
      {4, 7, &grd.nsig_qwzf7},
      {4, 8, &grd.nsig_qwzn7},
      {4, 9, &grd.nsig_qwke7},
      {4, 10, &grd.nsig_qwkb},
      {4, 11, &grd.nsig_qwky},
      {5, 1, &grd.nsig_qwqj1},
      {5, 2, &grd.nsig_qwqj2},
      {5, 3, &grd.nsig_qwqj5},
      {5, 4, &grd.nsig_qwqj8},
      {5, 5, &grd.nsig_qwqu1},
      {5, 6, &grd.nsig_qwqu2},
      {5, 7, &grd.nsig_qwqu5},
      {5, 8, &grd.nsig_qwqu8},
      {4, 12, &grd.nsig_qwmv},
      {4, 13, &grd.nsig_qwzqwmv},
      {4, 14, &grd.nsig_qmy},
      {5, 9, &grd.nsig_qwghb},
      {5, 10, &grd.nsig_qwhob},
      {6, 2, &grd.smin_slices},
      {6, 3, &grd.smax_slices},
      {6, 4, &grd.recenter1},
      {6, 5, &grd.recenter2},
      {7, 1, &grd.fit1_1},
      {7, 2, &grd.fit1_2},
      {7, 3, &grd.fit1_3},
      {7, 4, &grd.fit1_4},
      {7, 5, &grd.fit1_5},
      {7, 6, &grd.fit1_6},
      {7, 7, &grd.scaling1},
      {8, 1, &grd.fit2_1},
      {8, 2, &grd.fit2_2},
      {8, 3, &grd.fit2_3},
      {8, 4, &grd.fit2_4},
      {8, 5, &grd.fit2_5},
      {8, 6, &grd.fit2_6},
      {8, 7, &grd.scaling2},
      {9, 1, &grd.emitx0},
      {9, 2, &grd.emity0},
      {11, 1, &grd.xbeat},
      {11, 2, &grd.xbeatphase},
      {11, 3, &grd.ybeat},
      {11, 4, &grd.ybeatphase},
      {12, 1, &grd.c_rmstilt_prim},
      {12, 2, &grd.c_rmstilt_sec},
      {12, 3, &grd.c_systilt_prim},
      {12, 4, &grd.c_systilt_sec},
      {12, 5, &grd.c_rmsoffset_prim},
      {12, 6, &grd.c_rmsoffset_sec},
      {12, 7, &grd.c_sysoffset_prim},
      {12, 8, &grd.c_sysoffset_sec},
      {12, 10, &grd.c_rmserror_gap},
      {13, 2, &grd.nr},
      {13, 3, &grd.ndr},
      {14, 1, &grd.driftsx},
      {14, 2, &grd.driftsy},
      {15, 2, &grd.pencil_offset},
      {15, 3, &grd.pencil_rmsx},
      {15, 4, &grd.pencil_rmsy},
      {17, 6, &grd.cuts_2},
      {17, 5, &grd.cuts_1},
      {3, 7, &grd.enerror},
      {3, 8, &grd.bunchlength},
      {16, 1, &grd.coll_db},
      {10, 5, &grd.name_sel},
      {17, 3, &grd.velmurdir},
      {3, 6, &grd.filename_dis},
      {2, 1, &grd.nloop},
      {10, 3, &grd.rnd_seed},
      {12, 9, &grd.c_offsettitlt_seed},
      {16, 2, &grd.ibeam},
      {17, 4, &grd.jobnumber},
      {3, 1, &grd.do_thisdis},
      {6, 1, &grd.n_slices},
      {15, 5, &grd.pencil_distr},
      {1, 1, &grd.do_coll},
      {10, 1, &grd.do_select},
      {10, 2, &grd.do_nominal},
      {10, 4, &grd.dowrite_dist},
      {10, 6, &grd.do_oneside},
      {10, 7, &grd.dowrite_impact},
      {10, 8, &grd.dowrite_secondary},
      {10, 9, &grd.dowrite_amplitude},
      {13, 1, &grd.radial},
      {14, 4, &grd.systilt_antisymm},
      {17, 1, &grd.dowritetracks},
      {17, 2, &grd.orva},
      {4, 1, &grd.do_nsig},
      {12, 11, &grd.do_mingap},
      // Two items of other blocks.
      {14, 3, &cut.redraw_cut},
      {15, 1, &pencil.ipencil},
  };
}

// The value written for an item (each line stays within 80 columns), and the logical forms
// used in turn.
double real_value(int line, int item) {
  return line * 100 + item + 0.5;
}
int int_value(int line, int item) {
  return line * 100 + item;
}
// Neighbouring places on a line get opposite values, so two adjacent switches stored in each
// other's member are noticed: 10/1 is false and 10/2 is true.
bool logical_value(int line, int item) {
  return (line + item) % 2 == 0;
}
std::string text_value(int line, int item) {
  return "f" + std::to_string(line) + "/" + std::to_string(item);
}

TEST(Coll, EveryItemLandsInItsMember) {
  const std::vector<CollItem> items = coll_items();
  // Guards the table itself: an entry dropped by mistake at the end of a line would leave no gap
  // for the later check to find.
  ASSERT_EQ(items.size(), 100u);
  // Ordered maps put the items back into deck order, whatever order the table has.
  std::map<int, std::map<int, std::string>> lines;
  // The first index is the logical value and the second is the parity of the item number, so both
  // spellings of each value occur. Item 10/2 is written .TRUE. and item 10/1 is written F.
  const char* const forms[2][2] = {{".FALSE.", "F"}, {".TRUE.", "T"}};
  for (const CollItem& c : items) {
    std::string& v = lines[c.line][c.item];
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          // The integer text plus ".5" keeps a number at five characters, such as 402.5.
          // Converting the double with std::to_string would add five more zeros and push long
          // lines past the column limit.
          if constexpr (std::is_same_v<T, double>)
            v = std::to_string(int_value(c.line, c.item)) + ".5";
          else if constexpr (std::is_same_v<T, std::int32_t>)
            v = std::to_string(int_value(c.line, c.item));
          else if constexpr (std::is_same_v<T, bool>)
            v = forms[logical_value(c.line, c.item)][c.item % 2];
          else
            v = "'" + text_value(c.line, c.item) + "'";
        },
        c.member);
  }
  std::string block = "COLL\n";
  // All 17 lines are written, in order, because an item is found only by its line and its place on
  // it.
  for (int line = 1; line <= 17; ++line) {
    int expected = 1;
    for (const auto& [item, v] : lines[line]) {
      // Values carry no names in the deck, so a missing place would shift each later value on the
      // line into the wrong member.
      ASSERT_EQ(item, expected++) << "line " << line << " has a gap";
      block += v + " ";
    }
    ASSERT_LE(block.size() - block.rfind('\n', block.size() - 1), 81u) << "line " << line;
    block += "\n";
  }
  ASSERT_EQ(read_ring(block + "NEXT\n"), -1) << block;
  // The expected values are computed again from line and place, using the same choice by type as
  // the writing loop. A new alternative in Member needs a branch in both loops.
  for (const CollItem& c : items) {
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          if constexpr (std::is_same_v<T, double>)
            EXPECT_EQ(*p, real_value(c.line, c.item)) << c.line << " " << c.item;
          else if constexpr (std::is_same_v<T, std::int32_t>)
            EXPECT_EQ(*p, int_value(c.line, c.item)) << c.line << " " << c.item;
          else if constexpr (std::is_same_v<T, bool>)
            EXPECT_EQ(*p, logical_value(c.line, c.item)) << c.line << " " << c.item;
          else
            EXPECT_EQ(*p, text_value(c.line, c.item)) << c.line << " " << c.item;
        },
        c.member);
  }
}

TEST(Coll, AShortLineKeepsTheRestOfItsItems) {
  // Blank lines count towards the 17 lines of a block, so these seven are needed to reach its end
  // before NEXT.
  const std::string rest = "\n\n\n\n\n\n\n";  // lines 11-17
  ASSERT_EQ(read_ring("COLL\nT\n\n\n\n\n\n\n\n\nF F 7 T 'QWB.CHOSEN' T T T T\n" + rest +
                      "NEXT\n"
                      "COLL\n.TRUE.\n\n\n\n\n\n\n\n\nT .TRUE.\n" +
                      rest + "NEXT\n"),
            -1);
  EXPECT_TRUE(grd.do_select);
  EXPECT_TRUE(grd.do_nominal);
  EXPECT_EQ(grd.rnd_seed, 7);
  EXPECT_EQ(grd.name_sel, "QWB.CHOSEN");
  EXPECT_TRUE(grd.dowrite_amplitude);
}

// The eight numbers of the single data line are stored in the order of the checks below.
TEST(Subr, OrderWindowAndValues) {
  ASSERT_EQ(read_ring("SUBR\n2 9 64.31 59.32 1.5 2.5 1 26658.9\nNEXT\n"), -1);
  EXPECT_EQ(subres.subres_switch, 1);
  EXPECT_EQ(subres.lowest_order, 2);
  EXPECT_EQ(subres.highest_order, 9);
  EXPECT_EQ(subres.tune_x, 64.31);
  EXPECT_EQ(subres.tune_y, 59.32);
  EXPECT_EQ(subres.amplitude_x, 1.5);
  EXPECT_EQ(subres.amplitude_y, 2.5);
  EXPECT_EQ(subres.p_shift, 1);
  EXPECT_EQ(subres.machine_length, 26658.9);
}

TEST(Reso, RequiredFamiliesFollowTheCountsAndSwitches) {
  // Count 0: nothing required; names that are found are stored without tests.
  ASSERT_EQ(read_ring("RESO\n0\n0\n26658.9 64.31 59.32 1 1\nQF QD\n0\n0\nNEXT\n"), -1);
  // The names are stored as element rows: QF is row 1 and QD is row 2, although no resonance was
  // requested.
  EXPECT_EQ(secom.reso_switch, 1);
  EXPECT_EQ(secom.family(1), 1);
  EXPECT_EQ(secom.family(2), 2);
  // RESO stores the machine length in the same member as SUBR, so whichever of these blocks gives
  // it later in a deck decides the value.
  EXPECT_EQ(subres.machine_length, 26658.9);

  // One octupole resonance, chromaticity switch 2 (names read, their types not tested),
  // tune switch 1 with two quadrupole families and the target tunes.
  ASSERT_EQ(read_ring("RESO\n1 4 2 -2 0 1 2 3\n2 3 4\n100 0.31 0.32 1 2\nOC O2\n2 QF QD\n"
                      "1 QF QD 64.28 59.31 0.5\nNEXT\n"),
            -1);
  EXPECT_EQ(secom1.resonance_count, 1);
  EXPECT_EQ(secom1.resonance_order, 4);
  EXPECT_EQ(secom1.ny(1), 2);
  EXPECT_EQ(secom1.ny(2), -2);
  EXPECT_EQ(secom.p_change(3), 3);
  EXPECT_EQ(secom1.subresonance_count, 2);
  EXPECT_EQ(secom1.subresonance_order(1), 3);
  EXPECT_EQ(secom1.subresonance_order(2), 4);
  // The resonance names start at place 1, the chromaticity pair stands in places 7 and 8, and the
  // tune pair in 9 and 10. The same element may serve in more than one group, as QF does in places
  // 7 and 9.
  EXPECT_EQ(secom.family(1), 5);
  EXPECT_EQ(secom.family(2), 9);
  EXPECT_EQ(secom1.chroma_switch, 2);
  EXPECT_EQ(secom.family(7), 1);
  EXPECT_EQ(secom.family(8), 2);
  EXPECT_EQ(secom1.tune_switch, 1);
  EXPECT_EQ(secom.family(9), 1);
  EXPECT_EQ(secom.family(10), 2);
  EXPECT_EQ(qmodi.target_tune(1), 64.28);
  EXPECT_EQ(qmodi.target_tune(3), 0.5);
}

TEST(Sear, TheAnnouncedCountEndsTheBlock) {
  // Three candidates of five names: the block ends and the next line goes to the dispatcher.
  ASSERT_EQ(read_ring("SEAR\n64.31 59.32 1 1 26658.9\n3 4 0 2 4 1 2 3\nOC O2 OC QF QD\nPRIN\n"), -1);
  EXPECT_EQ(seacom.search_switch, 1);
  EXPECT_EQ(seacom.candidate_count, 3);
  EXPECT_EQ(seacom.resonance_order, 4);
  EXPECT_EQ(seacom.ny3, 4);
  EXPECT_EQ(seacom.p_change3, 3);
  // OC is named twice and keeps both places, so the candidates read 5, 9, 5 and duplicates are not
  // merged.
  EXPECT_EQ(seacom.candidate(1), 5);
  EXPECT_EQ(seacom.candidate(2), 9);
  EXPECT_EQ(seacom.candidate(3), 5);
  // The fourth name, QF, would be row 1. Zero shows that names beyond the announced three are
  // dropped.
  EXPECT_EQ(seacom.candidate(4), 0);
  // PRIN follows the names with no NEXT between them, so this switch is set only if the block
  // ended by its count.
  EXPECT_EQ(clo.print_switch, 1);
  // Names over two lines, ended by NEXT before the count is reached.
  ASSERT_EQ(read_ring("SEAR\n0 0 0 0 100\n3 4\nOC\nO2\nNEXT\n"), -1);
  EXPECT_EQ(seacom.candidate(1), 5);
  EXPECT_EQ(seacom.candidate(2), 9);
}

// The resonance phase divides by the mean radius: a machine length of 0 stops at the block
// that gives it, with the block named.
TEST(ResonanceBlocks, MachineLengthZeroStops) {
  struct Case {
    const char* block;
    const char* text;
  };
  // The length stands in a different place in each block: last in SUBR, first on the third line of
  // RESO and fifth on the first line of SEAR.
  for (const Case& c : {Case{"SUBR", "SUBR\n2 9 64.31 59.32 1.5 2.5 1 0\nNEXT\n"},
                        Case{"RESO", "RESO\n0\n0\n0.0 64.31 59.32 1 1\nQF QD\n0\n0\nNEXT\n"},
                        Case{"SEAR", "SEAR\n64.31 59.32 1 1 0\n3 4 0 2 4 1 2 3\nOC O2 OC\nNEXT\n"}}) {
    std::string out;
    // The stop must end with status 1, unlike the -1 of a completed reading.
    EXPECT_EQ(read_ring(c.text, &out), 1) << c.block;
    EXPECT_NE(out.find(std::string(c.block) + ": THE MACHINE LENGTH MUST NOT BE ZERO"), std::string::npos)
        << out;
  }
}

// The data line gives the map order, the number of variables, the epsilon, the map switch and the
// number of extra parameters. The switch survives only in the case with 6 variables and a switch
// of exactly 1. With 5 variables it is cleared, and ition and sync_on are set instead.
TEST(Diff, LineRules) {
  struct Case {
    const char* blocks;
    int map_switch, iclo6, ition, sync_on, variables;
  };
  const char* trac6 = "TRAC\n1 0 1 1 1\n1 1 0 0 2\n\n";  // 6D orbit search (iclo6 2)
  const Case cases[] = {
      {"DIFF\n4 4 1e-38 1 0\n\nNEXT\n", 0, 0, 0, 0, 4},
      {"DIFF\n4 6 1e-38 2 0\n\nNEXT\n", 0, 0, 0, 0, 6},
      {"DIFF\n4 6 1e-38 1 0\n\nNEXT\n", 1, 0, 0, 0, 6},
      {"DIFF\n4 5 1e-38 1 0\n\nNEXT\n", 0, 0, 1, 1, 5},
  };
  // The blocks are cleared for each reading, so no case inherits a switch from the one before.
  for (const Case& c : cases) {
    ASSERT_EQ(read_ring(c.blocks), -1) << c.blocks;
    EXPECT_EQ(dial.diff_switch, 1);
    EXPECT_EQ(dial.nord, 4);
    EXPECT_EQ(dial.map_switch, c.map_switch) << c.blocks;
    EXPECT_EQ(tra1.iclo6, c.iclo6) << c.blocks;
    EXPECT_EQ(syn.ition, c.ition) << c.blocks;
    EXPECT_EQ(syn.sync_on, c.sync_on) << c.blocks;
    EXPECT_EQ(dial.variable_count, c.variables) << c.blocks;
    EXPECT_EQ(dial.phase_variables, c.variables);
    EXPECT_EQ(tra1.live_particle_count, 1);
    EXPECT_EQ(tra1.momentum_variation_count, 1);
  }
  // A 6D orbit search keeps the map switch off; 4 variables also clear the search.
  ASSERT_EQ(read_ring(std::string(trac6) + "DIFF\n4 6 1e-38 1 0\n\nNEXT\n"), -1);
  // The DIFF line is the one that gave a map switch of 1 in the table above; only the preceding
  // TRAC block differs.
  EXPECT_EQ(dial.map_switch, 0);
  EXPECT_EQ(tra1.iclo6, 2);
  ASSERT_EQ(read_ring(std::string(trac6) + "DIFF\n4 4 1e-38 1 0\n\nNEXT\n"), -1);
  EXPECT_EQ(tra1.iclo6, 0);
}

// The parameters are added to the phase variables: 6 + 2 = 8. They are stored as element rows, 6
// for HC and 7 for VC.
TEST(Diff, ExtraParameters) {
  std::string out;
  ASSERT_EQ(read_ring("DIFF\n5 6 1e-30 1 2\nHC VC\nNEXT\n"), -1);
  EXPECT_EQ(dial.extra_parameter_count, 2);
  EXPECT_EQ(dial.extra_parameter(1), 6);
  EXPECT_EQ(dial.extra_parameter(2), 7);
  EXPECT_EQ(dial.phase_variables, 6);
  EXPECT_EQ(dial.variable_count, 8);
  EXPECT_EQ(dial.da_epsilon, 1e-30);

  // With an announced count of 0 the names line is still consumed, but its names are ignored and a
  // message is printed.
  ASSERT_EQ(read_ring("DIFF\n5 6 1e-30 1 0\nHC VC\nNEXT\n", &out), -1);
  EXPECT_EQ(dial.extra_parameter_count, 0);
  EXPECT_EQ(dial.variable_count, 6);
  EXPECT_NE(out.find("NO EXTRA PARAMETERS FOR THE MAP SPECIFIED"), std::string::npos);

  // A count without a names line: no parameter points at element row 0.
  ASSERT_EQ(read_ring("DIFF\n5 6 1e-30 1 2\nNEXT\n"), -1);
  // Two parameters were announced, but NEXT stands where their names should be. The count falls
  // back to 0 and the variables to 6.
  EXPECT_EQ(dial.extra_parameter_count, 0);
  EXPECT_EQ(dial.variable_count, 6);
}

TEST(Norm, ChecksAgainstTheMapAndCorrGroups) {
  ASSERT_EQ(read_ring("DIFF\n4 4 1e-38 0 0\n\nNEXT\nNORM\n7 6 1 9\nNEXT\n"), -1);
  EXPECT_EQ(norf.norm_switch, 1);
  // An order that is too high is only flagged: 7 exceeds 4 + 1 = 5 but stays stored. The number of
  // variables, in contrast, is reduced from 6 to the 4 of the map.
  EXPECT_EQ(norf.normal_form_order, 7);
  EXPECT_EQ(norf.order_too_high, 1) << "order 7 above map order 4 + 1";
  EXPECT_EQ(norf.normal_form_variables, 4);
  EXPECT_EQ(norf.variables_cut, 1);
  EXPECT_EQ(norf.map_flag, 1);
  EXPECT_EQ(norf.norm_option, 0) << "option 9 is outside 0..6";

  ASSERT_EQ(read_ring("DIFF\n6 4 1e-38 0 0\n\nNEXT\nNORM\n5 4 0 3\n0 1\nHC\n1 0 0 0 0\nNEXT\n"), -1);
  EXPECT_EQ(norf.order_too_high, 0);
  EXPECT_EQ(norf.norm_option, 3);
  EXPECT_EQ(tcorr.corr_given, 1) << "the CORR group inside NORM is read";
  EXPECT_EQ(dial.nord, 6);
  // NORM asked for order 5, but the CORR group read after it sets the map order to 6 and the
  // normal form order to one more.
  EXPECT_EQ(norf.normal_form_order, 7);
}

// The first number of a group selects the form of its order line. With 0 the line starts with the
// amplitude and momentum orders: amplitude 1 and momentum 2 both need map order 6, and one order
// more needs 7. With 1 it starts with a minimum and a maximum order, and a maximum of 3 needs map
// order 8 whichever minimum is given.
TEST(Corr, OrderLinesSetTheMapOrder) {
  struct Case {
    const char* group;
    int nord;
  };
  const Case cases[] = {
      {"0 2\nHC VC\n1 0 0 0 0\n", 6},  // amplitude order 1
      {"0 2\nHC VC\n0 2 0 0 0\n", 6},  // momentum order 2
      {"0 2\nHC VC\n2 0 0 0 0\n", 7},
      {"0 2\nHC VC\n0 3 0 0 0\n", 7},
      {"1 2\nHC VC\n2 3 0.1 0.2 0.3\n", 8},
      {"1 2\nHC VC\n3 3\n0.1 0.2 0.3\n", 8},
      // The order list is read straight from the deck and may run over two lines.
      {"0 2\nHC VC\n1\n0 0.5 0.5 0.5\n", 6},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(read_ring(std::string("CORR\n") + c.group + "NEXT\n"), -1) << c.group;
    EXPECT_EQ(dial.nord, c.nord) << c.group;
    // The normal form order follows the map order, so 6 gives 7 and 8 gives 9.
    EXPECT_EQ(norf.normal_form_order, c.nord + 1);
    EXPECT_EQ(tcorr.corr_given, 1);
    EXPECT_EQ(tcorr.parameter_names(1), "HC");
    EXPECT_EQ(tcorr.parameter_names(2), "VC");
    EXPECT_EQ(dial.extra_parameter(1), 6);
    EXPECT_EQ(dial.extra_parameter(2), 7);
    // No DIFF or NORM block is in these decks, so CORR alone must switch on both the map and the
    // normal form.
    EXPECT_EQ(dial.diff_switch, 1);
    EXPECT_EQ(dial.map_switch, 1);
    EXPECT_EQ(dial.phase_variables, 5);
    EXPECT_EQ(norf.normal_form_variables, 7);
    // Five phase variables and the two named parameters make 7.
    EXPECT_EQ(dial.variable_count, 7);
    EXPECT_EQ(norf.norm_switch, 1);
  }
  ASSERT_EQ(read_ring("CORR\n0 1\nHC\n1\n0 0.5 0.5 0.5\nNEXT\n"), -1);
  EXPECT_EQ(tcorr.amplitude_order, 1);
  // The amplitude order ends its line, so this 0 has to come from the start of the next one.
  EXPECT_EQ(tcorr.momentum_order, 0);
  ASSERT_EQ(read_ring("CORR\n1 1\nHC\n2 3 0.1 0.2 0.3\nNEXT\n"), -1);
  EXPECT_EQ(tcorr.minimum_order, 2);
  EXPECT_EQ(tcorr.maximum_order, 3);
  EXPECT_EQ(tcorr.value1, 0.1);
  EXPECT_EQ(tcorr.value3, 0.3);
}

}  // namespace
}  // namespace zk

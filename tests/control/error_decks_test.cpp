// Whole decks with error blocks, read as a run reads them and followed by the structure
// expansion and the per-position errors: a FODO ring whose fort.31 listing and position
// strengths follow from the drawn numbers, and the stops of the error description.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/machine_errors.h"
#include "error_deck_fixture.h"
#include "optics/optics.h"
#include "platform/io.h"

namespace zk {
namespace {

using namespace test;

const std::string fodo_elements =
    "SING\n"
    "QF         2  -0.10   0.001   0.0\n"
    "QD         2   0.09   0.002   0.0\n"
    "DR         0   0.0    0.0     5.0\n"
    "NEXT\n"
    "BLOC\n"
    "1  1\n"
    "DRB  DR\n"
    "NEXT\n";

// Two thin FODO cells with rms strength errors (0.001 and 0.002), a random horizontal
// displacement of QF (0.2 mm rms around 0.1 mm) and the error listing (FLUC mode 2).
TEST(ErrorDecks, FodoWithStrengthErrorsListsTheDrawnNumbers) {
  const std::string deck = "FREE        fodo with errors\n" + fodo_elements +
                           "STRU\n2(\nQF DRB QD DRB\n)\nNEXT\n"
                           "FLUC\n7 1 2 0\nNEXT\n"
                           "DISP\nQF 0.1 0.2 0.0 0.0\nNEXT\n"
                           "ENDE\n";
  const HandlerRun r = run_deck({{"fort.3", deck}}, [] {
    ord();
    envar(0.0);  // the working thin strengths of the optics
    position_errors();
  });
  ASSERT_EQ(r.status, -1) << r.out;
  std::vector<double> g(12);
  recuin(7, 0);
  ranecu(g.data(), 12, 0);
  // Error-taking positions QF, QD, QF, QD at 1, 3, 5, 7 draw from slots 0, 3, 6, 9.
  struct Position {
    int i, row;
    double rms, x_offset, x_rms;
  };
  const Position pos[] = {
      {1, 1, 0.001, 0.1, 0.2}, {3, 2, 0.002, 0.0, 0.0}, {5, 1, 0.001, 0.1, 0.2}, {7, 2, 0.002, 0.0, 0.0}};
  std::string listing;
  for (int n = 0; n < 4; ++n) {
    const Position& p = pos[n];
    const double s1 = g[3 * n], s2 = g[3 * n + 1];
    ASSERT_NE(ell.thin_strength(p.row), 0.0);
    EXPECT_DOUBLE_EQ(xz.strength_error(p.i), p.rms * s1) << p.i;
    EXPECT_DOUBLE_EQ(main1.position_strength(p.i), ell.thin_strength(p.row) + p.rms * s1) << p.i;
    EXPECT_DOUBLE_EQ(main1.position_offset_x(p.i), p.x_offset + p.x_rms * s2) << p.i;
    EXPECT_EQ(main1.position_offset_y(p.i), 0.0) << p.i;
    // The listing zeroes the numbers of zero rms.
    listing += io::fformat("(A16,1P,D19.11,2D14.6,D17.9)", linop.name(p.row), s1, p.x_rms > 0.0 ? s2 : 0.0,
                           0.0, 0.0) +
               "\n";
  }
  for (int i : {2, 4, 6, 8}) EXPECT_EQ(main1.position_strength(i), 0.0) << "block at " << i;
  EXPECT_EQ(r.fort31, listing);
  EXPECT_NE(line_with(r.out, "RANDOM STARTING NUMBER="), "");
}

// External errors of all three files in one deck: the kicks and displacements reach the
// positions that the records name.
TEST(ErrorDecks, FileErrorsReachTheirPositions) {
  const std::string deck = "FREE        file errors\n" + fodo_elements +
                           "STRU\nQF DRB QD DRB QF\nNEXT\n"
                           "FLUC\n7 1 12 0\nNEXT\n"
                           "ENDE\n";
  const HandlerRun r = run_deck({{"fort.3", deck},
                                 {"fort.8", "QF 0.5 -0.5 0\nQD 0 0 0\nQF 1.5 2.5 3.0\n"},
                                 {"fort.30", "QF 2.0 0 0 0\nQD 3.0 0 0 0\nQF 4.0 0 0 0\n"}},
                                [] {
                                  ord();
                                  envar(0.0);
                                  position_errors();
                                });
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_DOUBLE_EQ(xz.strength_error(1), 0.001 * 2.0);
  EXPECT_DOUBLE_EQ(xz.strength_error(3), 0.002 * 3.0);
  EXPECT_DOUBLE_EQ(xz.strength_error(5), 0.001 * 4.0);
  EXPECT_EQ(main1.position_offset_x(1), 0.5);
  EXPECT_EQ(main1.position_offset_y(1), -0.5);
  EXPECT_EQ(main1.position_offset_x(3), 0.0);
  EXPECT_EQ(main1.position_offset_x(5), 1.5);
  EXPECT_EQ(main1.position_offset_y(5), 2.5);
  EXPECT_DOUBLE_EQ(rand1.tilt_sin(5), std::sin(0.003));
}

// The error files match the first super-period only. The measured element's other
// occurrences stay where DISP put them instead of taking a random 1 mm rms displacement.
TEST(ErrorDecks, LaterSuperPeriodsOfAMeasuredElementStayAligned) {
  const std::string deck =
      "FREE        two super-periods\n"
      "SING\nQF 2 -0.10 0.001 0.0\nQD 2 0.09 0.002 0.0\nDR 0 0 0 5.0\nNEXT\n"
      "BLOC\n2 1 1\nDRB DR\nNEXT\n"
      "STRU\nQF DRB QD DRB\nNEXT\n"
      "DISP\nQF 0.3 0.0 -0.2 0.0\nNEXT\n"
      "FLUC\n7 1 4 0\nNEXT\nENDE\n";
  const HandlerRun r = run_deck({{"fort.3", deck}, {"fort.8", "QF 0.5 0.25 0\n"}}, [] {
    ord();
    envar(0.0);
    position_errors();
  });
  ASSERT_EQ(r.status, -1) << r.out;
  ASSERT_EQ(str.structure_length, 8);
  EXPECT_EQ(main1.position_offset_x(1), 0.3 + 0.5);
  EXPECT_EQ(main1.position_offset_y(1), -0.2 + 0.25);
  EXPECT_EQ(main1.position_offset_x(5), 0.3);
  EXPECT_EQ(main1.position_offset_y(5), -0.2);
  EXPECT_EQ(main1.position_offset_x(3), 0.0);
  EXPECT_EQ(main1.position_offset_x(7), 0.0);
}

// The stops of the error description, each from a deck that shows it.
TEST(ErrorDecks, StopsOfTheErrorDescription) {
  struct Case {
    const char* what;
    std::string stru;   // STRU lines
    std::string error;  // error blocks
    std::map<std::string, std::string> files;
    int status;
    const char* message;
  };
  const std::string multipoles = "MULT\nMA 1.0 1.0\n1 0 0 0\nNEXT\nMULT\nMB 1.0 1.0\n1 0 0 0\nNEXT\n";
  const std::vector<Case> cases = {
      {"MULT copy to a quadrupole",
       "QF MA\n",
       "ORGA\nMULT MA QF\nNEXT\n",
       {},
       29,
       "MULTIPOLECOEFFITIONS CANNOT BE SET EQUAL"},
      {"MULT copy from an element that is missing",
       "QF MA\n",
       "ORGA\nMULT XX MA\nNEXT\n",
       {},
       29,
       "MULTIPOLECOEFFITIONS CANNOT BE SET EQUAL"},
      {"11201 multipole blocks",
       "11201(\nMA\n)\n",
       "",
       {},
       30,
       "THE RANDOM NUMBER: 280000 FOR THE INITIAL STRUCTURE IS TOO SMALL"},
      {"a marker in ORGA",
       "QF MK\n",
       "ORGA\nMK\nNEXT\n",
       {},
       31,
       "ELEMENTS THAT NEED RANDOM NUMBERS HAVE A KZ > 0"},
      {"two multipole-block ranges",
       "MA MB\n",
       "ORGA\nMA\nMB\nNEXT\n",
       {},
       32,
       "THERE ARE NOT ENOUGH RANDOM NUMBERS FOR THE INSERTED ELEMENTS"},
      {"a multipole block sharing a quadrupole's numbers",
       "MA QF\n",
       "ORGA\nMA QF\nNEXT\n",
       {},
       33,
       "TO USE THE SAME RANDOMNUMBERS FOR 2 ELEMENTS"},
      {"501 positions of one ORGA line",
       "501(\nQF\n)\n",
       "ORGA\nQF\nNEXT\n",
       {},
       34,
       "NOT MORE THAN 500 OF EACH TYP OF INSERTED ELEMENTS CAN BE USED"},
      {"two random-error sets",
       "QF\n",
       "FLUC\n1 2 0 0\nNEXT\n",
       {},
       55,
       "MAXIMUM NUMBER OF DIFFERENT SEEDS FOR VECTORIZATION IS    1"},
      {"fort.16 without QF's second record",
       "QF QD QF\n",
       "FLUC\n1 1 1 0\nNEXT\n",
       {{"fort.16",
         "QF\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0\n"
         "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0\n"}},
       80,
       "PROBLEM READING EXTERNAL MULTIPOLE ERRORS"},
      {"fort.8 without QF's second record",
       "QF QD QF\n",
       "FLUC\n1 1 4 0\nNEXT\n",
       {{"fort.8", "QF 0.1 0.1 0\n"}},
       86,
       "PROBLEM READING EXTERNAL MISALIGNMENTS"},
      {"fort.30 without QF's second alignment",
       "QF QD QF\n",
       "FLUC\n1 1 8 0\nNEXT\n",
       {{"fort.30", "QF 1 0.1 0 0\nQD 1 0 0 0\nQF 1 0 0 0\n"}},
       87,
       "PROBLEM READING FROM FILE 30 (SINGLE KICKS AND MISALIGNMENTS"},
      {"a ring of 15002 positions",
       "7501(\nQF\n)\n",
       "",
       {},
       21,
       "MAXIMUM NUMBER OF STRUCTURE ELEMENTS SURPASSED"},
      {"MULT naming no element",
       "QF\n",
       "MULT\nXX 1.0 1.0\n1 0 0 0\nNEXT\n",
       {},
       1,
       "MULTIPOLE BLOCK XX NAMES NO SINGLE ELEMENT"},
  };
  for (const Case& c : cases) {
    std::string deck =
        "FREE        stops\nSING\n"
        "QF 2 -0.10 0.001 0.0\nQD 2 0.09 0.002 0.0\nMK 0 0 0 0\n"
        "MA 11 1.0 1.0 0.0\nMB 11 1.0 1.0 0.0\nNEXT\n";
    deck += c.status == 21 ? "BLOC\n2 1 1\nNEXT\n" : "BLOC\n1 1\nNEXT\n";
    deck += "STRU\n" + c.stru + "NEXT\n" + multipoles + c.error + "ENDE\n";
    std::map<std::string, std::string> files = c.files;
    files["fort.3"] = deck;
    const HandlerRun r = run_deck(files, [] { ord(); });
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out;
    EXPECT_NE(line_with(r.out, c.message), "") << c.what << "\n" << r.out;
  }
}

}  // namespace
}  // namespace zk

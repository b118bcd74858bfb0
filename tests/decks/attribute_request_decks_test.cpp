// The attribute, request, resonance and map blocks end to end: the echo of a deck with
// apertures, ripple, a trombone, a combination and the beam-beam interaction, and the decks
// whose blocks must stop the run with their message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "deck_harness.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

// One run of the stored case feeds every check here, and all of them read its printed output. The
// searched strings hold whole rows with their blanks and line ends, so a changed column width or
// row order fails as surely as a wrong value.
TEST(AttributeDeck, EchoTablesAndTheBeamBeamParameter) {
  const DeckRun r = run_case("attribute_blocks");
  // Fatal, unlike the checks below: after a stopped run the echo may break off anywhere, and the
  // searches would only bury the cause.
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string& out = r.out;

  // LIMI rows: the form's two characters are written over columns 18-19 of the name field.
  EXPECT_NE(out.find("         TYP       FORM      APERT-H   APERT-V\n"
                     "       QF        RE             30.00     20.00\n"
                     "       QDTHINLONGREME1          12.50      7.25\n"
                     "       QD        EL             40.00     35.00\n"),
            std::string::npos)
      << out;
  // The trombone list and the combination with its ratios.
  EXPECT_NE(out.find("         DATA BLOCK TROMBONE ELEMENT\n"
                     "         TROMBONE #      NAME\n\n"
                     "                        1     TR              \n"),
            std::string::npos);
  // One row per member of the combination, the ratio with its sign. The long name is whole here.
  // In the LIMI table it starts in column 8, so its 11th and 12th characters, NA, fall on columns
  // 18-19 and NAME turns into REME.
  EXPECT_NE(out.find("         QT                        QDTHINLONGNAME1          0.500000000000000\n"
                     "         QT                        Q2                      -0.250000000000000\n"),
            std::string::npos);
  // The ripple table at the end of the deck: the line without an element prints no row.
  EXPECT_NE(
      out.find(
          "         QF                0.1000000000D-02  0.2000000000D+03  0.5000000000D+00          20\n"
          "         QD                0.2000000000D-02  0.1000000000D+03  0.0000000000D+00          20\n"),
      std::string::npos);
  // Searches the whole output, not just the ripple table, so no other block of this deck may print
  // the word.
  EXPECT_EQ(out.find("NONE"), std::string::npos);

  // Round-beam beam-beam parameter xi = N r / (4 pi eps_n), r = e^2/(4 pi eps0 m c^2) of the
  // proton, eps_n in um rad. The echo prints 8 significant digits: relative tolerance 1e-7.
  EXPECT_NE(out.find("BEAMS HAVE OPPOSITE CHARGE"), std::string::npos);
  // The constant is in MeV m and the mass in MeV, which leaves metres: about 1.5347e-18 m.
  const double r_p = 1.4399643915365672e-15 / 938.271998;
  // The emittance goes in as 3.75e-6 m rad to match the radius in metres; acos(-1) is pi. The
  // result is about 1.765e-7 / 4.712e-5 = 0.003745, with no beam energy in it because the
  // emittance is normalized.
  const double xi = 1.15e11 * r_p / (4.0 * std::acos(-1.0) * 3.75e-6);
  EXPECT_NEAR(value_after(out, "BEAM-BEAM PARAMETER "), xi, 1e-7 * xi);
  // The switches after their replacement: orbit kick 7 -> 1, fast kick 2 -> 0.
  EXPECT_NE(out.find("CLOSED ORBIT DUE TO BEAM-BEAM KICK (0=LEFT,1=SUBTRACTED) :           1"),
            std::string::npos);
  EXPECT_NE(out.find("FAST BEAM-BEAM KICK SWITCH (0=OFF,1=ON) :                            0"),
            std::string::npos);
  // Compared without a tolerance: 3.75 is 2 + 1 + 0.5 + 0.25, exact in binary.
  EXPECT_EQ(value_after(out, "NORMALIZED HORIZONTAL EMMITTANCE (mu-meter rad)"), 3.75);
}

// A small ring: 1 QF, 2 QD, 3 SX, 4 OC, 5 HC, 6 VC, 7 DR (thick), 8 S1 (skew), 9 TR.
const std::string ring =
    "FREE  stops\nSING\nQF 2 -0.1 0 0\nQD 2 0.08 0 0\nSX 3 0.02 0 0\nOC 4 0.3 0 0\n"
    "HC 1 0 0 0\nVC -1 0 0 0\nDR 0 0 0 2.5\nS1 -2 0.01 0 0\nTR 22 0 0 0\nNEXT\n";

// Joins n copies of the text, none for n of zero or less. Nested calls fill tables past their
// limits: 25 names a line over 201 lines give 5025 names.
std::string repeated(const std::string& line, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += line;
  return s;
}

// One complete trombone entry: the name, then 14 lines of three zeros, 42 numbers in all. The case
// for message 99 writes its two number lines by hand because it needs an entry that is too short.
std::string trombone(const std::string& name) {
  return name + "\n" + repeated("0 0 0\n", 14);
}

TEST(RequestDecks, StopWithTheirMessage) {
  // The message number is also the exit status expected of the run; the text is a fragment of the
  // printed message, which tells apart rows that share a banner.
  struct Case {
    int message;
    std::string blocks;
    const char* text;
  };
  // An acceptable start of the block, so that what a row appends is what stops the run.
  const std::string sear = "SEAR\n0.31 0.32 1 1 100\n";
  // Many values sit just past a limit: order 16 against 15, 11 parameters against 10, 21 trombones
  // against 20. Rows with the same number reach it from different blocks or from both ends of a
  // range. They lean on the types and lengths in the ring above, so changing an element there can
  // change which message appears.
  const Case cases[] = {
      {2, sear + "6000 4\n" + repeated(repeated("OC ", 25) + "\n", 201),
       "POSITIONS FOR RESONANCE-COMPENSATION"},
      {3, "RESO\n1 4 2 0 0 0 0 0\n0\n100 0.31 0.32 1 1\nOC NONE\n0\n0\n", "NOT IN THE ELEMENTLIST"},
      {3, sear + "2 4\nOC NONE\nNEXT\n", "NOT IN THE ELEMENTLIST"},
      {8, "RESO\n0\n0\n100 0.31 0.32 1 1\n\n0\n1 QF SX 0.31 0.32 0\n", "ARE NOT QUADRUPOLES"},
      {8, "DECO\nS1\nQF 0.31\nSX 0.32\nNEXT\n", "ARE NOT QUADRUPOLES"},
      {11, "RESO\n0\n0\n100 0.31 0.32 1 1\n\n1 SX QF\n0\n", "ARE NOT SEXTUPOLES"},
      {37, "SUBR\n2 10 0.31 0.32 1 1 0 100\n", "CAN NOT BE CALCULATED"},
      {37, "SUBR\n1 5 0.31 0.32 1 1 0 100\n", "CAN NOT BE CALCULATED"},
      {37, sear + "2 10\n", "CAN NOT BE CALCULATED"},
      {39, "RESO\n1 3 1 0 0 0 0 0\n0\n100 0.31 0.32 1 1\nOC SX\n0\n0\n", "MUST BE THE SAME"},
      {39, sear + "1 3\nOC\nNEXT\n", "MUST BE THE SAME"},
      {44, "ORBI\n0.1 0.1 1 1\nHKOR= HC\nNEXT\n", "ONLY CORRECTORS WITH THE KEYWORDS"},
      {45, "LINE\nELEMENTS 0 1\nNEXT\n", "LINEAR OPTICS - ONLY THE KEYWORD"},
      {46, "RESO\n1 6 1 0 0 0 0 0\n", "CAN NOT BE LARGER THAN :    5"},
      {47, "RESO\n4 3 1 0 0 0 0 0\n", "ONLY UP TO 3 RESONANCES"},
      {47, "RESO\n-1 3 1 0 0 0 0 0\n", "ONLY UP TO 3 RESONANCES"},
      {48, "RESO\n1 3 4 0 0 0 0 0\n", "OUT OF THE RANGE OF THE RESONANCE ORDER"},
      {48, sear + "1 3 0 -4 0\n", "OUT OF THE RANGE OF THE RESONANCE ORDER"},
      {49, "RESO\n0\n4 1 1 1\n", "ONLY UP TO 3 SUBRESONANCES"},
      {50, "RESO\n0\n1 10\n", "SHOULD NOT EXCEED THE VALUE 9"},
      {51, "RIPP\n" + repeated("QF 0.001 100 0 0\n", 5001) + "NEXT\n", "TOO MANY RIPPLE ELEMENTS"},
      {52, "DIFF\n16 6 1e-38 1 0\n", "MAXIMUM ORDER OF THE ONE TURN MAP IS   15"},
      {62, "DECO\nS1 QF\nNEXT\n", "ARE NOT SKEW QUADRUPOLES"},
      {63, "DECO\nS1 S1\nNEXT\n", "APPROPRIATE ELEMENTS FOR THE DECOUPLING"},
      {63, "DECO\nS1\nQF 0.31\nQF 0.32\nNEXT\n", "APPROPRIATE ELEMENTS FOR THE DECOUPLING"},
      {65, "DIFF\n4 6 1e-38 1 11\nHC\nNEXT\n", "MAXIMUM NUMBER OF EXTRA PARAMETERS IS :   10"},
      {65, "CORR\n0 11\n", "MAXIMUM NUMBER OF EXTRA PARAMETERS IS :   10"},
      {66, "DIFF\n4 6 1e-38 1 1\nNONE\nNEXT\n", "EXTRA PARAMETERS FOR THE MAP DOES NOT EXIST"},
      {66, "CORR\n0 1\nNONE\n", "EXTRA PARAMETERS FOR THE MAP DOES NOT EXIST"},
      {67, "DIFF\n4 6 1e-38 1 1\nDR\nNEXT\n", "ONLY SINGLE KICK ELEMENTS"},
      {67, "CORR\n0 1\nTR\n", "ONLY SINGLE KICK ELEMENTS"},
      {70, "CORR\n0 0\n", "NO CORRECTORS SPECIFIED"},
      {71, "CORR\n0 1\nHC\n0 0 0 0 0\n", "BOTH AMPLITUDE AND MOMENTUM ORDER ARE ZERO"},
      {72, "CORR\n0 1\nHC\n1 2 0 0 0\n", "ARE DIFFERENT FROM ZERO"},
      {73, "CORR\n0 1\nHC\n3 0 0 0 0\n", "AMPLITUDE ORDER OUTSIDE RANGE"},
      {74, "CORR\n0 1\nHC\n0 1 0 0 0\n", "MOMENTUM ORDER OUTSIDE RANGE"},
      {74, "CORR\n0 1\nHC\n0 4 0 0 0\n", "MOMENTUM ORDER OUTSIDE RANGE"},
      {75, "CORR\n1 1\nHC\n1 3 0 0 0\n", "MINIMUM ORDER OUTSIDE RANGE"},
      {76, "CORR\n1 1\nHC\n3 2 0 0 0\n", "MINIMUM ORDER GREATER THAN MAXIMUM"},
      {77, "CORR\n1 1\nHC\n2 4 0 0 0\n", "MAXIMUM ORDER OUTSIDE RANGE"},
      {78, "NORM\n5 4 1 0\nNEXT\n", "THE TRANSFER MAP DOES NOT EXIST!"},
      {81, "LINE\nELEMENT 0 1\n" + repeated(repeated("QF ", 25) + "\n", 201) + "NEXT\n",
       "LINEAR OPTICS WRITE-OUT"},
      {82, "ORBI\n0.1 0.1 1 1\nVCOR= QF\nNEXT\n", "ONLY DIPOLES OF LEGTH ZERO"},
      {83, "ORBI\n0.1 0.1 1 1\nHMON= QD\nVMON= QD\nNEXT\n", "EITHER A HORIZONTAL MONITOR"},
      {88, "BEAM\n1e11 2.5 0.0 0.1 1e-4 0 0 0 0\nNEXT\n", "NORMALIZED EMITTANCES"},
      {91, "DIFF\n0 6 1e-38 1 0\n", "ORDER AND NUMBER OF VARIABLES HAVE TO BE LARGER THAN ZERO"},
      {91, "DIFF\n4 0 1e-38 1 0\n", "ORDER AND NUMBER OF VARIABLES HAVE TO BE LARGER THAN ZERO"},
      {92, "COMB\nQF 0.5 QD 1.0 QF\nNEXT\n", "YOU CANNOT COMBINE AN ELEMENT WITH ITSELF"},
      {98, "TROM\n" + trombone("NONE") + "NEXT\n", "TROMBONE ELEMENT NOT IN LIST"},
      {99, "TROM\nTR\n0 0 0\n0 0 0\nNEXT\n", "INCOMPLETE PARAMETERS FOR TROMBONE"},
      {100, "TROM\n" + repeated(trombone("TR"), 21) + "NEXT\n",
       "MAXIMUM NUMBER OF TROMBONES EXCEEDED : NTR =   20"},
      // A 101st combination line goes to the dispatcher, which does not know it.
      {15, "COMB\n" + repeated("QF 0.5 QD\n", 101) + "NEXT\n", "UNKNOWN BLOCK SPECIFICATION"},
  };
  // The ring ends with NEXT and a line end, so each block opens on its own line; a block must end
  // with a line end too, or ENDE would be glued to its last line. The checks are not fatal, so one
  // failing row does not hide the rest.
  for (const Case& c : cases) {
    const DeckRun r = run_files({{"fort.3", ring + c.blocks + "ENDE\n"}});
    // Failure output is kept short, since the ripple row alone is some 85000 characters. The size
    // test guards the tail: subtracting 800 from a smaller unsigned size would wrap, and substr
    // would throw.
    EXPECT_EQ(r.status, c.message) << c.blocks.substr(0, 200) << "\n"
                                   << r.out.substr(r.out.size() > 800 ? r.out.size() - 800 : 0);
    // The status alone could come from another kind of exit; the banner shows that the run stopped
    // through its error report.
    EXPECT_NE(r.out.find("+++++ERROR DETECTED+++++"), std::string::npos) << c.message;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.message << ": " << c.text;
  }
}

}  // namespace
}  // namespace zk::test

// The machine description, the tracking-control blocks and the end of the deck, end to end:
// the echo of a small ring in FREE and in GEOM mode, and the decks that must stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "deck_harness.h"

namespace zk::test {
namespace {

// The echo from the ring parameters to the end of the preprocessing box.
std::string echo_of(const std::string& out) {
  // Both markers are looked up from the start of the output, and the text returned stops just
  // before the second one. A missing marker gives "", which callers have to rule out before they
  // check that something is absent.
  const auto from = out.find("*** RING PARAMETERS ***");
  const auto to = out.find("OO  PREPROCESSING  OO");
  if (from == std::string::npos || to == std::string::npos) return {};
  return out.substr(from, to - from);
}

// The number printed at the end of the line that holds label.
double value_after(const std::string& out, const std::string& label) {
  // Reads from the first line holding label, so label must occur in out. strtod skips the blanks
  // after it and stops at a D exponent (0.25D+01 would read as 0.25), so this suits values printed
  // as integers or plain decimals only.
  const std::string line = line_containing(out, label);
  return std::strtod(line.c_str() + line.find(label) + label.size(), nullptr);
}

TEST(MachineDeck, EchoOfTheRingAndTheZeroCountRoad) {
  const DeckRun r = run_case("machine_free");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string echo = echo_of(r.out);
  // An empty echo has to stop the test here, since the check below that no fifth element row
  // exists would pass on it.
  ASSERT_FALSE(echo.empty()) << r.out;

  // Four element rows; the lumped-cavity marker row is not printed.
  EXPECT_NE(echo.find("\n   1 QF                 2 -.1000000000D+00 0.0000000000D+00 "), std::string::npos);
  // The third value, 0.25D+01, is the drift length of 2.5.
  EXPECT_NE(echo.find("\n   3 DR                 0 0.0000000000D+00 0.0000000000D+00 "
                      "0.2500000000D+01"),
            std::string::npos);
  EXPECT_NE(echo.find("\n   4 SF "), std::string::npos);
  EXPECT_EQ(echo.find("\n   5 "), std::string::npos);

  // The continuation line adds to the block without a hole.
  EXPECT_NE(echo.find("\n     1 DRB               3  DR               DR               DR"),
            std::string::npos)
      << echo;
  EXPECT_NE(echo.find("\n     2 HALF              1  DR"), std::string::npos);
  // The group of 5 entries read twice, then the cavity between two half drifts: 13 entries.
  EXPECT_EQ(value_after(echo, "BLOCKS PER PERIOD"), 13.0);
  const std::string cell = "QF               DRB              SF               QD               DRB";
  // The structure echo puts five names on a row and numbers the row by its first entry, so 13
  // entries give rows 1, 6 and 11. Rows 1 and 6 are the two readings of the group and must hold
  // the same names; row 11 has the last three.
  EXPECT_NE(echo.find("\n       1 " + cell), std::string::npos) << echo;
  EXPECT_NE(echo.find("\n       6 " + cell), std::string::npos);
  EXPECT_NE(echo.find("\n      11 HALF             CAV              HALF"), std::string::npos);

  // Lumped cavity: one CAV entry times one super-period; the linear synchrotron tune of the
  // textbook, Qs = sqrt(h V |eta cos phi_s| / (2 pi beta^2 E)), eta = alpha - 1/gamma^2.
  EXPECT_NE(echo.find("SYNCHROTRON OSCILLATIONS"), std::string::npos);
  EXPECT_EQ(value_after(echo, "NUMBER OF CAVITIES    "), 1.0);
  // These values repeat the input of the case machine_free and must change with it. At 26000 MeV
  // gamma is about 27.71, so 1/gamma^2 is about 0.00130 and eta about 0.00190, which gives a tune
  // near 0.0207. The synchronous phase is zero, hence cos(0.0).
  const double h = 4620, alpha = 0.0032, v = 8.0, e = 26000.0, m = 938.271998;
  const double gamma = e / m;
  const double beta2 = 1.0 - 1.0 / (gamma * gamma);
  const double eta = alpha - 1.0 / (gamma * gamma);
  const double pi = std::acos(-1.0);
  const double qs = std::sqrt(h * v * std::abs(eta * std::cos(0.0)) / (2.0 * pi * beta2 * e));
  // F14.9 prints 9 decimals: the printed value is within half a unit of the last digit.
  EXPECT_NEAR(value_after(echo, "FREQUENCY (IN UNITS OF REVOLUTION-FREQ.) QS-LINEAR"), qs, 0.6e-9);

  // Ramp windows 100 and 300 of 1000 turns: flat bottom, acceleration, flat top.
  EXPECT_EQ(value_after(echo, "FLAT BOTTOM UP TO TURN "), 100.0);
  EXPECT_EQ(value_after(echo, "ACCELERATION UP TO TURN"), 300.0);
  // The flat top is given as a number of turns, 1000 - 300 = 700, while the two lines before it
  // give the turn at which their window ends.
  EXPECT_EQ(value_after(echo, "FLAT TOP NUMBER OF TURNS"), 700.0);
  EXPECT_EQ(value_after(echo, "NUMBER OF REVOLUTIONS  "), 1000.0);

  // No particle pair: the run ends right after the deck with the timing lines.
  EXPECT_EQ(r.out.find("OO  TRACKING  OO"), std::string::npos);
  // The timing lines are still printed when nothing is tracked, with a turn count of zero.
  EXPECT_NE(r.out.find("For            0 Turn(s)"), std::string::npos);
}

TEST(MachineDeck, GeomModeReadsTheSameMachineFromFort2) {
  const DeckRun free_run = run_case("machine_free");
  const DeckRun geom_run = run_case("machine_geom");
  ASSERT_EQ(geom_run.status, 0) << geom_run.out;
  EXPECT_NE(geom_run.out.find("PROGRAM MODE : FREE FORMAT INPUT --READ FROM EXTRA GEOMETRY "
                              "STRENGTH FILE--"),
            std::string::npos);
  // The line naming the mode differs between the two runs, so only the part from the ring
  // parameters on is compared. The two case folders must describe the same machine, down to each
  // printed digit and name.
  EXPECT_EQ(echo_of(geom_run.out), echo_of(free_run.out));
}

// ---- decks that stop ------------------------------------------------------------------------

std::string lines(const std::string& prefix, int from, int to, const std::string& suffix) {
  // Both ends are included and the number goes into the name, so lines("B", 1, 400, " DR") gives
  // 400 distinct blocks, B1 DR to B400 DR.
  std::string s;
  for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + suffix + "\n";
  return s;
}

// The three fragments each end with NEXT, so decks are made by joining them. They must stay above
// machine, which is built from them during static initialization in the order of declaration.
const std::string sing = "SING\nQF 2 -0.1 0 0\nQD 2 0.08 0 0\nDR 0 0 0 2.5\nNEXT\n";
const std::string bloc = "BLOC\n1 1\nDRB DR\nNEXT\n";
const std::string stru = "STRU\nQF DRB QD DRB CAV\nNEXT\n";
// INIT with both twins at zero and the reference energy e (MeV).
std::string init_at(const std::string& e) {
  // The twelve zeros are six coordinates for each of the two particles.
  std::string s = "INIT\n2 0 0 1 0\n";
  for (int i = 0; i < 12; ++i) s += "0.0\n";
  // The reference and both particles get the same energy, so the pair starts without a momentum
  // deviation.
  return s + e + "\n" + e + "\n" + e + "\n";
}
const std::string init = init_at("26000");
// Block B1 of n members: a first line and continuation lines of 24 names each.
std::string block_of(int n) {
  // The name starts in the first column, while five leading blanks mark a continuation line.
  // Breaks fall before members 24, 48 and so on, counted from zero: 140 members take five lines of
  // 24 and one of 20.
  std::string s = "B1  ";
  for (int i = 0; i < n; ++i) {
    if (i > 0 && i % 24 == 0) s += "\n     ";
    s += " DR";
  }
  return s + "\n";
}
// The pair count is the third number of the first line; a pair takes two particle slots.
std::string trac(int pairs) {
  return "TRAC\n10 0 " + std::to_string(pairs) + " 1 1 0 1 1 1\n1 1 0 0 0\n0 0 1 1 1 10000 1 0\n";
}
// line1 starts with the harmonic number, momentum compaction, cavity voltage, phase in degrees,
// machine length and particle mass. The stop cases spoil one of these at a time, such as a length
// or a mass of zero.
std::string sync(const std::string& line1) {
  return "SYNC\n" + line1 + "\n1 1\n";
}
// A complete machine that ends after a NEXT, so further blocks can follow directly. The structure
// cases append a second STRU block with the faulty line.
const std::string machine = "FREE  stop\n" + sing + bloc + stru;

// One deck that must stop. what names the test and is printed on failure; expected is a piece of
// the report, matched with its exact blanks.
struct StopCase {
  const char* what;
  std::string fort3;
  std::string fort2;  // empty: no fort.2 beyond the empty one of the start-up
  const char* expected;
};

class DeckStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(DeckStops, WithTheirMessage) {
  const StopCase& c = GetParam();
  std::map<std::string, std::string> files{{"fort.3", c.fort3}};
  // fort.2 is passed on only when the case has one, which here means the GEOM decks.
  if (!c.fort2.empty()) files["fort.2"] = c.fort2;
  const DeckRun r = run_files(files);
  EXPECT_NE(r.status, 0) << c.what;
  EXPECT_NE(r.out.find("+++++ERROR DETECTED+++++"), std::string::npos) << c.what << "\n" << r.out;
  EXPECT_NE(r.out.find(c.expected), std::string::npos) << c.what << "\n" << r.out;
  // The closing time summary belongs to a run that reached its end, so its absence shows that the
  // program stopped at the error instead of reporting it and going on.
  EXPECT_EQ(r.out.find("Total Time used"), std::string::npos) << c.what;
}

// The size cases go just past a limit: 17 super-periods for 16, 141 members for 140, 33 pairs or
// 66 particles for 64 slots. With a phase of 180 degrees the cosine is -1 while eta is positive,
// so the square of the tune turns negative. Decks without ENDE are expected to stop before their
// text runs out.
INSTANTIATE_TEST_SUITE_P(
    Messages, DeckStops,
    ::testing::Values(
        StopCase{"16 more than 4999 elements",
                 "FREE\nSING\n" + lines("E", 1, 5000, " 0 0 0 0") + "NEXT\nENDE\n", "",
                 "NO. OF SINGLE ELEMENTS EXCEEDS THE MAXIMUM ALLOWED VALUE: 5000"},
        StopCase{"17 more than 16 super-periods",
                 "FREE\n" + sing + "BLOC\n17 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\nNEXT\nENDE\n", "",
                 "NO. OF SUPERPERIODS LARGER THAN :   16"},
        StopCase{"18 more than 399 blocks",
                 "FREE\n" + sing + "BLOC\n1 1\n" + lines("B", 1, 400, " DR") + "NEXT\nENDE\n", "",
                 "NO. OF DIFFERENT BLOCKS EXCEEDS THE MAXIMUM ALLOWED VALUE:   400"},
        StopCase{"19 unknown element in a block", "FREE\n" + sing + "BLOC\n1 1\nB1 DR XX\nNEXT\n", "",
                 "UNKNOWN SINGLE ELEMENT : XX               IN THE BLOCK DEFINITION"},
        StopCase{"20 unknown name in the structure", machine + "STRU\nQF ZZ\nNEXT\nENDE\n", "",
                 "UNKNOWN BLOCK NAME OR INSERTION NAME : ZZ               IN THE STRUCTURE"},
        StopCase{"20 a ) on the line of the (", machine + "STRU\n2( QF DRB )\nNEXT\nENDE\n", "",
                 "UNKNOWN BLOCK NAME OR INSERTION NAME : )"},
        StopCase{"21 a repetition beyond 14998 entries", machine + "STRU\n14999( QF\n)\nNEXT\nENDE\n", "",
                 "MAXIMUM NUMBER OF STRUCTURE ELEMENTS SURPASSED"},
        StopCase{"26 more than 140 members", "FREE\n" + sing + "BLOC\n1 1\n" + block_of(141) + "NEXT\nENDE\n",
                 "", "ONE BLOCK CAN NOT HAVE MORE THAN  140 ELEMENTS"},
        StopCase{"25 no machine length", machine + init + sync("1 0.0032 8 0 0 938.271998 1 0"), "",
                 "--> PLEASE INCLUDE LENGTH OF MACHINE IN THE <SYNCHROTRON>-BLOCK"},
        StopCase{"27 no particle mass", machine + init + sync("1 0.0032 8 0 100 0 1 0"), "",
                 "KINETIC ENERGY OF THE PARTICLE IS LESS OR EQUAL ZERO"},
        StopCase{"27 energy below the mass", machine + trac(1) + init_at("900") + "ENDE\n", "",
                 "KINETIC ENERGY OF THE PARTICLE IS LESS OR EQUAL ZERO"},
        StopCase{"28 negative square of the synchrotron tune",
                 machine + init + sync("4620 0.0032 8 180 6911.5 938.271998 1 0"), "",
                 "EITHER YOUR RF-FREQENCY IS SHIFTED BY 180 DEGREES"},
        StopCase{"40 three particles in INIT", machine + "INIT\n3 0 0 1 0\n", "",
                 "NOT MORE THAN 2 PARTICLES CAN BE TRACKED"},
        StopCase{"54 33 pairs", machine + trac(33) + init + "ENDE\n", "",
                 "MAXIMUM NUMBER OF PARTICLES FOR VECTORIZATION IS   64"},
        StopCase{"15 GEOM without BLOC after SING", "GEOM\nENDE\n", sing + "STRU\nQF\nNEXT\n",
                 "UNKNOWN BLOCK SPECIFICATION"},
        StopCase{"41 GEOM machine file ends after SING", "GEOM\nENDE\n", sing,
                 "GEOMETRY AND STRENGTH FILE (UNIT 2) IS EMPTY OR  DISTROYED"},
        StopCase{"GEOM a later SING reads fort.2 at its end", "GEOM\nSING\nENDE\n", sing + bloc + stru,
                 "GEOMETRY AND STRENGTH FILE (UNIT 2) IS EMPTY OR  DISTROYED"},
        StopCase{"continuation line before any block", "FREE\n" + sing + "BLOC\n1 1\n     DR\nNEXT\n", "",
                 "BLOCK CONTINUATION LINE BEFORE THE FIRST BLOCK NAME"},
        StopCase{"SYNC before INIT", machine + sync("4620 0.0032 8 0 6911.5 938.271998 1 0"), "",
                 "PUT THE INIT BLOCK BEFORE THE SYNC BLOCK"},
        StopCase{"nested repetition groups", machine + "STRU\n2( QF\n2( QD\n)\n)\nNEXT\n", "",
                 "A REPETITION GROUP OPENS INSIDE ANOTHER"},
        StopCase{"zero dispersion step in ITER",
                 machine + "ITER\n50 1e-12 1e-15\n10 1e-10 1e-10\n10 1e-5 1e-5\n1e-6 0.0 1e-9\nNEXT\nENDE\n",
                 "", "THE DP-INTERVAL FOR DISPERSION MUST NOT BE ZERO"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "54 33 pairs" becomes
      // 54_33_pairs. The labels must still differ after this replacement, as names within a suite
      // have to be unique.
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(MachineDeck, BlockOf140MembersOverSeveralLinesIsAccepted) {
  const DeckRun r =
      run_files({{"fort.3", "FREE\n" + sing + "BLOC\n1 1\n" + block_of(140) + "NEXT\nPRIN\nENDE\n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string row = line_containing(r.out, "     1 B1   ");
  // Counted from zero, the member count fills columns 24 and 25 of a block row. A Fortran field
  // too narrow for its number is filled with asterisks, so 140 in two columns prints as **.
  EXPECT_EQ(row.substr(24, 2), "**") << "140 members overflow the I2 count field of the echo\n" << row;
}

TEST(MachineDeck, EchoSplitsLongBlocksSixNamesPerLine) {
  const DeckRun r = run_files({{"fort.3", "FREE\n" + sing + "BLOC\n1 1\n" + block_of(13) +
                                              "B2 QF QD QF QD QF QD\nNEXT\nPRIN\nENDE\n"}});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto from = r.out.find("     1 B1  ");
  const auto to = r.out.find("     2 B2  ");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // 13 members: a first line of 6 names, then 6 and 1.
  const std::string b1 = r.out.substr(from, to - from);
  // The slice runs from the start of the B1 row to the start of the B2 row and so includes its
  // last line end: three line ends are three lines.
  EXPECT_EQ(std::count(b1.begin(), b1.end(), '\n'), 3) << b1;
  // The slice ends with a line end, so the search starts one character before it and finds the end
  // of the line above.
  const std::string last = b1.substr(b1.rfind('\n', b1.size() - 2) + 1);
  EXPECT_EQ(last.find_first_not_of(' '), 28u) << "continuations start after column 28";
  // Exactly 6 members: one line, followed by the empty lines that end the table.
  const auto next = r.out.find('\n', to);
  ASSERT_NE(next, std::string::npos);
  // next is the end of the B2 row; a second line end right behind it is an empty line.
  EXPECT_EQ(r.out[next + 1], '\n') << "no continuation line after a block of 6";
}

TEST(MachineDeck, ThicknessNotice) {
  // A quadrupole with a length of 1.0 and its strength in the second value is the thick case.
  const DeckRun thick = run_files({{"fort.3", "FREE\nSING\nQF 2 0 -0.01 1.0\nNEXT\nENDE\n"}});
  EXPECT_EQ(thick.status, 0) << thick.out;
  EXPECT_NE(thick.out.find("\n         STRUCTURE INPUT FILE HAS -THICK- LINEAR ELEMENTS\n"),
            std::string::npos);
  EXPECT_EQ(thick.out.find("-THIN-"), std::string::npos);
  // A drift has a length but builds no thick element.
  const DeckRun thin = run_files({{"fort.3", "FREE\nSING\nDR 0 0 0 1.0\nNEXT\nENDE\n"}});
  EXPECT_NE(thin.out.find("STRUCTURE INPUT FILE HAS ONLY -THIN- LINEAR ELEMENTS"), std::string::npos);
}

TEST(DeckEnd, ThirtyTwoPairsFill64Slots) {
  const DeckRun r = run_files({{"fort.3", machine + trac(32) + init + "ENDE\n"}});
  // 32 pairs are 64 particles, the largest number accepted; only the absence of the limit message
  // is checked here.
  EXPECT_EQ(r.out.find("MAXIMUM NUMBER OF PARTICLES"), std::string::npos) << r.out;
}

TEST(DeckEnd, MassWarningDoesNotStopTheReading) {
  // A mass of 100 MeV matches neither particle. The voltage is zero, so the square of the
  // synchrotron tune is zero and the stop for a negative one stays out of the way.
  const DeckRun r = run_files({{"fort.3", machine + init + sync("1 0.0032 0 0 100 100.0 1 0") + "ENDE\n"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Warning: Particle is neither proton nor electron"), std::string::npos);
  // 938.3 differs from 938.271998 by about 0.03 MeV.
  const DeckRun p = run_files({{"fort.3", machine + init + sync("1 0.0032 0 0 100 938.3 1 0") + "ENDE\n"}});
  EXPECT_EQ(p.out.find("Warning"), std::string::npos) << "within 0.1 MeV of the proton mass";
}

}  // namespace
}  // namespace zk::test

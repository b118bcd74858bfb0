// The fatal-error routines: banner, message layout, the name and status fields, the stop.
#include <gtest/gtest.h>

#include <string>

#include "platform/io.h"
#include "platform/stop.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "tests/control/captured_run.h"

namespace zk {
namespace {

// Standard output of prror(n), and its exit status.
std::string run_prror(int n, int& status) {
  std::string out;
  status = test::run_captured([n] { prror(n); }, &out);
  return out;
}

// Compared character for character, so the five leading blanks and each run of newlines count;
// message text starts directly after the last three newlines.
const std::string banner =
    "     \n\n\n"
    "         ++++++++++++++++++++++++\n"
    "         +++++ERROR DETECTED+++++\n"
    "         ++++++++++++++++++++++++\n"
    "         RUN TERMINATED ABNORMALLY !!!\n\n\n";

struct MessageCase {
  int n;
  std::string text;  // what follows the banner
};

// The name and status are set before the loop because run_prror passes on only the number: message
// 19 prints the name, 58 the status. Numbers 0 and 104 lie just outside the catalogue of 1 to 103
// and give the banner alone.
TEST(Prror, MessagesAfterTheBanner) {
  erro.name = "QF";
  erro.status = -1;
  const MessageCase cases[] = {
      {19, "         UNKNOWN SINGLE ELEMENT : QF               IN THE BLOCK DEFINITION\n"},
      {58, "         PROBLEMS WITH FILE 3 WITH TRACKING PARAMETERS  - ERROR CODE :         -1\n"},
      {18, "         NO. OF DIFFERENT BLOCKS EXCEEDS THE MAXIMUM ALLOWED VALUE:   400\n"},
      {30, "         THE RANDOM NUMBER: 280000 FOR THE INITIAL STRUCTURE IS TOO SMALL\n"},
      {34, "         NOT MORE THAN 500 OF EACH TYP OF INSERTED ELEMENTS CAN BE USED\n"},
      {43, "         NOT MORE THAN 300000 RANDOM NUMBERS CAN BE USED\n"},
      {22,
       "         NO SOLUTION FOR ORBIT SCALING - POSSIBLE REASONS:\n"
       "         --> DIPOLE STRENGTHS OF NON-CORRECTOR ELEMENTS TO HIGH\n"
       "         --> NONLINEARITIES TOO STRONG, TRY TO INCREASE INITIAL\n"
       "             CORRECTOR STRENGTHS\n"
       "         --> USE ALL DIPOLE ELEMENTS FOR SCALING\n\n"},
      {52,
       "         MAXIMUM ORDER OF THE ONE TURN MAP IS   15\n"
       " NEMA HAS TO BE LARGER THAN NORD\n"},
      {0, ""},
      {104, ""},
  };
  for (const MessageCase& c : cases) {
    int status = 0;
    const std::string out = run_prror(c.n, status);
    EXPECT_EQ(out, banner + c.text) << c.n;
    // Only non-zero is asked here, since number 0 must also end the run as a failure and so cannot
    // be its own exit status.
    EXPECT_NE(status, 0) << c.n;
  }
}

TEST(Prror, EveryNumberOfTheCatalogueHasAText) {
  for (int n = 1; n <= 103; ++n) {
    int status = 0;
    const std::string out = run_prror(n, status);
    // Strictly longer than the banner means some text follows it; the assertion ends the test at
    // the first number without one.
    ASSERT_GT(out.size(), banner.size()) << n;
    EXPECT_EQ(out.substr(0, banner.size()), banner) << n;
    EXPECT_EQ(status, n) << "the message number is the exit status";
  }
}

TEST(Abend, PrintsFiftyCharactersAndStops) {
  ::testing::internal::CaptureStdout();
  // Stays 0 if abend returns without throwing Stop, which then fails the status check below.
  int status = 0;
  try {
    // Sixty characters, ten more than are printed; the digits mark what must be cut off.
    abend(std::string(50, 'a') + "0123456789");
  } catch (const Stop& s) {
    status = s.status;
  }
  // Flushed before the capture is read, so that text still buffered in the io layer is not missed.
  io::flush_all();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("ZUNKELAR STOP/ABEND " + std::string(50, 'a')), std::string::npos);
  // '0' is character 51, the first past the cut, so this also fails if any other output contains a
  // zero.
  EXPECT_EQ(out.find('0'), std::string::npos);
}

}  // namespace
}  // namespace zk

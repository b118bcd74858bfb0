// Error monitor of the matrix kernel: the report a parameter error prints, its limits, and the
// stop through abend.
#include "optics/matrix/error_monitor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "optics/matrix/matrix_kernel.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {
namespace {

// Restores the built-in limits after a test changed them.
void restore_limits() {
  vosset(" ", 0, 255, 255);
  vosset("F01", 0, -1, 0);
  vosset("F406.1", 0, -1, 0);
}

bool formatted_io_available() {
  return !io::fformat("(I1)", 1).empty();
}

// Runs f, captures standard output; returns it and whether the run stopped.
template <class F>
std::string capture(F f, bool& stopped) {
  stopped = false;
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (const Stop&) {
    stopped = true;
  }
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

class ErrorMonitor : public testing::Test {
 protected:
  void TearDown() override { restore_limits(); }
};

TEST_F(ErrorMonitor, BadOrderEndsTheRunWithTheFullReport) {
  if (!formatted_io_available()) GTEST_SKIP() << "formatted output not linked yet";
  double a[4] = {1, 2, 3, 4};
  std::int32_t ir[2];
  int ifail = 0;
  bool stopped;
  const std::string out = capture([&] { dinv(0, a, 2, ir, ifail); }, stopped);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(ifail, 1);
  const std::string expect =
      "\n"
      " ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION F010.1\n"
      "       subroutine DINV   ... parameter error (n.lt.1 or n.gt.idim).      n =   0      "
      "idim =   2.\n"
      " ZUNKELAR STOP/ABEND VOSKLIB F010PR: DINV";
  EXPECT_EQ(out.substr(0, expect.size()), expect);
}

TEST_F(ErrorMonitor, FactorisationReportNamesTheRoutine) {
  if (!formatted_io_available()) GTEST_SKIP() << "formatted output not linked yet";
  struct Case {
    bool equations;
    int n, idim, k;
    std::string line;
  };
  const Case cases[] = {
      {false, 3, 2, 0,
       "        parameter error in subroutine  DFACT ... (n.lt.1 or idim.lt.n).     n =   3     "
       "idim =   2."},
      {true, 2, 2, 0,
       "        parameter error in subroutine  DFEQN ... (n.lt.1 or idim.lt.n or k.lt.1).     "
       "n =   2     idim =   2     k =   0."},
  };
  for (const Case& c : cases) {
    double a[9] = {}, b[9] = {};
    std::int32_t ir[3] = {0, 0, 0};
    int ifail, jfail;
    double det;
    bool stopped;
    const std::string out = capture(
        [&] {
          if (c.equations)
            dfeqn(c.n, a, c.idim, ir, c.k, b);
          else
            dfact(c.n, a, c.idim, ir, ifail, det, jfail);
        },
        stopped);
    EXPECT_TRUE(stopped);
    EXPECT_NE(out.find(" ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION F011.1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("ZUNKELAR STOP/ABEND VOSKLIB TMPRNT:  D"), std::string::npos) << out;
  }
}

TEST_F(ErrorMonitor, CountedLimitsAllowReturnsUntilTheyRunOut) {
  // Message limit 3, return limit 2 for every code: two reports return with the condition
  // line, the third ends the run.
  vosset("      ", 0, 3, 2);
  for (int call = 1; call <= 3; ++call) {
    int logunit = -1, message = -1, cont = -1;
    bool stopped;
    const std::string out = capture([&] { vosmtr("F011.1", logunit, message, cont); }, stopped);
    EXPECT_FALSE(stopped);
    EXPECT_EQ(logunit, 0);
    EXPECT_EQ(message, 1);
    EXPECT_EQ(cont, call <= 2 ? 1 : 0);
    const std::string line = call <= 2 ? "\n ***** ORVA LIBRARY ERROR CONDITION F011.1\n"
                                       : "\n ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION F011.1\n";
    EXPECT_EQ(out, line) << "call " << call;
  }
  // The factorisation itself returns while its code has returns left.
  vosset(" ", 0, 3, 2);
  double a[4] = {};
  std::int32_t ir[2];
  int ifail = 42, jfail = 42;
  double det = 3.0;
  bool stopped;
  capture([&] { dfact(0, a, 1, ir, ifail, det, jfail); }, stopped);
  EXPECT_FALSE(stopped);
  capture([&] { dfact(0, a, 1, ir, ifail, det, jfail); }, stopped);
  EXPECT_FALSE(stopped);
  EXPECT_EQ(ifail, 42);  // a parameter error of dfact sets no status
  capture([&] { dfact(0, a, 1, ir, ifail, det, jfail); }, stopped);
  EXPECT_TRUE(stopped);
}

TEST_F(ErrorMonitor, SelectionByPrefixAndUnlimitedCodes) {
  // "F01" selects F010.1, F011.1 and F012.1; F406.1 keeps its return limit of 0. A code with
  // both limits at 255 reports and returns every time, without counting down.
  vosset("F01", 0, 255, 255);
  int logunit, message, cont;
  bool stopped;
  for (const char* code : {"F010.1", "F011.1", "F012.1"}) {
    for (int call = 0; call < 300; ++call) {
      capture([&] { vosmtr(code, logunit, message, cont); }, stopped);
      ASSERT_EQ(cont, 1) << code << " call " << call;
      ASSERT_EQ(message, 1);
    }
  }
  const std::string out = capture([&] { vosmtr("F406.1", logunit, message, cont); }, stopped);
  EXPECT_EQ(cont, 0);
  EXPECT_EQ(out, "\n ***** RUN TERMINATED BY ORVA LIBRARY ERROR CONDITION F406.1\n");
  // The other codes were never limited.
  capture([&] { vosmtr("C204.1", logunit, message, cont); }, stopped);
  EXPECT_EQ(cont, 1);
  // Zero message limit: no line, but the return is still allowed.
  vosset("C204.1", 0, 0, -1);
  const std::string quiet = capture([&] { vosmtr("C204.1", logunit, message, cont); }, stopped);
  EXPECT_EQ(message, 0);
  EXPECT_EQ(cont, 1);
  EXPECT_EQ(quiet, "");
}

TEST_F(ErrorMonitor, UnknownCodeAbortsTheRun) {
  int logunit, message, cont;
  bool stopped;
  const std::string out = capture([&] { vosmtr("X999.9", logunit, message, cont); }, stopped);
  EXPECT_TRUE(stopped);
  const std::string expect =
      " VOSKLIB LIBRARY ERROR. \n"
      " ERROR CODE X999.9 NOT RECOGNIZED BY VOSMTR ERROR MONITOR. RUN ABORTED.\n";
  EXPECT_EQ(out.substr(0, expect.size()), expect);
  EXPECT_NE(out.find("ZUNKELAR STOP/ABEND VOSKLIB Library Error"), std::string::npos) << out;
}

}  // namespace
}  // namespace zk

// The temporary 4D power-series stand-in: the tune pass returns the numeric tunes and the
// normalising matrix of the linear optics, and every request that needs the map stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "control/blocks.h"
#include "damap/blocks.h"
#include "damap/damap.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"

namespace zk {
namespace {

// Symplectic normalising matrix of two uncoupled planes: sqrt(beta) and -alpha/sqrt(beta),
// 1/sqrt(beta) per plane, as the start optics leaves it.
void set_uncoupled_eigenvectors(double bx, double ax, double by, double ay) {
  beo.eigenvectors.fill(0.0);
  beo.eigenvectors(1, 1) = std::sqrt(bx);
  beo.eigenvectors(2, 1) = -ax / std::sqrt(bx);
  beo.eigenvectors(2, 2) = 1.0 / std::sqrt(bx);
  beo.eigenvectors(3, 3) = std::sqrt(by);
  beo.eigenvectors(4, 3) = -ay / std::sqrt(by);
  beo.eigenvectors(4, 4) = 1.0 / std::sqrt(by);
}

TEST(MapStandin, TunePassKeepsTheNumericTunesAndFillsTasm) {
  set_uncoupled_eigenvectors(19.7, 0.3, 9.0, -0.2);
  beo.eigenvectors(1, 3) = 0.01;  // a little coupling travels along unchanged
  qmodi.da_tune_switch = 0;
  clos.corrector_count = 7;
  struct Case {
    double qx, qy;
  };
  const Case cases[] = {{1.2235729354, 0.4525363290}, {64.28, 59.31}, {0.0, 0.999999}, {-0.25, 3.0}};
  for (const Case& c : cases) {
    Vec<double, 3> tunes;
    tunes(1) = c.qx;
    tunes(2) = c.qy;
    tunes(3) = 0.5;
    qmodda(2, tunes);
    EXPECT_EQ(tunes(1), c.qx);  // bit for bit: integer part + fraction is exact
    EXPECT_EQ(tunes(2), c.qy);
    EXPECT_EQ(tunes(3), 0.5);  // the third tune only in 6D
    EXPECT_NEAR(correct.da_tunes(1) + std::trunc(c.qx), c.qx, 0.0);
    EXPECT_LT(std::fabs(correct.da_tunes(1)), 1.0);
    EXPECT_EQ(clos.corrector_count, 7);  // silenced only while the pass runs
  }
  // The 4x4 block is the eigenvector matrix, the longitudinal block the unit matrix; the
  // transverse block stays symplectic (det 1 per uncoupled plane).
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) {
      const double expect = r <= 4 && c <= 4 ? beo.eigenvectors(r, c) : (r == c ? 1.0 : 0.0);
      EXPECT_EQ(tasm.matrix(r, c), expect) << r << "," << c;
    }
  EXPECT_NEAR(tasm.matrix(1, 1) * tasm.matrix(2, 2) - tasm.matrix(1, 2) * tasm.matrix(2, 1), 1.0, 1e-15);
}

// The status and standard output of a call that is expected to stop.
template <class F>
std::string stopped_output(F call, int& status) {
  ::testing::internal::CaptureStdout();
  status = 0;
  try {
    call();
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  return ::testing::internal::GetCapturedStdout();
}

TEST(MapStandin, RequestsThatNeedTheMapStop) {
  struct Case {
    const char* name;
    void (*call)();
    const char* text;
  };
  const Case cases[] = {
      {"6D tune pass",
       [] {
         Vec<double, 3> q;
         qmodda(3, q);
       },
       "6D TRACKING REQUIRES THE POWER-SERIES MAP"},
      {"tune adjustment",
       [] {
         qmodi.da_tune_switch = 1;
         Vec<double, 3> q;
         qmodda(2, q);
       },
       "THE DA TUNE ADJUSTMENT REQUIRES THE POWER-SERIES MAP"},
      {"chromaticity", [] { chromda(); }, "THE DA CHROMATICITY ADJUSTMENT REQUIRES THE POWER-SERIES MAP"},
      {"degrees of freedom 4", [] { mydaini(2, 2, 6, 4, 6, 1); }, "RUN TERMINATED ABNORMALLY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmodi.da_tune_switch = 0;
    int status = 0;
    const std::string out = stopped_output(c.call, status);
    EXPECT_NE(status, 0);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
  }
  qmodi.da_tune_switch = 0;
}

}  // namespace
}  // namespace zk

// Printed lines of the generator and the halo routines, the distribution file reader and the
// clock seed. Fixed-format lines are compared byte for byte; free-format lines by their text and
// the number they carry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/halo.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "platform/clock.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tests/collimation/seeding.h"
#include "tests/control/captured_run.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

// Lines of a text without trailing blanks (a blank line may be written as one blank or none).
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  return v;
}

// Standard output of a call, line by line (also when the call stops).
std::vector<std::string> printed(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  try {
    f();
  } catch (const Stop&) {
  }
  io::flush_all();
  std::fflush(stdout);
  return lines_of(::testing::internal::GetCapturedStdout());
}

// The number after a label on a free-format line ("label value").
double value_after(const std::string& line, const std::string& label) {
  const auto at = line.find(label);
  EXPECT_NE(at, std::string::npos) << line;
  return at == std::string::npos ? NAN : std::strtod(line.c_str() + at + label.size(), nullptr);
}

using test::start;

// The generator's report lines: level, p-value, illegal level, negative and default seeds, the
// restart inconsistency, and the default initialisation on first use.
TEST(RanluxMessages, StartAndRestartLines) {
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"level 3",
       [] { start(3, 12345); },
       {" RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223",
        " RANLUX INITIALIZED BY RLUXGO FROM SEEDS       12345           0           0"}},
      {"p-value of level 3",
       [] { start(223, 12345); },
       {" RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223",
        " RANLUX INITIALIZED BY RLUXGO FROM SEEDS       12345           0           0"}},
      {"illegal level",
       [] { start(10, 5); },
       {" RANLUX ILLEGAL LUXURY RLUXGO:      10", " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389",
        " RANLUX INITIALIZED BY RLUXGO FROM SEEDS           5           0           0"}},
      {"p-value",
       [] { start(100, 5); },
       {" RANLUX P-VALUE SET BY RLUXGO TO:  100",
        " RANLUX INITIALIZED BY RLUXGO FROM SEEDS           5           0           0"}},
      {"negative seed",
       [] { start(3, -7); },
       {" RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223",
        "  Illegal initialization by RLUXGO, negative input seed",
        "  RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED"}},
      {"zero seed",
       [] { start(3, 0); },
       {" RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223",
        "  RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED"}},
      {"restart inside a skip cycle",
       [] { start(3, 8, 30, 0); },
       {" RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223",
        " RANLUX INITIALIZED BY RLUXGO FROM SEEDS           8          30           0",
        "  Error in RESTARTING with RLUXGO:",
        "  The values          8         30          0 cannot occur at luxury level    3"}},
      {"first use without rluxgo",
       [] {
         float v[2];
         ranlux(v, 2);
       },
       {" RANLUX DEFAULT INITIALIZATION:    314159265"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rlux = RanluxState{};
    EXPECT_EQ(printed(c.call), c.lines);
  }
}

TEST(RanluxMessages, RestoreLines) {
  rlux = RanluxState{};
  start(3, 1);
  Vec<std::int32_t, 25> isd{};
  rluxut(isd);
  const auto out = printed([&] { rluxin(isd); });
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0], "  FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:");
  // Five integers of 12 columns after 5 blanks, five lines.
  for (int l = 0; l < 5; ++l) {
    EXPECT_EQ(out[1 + l].size(), 5u + 12u * 5u) << out[1 + l];
    std::istringstream in(out[1 + l]);
    for (int k = 1; k <= 5; ++k) {
      long v;
      in >> v;
      EXPECT_EQ(v, isd(5 * l + k));
    }
  }
  EXPECT_EQ(out[6], " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  3");
  isd(25) = 17 * 1000000 + 100 * 10 + 24;  // a level 5..23 runs at level 4
  EXPECT_EQ(printed([&] { rluxin(isd); }).back(), " RANLUX ILLEGAL LUXURY RLUXIN:    17");
  EXPECT_EQ(rlux.luxlev, 4);
  EXPECT_EQ(rlux.nskip, 365);
}

// In a scratch working directory, for the log and the distribution files.
class HaloFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    rlux = RanluxState{};
    rndm = RndmState{};
    radial_counter = RadialCounter{};
    start(3, 1);
    for (auto* a : {&coord.x, &coord.xp, &coord.y, &coord.yp, &coord.energy, &coord.s}) a->fill(-999.0);
  }
  void TearDown() override { clock::set_ms_source({}); }
  static void spit(const std::string& name, const std::string& text) { std::ofstream(name) << text; }
  static std::vector<std::string> slurp(const std::string& name) {
    std::ifstream in(name);
    std::ostringstream s;
    s << in.rdbuf();
    return lines_of(s.str());
  }
  static std::vector<std::string> read(std::int32_t& n, const char* file) {
    return printed([&] {
      readdis(FixedText<80>(file), n,
              HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
    });
  }
  test::ScratchCwd scratch_{"zk_coll_"};
};

// Records of six numbers may span lines; extra values on a record's last line are dropped; a
// record cut short by the end of the file is not a particle. The file holds the offset before
// the energy.
TEST_F(HaloFiles, ReadsSixNumbersPerParticle) {
  spit("bunch.dat",
       "1e-3 2e-4 -3e-3\n"
       "4e-4 5.5 7000000.0\n"
       "1 2 3 4 5 6 99 99\n"
       "1.5D-3, 0 0 0 -2.5 6999999\n"
       "7 8 9\n");
  std::int32_t n = 10;
  const auto out = read(n, "bunch.dat");
  EXPECT_EQ(n, 3);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], " Reading input bunch from bunch.dat");
  EXPECT_EQ(value_after(out[1], "Number of particles in the bunch = "), 3.0);
  const double expect[3][6] = {
      {1e-3, 2e-4, -3e-3, 4e-4, 7000000.0, 5.5}, {1, 2, 3, 4, 6, 5}, {1.5e-3, 0, 0, 0, 6999999, -2.5}};
  for (int i = 1; i <= 3; ++i) {
    const double got[6] = {coord.x(i), coord.xp(i), coord.y(i), coord.yp(i), coord.energy(i), coord.s(i)};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], expect[i - 1][k]) << i << " " << k;
  }
  EXPECT_EQ(coord.x(4), -999.0);  // the cut-short record left nothing behind
  // A request below the file's length reads only that many.
  n = 2;
  read(n, "bunch.dat");
  EXPECT_EQ(n, 2);
}

// A generated distribution written six numbers a line in free format (17 significant digits)
// reads back bit for bit.
TEST_F(HaloFiles, GeneratedDistributionRoundTrips) {
  constexpr std::int32_t n = 200;
  makedis_de(n, HaloOptics{1.2, -0.7, 34.64, 11.55, 4.0e-10, 1.0e-10, 7e6}, HaloBand{5.0, 0.5, 0.0, 0.0},
             HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}, 1e-4, 75.0);
  ASSERT_EQ(io::open(20, io::Form::formatted, "dist.dat"), 0);
  for (std::int32_t i = 1; i <= n; ++i) {
    io::lwrite(20, coord.x(i), coord.xp(i), coord.y(i), coord.yp(i), coord.s(i), coord.energy(i));
  }
  io::close(20);
  const auto saved = std::make_unique<Coord>(coord);
  for (auto* a : {&coord.x, &coord.xp, &coord.y, &coord.yp, &coord.energy, &coord.s}) a->fill(0.0);
  std::int32_t m = npart_coll;
  read(m, "dist.dat");
  EXPECT_EQ(m, n);
  long bad = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    bad += coord.x(i) != saved->x(i) || coord.xp(i) != saved->xp(i) || coord.y(i) != saved->y(i) ||
           coord.yp(i) != saved->yp(i) || coord.energy(i) != saved->energy(i) || coord.s(i) != saved->s(i);
  }
  EXPECT_EQ(bad, 0);
}

TEST_F(HaloFiles, EmptyMissingAndBadFiles) {
  spit("empty.dat", "");
  std::int32_t n = 64;
  EXPECT_EQ(value_after(read(n, "empty.dat").back(), "Number of particles in the bunch = "), 0.0);
  EXPECT_EQ(n, 0);
  // A missing file is an error, not an empty bunch, and the unit does not create it.
  n = 64;
  EXPECT_THROW(readdis(FixedText<80>("nosuch.dat"), n,
                       HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}),
               Stop);
  EXPECT_FALSE(std::filesystem::exists("nosuch.dat"));
  // A record that is not six numbers stops rather than silently shortening the bunch.
  spit("bad.dat", "1 2 3 4 5 6\n1 2 x 4 5 6\n");
  n = 64;
  EXPECT_THROW(readdis(FixedText<80>("bad.dat"), n,
                       HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}),
               Stop);
  // More particles than the arrays hold are refused before reading.
  n = npart_coll + 1;
  EXPECT_THROW(readdis(FixedText<80>("empty.dat"), n,
                       HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}),
               Stop);
}

// Every value of a particle finite and its energy above the rest mass: the stop names the
// particle, the line its record ends in and the field. A record one number short shifts the
// values after it, which the energy check then meets.
TEST_F(HaloFiles, RefusesParticlesNoRunCanTrack) {
  const double saved_mass = syn.particle_mass;
  syn.particle_mass = 938.272;
  struct Case {
    const char* text;
    const char* says;
  };
  const Case cases[] = {
      {"1 2 3 4 5 7e6\n1 2 NaN 4 5 7e6\n",
       "Particle 2 of the distribution file d.dat (ending in line 2): "
       "y [m] = nan is not a finite number"},
      {"1 2 3 4 5\n  inf\n",
       "Particle 1 of the distribution file d.dat (ending in line 2): "
       "energy [MeV] = inf is not a finite number"},
      {"-1e-3 0 0 0 -7.5 938.272\n",
       "Particle 1 of the distribution file d.dat (ending in line 1): "
       "energy [MeV] = 938.272 is not above the rest mass 938.272 MeV"},
      {"1 2 3 4 5 7e6\n1 2 3 4 7e6\n1 2 3 4 5 7e6\n",
       "Particle 2 of the distribution file d.dat (ending in line 3): "
       "energy [MeV] = 1 is not above the rest mass 938.272 MeV"},
      {"0 0 0 0 0 1e300\n",
       "Particle 1 of the distribution file d.dat (ending in line 1): "
       "energy [MeV] = 1e+300 overflows its square, the momentum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    spit("d.dat", c.text);
    std::int32_t n = 64;
    std::string out;
    EXPECT_EQ(test::run_captured(
                  [&] {
                    readdis(FixedText<80>("d.dat"), n,
                            HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
                  },
                  &out),
              1);
    EXPECT_NE(out.find(std::string(" ERR>  ") + c.says), std::string::npos) << out;
  }
  syn.particle_mass = saved_mass;
}

// The clock seed: the count as read; with no clock, the two INFO lines and the most negative
// integer.
TEST_F(HaloFiles, ClockSeed) {
  clock::set_ms_source([] { return 43200000; });  // 12:00:00.000
  std::int32_t seed = 0;
  EXPECT_TRUE(printed([&] { seed = mclock_liar(); }).empty());
  EXPECT_EQ(seed, 43200000);
  clock::set_ms_source([] { return INT_MIN; });
  const auto out = printed([&] { seed = mclock_liar(); });
  EXPECT_EQ(seed, INT_MIN);
  EXPECT_EQ(out, (std::vector<std::string>{" INFO>  System Clock not present or not Responding",
                                           " INFO>  R.N.G. Reseed operation disabled."}));
}

// makedis prints its description on standard output and on the log, then its parameters on the
// log; makedis_radial the same for its band; makedis_st and makedis_de their own lines.
TEST_F(HaloFiles, GeneratorReports) {
  ASSERT_EQ(io::open(54, io::Form::formatted, "halosweep.out"), 0);
  const auto out = printed([] {
    makedis(7, HaloOptics{1.2, -0.7, 34.64, 11.55, 4.0e-10, 1.0e-10, 7e6}, HaloBand{5.0, 0.5, 3.0, 0.25},
            HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  });
  io::close(54);
  const std::vector<std::string> text = {"",
                                         " Generation of particle distribution Version 1",
                                         "",
                                         " This routine generates particles in phase space",
                                         " X/XP and Y/YP ellipses, as defined in the input",
                                         " parameters. Distribution is flat in the band.",
                                         " X and Y are fully uncorrelated.",
                                         ""};
  EXPECT_EQ(out, text);
  const auto log = slurp("halosweep.out");
  ASSERT_EQ(log.size(), 20u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 8), text);
  struct Line {
    const char* label;
    double value;
  };
  const Line params[] = {{"INFO>  Number of particles   = ", 7},
                         {"INFO>  Av number of x sigmas = ", 5.0},
                         {"INFO>  +- spread in x sigmas = ", 0.5},
                         {"I0NFO>  Av number of y sigmas = ", 3.0},
                         {"INFO>  +- spread in y sigmas = ", 0.25},
                         {"INFO>  Nominal beam energy   = ", 7e6},
                         {"INFO>  Sigma_x0 = ", std::sqrt(4.0e-10 * 34.64)},
                         {"INFO>  Sigma_y0 = ", std::sqrt(1.0e-10 * 11.55)},
                         {"INFO>  Beta x   = ", 34.64},
                         {"INFO>  Beta y   = ", 11.55},
                         {"INFO>  Alpha x  = ", 1.2},
                         {"INFO>  Alpha y  = ", -0.7}};
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(log[8 + k].rfind(std::string(" ") + params[k].label, 0), 0u) << log[8 + k];
    EXPECT_DOUBLE_EQ(value_after(log[8 + k], params[k].label), params[k].value);
  }

  ASSERT_EQ(io::open(54, io::Form::formatted, "radial.out"), 0);
  const auto rout = printed([] {
    makedis_radial(3, HaloOptics{1.2, -0.7, 34.64, 11.55, 4.0e-10, 1.0e-10, 7e6}, 10.0, 2.0,
                   HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  });
  io::close(54);
  EXPECT_EQ(rout, (std::vector<std::string>{"", " Generation of particle distribution Version 2", "",
                                            " This routine generates particles in that are fully",
                                            " correlated between X and Y.", ""}));
  const auto rlog = slurp("radial.out");
  ASSERT_EQ(rlog.size(), 16u);
  EXPECT_EQ(rlog[6], "");
  EXPECT_NEAR(value_after(rlog[8], "INFO>  Av number of x sigmas = "), 10.0 / std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(value_after(rlog[11], "INFO>  +- spread in y sigmas = "), 2.0 / std::sqrt(2.0), 1e-15);
  EXPECT_EQ(rlog[15], "");

  const auto sout = printed([] {
    makedis_st(2, HaloOptics{1.2, -0.7, 34.64, 11.55, 4.0e-10, 1.0e-10, 7e6}, HaloBand{-1.0, 0.0, 0.0, 0.0},
               HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s});
  });
  EXPECT_EQ(sout, (std::vector<std::string>{" "
                                            "  New routine to add the finite beam size in the",
                                            " "
                                            "  other dimension (XN, 08-06-2005).",
                                            " Error - beam parameters not correctly set!",
                                            " Error - beam parameters not correctly set!"}));
  const auto dout = printed([] {
    makedis_de(1, HaloOptics{1.2, -0.7, 34.64, 11.55, 4.0e-10, 1.0e-10, 7e6}, HaloBand{0.0, 0.0, 0.0, 0.0},
               HaloParticles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s}, 1e-4, 75.0);
  });
  ASSERT_EQ(dout.size(), 3u);
  EXPECT_EQ(dout[0], " Generation of bunch with dp/p and length:");
  EXPECT_EQ(value_after(dout[1], "  RMS bunch length  = "), 75.0);
  EXPECT_EQ(value_after(dout[2], "  RMS energy spread = "), 1e-4);
}

}  // namespace
}  // namespace zk

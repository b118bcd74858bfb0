// Jaw pass of an ordinary collimator: frame changes checked against a plain drift (a vacuum jaw
// and a missed jaw must leave every particle on its straight line, for any rotation, offset and
// tilt), the impact search, absorption and parking in a black jaw, the one-sided collimator,
// the pencil beam, the rows written and the failure stops.
#include "collimation/collimate2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tests/collimation/draws.h"
#include "tests/platform/io_fixture.h"

namespace zk {
namespace {

using test::count_draws;
using test::fresh;

// One call's worth of slot arrays.
struct Pass {
  using SlotReal = Vec<double, npart_coll>;
  using SlotInt = Vec<std::int32_t, npart_coll>;
  SlotReal x{}, xp{}, y{}, yp{}, p{}, s{}, impact{}, divergence{}, path{};
  SlotInt last_hit{}, absorbed{}, name{}, primary{}, nabs_type{};
  Vec<double, 2> tilt{};
  void add(int j, double x0, double xp0, double y0, double yp0, double p0) {
    x(j) = x0;
    xp(j) = xp0;
    y(j) = y0;
    yp(j) = yp0;
    p(j) = p0;
    name(j) = 100 + j;
  }
  void run(const char* mat, double length, double rot, double gap, double offset, int n, int onesided = 0,
           int slice = 1) {
    JawPass pass{FixedText<2>(mat), length, rot, gap, offset, tilt, onesided, slice, 450.0};
    collimate2(pass, JawSlots{n, x, xp, y, yp, p, s, last_hit, absorbed, impact, divergence, path, name,
                              primary, nabs_type});
    tilt = pass.tilt;
  }
};

void at_position(int ielem, int iturn, int ic) {
  info.ielem = ielem;
  info.iturn = iturn;
  icoll.icoll = ic;
  pencil.ipencil = 0;
  grd.dowrite_impact = false;
}

// Particles of both sides, some inside the jaws at the entrance, some reaching them, some
// moving away: with a vacuum jaw every one of them is on its straight line after the pass, for
// any plane angle, offset and tilts; the momentum is unchanged.
TEST(Collimate2, VacuumJawIsADrift) {
  at_position(12, 3, 2);
  struct Geometry {
    double rot, gap, offset, t1, t2;
  };
  const Geometry geos[] = {{0.0, 2e-3, 0.0, 0.0, 0.0},
                           {0.7, 2e-3, 3e-4, 0.0, 0.0},
                           {1.5707963267948966, 4e-3, -2e-4, 1e-4, 1e-4},
                           {2.3, 1e-3, 1e-4, -2e-4, 3e-4}};
  for (const Geometry& g : geos) {
    Pass ps;
    ps.tilt(1) = g.t1;
    ps.tilt(2) = g.t2;
    const int n = 40;
    for (int j = 1; j <= n; ++j)
      ps.add(j, 3e-3 * std::sin(0.7 * j), 2e-3 * std::cos(1.3 * j), 2e-3 * std::cos(0.4 * j),
             1e-3 * std::sin(j), 450.0);
    const Pass in = ps;
    ps.run("VA", 0.6, g.rot, g.gap, g.offset, n);
    for (int j = 1; j <= n; ++j) {
      SCOPED_TRACE("rotation " + std::to_string(g.rot) + " slot " + std::to_string(j));
      ASSERT_NEAR(ps.x(j), in.x(j) + 0.6 * in.xp(j), 1e-15);
      ASSERT_NEAR(ps.y(j), in.y(j) + 0.6 * in.yp(j), 1e-15);
      ASSERT_NEAR(ps.xp(j), in.xp(j), 1e-16);
      ASSERT_NEAR(ps.yp(j), in.yp(j), 1e-16);
      ASSERT_DOUBLE_EQ(ps.p(j), 450.0);
      ASSERT_EQ(ps.absorbed(j), 0);
      // Entered the jaw (vacuum crossed with nabs 0) or missed it with -1 in the three arrays.
      if (ps.impact(j) >= 0) {
        ASSERT_EQ(ps.last_hit(j), 10000 * 12 + 3);
        ASSERT_GT(ps.path(j), 0.0);
        ASSERT_LE(ps.path(j), 0.6 + 1e-15);
        ASSERT_EQ(ps.nabs_type(j), 0);
      } else {
        ASSERT_EQ(ps.divergence(j), -1.0);
        ASSERT_EQ(ps.path(j), -1.0);
        ASSERT_EQ(ps.s(j), 0.6);
      }
    }
  }
}

// In a black jaw (rotation 0, half gap 1 mm): inside at the entrance, reaching the surface
// within L, reaching it only after L, moving away, and on the jaw-2 side. Absorbed particles
// are parked with their angles, momentum and s unchanged and skipped by the next pass.
TEST(Collimate2, ImpactSearchAndParking) {
  at_position(7, 1, 5);
  Pass ps;
  const double L = 0.5;
  ps.add(1, 1.2e-3, 0.0, 1e-4, 2e-5, 449.0);   // 0.2 mm inside jaw 1
  ps.add(2, 0.9e-3, 1e-3, 0.0, 0.0, 450.0);    // reaches jaw 1 after 0.1 m
  ps.add(3, 0.9e-3, 1e-4, 0.0, 0.0, 450.0);    // would reach it after 1 m
  ps.add(4, 0.9e-3, -1e-3, 0.0, 0.0, 450.0);   // moving away
  ps.add(5, -1.3e-3, -2e-5, 0.0, 0.0, 450.0);  // 0.3 mm inside jaw 2
  ps.s(1) = 0.123;
  ps.run("BL", L, 0.0, 2e-3, 0.0, 5);
  const int hit = 10000 * 7 + 1;
  struct Expect {
    int j;
    double impact, divergence;
    bool absorbed;
  };
  const Expect ex[] = {{1, 0.2e-3, 0.0, true},
                       {2, 0.0, 1e-3, true},
                       {3, -1, -1, false},
                       {4, -1, -1, false},
                       {5, 0.3e-3, 2e-5, true}};
  for (const Expect& e : ex) {
    SCOPED_TRACE("slot " + std::to_string(e.j));
    EXPECT_NEAR(ps.impact(e.j), e.impact, 1e-15);
    EXPECT_NEAR(ps.divergence(e.j), e.divergence, 1e-15);
    if (e.absorbed) {
      EXPECT_EQ(ps.absorbed(e.j), hit);
      EXPECT_EQ(ps.last_hit(e.j), hit);
      EXPECT_EQ(ps.nabs_type(e.j), 1);
      EXPECT_EQ(ps.x(e.j), 0.09999);
      EXPECT_EQ(ps.y(e.j), 0.09999);
      EXPECT_GT(ps.path(e.j), 0.0);
    } else {
      EXPECT_EQ(ps.absorbed(e.j), 0);
      EXPECT_EQ(ps.path(e.j), -1.0);
      EXPECT_DOUBLE_EQ(ps.s(e.j), L);
    }
  }
  EXPECT_EQ(ps.xp(1), 0.0);
  EXPECT_EQ(ps.yp(1), 2e-5);
  EXPECT_EQ(ps.p(1), 449.0);
  EXPECT_EQ(ps.s(1), 0.123);
  EXPECT_DOUBLE_EQ(ps.path(2), 0.4);  // the material left after the drift to the surface
  // The next pass skips the absorbed slots entirely.
  const Pass before = ps;
  at_position(8, 1, 6);
  ps.run("BL", L, 0.0, 2e-3, 0.0, 5);
  for (int j : {1, 2, 5}) {
    EXPECT_EQ(ps.impact(j), before.impact(j));
    EXPECT_EQ(ps.absorbed(j), hit);
  }
}

// Tilted black jaws (half gap 1 mm, L = 0.5 m, particles parallel to s unless noted): a
// positive tilt opens jaw 1 from its entrance edge, a negative one closes it onto its exit edge;
// for jaw 2 an equal positive tilt keeps its surface at -h at the exit and further out
// upstream. The absorption point is written in the accelerator frame.
TEST(Collimate2, TiltedJaws) {
  test::ScratchCwd cwd("zk_cj_");
  io::open(48, io::Form::formatted, "BRENA_impacts.dat");
  const double h = 1e-3;
  struct Case {
    double t1, t2, x, xp;
    bool absorbed;
    double impact;  // depth inside the sheared jaw at the entrance, 0 reached later, -1 missed
  };
  const Case cases[] = {
      {1e-3, 0, h + 1e-6, 0, true, 1e-6},    // inside at the entrance edge
      {1e-3, 0, h - 1e-6, 5e-4, false, -1},  // the jaw opens faster than the particle approaches
      {0, 0, h - 1e-6, 5e-4, true, 0},       // the same particle meets an untilted jaw
      {-1e-3, 0, h + 1e-4, 0, true, 0},      // the closing jaw comes down onto it at s = 0.4 m
      {-1e-3, 0, h - 1e-6, 0, false, -1},    // reaches h only at the exit
      {0, 1e-3, -h - 1e-4, 0, true, 0},      // jaw 2 comes in onto it
      {0, 1e-3, -h - 6e-4, 0, true, 1e-4},   // inside jaw 2, whose entrance edge is at -h - 0.5 mm
      {0, 1e-3, -h + 1e-6, 0, false, -1},    // reaches -h only at the exit
  };
  grd.dowrite_impact = true;
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(row));
    at_position(5, 2, 1);
    grd.dowrite_impact = true;
    Pass ps;
    ps.tilt(1) = c.t1;
    ps.tilt(2) = c.t2;
    ps.add(1, c.x, c.xp, 0.0, 0.0, 450.0);
    ps.run("BL", 0.5, 0.0, 2 * h, 0.0, 1);
    EXPECT_EQ(ps.absorbed(1) != 0, c.absorbed);
    EXPECT_NEAR(ps.impact(1), c.impact, 1e-9);
    if (!c.absorbed) {
      EXPECT_NEAR(ps.x(1), c.x + 0.5 * c.xp, 1e-15);
    }
    ++row;
  }
  grd.dowrite_impact = false;
  io::close(48);
  std::ifstream in("BRENA_impacts.dat");
  std::vector<std::string> rows;
  for (std::string l; std::getline(in, l);) rows.push_back(l);
  ASSERT_EQ(rows.size(), 5u);
  // The closing jaw-1 case: absorbed at s = 0.4 m at x = 1.1 mm, parallel to s. The shear
  // moves by L sin t and its undoing by sin t (L - D) with t, so x carries
  // (1e-3 - sin 1e-3 (0.1 + 8.3e-8)) - 1e-4 = 6.7e-11 m more than 1.1 mm.
  EXPECT_EQ(
      rows[2],
      "   1  0.000 0.400000    0.1100000067E+01    0.0000000000E+00    0.0000000000E+00    0.0000000000E+00"
      " 1     101       2");
}

// A sliced passage: the slice number only moves s; one-sided: the negative side is untouched
// apart from the three impact arrays.
TEST(Collimate2, SliceAndOneSided) {
  at_position(3, 2, 1);
  Pass ps;
  ps.add(1, -1.5e-3, 1e-4, 2e-4, 0.0, 450.0);  // inside jaw 2, but jaw 2 is not there
  ps.add(2, 0.5e-3, -1e-4, 0.0, 0.0, 450.0);   // moving away
  ps.impact(1) = 5.0;
  const Pass in = ps;
  ps.run("VA", 0.25, 0.0, 2e-3, 0.0, 2, 1, 3);
  EXPECT_EQ(ps.x(1), in.x(1));
  EXPECT_EQ(ps.xp(1), in.xp(1));
  EXPECT_EQ(ps.s(1), 0.0);
  EXPECT_EQ(ps.impact(1), -1.0);
  EXPECT_EQ(ps.divergence(1), -1.0);
  EXPECT_EQ(ps.path(1), -1.0);
  EXPECT_DOUBLE_EQ(ps.s(2), 3 * 0.25);
}

// Copper jaws: every particle that enters loses momentum or is absorbed and parked; nothing
// gains momentum, the path in the material stays within the length.
TEST(Collimate2, CopperInvariants) {
  at_position(4, 5, 3);
  fresh(6);
  Pass ps;
  const int n = 2000;
  for (int j = 1; j <= n; ++j) {
    // On the jaw-plane axis at angle 0.4, inside the jaws at the entrance.
    const double r = (j % 2 ? 1 : -1) * (1e-3 + 1e-6 * (j % 50));
    ps.add(j, r * std::cos(0.4), 1e-6 * (j % 5), r * std::sin(0.4), 0.0, 450.0);
  }
  ps.run("CU", 0.3, 0.4, 2e-3, 0.0, n);
  int absorbed = 0;
  for (int j = 1; j <= n; ++j) {
    ASSERT_LE(ps.p(j), 450.0);
    ASSERT_LE(ps.path(j), 0.3 + 1e-15);
    if (ps.absorbed(j) != 0) {
      ++absorbed;
      ASSERT_EQ(ps.x(j), 0.09999);
      ASSERT_EQ(ps.p(j), 450.0);
    } else {
      ASSERT_LT(ps.x(j), 0.099);
      ASSERT_LT(ps.p(j), 450.0);  // every slot enters: at least the ionisation loss
    }
  }
  EXPECT_GT(absorbed, 0);
  EXPECT_LT(absorbed, n);
}

// Pencil beam in turn 1 at the pencil collimator: tilts zeroed for the rest of the call, the
// particle placed at the pencil offset, one side number drawn, one row written; not in turn 2.
TEST(Collimate2, PencilBeam) {
  test::ScratchCwd cwd("zk_cj_");
  io::open(9997, io::Form::formatted, "pencilbeam_distr.dat");
  at_position(9, 1, 4);
  pencil.ipencil = 4;
  pencil.pencil_dx(4) = 2e-4;
  pencil.xp_pencil = 0.0;
  pencil.yp_pencil = 0.0;
  pencil2.x_pencil(4) = 1e-3;  // the pencil trajectory of the jaw-1 side
  pencil2.y_pencil(4) = 0.0;
  grd.pencil_rmsx = 0.0;
  grd.pencil_rmsy = 0.0;
  fresh(10);
  Pass ps;
  ps.tilt(1) = 1e-3;
  ps.tilt(2) = 2e-3;
  ps.add(1, 5e-3, 0.0, 0.0, 0.0, 450.0);  // the one-sided jaw acts on the positive side only
  const auto d = count_draws([&] { ps.run("VA", 0.1, 0.0, 2e-3, 0.0, 1, 1); });
  EXPECT_EQ(d.rndm4, 0);  // one-sided: no side drawn
  EXPECT_EQ(ps.tilt(1), 0.0);
  EXPECT_EQ(ps.tilt(2), 0.0);
  EXPECT_NEAR(ps.impact(1), 2e-4, 1e-18);
  EXPECT_NEAR(ps.x(1), 1e-3, 1e-15);  // on the pencil trajectory, which holds the pencil depth
  ps.add(1, -5e-3, 0.0, 0.0, 0.0, 450.0);
  ps.impact(1) = 0;
  const auto d2 = count_draws([&] { ps.run("VA", 0.1, 0.0, 2e-3, 0.0, 1, 0); });
  EXPECT_EQ(d2.rndm4, 1);  // the side
  io::close(9997);
  std::ifstream in("pencilbeam_distr.dat");
  std::string row;
  std::getline(in, row);
  EXPECT_EQ(row, "0.00020000  0.00000000  0.00000000  0.00000000  0.00000000");
  info.iturn = 2;
  ps.add(1, -5e-3, 0.0, 0.0, 0.0, 450.0);
  ps.run("VA", 0.1, 0.0, 2e-3, 0.0, 1, 0);
  EXPECT_NEAR(ps.x(1), -5e-3, 1e-15);  // not replaced, misses the jaw
}

// The first-impact rows for a particle 0.5 mm inside a vacuum jaw in slice 2: entrance and
// jaw-Monte-Carlo values in the jaw frame, then the accelerator frame with the final values
// shifted back (rotation 0, so the two frames differ only by the half gap).
TEST(Collimate2, ImpactRows) {
  test::ScratchCwd cwd("zk_cj_");
  io::open(39, io::Form::formatted, "FirstImpacts.dat");
  io::open(9996, io::Form::formatted, "FirstImpacts_AcceleratorFrame.dat");
  at_position(2, 1, 3);
  grd.dowrite_impact = true;
  Pass ps;
  ps.add(1, 1.5e-3, 1e-4, 2e-4, 0.0, 450.0);
  ps.run("VA", 0.5, 0.0, 2e-3, 0.0, 1, 0, 2);
  grd.dowrite_impact = false;
  io::close(39);
  io::close(9996);
  auto first = [](const char* f) {
    std::ifstream in(f);
    std::string row;
    std::getline(in, row);
    return row;
  };
  EXPECT_EQ(
      first("FirstImpacts.dat"),
      "  101       1  3 0 0.500 1.000   0.500000000E-03   0.100000000E-03   0.200000000E-03   0.000000000E+00"
      "   0.550000000E-03   0.100000000E-03   0.200000000E-03   0.000000000E+00");
  EXPECT_EQ(
      first("FirstImpacts_AcceleratorFrame.dat"),
      "  101       1  3 0 0.500 1.000   0.155000000E-02   0.100000000E-03   0.200000000E-03   0.000000000E+00"
      "   0.155000000E-02   0.100000000E-03   0.200000000E-03   0.000000000E+00");
}

// An unknown material code stops the run with its message.
TEST(Collimate2, UnknownMaterialStops) {
  EXPECT_EQ(material_index_of(FixedText<2>("W ")), 4);
  EXPECT_EQ(material_index_of(FixedText<2>("C2")), 7);
  EXPECT_EQ(material_index_of(FixedText<2>("BL")), 12);
  EXPECT_EQ(material_index_of(FixedText<2>("cu")), 0);
  Pass ps;
  ::testing::internal::CaptureStdout();
  int status = 0;
  try {
    ps.run("XX", 0.1, 0.0, 2e-3, 0.0, 1);
  } catch (const Stop& s) {
    status = s.status;
  }
  io::flush_all();
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(status, 0);
  EXPECT_EQ(out, " ERR>  Material not found. STOP (ZR)XX\n");
}

}  // namespace
}  // namespace zk

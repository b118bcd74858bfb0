// The twin distance written into the turn records of a linear ring. The angle between the two
// twins' vectors in normalised phase space is invariant under the one-turn rotation, so every
// record of a linear machine must carry the same distance, also where the start point has
// alfa != 0 (here the entrance of a thin quadrupole, where the normalising map is not diagonal).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "deck_harness.h"

namespace zk::test {
namespace {

// Five cells QF DR QD DR of thin quadrupoles +-0.1 1/m and 5 m drifts, the structure starting at
// QF; 300 turns, a record every turn, in twin mode `twin_mode` (1: one particle per record,
// distance from the tracking; 2: both twins in each record). The twins start 1e-6 mm apart.
std::string fodo_deck(int twin_mode) {
  std::string d = thin_fodo_ring("thin-lens FODO ring starting at a focusing quadrupole") +
                  "TRAC\n"
                  "300 0 1 10.0 10.0 0 1 1 1\n"
                  "1 1 0 0 0\n"
                  "0 0 1 1 1 100 ";
  d += std::to_string(twin_mode);
  d += " 0\n"
       "NEXT\n"
       "INIT\n"
       "2 0.0 0.0 1.0 0\n"
       "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.000001\n0.0\n0.0\n0.0\n0.0\n0.0\n"
       "26000.0\n26000.0\n26000.0\n"
       "NEXT\n"
       "ENDE\n";
  return d;
}

// fort.90 as stored: records framed by their byte length before and after.
struct TrackFile {
  std::vector<std::string> records;
  explicit TrackFile(const std::string& bytes) : records(unformatted_records(bytes)) {}
  // Header item k (the doubles 11..111 follow 204 bytes of texts and counts).
  double item(int k) const { return real(records.front(), 204 + 8 * (k - 11)); }
  // Header matrix T, normalised -> physical, row r, column c.
  double t(int r, int c) const { return item(25 + 6 * (r - 1) + c); }
  static double real(const std::string& rec, std::size_t at) {
    double x;
    std::memcpy(&x, rec.data() + at, 8);
    return x;
  }
  static std::int32_t integer(const std::string& rec, std::size_t at) {
    std::int32_t i;
    std::memcpy(&i, rec.data() + at, 4);
    return i;
  }
};

TEST(TwinDistanceDeck, LinearRingKeepsTheDistanceWithAlfaAtTheStart) {
  const DeckRun r = run_files({{"fort.3", fodo_deck(1)}});
  ASSERT_EQ(r.status, 0) << r.out;
  const TrackFile f(r.file("fort.90"));
  // Header, then turns 0 .. 300: int32 turn, int32 particle, 8 reals (distance first).
  ASSERT_EQ(f.records.size(), 302u) << r.out;
  // The start point is not a symmetry point: alfa = -(a c + b d) of the horizontal block of T.
  const double alfa_x = -(f.t(1, 1) * f.t(2, 1) + f.t(1, 2) * f.t(2, 2));
  ASSERT_GT(std::abs(alfa_x), 0.1);

  const double d0 = TrackFile::real(f.records[1], 8);
  ASSERT_GT(d0, 0.0);
  double worst = 0.0;
  int worst_turn = -1;
  for (std::size_t k = 1; k < f.records.size(); ++k) {
    const std::string& rec = f.records[k];
    ASSERT_EQ(rec.size(), 72u);
    ASSERT_EQ(TrackFile::integer(rec, 0), std::int32_t(k - 1));
    const double dev = std::abs(TrackFile::real(rec, 8) - d0) / d0;
    if (dev > worst) {
      worst = dev;
      worst_turn = int(k - 1);
    }
  }
  // Rounding moves each twin by about 1e-16 of its amplitude per turn, up to a few 1e-14 over
  // 300 turns; against the twins' ~1e-7 rad angle that is a few 1e-7 relative at most (seen:
  // 6e-8). The fault this guards against moves the distance by 10 % and more.
  EXPECT_LT(worst, 1e-6) << "turn " << worst_turn;
}

TEST(TwinDistanceDeck, DistanceIsTheAngleOfTheTwinsInNormalisedPhaseSpace) {
  // Both twins of the first record of the same ring in twin mode 2, normalised with the
  // Courant-Snyder functions of the header matrix: u_n = u / sqrt(beta),
  // u'_n = (alfa u + beta u') / sqrt(beta); d = sqrt((phi_x^2 + phi_y^2) / 2) / pi.
  const DeckRun one = run_files({{"fort.3", fodo_deck(1)}});
  const DeckRun two = run_files({{"fort.3", fodo_deck(2)}});
  ASSERT_EQ(one.status, 0) << one.out;
  ASSERT_EQ(two.status, 0) << two.out;
  const TrackFile f1(one.file("fort.90")), f2(two.file("fort.90"));
  ASSERT_GE(f1.records.size(), 2u);
  ASSERT_GE(f2.records.size(), 2u);
  const std::string& rec = f2.records[1];
  ASSERT_EQ(rec.size(), 140u);
  double phi2 = 0.0;
  for (int p = 0; p < 2; ++p) {
    const int i = 2 * p + 1;
    const double a = f2.t(i, i), b = f2.t(i, i + 1), c = f2.t(i + 1, i), dd = f2.t(i + 1, i + 1);
    const double beta = a * a + b * b, alfa = -(a * c + b * dd);
    auto normalised = [&](std::size_t at, double& u, double& up) {
      const double x = TrackFile::real(rec, at), xp = TrackFile::real(rec, at + 8);
      u = x / std::sqrt(beta);
      up = (alfa * x + beta * xp) / std::sqrt(beta);
    };
    double u1, up1, u2, up2;
    normalised(16 + 16 * p, u1, up1);  // first twin: after turn, particle, distance
    normalised(84 + 16 * p, u2, up2);  // second twin: after its particle and distance
    const double phi = (u1 == 0.0 && up1 == 0.0) || (u2 == 0.0 && up2 == 0.0)
                           ? 0.0
                           : std::atan2(u1 * up2 - u2 * up1, u1 * u2 + up1 * up2);
    phi2 += phi * phi;
  }
  const double expected = std::sqrt(phi2 / 2.0) / M_PI;
  ASSERT_GT(expected, 0.0);
  // Both runs start from the same coordinates (twin mode 2 leaves its distance field to
  // post-processing). The angle is a difference of near-equal products: 1e-9 relative.
  EXPECT_NEAR(TrackFile::real(f1.records[1], 8), expected, 1e-9 * expected);
}

}  // namespace
}  // namespace zk::test

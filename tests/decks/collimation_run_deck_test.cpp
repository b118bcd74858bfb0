// Collimation runs without collimators, end to end: a thin ring with one lumped cavity at phase
// 0 tracked as halo samples. The expected values come from the physics of the ring (the thin
// FODO optics, the linear longitudinal one-turn map, the conserved Courant-Snyder invariant),
// never from the program's output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collimation_deck.h"
#include "control/control.h"
#include "deck_harness.h"
#include "platform/clock.h"
#include "platform/io.h"
#include "tests/control/captured_run.h"
#include "tests/support/files.h"
#include "tests/support/scratch.h"

namespace zk::test {
namespace {

// A band of fixed amplitude (5 sigma in x, 3 in y, no width): the Courant-Snyder invariant of
// the linear ring is conserved, so the amplitude sampled at every position is that of the band;
// the betas of the tables are those of the thin FODO cell.
TEST(CollimationRun, BandAmplitudeIsConservedAndTablesCarryTheOptics) {
  Ring r;
  Coll c;
  const DeckRun run = run_deck(deck(r, c));
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("H A L O S W E E P"), std::string::npos);
  EXPECT_NE(run.out.find("Sample number"), std::string::npos);
  EXPECT_EQ(count_of(run.out, "NO PARTICLE ABSORBED"), 3 * c.nloop);

  const FodoBetas b = fodo_betas(5.0, 10.0);
  const std::vector<std::string> amp = lines_of(run.file("amplitude.dat"));
  const std::vector<std::string> beta = lines_of(run.file("betafunctions.dat"));
  const int positions = 2 + 5 * 4;
  ASSERT_EQ(int(amp.size()), positions + 1);
  ASSERT_EQ(int(beta.size()), positions + 1);
  for (int i = 1; i <= positions; ++i) {
    SCOPED_TRACE(i);
    const std::vector<double> a = numbers(amp[std::size_t(i)].substr(21));
    // The last position is sampled twice a turn (after its drift and at the end of the turn),
    // and its table does not restart its sums of squares; the others once.
    if (i < positions) {
      EXPECT_NEAR(a[1], 5.0, 1e-9);
      EXPECT_NEAR(a[3], 3.0, 1e-9);
    }
    // E15.7 keeps seven digits: 1e-5 m at 25 m.
    const std::vector<double> bt = numbers(beta[std::size_t(i)].substr(21));
    if (is_qf(i)) {
      EXPECT_NEAR(bt[1], b.at_focusing, 1e-5);
      EXPECT_NEAR(bt[2], b.at_defocusing, 1e-5);
    }
    if (is_qd(i)) {
      EXPECT_NEAR(bt[1], b.at_defocusing, 1e-5);
      EXPECT_NEAR(bt[2], b.at_focusing, 1e-5);
    }
  }
  // One survival row per turn, every particle in; the distribution of all samples.
  const std::vector<std::string> surv = lines_of(run.file("survival.dat"));
  ASSERT_EQ(int(surv.size()), 1 + r.turns);
  EXPECT_EQ(numbers(surv.back()), (std::vector<double>{double(r.turns), 4.0}));
  EXPECT_EQ(int(lines_of(run.file("dist0.dat")).size()), 4 * c.nloop);
  EXPECT_EQ(int(lines_of(run.file("orbitchecking.dat")).size()), positions + 1);
  EXPECT_EQ(run.file("efficiency.dat"), "");
  EXPECT_EQ(count_of(run.out, "INFO>  Compacted the particle distributions:            4  -->             4"),
            r.turns * c.nloop);
}

// A read-in distribution with one particle 150 mm off the axis: it is parked at the first
// position of turn 1, compacted away at the end of that turn, and never counted as absorbed.
TEST(CollimationRun, ParticleFarOutsideIsRemovedInItsFirstTurn) {
  Ring r;
  Coll c;
  c.dist = "4 0.0 0.0 0.0 0.0 'in_dist.txt' 0.0 0.0";
  std::string file;
  for (int k = 1; k <= 8; ++k) {
    const double x = k == 6 ? 0.15 : 1e-5 * k;
    file += std::to_string(x) + " 0.0 1e-5 0.0 0.0 " + std::to_string(r.energy) + "\n";
  }
  const DeckRun run = run_deck(deck(r, c), {{"in_dist.txt", file}});
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string sample2 = run.out.substr(run.out.find("Sample number            2"));
  EXPECT_NE(sample2.find("INFO>  Compacted the particle distributions:            4  -->             3"),
            std::string::npos);
  EXPECT_EQ(count_of(sample2, "-->             3"), r.turns);
  EXPECT_NE(sample2.find("INFO>  Number of absorbed particles  :            0"), std::string::npos);
  EXPECT_NE(sample2.find("INFO>  Number of surviving particles :            7"), std::string::npos);
  const std::vector<std::string> surv = lines_of(run.file("survival.dat"));
  ASSERT_EQ(int(surv.size()), 1 + r.turns);
  EXPECT_EQ(numbers(surv[1]), (std::vector<double>{1.0, 3.0}));
}

// Parking is a signed, strict test against 100 mm and 100 mrad at every position, before the
// orbit of slot 1 is recorded: a particle exactly at 100 mm (or at -150 mm) keeps its
// coordinates, one just beyond is moved to the axis. amplitude.dat carries slot 1's x and x'
// before each position (columns xbob, xpbob) of the one turn tracked.
TEST(CollimationRun, ParkingIsStrictAndOneSided) {
  struct Case {
    const char* x;
    const char* xp;
    double kept_x, kept_xp;
  };
  const Case cases[] = {
      {"0.1", "0.0", 100.0, 0.0},
      {"0.1000000001", "0.0", 0.0, 0.0},
      {"-0.15", "0.0", -150.0, 0.0},
      {"0.0", "0.1000000001", 0.0, 0.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.x) + " " + k.xp);
    Ring r;
    r.turns = 1;
    Coll c;
    c.nloop = 1;
    c.dist = "4 0.0 0.0 0.0 0.0 'in_dist.txt' 0.0 0.0";
    std::string file = std::string(k.x) + " " + k.xp + " 0.0 0.0 0.0 " + std::to_string(r.energy) + "\n";
    for (int n = 2; n <= 4; ++n) file += "1e-5 0.0 1e-5 0.0 0.0 " + std::to_string(r.energy) + "\n";
    const DeckRun run = run_deck(deck(r, c), {{"in_dist.txt", file}});
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> amp = lines_of(run.file("amplitude.dat"));
    ASSERT_GE(amp.size(), 3u);
    // Position 2 (the cavity) follows the marker: no kick has acted on slot 1 yet.
    const std::vector<double> v = numbers(amp[2].substr(21));
    ASSERT_EQ(v.size(), 17u);
    EXPECT_EQ(v[13], k.kept_x);
    EXPECT_EQ(v[15], k.kept_xp);
  }
}

// The amplitude drift of the end of the turn: with DRIFTSX = d the horizontal amplitude grows by
// exactly d sigma a turn at the last position, where distn.dat is taken; the ring keeps the
// invariant in between. The last position ends at the entrance of QF, where alpha = -beta/(2f)
// (horizontal, focusing) and +beta/(2f) (vertical).
TEST(CollimationRun, AmplitudeDriftGrowsTheBandEveryTurn) {
  Ring r;
  Coll c;
  c.nloop = 1;
  c.driftsx = 0.1;
  const DeckRun run = run_deck(deck(r, c));
  ASSERT_EQ(run.status, 0) << run.out;
  const FodoBetas b = fodo_betas(5.0, 10.0);
  const double m = 938.272, gamma = r.energy / m;
  const double emit = r.emittance * 1e-6 / gamma;  // geometric, m rad
  const std::vector<std::string> rows = lines_of(run.file("distn.dat"));
  ASSERT_EQ(int(rows.size()), 1 + 4);
  for (std::size_t k = 1; k < rows.size(); ++k) {
    const std::vector<double> v = numbers(rows[k]);
    const auto amplitude = [&](double z, double zp, double beta, double alpha) {
      z *= 1e-3, zp *= 1e-3;
      return std::sqrt(((1.0 + alpha * alpha) / beta * z * z + 2.0 * alpha * z * zp + beta * zp * zp) / emit);
    };
    // distn.dat keeps eight digits (E15.7).
    EXPECT_NEAR(amplitude(v[0], v[1], b.at_focusing, -b.at_focusing / 20.0), 5.0 + 0.1 * r.turns, 1e-5);
    EXPECT_NEAR(amplitude(v[2], v[3], b.at_defocusing, b.at_defocusing / 20.0), 3.0, 1e-5);
  }
}

// The turn records of slot 1 (fort.90): turn, number, distance, x, x', y, y', sigma, dp, e0.
std::vector<std::vector<double>> slot1_records(const DeckRun& run) {
  std::vector<std::vector<double>> out;
  const std::vector<std::string> recs = unformatted_records(run.file("fort.90"));
  for (std::size_t k = 1; k < recs.size(); ++k) {
    const std::string& r = recs[k];
    if (r.size() < 72) continue;
    std::vector<double> v(10);
    std::int32_t t;
    std::memcpy(&t, r.data(), 4);
    v[0] = t;
    for (int m = 0; m < 8; ++m) std::memcpy(&v[std::size_t(m) + 2], r.data() + 8 + 8 * m, 8);
    out.push_back(v);
  }
  return out;
}

// Energy-spread halo in a ring whose only longitudinal elements are one thin cavity and the
// velocity slip of the drifts: per turn delta += a sigma at the cavity and sigma += b delta over
// the ring, with a = e0 V k / p0^2 and b = 1000 C m^2/e0^2 (sigma in mm). The series of a linear
// map obeys z(n+1) + z(n-1) = 2 cos(mu) z(n) with cos(mu) = 1 + a b / 2.
TEST(CollimationRun, SynchrotronMotionFollowsTheLinearThinRingMap) {
  Ring r;
  r.energy = 1000.0;
  r.voltage = 0.01;
  r.ition = -1;
  r.emittance = 1e-8;  // no transverse motion to speak of: no x'^2 path length
  r.pairs = 1;
  r.turns = 40;
  Coll c;
  c.nloop = 1;
  c.dist = "3 0.0 0.0 0.0 0.0 'NONE' 1e-6 2.0";
  c.amplitude = false;
  const DeckRun run = run_deck(deck(r, c));
  ASSERT_EQ(run.status, 0) << run.out;
  const double m = 938.272, e0 = r.energy, p0sq = e0 * e0 - m * m, circumference = 50.0;
  const double k = 2.0 * std::acos(-1.0) * r.harmonic / circumference * 1e-3 * r.ition;
  const double a = e0 * r.voltage * k / p0sq, b = 1000.0 * circumference * m * m / (e0 * e0);
  const double expected = 1.0 + a * b / 2.0;
  ASSERT_LT(std::fabs(expected), 1.0) << "the test ring must be stable";
  const auto recs = slot1_records(run);
  ASSERT_EQ(int(recs.size()), r.turns + 1);  // every turn, and the last record after tracking
  for (int coord : {7, 8}) {                 // sigma, dp
    double num = 0.0, den = 0.0;
    for (std::size_t n = 1; n + 1 < recs.size(); ++n) {
      num += recs[n][coord] * (recs[n + 1][coord] + recs[n - 1][coord]);
      den += 2.0 * recs[n][coord] * recs[n][coord];
    }
    EXPECT_NEAR(num / den, expected, 1e-6) << "coordinate " << coord;
  }
  // fort.98 holds the slots after the cavity in turn 1 only.
  EXPECT_EQ(int(lines_of(run.file("fort.98")).size()), 2);
}

// Runs the collimation driver refuses, each with its line and a non-zero exit.
TEST(CollimationRun, RefusedRunsStopWithTheirLine) {
  struct Case {
    const char* what;
    Ring r;
    Coll c;
    const char* line;
  };
  Ring no_beam;
  no_beam.beam = false;
  Ring no_line;
  no_line.line = false;
  Coll off;
  off.do_coll = false;
  Coll too_many;
  too_many.nloop = 5001;
  Coll bad_type;
  bad_type.dist = "7 5.0 0.0 3.0 0.0 'NONE' 0.0 0.0";
  const Case cases[] = {
      {"no emittances", no_beam, Coll{}, "ERR> Please use BEAM command to define emittances!"},
      {"no optics", no_line, Coll{}, "no optics at the first structure position"},
      {"collimation off with samples", Ring{}, off, "NLOOP >= 1 needs DO_COLL"},
      {"more than 20000 particles", Ring{}, too_many, "exceeds the"},
      {"unknown distribution", Ring{}, bad_type, "INFO> review your distribution parameters !!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const DeckRun run = run_deck(deck(k.r, k.c));
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.out.find(k.line), std::string::npos)
        << run.out.substr(run.out.size() > 3000 ? run.out.size() - 3000 : 0);
    EXPECT_FALSE(run.has_file("survival.dat"));
  }
}

// A seed of -5 runs with 5; a deck without COLL tracks no sample and still writes the tables.
TEST(CollimationRun, SeedRuleAndRunWithoutSamples) {
  Coll c;
  c.seed = -5;
  const DeckRun run = run_deck(deck(Ring{}, c));
  ASSERT_EQ(run.status, 0);
  EXPECT_NE(run.file("halosweep.out").find("INFO>  rnd_seed:            5"), std::string::npos);

  const DeckRun none = run_deck(deck(Ring{}, Coll{}, false));
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_EQ(none.out.find("Sample number"), std::string::npos);
  EXPECT_TRUE(none.has_file("dist0.dat"));
  EXPECT_EQ(none.file("dist0.dat"), "");
  EXPECT_EQ(none.file("amplitude.dat"), "");
  EXPECT_EQ(int(lines_of(none.file("orbitchecking.dat")).size()), 1 + 22);
}

// Seed 0 takes the clock count, milliseconds since local midnight; the echo shows the seed as
// given. The run is in this process with the clock held at 12:34:56.789, so the seed the
// generator starts from is that count exactly.
TEST(CollimationRun, SeedZeroTakesTheClock) {
  Coll c;
  c.seed = 0;
  c.nloop = 1;
  const test::ScratchCwd cwd("zk_clock_seed_");
  ASSERT_TRUE(cwd.made());
  test::write_all(cwd.path() / "fort.3", deck(Ring{}, c));
  test::write_all(cwd.path() / "coll.db", "# no collimators\n0\n");
  constexpr std::int32_t count = ((12 * 60 + 34) * 60 + 56) * 1000 + 789;
  clock::set_ms_source([] { return count; });
  std::string out;
  const int status = run_captured(MAIN, &out);
  io::close_all();
  clock::set_ms_source({});
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("INFO>  RND_SEED          =            0"), std::string::npos);
  const std::string line = line_containing(test::read_all(cwd.path() / "halosweep.out"), "INFO>  rnd_seed: ");
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(numbers(line.substr(line.find(':') + 1)), std::vector<double>{double(count)});
}

// One tracks file per sample: the header in the first only, and every digit of the sample
// number in the name, so sample 1000 does not write over sample 100.
TEST(CollimationRun, TracksFilePerSampleKeepsEveryDigit) {
  Ring r;
  r.pairs = 1;
  r.turns = 1;
  Coll c;
  c.nloop = 1000;
  c.write_tracks = true;
  c.orva = true;
  c.amplitude = false;
  c.write_dist = false;
  const DeckRun run = run_deck(deck(r, c));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.file("tracks2.1.dat"), " # 1=name 2=turn 3=s 4=x 5=xp 6=y 7=yp 8=DE/E 9=type\n");
  for (const char* name : {"tracks2.2.dat", "tracks2.100.dat", "tracks2.999.dat", "tracks2.1000.dat"}) {
    EXPECT_TRUE(run.has_file(name)) << name;
    EXPECT_EQ(run.file(name), "") << name;
  }
  EXPECT_EQ(numbers(run.file("stuff")), std::vector<double>{1000.0});
}

// A thin 4D run also ends with the amplitude tables (empty without the switch) and the orbit
// check, one row per position with s = 0.
TEST(CollimationRun, ThinFourDRunWritesTheOrbitCheck) {
  const std::string d = thin_fodo_ring("thin 4D ring") + one_turn_at_rest;
  const DeckRun run = run_files({{"fort.3", d}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(run.has_file("amplitude.dat"));
  EXPECT_EQ(run.file("amplitude2.dat"), "");
  EXPECT_EQ(run.file("betafunctions.dat"), "");
  const std::vector<std::string> rows = lines_of(run.file("orbitchecking.dat"));
  ASSERT_EQ(int(rows.size()), 1 + 20);
  EXPECT_EQ(numbers(rows[20]), (std::vector<double>{20.0, 0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace zk::test

// Collimators of the lattice: the database file, the name lookup, the half gaps by family, the
// first-run set-up (error stream, settings walk, smallest gap) and the collimator pass against
// the straight-line geometry of a black jaw. Databases are written by the tests.
#include "collimation/collimators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "optics/blocks.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"
#include "tracking/blocks.h"

namespace zk {
namespace {

using test::file_text;
using test::in_temp_folder;
using test::run_captured;

// One database row as the file holds it.
struct Row {
  std::string name1, name2;
  double nsig;
  std::string material;
  double length, rotation, offset, beta_x, beta_y;
};

std::string db_text(const std::vector<Row>& rows) {
  std::ostringstream s;
  s << "# collimator database\n" << rows.size() << "  rows\n";
  for (const Row& r : rows)
    s << "#\n"
      << r.name1 << "\n"
      << r.name2 << "\n"
      << r.nsig << "\n"
      << r.material << "\n"
      << r.length << "\n"
      << r.rotation << "\n"
      << r.offset << "\n"
      << r.beta_x << "\n"
      << r.beta_y << "\n";
  return s.str();
}

// Reads `text` as the database; the exit status of the stop, -1 when it returned.
int read_db(const std::string& text, std::string* out = nullptr, std::string* log = nullptr) {
  int status = -2;
  grd.coll_db = FixedText<80>("coll.db");
  in_temp_folder({{"coll.db", text}}, [&] {
    status = run_captured(readcollimator, out);
    io::close_all();
    if (log != nullptr) *log = file_text("fort.54");
  });
  return status;
}

TEST(CollimatorDatabase, ReadsRowsOfOneValuePerLine) {
  const std::string text =
      "any header text\n2 further text ignored\n#\n'QWB.PRIMARY' trailing\nqwb.primary\n5.7\n'C '\n0.6\n"
      "1.5707963\n1.5D-3\n120.5\n30.25\n#\nQWZF.LONGNAME.ABXYZ\nX\n7\nCU\n1.0\n0\n0\n1\n2\n";
  ASSERT_EQ(read_db(text), -1);
  const Colldatabase& db = colldatabase;
  EXPECT_EQ(db.db_ncoll, 2);
  EXPECT_EQ(db.db_name1(1).trimmed(), "QWB.PRIMARY");
  EXPECT_EQ(db.db_name2(1).trimmed(), "qwb.primary");
  EXPECT_EQ(db.db_nsig(1), 5.7);
  EXPECT_EQ(db.db_material(1).view(), "C ");
  EXPECT_EQ(db.db_length(1), 0.6);
  EXPECT_EQ(db.db_rotation(1), 1.5707963);
  EXPECT_EQ(db.db_offset(1), 1.5e-3);
  EXPECT_EQ(db.db_design_beta_x(1), 120.5);
  EXPECT_EQ(db.db_design_beta_y(1), 30.25);
  EXPECT_EQ(db.db_name1(2).view(), "QWZF.LONGNAME.AB");  // cut to 16 characters
  EXPECT_EQ(db.db_material(2).view(), "CU");
  EXPECT_EQ(db.db_design_beta_y(2), 2.0);
}

TEST(CollimatorDatabase, RefusesBadFiles) {
  std::string out, log;
  std::vector<Row> many(101, Row{"QWB.X", "QWB.X", 5, "CU", 1, 0, 0, 1, 1});
  EXPECT_GT(read_db(db_text(many), &out), 0);
  EXPECT_NE(out.find("ERR> db_ncoll > max_ncoll"), std::string::npos) << out;
  many.pop_back();
  EXPECT_EQ(read_db(db_text(many)), -1);
  EXPECT_EQ(colldatabase.db_ncoll, 100);

  // A bad value names the row on the log; a file cut short in a value line as well.
  EXPECT_GT(read_db("h\n1\n#\nQWB.X\nQWB.X\nfive\nCU\n1\n0\n0\n1\n1\n", &out, &log), 0);
  EXPECT_NE(log.find("ERR>  Problem reading collimator DB"), std::string::npos) << log;
  EXPECT_GT(read_db("h\n1\n#\nQWB.X\nQWB.X\n5\nCU\n1\n", &out, &log), 0);
  EXPECT_NE(log.find("ERR>  Problem reading collimator DB"), std::string::npos) << log;
  EXPECT_GT(read_db("h\nmany\n", &out, &log), 0);

  grd.coll_db = FixedText<80>("missing.db");
  in_temp_folder({}, [&] { EXPECT_GT(run_captured(readcollimator, &out), 0); });
  EXPECT_NE(out.find("ERR>  Collimator database not found: missing.db"), std::string::npos) << out;

  EXPECT_EQ(read_db("h\n0\n"), -1);
  EXPECT_EQ(colldatabase.db_ncoll, 0);
}

// Every value is checked as it is read, against what a jaw can have: the stop names the file,
// the line, the row and the field, on standard output and on the log.
TEST(CollimatorDatabase, RefusesValuesNoJawCanHave) {
  const Row good{"QWB.X", "QWB.X", 5, "CU", 1, 0, 0, 1, 1};
  struct Case {
    int line;  // row 1 holds lines 4-12, row 2 lines 14-22
    const char* value;
    const char* says;
  };
  const Case cases[] = {
      {6, "NaN", "1: nsig [sigma] = nan is not a finite number"},
      {6, "-0.1", "1: nsig [sigma] = -0.1 must not be below 0"},
      {7, "XX", "1: material 'XX' is none of BE, AL, CU, W, PB, C, C2, VA, BL"},
      {8, "-0.5", "1: length [m] = -0.5 must not be below 0"},
      {8, "nan", "1: length [m] = nan is not a finite number"},
      {9, "Inf", "1: rotation [rad] = inf is not a finite number"},
      {10, "-Infinity", "1: offset [m] = -inf is not a finite number"},
      {11, "0", "1: design beta x [m] = 0 must be above 0"},
      {12, "-25.8", "1: design beta y [m] = -25.8 must be above 0"},
      {18, "1e400", "2: length [m] = inf is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.line) + " " + c.value);
    std::vector<std::string> lines;
    std::istringstream in(db_text({good, good}));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    lines[std::size_t(c.line - 1)] = c.value;
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    std::string out, log;
    EXPECT_EQ(read_db(text, &out, &log), 1);
    const std::string line =
        "ERR>  Collimator database coll.db, line " + std::to_string(c.line) + ", collimator " + c.says;
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  // Zero gaps and lengths are allowed (a row of length 0 is never matched).
  EXPECT_EQ(read_db(db_text({{"QWB.X", "QWB.X", 0, "C ", 0, -1.5, -1e-3, 1e-3, 1e3}})), -1);
  // A file cut short says where it ends, also on standard output; a negative count is refused.
  std::string out, log;
  EXPECT_EQ(read_db("h\n1\n#\nQWB.X\nQWB.X\n5\nCU\n1\n", &out, &log), 1);
  const char* early =
      "ERR>  Collimator database coll.db ends after line 8, before the rotation [rad] of collimator 1";
  EXPECT_NE(out.find(early), std::string::npos) << out;
  EXPECT_NE(log.find(early), std::string::npos) << log;
  EXPECT_EQ(read_db("h\n1\n#\nQWB.X\n", &out), 1);
  EXPECT_NE(out.find("ends after line 4, before the name2 of collimator 1"), std::string::npos) << out;
  EXPECT_EQ(read_db("h\n1\n", &out), 1);
  EXPECT_NE(out.find("ends after line 2, before the comment line of collimator 1"), std::string::npos) << out;
  EXPECT_EQ(read_db("h\n-2\n", &out), 1);
  EXPECT_NE(out.find("line 2: number of collimators = -2 is below 0"), std::string::npos) << out;
}

// The lookup compares 11 characters of either name, skips rows of zero length, and the last
// matching row wins.
TEST(CollimatorDatabase, LookupOnElevenCharactersLastRowWins) {
  ASSERT_EQ(read_db(db_text({{"QWB.PRIMARY", "X", 5, "CU", 0.6, 0, 0, 1, 1},
                             {"Y", "QWB.PRIMARY.EXTRA", 5, "CU", 0.6, 0, 0, 1, 1},
                             {"QWB.PRIMARY", "Z", 5, "CU", 0.0, 0, 0, 1, 1},
                             {"QWZF.SECOND", "Z", 5, "CU", 0.3, 0, 0, 1, 1}})),
            -1);
  struct Case {
    const char* name;
    std::int32_t row;
  };
  for (const Case& c : {Case{"QWB.PRIMARY", 2}, Case{"QWB.PRIMARYANY", 2}, Case{"QWB.PRIMAR", 0},
                        Case{"Z", 4}, Case{"X", 1}, Case{"QWZF.SECOND", 4}, Case{"qwzf.second", 0}})
    EXPECT_EQ(collimator_row(FixedText<16>(c.name)), c.row) << c.name;
}

// Every family and insertion of the half-gap table, in upper and lower case, with the names
// that keep the previous half gap.
TEST(CollimatorFamilies, HalfGapByFamilyAndInsertion) {
  double* members[] = {&grd.nsig_qwb3,  &grd.nsig_qwzf3, &grd.nsig_qwzn3, &grd.nsig_qwke3, &grd.nsig_qwb7,
                       &grd.nsig_qwzf7, &grd.nsig_qwzn7, &grd.nsig_qwke7, &grd.nsig_qwkb,  &grd.nsig_qwky,
                       &grd.nsig_qwqj1, &grd.nsig_qwqj2, &grd.nsig_qwqj5, &grd.nsig_qwqj8, &grd.nsig_qwqu1,
                       &grd.nsig_qwqu2, &grd.nsig_qwqu5, &grd.nsig_qwqu8, &grd.nsig_qwmv,  &grd.nsig_qwzqwmv,
                       &grd.nsig_qmy,   &grd.nsig_qwghb, &grd.nsig_qwhob};
  for (std::size_t k = 0; k < std::size(members); ++k) *members[k] = 100.0 + double(k);
  const double keep = -1.0;
  struct Case {
    const char* name;
    const double* nsig;  // nullptr: keeps
  };
  const Case cases[] = {
      {"QWB.AB3.BX", &grd.nsig_qwb3},
      {"qwb.ab3.bx", &grd.nsig_qwb3},
      {"QWB.ABC3.BX", &grd.nsig_qwb7},
      {"QWB.PRIMARY", &grd.nsig_qwb7},
      {"QWB.AB3.XX", &grd.nsig_qwb7},
      {"QWB", &grd.nsig_qwb7},
      {"QwB.AB3.BX", nullptr},
      {"QWZF.ABC3.BX", &grd.nsig_qwzf3},
      {"QWZF.AB3.bX", &grd.nsig_qwzf3},
      {"QWZF.ABC7.BX", &grd.nsig_qwzf7},
      {"QWZF.4A6.BX", &grd.nsig_qwzqwmv},
      {"QWZF.4A6.3.B", &grd.nsig_qwzqwmv},
      {"QWZN.ABC3.BX", &grd.nsig_qwzn3},
      {"qwzn.abc8.bx", &grd.nsig_qwzn7},
      {"QWKE.ABC7.BX", &grd.nsig_qwke7},
      {"QWKE.ABC3.BX", &grd.nsig_qwke3},
      {"QWKE", &grd.nsig_qwke3},
      {"QWMV.X", &grd.nsig_qwmv},
      {"QWQJ.AB1.BX", &grd.nsig_qwqj1},
      {"QWQJ.AB2.bX", &grd.nsig_qwqj2},
      {"QWQJ.AB5.BX", &grd.nsig_qwqj5},
      {"qwqj.ab8.bx", &grd.nsig_qwqj8},
      {"QWQJ.AB3.BX", nullptr},
      {"QWQJ.ABC1.B", nullptr},
      {"QWQU.AB1.BX", &grd.nsig_qwqu1},
      {"QWQU.ABC2.B", &grd.nsig_qwqu2},
      {"QWQU.AB5.bX", &grd.nsig_qwqu5},
      {"QWQU.ABC8.b", &grd.nsig_qwqu8},
      {"QWQU.AB9.BX", nullptr},
      {"QMY.X", &grd.nsig_qmy},
      {"QWKB.X", &grd.nsig_qwkb},
      {"QWK.X", &grd.nsig_qwkb},
      {"QWKY.X", &grd.nsig_qwky},
      {"QWKZ.X", nullptr},
      {"QWGH.X", &grd.nsig_qwghb},
      {"QWHOI.X", &grd.nsig_qwhob},
      {"QWHO.X", nullptr},
      {"WIKN1", &grd.nsig_qwqj1},
      {"wikj0.x", &grd.nsig_qwqj1},
      {"WIKU0.X", &grd.nsig_qwqj2},
      {"WIKJ1.X", &grd.nsig_qwqj5},
      {"WIKU1.X", &grd.nsig_qwqj8},
      {"WIKJ2.X", &grd.nsig_qwqu1},
      {"WIKX.X", nullptr},
      {"MQ.X", nullptr},
      {"QWM.X", nullptr},
  };
  for (const Case& c : cases) {
    const FixedText<16> name(c.name);
    EXPECT_EQ(family_nsig(name, keep), c.nsig ? *c.nsig : keep) << c.name;
    EXPECT_EQ(family_keeps_nsig(name), c.nsig == nullptr) << c.name;
  }
}

TEST(CollimatorFamilies, KindAndPassageNames) {
  struct Case {
    const char* name;
    bool kind, passage;
  };
  for (const Case& c : {Case{"QWB.X", true, true}, Case{"qwz.x", true, true}, Case{"QMY.X", true, true},
                        Case{"QWA.X", false, true}, Case{"QMX", false, true}, Case{"qm", false, true},
                        Case{"wik", true, true}, Case{"WIk", false, false}, Case{"QF", false, false},
                        Case{"QwB", false, false}}) {
    EXPECT_EQ(collimator_kind_name(FixedText<16>(c.name)), c.kind) << c.name;
    EXPECT_EQ(collimator_passage_name(FixedText<16>(c.name)), c.passage) << c.name;
  }
}

// A straight lattice of single elements named `names`, position p holding element row p, with
// beta x, beta y at every position and the orbit (mm, mrad) at every position.
void lattice(const std::vector<const char*>& names, double bx, double by, double ox = 0.0, double oxp = 0.0) {
  str.structure_length = std::int32_t(names.size());
  for (std::int32_t p = 1; p <= str.structure_length; ++p) {
    str.structure(p) = nblo + p;
    linop.name(p) = FixedText<16>(names[std::size_t(p - 1)]);
    rtwiss.betax(p) = bx;
    rtwiss.betay(p) = by;
    rtwiss.alphax(p) = rtwiss.alphay(p) = 0.0;
    rtwiss.orbitx(p) = ox;
    rtwiss.orbitxp(p) = oxp;
    rtwiss.orbity(p) = rtwiss.orbityp(p) = 0.0;
  }
}

// Clears every alignment-error setting and the half gaps carried over from earlier tests.
void no_errors() {
  grd.c_rmstilt_prim = grd.c_rmstilt_sec = grd.c_systilt_prim = grd.c_systilt_sec = 0.0;
  grd.c_rmsoffset_prim = grd.c_rmsoffset_sec = grd.c_sysoffset_prim = grd.c_sysoffset_sec = 0.0;
  grd.c_rmserror_gap = 0.0;
  grd.systilt_antisymm = false;
  grd.do_nominal = false;
  grd.do_mingap = false;
  pencil.ipencil = 0;
  for (int k = 1; k <= max_ncoll; ++k) colldatabase.db_tilt(k, 1) = colldatabase.db_tilt(k, 2) = 0.0;
  collgap = Collgap{};
  grd.rnd_seed = 12345;
  grd.c_offsettitlt_seed = 777;
  tra1.live_particle_count = 0;
}

// Runs the set-up on database `rows`; the texts of standard output and of the files it writes.
struct SetupRun {
  int status = -2;
  std::string out, twiss, sigma, log;
  std::vector<float> next;  // the first RANLUX numbers after the set-up
};
SetupRun run_setup(const std::vector<Row>& rows) {
  SetupRun r;
  grd.coll_db = FixedText<80>("coll.db");
  in_temp_folder({{"coll.db", db_text(rows)}}, [&] {
    r.status = run_captured(collimation_setup, &r.out);
    io::close_all();
    r.twiss = file_text("twisslike.out");
    r.sigma = file_text("sigmasettings.out");
    r.log = file_text("fort.54");
  });
  r.next.resize(4);
  ranlux(r.next.data(), 4);
  return r;
}

std::vector<float> ranlux_from(std::int32_t seed) {
  std::int32_t lux = 3, k1 = 0, k2 = 0;
  rluxgo(lux, seed, k1, k2);
  std::vector<float> v(4);
  ranlux(v.data(), 4);
  return v;
}

std::vector<double> gap_errors() {
  std::vector<double> v;
  for (std::int32_t k = 1; k <= colldatabase.db_ncoll; ++k) v.push_back(collgap.gap_rms_error(k));
  return v;
}

// The error stream has its own seed: the gap errors follow C_OFFSETTITLT_SEED (a negative seed
// acts as its absolute value) and not the run seed, and RANLUX continues from the start of the
// run seed's sequence.
TEST(CollimationSetup, ErrorStreamAndRestartFromTheRunSeed) {
  lattice({"M1", "QWB.PRIMARY", "QF"}, 100.0, 50.0);
  no_errors();
  grd.c_rmserror_gap = 0.5;
  const std::vector<Row> rows(5, Row{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1});
  const SetupRun a = run_setup(rows);
  ASSERT_EQ(a.status, -1) << a.out;
  EXPECT_EQ(a.next, ranlux_from(12345));
  const std::vector<double> ga = gap_errors();
  for (double e : ga) EXPECT_LE(std::fabs(e), 1.5);  // Gaussians cut at 3
  EXPECT_NE(ga[0], ga[1]);

  grd.rnd_seed = 999;
  const SetupRun b = run_setup(rows);
  EXPECT_EQ(gap_errors(), ga);
  EXPECT_EQ(b.next, ranlux_from(999));

  grd.c_offsettitlt_seed = -777;
  const SetupRun c = run_setup(rows);
  EXPECT_EQ(gap_errors(), ga);
  const auto at = c.log.find("SETTING> c_offsettilt seed: ");
  ASSERT_NE(at, std::string::npos) << c.log;
  EXPECT_EQ(std::strtol(c.log.c_str() + at + 28, nullptr, 10), -777);
  EXPECT_EQ(grd.c_offsettitlt_seed, 777);

  grd.c_offsettitlt_seed = 778;
  run_setup(rows);
  EXPECT_NE(gap_errors(), ga);
}

// Tilts: primaries ("QWB" in upper case) take the _prim settings, the others _sec; with the
// antisymmetric switch and no rms the jaws get +sys and -sys; drawn tilts are Gaussians about
// sys cut at 3 rms.
TEST(CollimationSetup, TiltsByFamily) {
  lattice({"M1"}, 100.0, 50.0);
  no_errors();
  grd.c_systilt_prim = 1e-3;
  grd.c_systilt_sec = 2e-3;
  grd.systilt_antisymm = true;
  ASSERT_EQ(run_setup({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1},
                       {"qwb.primary", "X", 5, "BL", 0.6, 0, 0, 1, 1}})
                .status,
            -1);
  EXPECT_EQ(colldatabase.db_tilt(1, 1), 1e-3);
  EXPECT_EQ(colldatabase.db_tilt(1, 2), -1e-3);
  EXPECT_EQ(colldatabase.db_tilt(2, 1), 2e-3);
  EXPECT_EQ(colldatabase.db_tilt(2, 2), -2e-3);

  no_errors();
  grd.c_rmstilt_sec = 1e-4;
  grd.c_systilt_sec = 3e-5;
  const SetupRun r = run_setup(std::vector<Row>(100, Row{"QWZF.X", "X", 5, "BL", 0.6, 0, 0, 1, 1}));
  double sum = 0, sum2 = 0;
  for (int k = 1; k <= 100; ++k)
    for (int jaw = 1; jaw <= 2; ++jaw) {
      const double d = colldatabase.db_tilt(k, jaw) - 3e-5;
      EXPECT_LE(std::fabs(d), 3e-4 * (1 + 1e-12));
      sum += d;
      sum2 += d * d;
    }
  const double sd = std::sqrt(sum2 / 200 - (sum / 200) * (sum / 200));
  EXPECT_NEAR(sum / 200, 0.0, 4 * 1e-4 / std::sqrt(200.0));
  EXPECT_NEAR(sd, 1e-4 * std::sqrt(0.973337), 0.2e-4);  // variance of a unit Gaussian cut at 3
  EXPECT_NE(r.log.find("INFO>  Collimator QWZF.X           jaw 2 has tilt [rad]: "), std::string::npos);
}

// The settings walk writes one record per database row of every collimator position and keeps
// the first of the four jaw-end gaps of a row that is at most the smallest so far: a jaw-1 tilt
// below zero makes the first candidate the wider end, and it is still the one taken. The shift
// of a jaw end by its tilt is in beam sizes, like the half gap.
TEST(CollimationSetup, SettingsWalkAndSmallestGap) {
  lattice({"M1", "QWB.PRIMARY", "QF", "QWZF.SECOND", "QWQJ.AB1.BX"}, 100.0, 50.0);
  no_errors();
  grd.do_nsig = true;
  grd.nsig_qwb7 = 6.0;
  grd.nsig_qwzf7 = 5.0;
  grd.nsig_qwqj1 = 7.0;
  grd.c_systilt_sec = -1e-4;
  ralph.emit_x = ralph.emit_y = 1e-9;
  pencil.ipencil = 3;
  grd.do_mingap = true;
  const SetupRun r = run_setup({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1},
                                {"NOT.IN.LATTICE", "X", 5, "BL", 0.6, 0, 0, 1, 1},
                                {"QWZF.SECOND", "X", 5, "CU", 1.0, 0, 0, 1, 1},
                                {"QWQJ.AB1.BX", "X", 5, "CU", 0.0, 0, 0, 1, 1}});
  ASSERT_EQ(r.status, -1) << r.out;
  EXPECT_NE(r.out.find("number of collimators           4"), std::string::npos) << r.out;
  std::istringstream t(r.twiss);
  std::vector<std::string> rows;
  for (std::string l; std::getline(t, l);) rows.push_back(l);
  ASSERT_EQ(rows.size(), 5u) << r.twiss;  // two collimators, the record, the two pencil lines
  EXPECT_EQ(rows[0].substr(0, 17), " QWB.PRIMARY     ");
  const double wide = 5.0 + 0.5 * std::sin(1e-4) / std::sqrt(100.0 * 1e-9);  // the narrow end: 5 - 0.16
  EXPECT_EQ(collgap.mingap_index, 3);
  EXPECT_NEAR(collgap.mingap_value, wide, 1e-15);
  EXPECT_EQ(collgap.mingap_name1.trimmed(), "QWZF.SECOND");
  EXPECT_EQ(pencil.ipencil, 3);
  EXPECT_NE(r.twiss.find("INFO> IPENCIL initial            3"), std::string::npos) << r.twiss;
  EXPECT_NE(r.sigma.find("INFO> rnd_seed is (before reinit)       12345"), std::string::npos) << r.sigma;
  // The third collimator keeps the half gap of the second.
  EXPECT_EQ(collgap.nsig, 7.0);
}

TEST(CollimationSetup, EmptyDatabaseDrawsNothing) {
  lattice({"QWB.PRIMARY"}, 100.0, 50.0);
  no_errors();
  grd.c_rmserror_gap = 1.0;
  const SetupRun r = run_setup({});
  ASSERT_EQ(r.status, -1);
  EXPECT_EQ(collgap.mingap_index, 0);
  EXPECT_EQ(collgap.mingap_value, 20.0);
  EXPECT_EQ(r.next, ranlux_from(12345));
}

// ---- the collimator pass ----

constexpr double e0 = 7.0e6;      // reference energy, MeV
constexpr double mass = 938.272;  // proton mass, MeV
constexpr double emit = 1.0e-9;   // geometric emittance of both planes, m rad

// A sample of particles at a collimator position: slots in mm and mrad about the orbit, at the
// reference energy, with the database rows given.
struct PassFixture {
  std::int32_t at = 2;  // structure position of the collimator
  PassFixture(const std::vector<Row>& rows, double ox = 0.0, double oxp = 0.0) {
    lattice({"M1", "QWB.PRIMARY", "QWZF.SECOND"}, 100.0, 50.0, ox, oxp);
    no_errors();
    EXPECT_EQ(read_db(db_text(rows)), -1);
    grd.do_nsig = true;
    grd.nsig_qwb7 = 5.0;
    grd.nsig_qwzf7 = 8.0;
    grd.n_slices = 0;
    grd.name_sel = FixedText<24>("NONE");
    grd.do_select = grd.dowrite_dist = grd.dowrite_impact = grd.dowritetracks = false;
    grd.nominal_beam_energy = e0;
    grd.xbeat = grd.ybeat = 0.0;
    syn.reference_energy = e0;
    syn.particle_mass = mass;
    main4.reference_momentum = std::sqrt(e0 * e0 - mass * mass);
    ralph.emit_x = ralph.emit_y = emit;
    ralph.rselect = 64.0;
    firstrun.first_run = 0;
    samplenumber.sample = 2;
    info.iturn = 3;
    n_tot_absorbed = NTotAbsorbed{};
    collsummary = Collsummary{};
    tra1.live_particle_count = 0;
  }
  // A particle at x, x' (mm, mrad, about the orbit) and y, y'.
  void add(double x, double xp, double y = 0.0, double yp = 0.0) {
    const std::int32_t j = ++tra1.live_particle_count;
    main1.position(1, j) = x + rtwiss.orbitx(at);
    main1.slope(1, j) = xp + rtwiss.orbitxp(at);
    main1.position(2, j) = y;
    main1.slope(2, j) = yp;
    main1.energy(j) = e0;
    main1.momentum(j) = main4.reference_momentum;
    stats.absorbed_at(j) = stats.last_hit(j) = stats.nabs_type(j) = 0;
    coll_slot.hit_primary(j) = coll_slot.hit_secondary(j) = coll_slot.hit_other(j) = 0;
    coll_slot.particle_index(j) = j;
  }
  int pass(const char* name, double length = 0.0, std::string* out = nullptr) {
    info.ielem = at;
    return run_captured([&] { collimator_pass(at, length, 10.0, FixedText<16>(name)); }, out);
  }
};

// A black jaw absorbs exactly the particles whose straight line through the jaw (centred on the
// zero-length lattice position) reaches the half gap 5 sigma, on either side, and no other; the
// others leave as they came. The orbit offset of the position must not matter.
TEST(CollimatorPass, BlackJawAbsorbsByStraightLineGeometry) {
  for (double ox : {0.0, 0.4}) {
    SCOPED_TRACE("orbit " + std::to_string(ox));
    PassFixture f({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1}}, ox, 0.02);
    const double h = 5.0 * std::sqrt(emit * 100.0) * 1e3;  // mm
    const double half = 0.3;                               // m
    struct P {
      double x, xp, y;
    };
    const std::vector<P> ps = {{0, 0, 0},     {1.0, 0, 0},   {1.7, 0, 0},   {1.4, 1.0, 0},   {1.4, -1.0, 0},
                               {1.2, 0.5, 0}, {-1.7, 0, 0},  {-1.4, -1, 0}, {-1.2, -0.5, 0}, {0.0, 0.0, 5.0},
                               {1.5, 0.2, 0}, {1.5, 0.3, 0}, {-1.5, 0.1, 0}};
    for (const P& p : ps) f.add(p.x, p.xp, p.y);
    ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
    const std::int32_t code = 10000 * f.at + 3;
    int absorbed = 0;
    for (std::size_t k = 0; k < ps.size(); ++k) {
      const std::int32_t j = std::int32_t(k + 1);
      const double in = ps[k].x - ps[k].xp * half, out = ps[k].x + ps[k].xp * half;
      const bool hits = std::fabs(in) >= h || std::fabs(out) > h;
      EXPECT_EQ(stats.absorbed_at(j), hits ? code : 0) << "particle " << j;
      if (hits) {
        ++absorbed;
        continue;
      }
      EXPECT_NEAR(main1.position(1, j), ps[k].x + ox, 1e-12);
      EXPECT_NEAR(main1.slope(1, j), ps[k].xp + 0.02, 1e-12);
      EXPECT_NEAR(main1.position(2, j), ps[k].y, 1e-12);
      EXPECT_NEAR(main1.energy(j), e0, 1e-6);
    }
    EXPECT_GE(absorbed, 6);
    EXPECT_EQ(collsummary.nimp(1), absorbed);
    EXPECT_EQ(collsummary.nabs(1), absorbed);
    EXPECT_EQ(n_tot_absorbed.n_tot_absorbed, absorbed);
    EXPECT_EQ(outcoll.n_impacts, absorbed);
  }
}

// A vacuum jaw: a particle that enters it counts as an impact, not an absorption, takes the
// family flag of the collimator (primary, then secondary: type 3), and leaves on its line.
TEST(CollimatorPass, VacuumJawHitsSetTheFamilyFlags) {
  PassFixture f(
      {{"QWB.PRIMARY", "X", 5, "VA", 0.6, 0, 0, 1, 1}, {"QWZF.SECOND", "X", 5, "VA", 0.2, 0, 0, 1, 1}});
  const double sig = std::sqrt(emit * 100.0) * 1e3;
  f.add(6.0 * sig, 0.0);
  f.add(9.0 * sig, 0.0);
  f.add(0.0, 0.0);
  ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
  EXPECT_EQ(collsummary.nimp(1), 2);
  EXPECT_EQ(collsummary.nabs(1), 0);
  EXPECT_EQ(coll_slot.hit_primary(1), 1);
  EXPECT_EQ(coll_slot.hit_primary(3), 0);
  EXPECT_NEAR(collsummary.imp_av(1), 0.5 * (1e-3 * sig + 4e-3 * sig), 1e-15);  // depths 1 and 4 sigma
  EXPECT_NEAR(main1.position(1, 1), 6.0 * sig, 1e-12);
  EXPECT_NEAR(main1.energy(1), e0, 1e-6);
  EXPECT_NEAR(main1.momentum_deviation(1), 0.0, 1e-14);
  f.at = 3;
  ASSERT_EQ(f.pass("QWZF.SECOND"), -1);
  EXPECT_EQ(collsummary.nimp(2), 1);
  EXPECT_EQ(coll_slot.hit_primary(2) + coll_slot.hit_secondary(2) + coll_slot.hit_other(2), 3);
  EXPECT_EQ(coll_slot.hit_secondary(1), 0);
}

// Half gap on the log of the first sample, turn 1: n sqrt(eps beta) of the position, rotated.
TEST(CollimatorPass, HalfGapOnTheLog) {
  const double th = 0.7;
  PassFixture f({{"QWB.PRIMARY", "X", 5, "VA", 0.6, th, 0, 1, 1}});
  firstrun.first_run = 1;
  samplenumber.sample = 1;
  info.iturn = 1;
  std::string log;
  in_temp_folder({}, [&] {
    ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
    io::close_all();
    log = file_text("fort.54");
  });
  const auto at = log.find("Aperture (cal) [m]:  ");
  ASSERT_NE(at, std::string::npos) << log;
  const double sx = std::sqrt(emit * 100.0), sy = std::sqrt(emit * 50.0);
  const double h = 5.0 * std::hypot(sx * std::cos(th), sy * std::sin(th));
  EXPECT_NEAR(std::strtod(log.c_str() + at + 21, nullptr), h, 1e-12 * h);
}

// A collimator the database does not know is reported at every visit of the first sample only;
// a collimator of non-zero lattice length stops the run.
TEST(CollimatorPass, UnknownAndLongCollimators) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1}});
  f.add(0.0, 0.0);
  std::string out;
  firstrun.first_run = 1;
  EXPECT_EQ(f.pass("QWB.UNKNOWN", 0.0, &out), -1);
  EXPECT_EQ(out, " ERR>  Collimator not found: QWB.UNKNOWN     \n");
  firstrun.first_run = 0;
  EXPECT_EQ(f.pass("QWB.UNKNOWN", 0.0, &out), -1);
  EXPECT_EQ(out, "");
  EXPECT_GT(f.pass("QWB.PRIMARY", 0.5, &out), 0);
  EXPECT_NE(out.find("ERROR: Non-zero length collimator!"), std::string::npos) << out;
}

// A collimator of a family that keeps the previous half gap, met before any family has set
// one, warns once per position and goes on; a beta-beating factor of 0 (BEAT 1 at a phase of
// -90 degrees) would divide 0 by 0 and stops the run.
TEST(CollimatorPass, KeepFamilyFirstWarnsOncePerPositionAndZeroBeatingStops) {
  PassFixture f({{"QWKZ.X", "X", 5, "VA", 0.6, 0, 0, 1, 1}});
  f.add(0.0, 0.0);
  const std::string warn = "WARN>  Collimator QWKZ.X";
  auto warnings = [&](const std::string& out) {
    std::size_t n = 0;
    for (std::size_t at = out.find(warn); at != std::string::npos; at = out.find(warn, at + 1)) ++n;
    return n;
  };
  std::string out;
  ASSERT_EQ(f.pass("QWKZ.X", 0.0, &out), -1);
  EXPECT_EQ(warnings(out), 1u) << out;
  ASSERT_EQ(f.pass("QWKZ.X", 0.0, &out), -1);
  EXPECT_EQ(warnings(out), 0u) << out;
  f.at = 3;
  ASSERT_EQ(f.pass("QWKZ.X", 0.0, &out), -1);
  EXPECT_EQ(warnings(out), 1u) << "another position warns again: " << out;

  grd.xbeat = 1.0;
  grd.xbeatphase = -2.0 * std::atan(1.0);
  EXPECT_GT(f.pass("QWKZ.X", 0.0, &out), 0);
  EXPECT_NE(out.find("ERR>  Beta-beating factor"), std::string::npos) << out;
}

// ---- slicing, one-sided jaws, pencil beam and particle selection ----

// A jaw cut into 5 slices with no shape and scaling 1 absorbs the particles the unsliced black
// jaw absorbs.
TEST(CollimatorPass, SlicedFlatJawAbsorbsLikeTheWholeJaw) {
  std::vector<std::vector<std::int32_t>> absorbed;
  for (int slices : {0, 5}) {
    PassFixture f({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0.3, 0, 1, 1}});
    grd.n_slices = slices;
    grd.scaling1 = grd.scaling2 = 1.0;
    grd.fit1_1 = grd.fit1_2 = grd.fit1_3 = grd.fit1_4 = grd.fit1_5 = grd.fit1_6 = 0.0;
    grd.fit2_1 = grd.fit2_2 = grd.fit2_3 = grd.fit2_4 = grd.fit2_5 = grd.fit2_6 = 0.0;
    grd.recenter1 = grd.recenter2 = 0.0;
    for (int k = 0; k < 40; ++k) f.add(-2.6 + 0.13 * k, 0.5 * (k % 7) - 1.5, 1.0 - 0.05 * k, 0.0);
    ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
    std::vector<std::int32_t> a;
    for (std::int32_t j = 1; j <= 40; ++j) a.push_back(stats.absorbed_at(j));
    absorbed.push_back(a);
  }
  EXPECT_EQ(absorbed[0], absorbed[1]);
  int n = 0;
  for (std::int32_t code : absorbed[0]) n += code != 0;
  EXPECT_GT(n, 5);
  EXPECT_LT(n, 35);
}

// A linear jaw-1 shape: every slice's collsettings row has the half gap and offset of the jaw
// end nearer the beam (the slice start, as the jaw opens along s).
TEST(CollimatorPass, SliceRowsFollowTheJawShape) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "VA", 0.6, 0, 0, 1, 1}});
  grd.n_slices = 5;
  grd.scaling1 = grd.scaling2 = 1.0;
  grd.fit1_1 = grd.fit1_3 = grd.fit1_4 = grd.fit1_5 = grd.fit1_6 = 0.0;
  grd.fit1_2 = 1e-4;
  grd.fit2_1 = grd.fit2_2 = grd.fit2_3 = grd.fit2_4 = grd.fit2_5 = grd.fit2_6 = 0.0;
  grd.recenter1 = grd.recenter2 = 0.0;
  firstrun.first_run = 1;
  f.add(0.0, 0.0);
  std::string rows, out;
  in_temp_folder({}, [&] {
    io::open(55, io::Form::formatted, "collsettings.dat");
    ASSERT_EQ(f.pass("QWB.PRIMARY", 0.0, &out), -1);
    io::close_all();
    rows = file_text("collsettings.dat");
  });
  EXPECT_NE(out.find("INFO> slice - Collimator QWB.PRIMARY      sliced in            5  pieces!"),
            std::string::npos)
      << out;
  const double h = 5.0 * std::sqrt(emit * 100.0);
  std::istringstream in(rows);
  int k = 0;
  for (std::string l; std::getline(in, l); ++k) {
    std::istringstream r(l);
    std::string name;
    double slice, half, offset, t1, t2, length;
    r >> name >> slice >> half >> offset >> t1 >> t2 >> length;
    const double s = k * 0.6 / 5;
    EXPECT_EQ(slice, k + 1);
    EXPECT_NEAR(half, h + 0.5e-4 * s, 6e-8);  // E13.5: five digits, 1e-7 m here
    EXPECT_NEAR(offset, 0.5e-4 * s, 1e-9);
    EXPECT_NEAR(t1, 1e-4, 1e-9);
    EXPECT_NEAR(length, 0.12, 1e-9);
  }
  EXPECT_EQ(k, 5) << rows;
}

// A one-sided primary acts with jaw 1 only: a particle deep on the other side goes through.
TEST(CollimatorPass, OneSidedJawAbsorbsOnlyOnItsSide) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1}});
  grd.do_oneside = true;
  const double h = 5.0 * std::sqrt(emit * 100.0) * 1e3;
  f.add(1.2 * h, 0.0);
  f.add(-1.2 * h, 0.0);
  f.add(0.9 * h, 0.4 * h / 0.3);  // reaches the jaw-1 surface inside the jaw
  ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
  grd.do_oneside = false;
  EXPECT_NE(stats.absorbed_at(1), 0);
  EXPECT_EQ(stats.absorbed_at(2), 0);
  EXPECT_NE(stats.absorbed_at(3), 0);
  EXPECT_NEAR(main1.position(1, 2), -1.2 * h, 1e-12);
}

// The one-sided jaw by the straight-line geometry of the two-sided test: of the same particles
// exactly those whose line through the jaw reaches the half gap on the positive side are
// absorbed; every particle on the other side leaves as it came.
TEST(CollimatorPass, OneSidedJawAbsorbsByStraightLineGeometryOnItsSide) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "BL", 0.6, 0, 0, 1, 1}});
  grd.do_oneside = true;
  const double h = 5.0 * std::sqrt(emit * 100.0) * 1e3;  // mm
  const double half = 0.3;                               // m
  struct P {
    double x, xp;
  };
  const std::vector<P> ps = {{0, 0},     {1.0, 0},     {1.7, 0},   {1.4, 1.0},   {1.4, -1.0},
                             {1.2, 0.5}, {-1.7, 0},    {-1.4, -1}, {-1.2, -0.5}, {1.5, 0.2},
                             {1.5, 0.3}, {-1.5, -0.3}, {-1.5, 0.1}};
  for (const P& p : ps) f.add(p.x, p.xp);
  ASSERT_EQ(f.pass("QWB.PRIMARY"), -1);
  grd.do_oneside = false;
  int absorbed = 0;
  for (std::size_t k = 0; k < ps.size(); ++k) {
    const std::int32_t j = std::int32_t(k + 1);
    const double in = ps[k].x - ps[k].xp * half, out = ps[k].x + ps[k].xp * half;
    const bool hits = in >= h || out > h;
    EXPECT_EQ(stats.absorbed_at(j) != 0, hits) << "particle " << j;
    if (hits) {
      ++absorbed;
    } else {
      EXPECT_NEAR(main1.position(1, j), ps[k].x, 1e-12) << "particle " << j;
      EXPECT_NEAR(main1.slope(1, j), ps[k].xp, 1e-12) << "particle " << j;
    }
  }
  EXPECT_GE(absorbed, 4);
  EXPECT_EQ(collsummary.nabs(1), absorbed);
}

// A pencil beam of zero spread starts each particle at the depth pencil_dx = PENCIL_OFFSET sigma
// inside the jaw (rotation 0): its impact parameter is that depth; the tilt change is printed.
TEST(CollimatorPass, PencilBeamStartsAtItsDepth) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "VA", 0.6, 0, 0, 1, 1}});
  pencil.ipencil = 1;
  grd.pencil_offset = 0.5;
  grd.pencil_rmsx = grd.pencil_rmsy = 0.0;
  info.iturn = 1;
  for (int k = 0; k < 4; ++k) f.add(0.0, 0.0);
  std::string out;
  ASSERT_EQ(f.pass("QWB.PRIMARY", 0.0, &out), -1);
  pencil.ipencil = 0;
  const double depth = 0.5 * std::sqrt(emit * 100.0);
  EXPECT_NEAR(pencil.pencil_dx(1), depth, 1e-15);
  for (std::int32_t j = 1; j <= 4; ++j) EXPECT_NEAR(stats.impact(j), depth, 1e-15);
  EXPECT_NE(out.find("INFO> Changed tilt1  ICOLL  to  ANGLE"), std::string::npos) << out;
}

// DO_SELECT in the first sample: at the selected collimator in turn 1 the particles that did not
// hit it leave the sample; the report counts the hits.
TEST(CollimatorPass, SelectionKeepsOnlyTheHittingParticles) {
  PassFixture f({{"QWB.PRIMARY", "X", 5, "VA", 0.6, 0, 0, 1, 1}});
  grd.do_select = true;
  grd.name_sel = FixedText<24>("QWB.PRIMARY");
  firstrun.first_run = 1;
  info.iturn = 1;
  const double h = 5.0 * std::sqrt(emit * 100.0) * 1e3;
  for (int k = 0; k < 6; ++k) {
    f.add(k % 2 == 0 ? 1.5 * h : 0.5 * h, 0.0);
    part_select.in_beam(k + 1) = 1;
  }
  std::string out;
  in_temp_folder({}, [&] { ASSERT_EQ(f.pass("QWB.PRIMARY", 0.0, &out), -1); });
  grd.do_select = false;
  for (std::int32_t j = 1; j <= 6; ++j) {
    const bool hit = j % 2 == 1;
    EXPECT_EQ(part_select.in_beam(j), hit ? 1 : 0) << j;
    if (!hit) {
      EXPECT_EQ(main1.position(1, j), 99.99);
    }
  }
  EXPECT_NE(out.find("INFO>  Selected collimator had N hits. N:            3"), std::string::npos) << out;
  EXPECT_NE(out.find("INFO>  Number of escaped protons        :            3"), std::string::npos) << out;
}

// A corner collimator ("WIKN...") takes its horizontal half gap from NSIG_QWQJ1 and its
// vertical one from NSIG_QWQJ2, without gap error: a particle just beyond each jaw hits it, one
// just inside the corner does not.
TEST(CollimatorPass, CornerCollimatorGaps) {
  PassFixture f({{"WIKN1.X", "X", 5, "CU", 0.001, 0, 0, 1, 1}});
  grd.nsig_qwqj1 = 5.0;
  grd.nsig_qwqj2 = 4.0;
  collgap.gap_rms_error(1) = 0.3;
  const double hx = 5.0 * std::sqrt(emit * 100.0) * 1e3, hy = 4.0 * std::sqrt(emit * 50.0) * 1e3;
  f.add(-1.01 * hx, 0.0, 0.0, 0.0);
  f.add(0.0, 0.0, 1.01 * hy, 0.0);
  f.add(-0.99 * hx, 0.0, 0.99 * hy, 0.0);
  f.add(0.99 * hx, 0.0, -0.99 * hy, 0.0);  // the open sides of the corner
  ASSERT_EQ(f.pass("WIKN1.X"), -1);
  const std::int32_t code = 10000 * f.at + 3;
  EXPECT_EQ(stats.last_hit(1), code);
  EXPECT_EQ(stats.last_hit(2), code);
  EXPECT_EQ(stats.last_hit(3), 0);
  EXPECT_EQ(stats.last_hit(4), 0);
  EXPECT_EQ(collsummary.nimp(1), 2);
}

}  // namespace
}  // namespace zk

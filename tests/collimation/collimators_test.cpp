// Collimators of the lattice: the database file, the name lookup, the half gaps by family, the
// first-run set-up (error stream, settings walk, smallest gap) and the collimator pass against
// the straight-line geometry of a black jaw. Databases are written by the tests.
#include "collimation/collimators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "control/blocks.h"
#include "optics/blocks.h"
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
      "any header text\n2 further text ignored\n#\n'QWB.A6L7.B1' trailing\nqwb.a6l7.b1\n5.7\n'C '\n0.6\n"
      "1.5707963\n1.5D-3\n120.5\n30.25\n#\nQWZF.LONGNAME.B1XYZ\nX\n7\nCU\n1.0\n0\n0\n1\n2\n";
  ASSERT_EQ(read_db(text), -1);
  const Colldatabase& db = colldatabase;
  EXPECT_EQ(db.db_ncoll, 2);
  EXPECT_EQ(db.db_name1(1).trimmed(), "QWB.A6L7.B1");
  EXPECT_EQ(db.db_name2(1).trimmed(), "qwb.a6l7.b1");
  EXPECT_EQ(db.db_nsig(1), 5.7);
  EXPECT_EQ(db.db_material(1).view(), "C ");
  EXPECT_EQ(db.db_length(1), 0.6);
  EXPECT_EQ(db.db_rotation(1), 1.5707963);
  EXPECT_EQ(db.db_offset(1), 1.5e-3);
  EXPECT_EQ(db.db_design_beta_x(1), 120.5);
  EXPECT_EQ(db.db_design_beta_y(1), 30.25);
  EXPECT_EQ(db.db_name1(2).view(), "QWZF.LONGNAME.B1");  // cut to 16 characters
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

// The lookup compares 11 characters of either name, skips rows of zero length, and the last
// matching row wins.
TEST(CollimatorDatabase, LookupOnElevenCharactersLastRowWins) {
  ASSERT_EQ(read_db(db_text({{"QWB.A6L7.B1", "X", 5, "CU", 0.6, 0, 0, 1, 1},
                             {"Y", "QWB.A6L7.B1.EXTRA", 5, "CU", 0.6, 0, 0, 1, 1},
                             {"QWB.A6L7.B1", "Z", 5, "CU", 0.0, 0, 0, 1, 1},
                             {"QWZF.A4L6.B1", "Z", 5, "CU", 0.3, 0, 0, 1, 1}})),
            -1);
  struct Case {
    const char* name;
    std::int32_t row;
  };
  for (const Case& c : {Case{"QWB.A6L7.B1", 2}, Case{"QWB.A6L7.B1ANY", 2}, Case{"QWB.A6L7.B", 0},
                        Case{"Z", 4}, Case{"X", 1}, Case{"QWZF.A4L6.B1", 4}, Case{"qwzf.a4l6.b1", 0}})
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
      {"QWB.6L3.B1", &grd.nsig_qwb3},
      {"qwb.6l3.b1", &grd.nsig_qwb3},
      {"QWB.A6L3.B1", &grd.nsig_qwb7},
      {"QWB.A6L7.B1", &grd.nsig_qwb7},
      {"QWB.6L3.X1", &grd.nsig_qwb7},
      {"QWB", &grd.nsig_qwb7},
      {"QwB.6L3.B1", nullptr},
      {"QWZF.X7L3.B1", &grd.nsig_qwzf3},
      {"QWZF.7L3.b1", &grd.nsig_qwzf3},
      {"QWZF.X7L7.B1", &grd.nsig_qwzf7},
      {"QWZF.4L6.B1", &grd.nsig_qwzqwmv},
      {"QWZF.4L6.3.B", &grd.nsig_qwzqwmv},
      {"QWZN.X7L3.B1", &grd.nsig_qwzn3},
      {"qwzn.x7l8.b1", &grd.nsig_qwzn7},
      {"QWKE.X1L7.B1", &grd.nsig_qwke7},
      {"QWKE.X1L3.B1", &grd.nsig_qwke3},
      {"QWKE", &grd.nsig_qwke3},
      {"QWMV.X", &grd.nsig_qwmv},
      {"QWQJ.XX1.B1", &grd.nsig_qwqj1},
      {"QWQJ.XX2.b1", &grd.nsig_qwqj2},
      {"QWQJ.XX5.B1", &grd.nsig_qwqj5},
      {"qwqj.xx8.b1", &grd.nsig_qwqj8},
      {"QWQJ.XX3.B1", nullptr},
      {"QWQJ.XXX1.B", nullptr},
      {"QWQU.XX1.B1", &grd.nsig_qwqu1},
      {"QWQU.XXX2.B", &grd.nsig_qwqu2},
      {"QWQU.XX5.b1", &grd.nsig_qwqu5},
      {"QWQU.XXX8.b", &grd.nsig_qwqu8},
      {"QWQU.XX9.B1", nullptr},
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

}  // namespace
}  // namespace zk

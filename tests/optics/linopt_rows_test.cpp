// Row rules of the linear-optics walk (numbered rows, repeated rows, the thin-lattice skip,
// the fort.11 interval, the print list and the walked length), the printed row layout, the
// fort.34 lines of multipole blocks and skew quadrupoles, the collection of monitors and
// correctors for the orbit correction, and the dispersion across a phase trombone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "linopt_fixture.h"
#include "optics/optics.h"
#include "platform/stop.h"

namespace zk::test {
namespace {

// The first line of every printed row: its number and the first 8 characters of the name.
std::vector<std::pair<int, std::string>> printed_rows(const std::string& out) {
  std::vector<std::pair<int, std::string>> v;
  for (const std::string& l : lines_of(out)) {
    if (l.size() < 17 || l[0] != '|' || l.substr(1, 6) == "      ") continue;
    std::string name = l.substr(8, 8);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    v.emplace_back(std::atoi(l.substr(1, 6).c_str()), name);
  }
  return v;
}

std::string line_with(const std::string& out, const std::string& piece) {
  for (const std::string& l : lines_of(out))
    if (l.find(piece) != std::string::npos) return l;
  return {};
}

std::vector<std::string> record_names(const std::vector<CoupledRecord>& rec) {
  std::vector<std::string> v;
  for (const auto& r : rec) {
    std::string n = r.name;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    v.push_back(n);
  }
  return v;
}

class LinoptRows : public LinoptTest {
 protected:
  int qfh = 0, qd = 0, dh = 0, d = 0;
  // Stable thin cells QF/2 - D - QD - D - QF/2 appended after the positions under test.
  void cells(int n) {
    for (int c = 0; c < n; ++c) {
      append(elem(qfh));
      append(d);
      append(elem(qd));
      append(d);
      append(elem(qfh));
    }
  }
  void base() {
    qfh = element("QFH", 2, -0.075, 0.0, 0.0);
    qd = element("QD", 2, 0.15, 0.0, 0.0);
    dh = element("DH", 0, 0.0, 0.0, 1.25);
    d = named_block("D", {dh, dh});
  }
};

TEST_F(LinoptRows, NumberedAndRepeatedRows) {
  base();
  const int cav = element("CAV", 12, 0.0, 0.0, 0.0);
  ell.role(cav) = 6;
  const int trm = element("TRM", 22, 0.0, 0.0, 0.0);
  trom.element_trombone(trm) = 1;
  for (int k = 1; k <= 6; ++k) trom.matrix(1, k, k) = 1.0;
  const int bb = element("BB", 20, 0.0, 0.0, 0.0);
  beam.beam_beam_on = 1;
  const int mb = element("MB", 11, 1.0, 1.0, 0.0);  // multipole block with one order
  mult1.block_of_element(mb) = 1;
  mult1.order_count(mb) = 1;
  multi.normal_mean(1, 1) = 1e-6;
  const int mb0 = element("MB0", 11, 1.0, 0.0, 0.0);  // zero strength: dipole terms only
  const int wire = element("W", 15, 0.0, 0.0, 0.0);
  const int qx = element("QX", 2, 0.0, 0.0, 0.0);
  const int ds = named_block("DS", {dh, qx, dh});
  for (int e : {qfh, 0, cav, trm, bb, mb, mb0, wire, 0, qd, -1}) append(e == 0 ? d : e == -1 ? ds : elem(e));
  cells(4);
  linop.cpltwis_interval = 1;
  const std::string out = run(0.0);
  const auto rows = printed_rows(out);
  const std::vector<std::pair<int, std::string>> want = {
      {0, "START"}, {1, "QFH"}, {2, "DH"}, {3, "DH"}, {3, "DH"},  {3, "CAV"},  {3, "TRM"},
      {3, "TRM"},   {4, "BB"},  {4, "BB"}, {5, "MB"}, {5, "MB0"}, {5, "W"},    {6, "DH"},
      {7, "DH"},    {7, "DH"},  {8, "QD"}, {9, "DH"}, {9, "QX"},  {10, "QFH"}, {11, "DH"}};
  ASSERT_GE(rows.size(), want.size()) << out;
  for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(rows[k], want[k]) << "printed row " << k;
  // fort.11 after numbered rows and trombones; not after repeated, cavity or beam-beam rows.
  const auto names = record_names(fort11());
  const std::vector<std::string> want11 = {"START", "QFH", "DH", "DH", "TRM", "MB",
                                           "DH",    "DH",  "QD", "DH", "QFH"};
  ASSERT_GE(names.size(), want11.size());
  for (std::size_t k = 0; k < want11.size(); ++k) EXPECT_EQ(names[k], want11[k]) << "record " << k;
  // The skipped block adds only its first drift to the walked length.
  EXPECT_NE(out.find("|     9|QX      |     6.25000|"), std::string::npos) << out;
}

TEST_F(LinoptRows, Fort11IntervalPrintListAndWalkedLength) {
  struct Case {
    const char* what;
    int interval, print_count, print_positions;
    std::vector<std::string> list;
    std::vector<std::string> records;  // names of the fort.11 records
    int rows;                          // printed rows
    int walked;                        // print_positions afterwards
  };
  // Two cells: QFH D QD D QFH twice, 10 numbered rows of QFH, DH, DH, QD, DH, DH, QFH, ...
  const std::vector<Case> cases = {
      {"every third row", 3, 0, 0, {}, {"START", "DH", "DH", "DH", "DH"}, 1 + 14 + 4, 10},
      {"print list", 1, 1, 0, {"QD"}, {"QD", "QD"}, 2, 10},
      {"negative count selects nothing", 1, -1, 0, {}, {}, 0, 10},
      {"first three positions", 1, 0, 3, {}, {"START", "QFH", "DH", "DH", "QD"}, 1 + 5, 3},
      {"beyond the structure", 0, 0, 99, {}, {}, 1 + 14 + 4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    base();
    cells(2);
    linop.cpltwis_interval = c.interval;
    linop.print_count = c.print_count;
    for (std::size_t k = 0; k < c.list.size(); ++k) linop.print_name(int(k) + 1) = c.list[k];
    linop.print_positions = c.print_positions;
    const std::string out = run(0.0);
    EXPECT_EQ(record_names(fort11()), c.records);
    EXPECT_EQ(int(printed_rows(out).size()), c.rows) << out;
    EXPECT_EQ(linop.print_positions, c.walked);
    // Only selected rows reach rtwiss; the START row stores at position 1.
    if (c.print_count < 0) {
      EXPECT_EQ(rtwiss.betax(1), 0.0);
    } else if (c.print_count == 0) {
      EXPECT_GT(rtwiss.betax(c.walked), 0.0);
    }
  }
}

TEST_F(LinoptRows, PrintedRowLayout) {
  base();
  linop.name(qd) = "QUADRUPOLE-LONG1";
  cells(3);
  const std::string out = run(0.0);
  const auto lines = lines_of(out);
  std::size_t at = 0;
  while (at < lines.size() && lines[at].rfind("|     4|QUADRUPO|", 0) != 0) ++at;
  ASSERT_LT(at + 5, lines.size()) << out;
  for (int k = 0; k < 6; ++k) EXPECT_EQ(lines[at + k].size(), 132u) << lines[at + k];
  EXPECT_EQ(lines[at + 2].substr(0, 30), "|      |LE-LONG1|            |");
  EXPECT_EQ(lines[at + 2].substr(30), std::string(102, '-'));
  EXPECT_EQ(lines[at + 5], std::string(132, '-'));
  EXPECT_EQ(lines[at][30], 'X');
  EXPECT_EQ(lines[at + 3][30], 'Y');
  // The printed values are those of the record of the same row, to their printed decimals.
  const auto rec = fort11();
  const CoupledRecord& r = rec[4];
  auto num = [](const std::string& l, std::size_t from, std::size_t width) {
    return std::strtod(l.substr(from, width).c_str(), nullptr);
  };
  EXPECT_NEAR(num(lines[at], 17, 12), r.length, 1e-5);
  EXPECT_NEAR(num(lines[at], 32, 12), r.phase[0], 1e-7);
  EXPECT_NEAR(num(lines[at], 45, 12), r.beta[0], 1e-6);
  EXPECT_NEAR(num(lines[at], 58, 13), r.alpha[0], 1e-7);
  EXPECT_NEAR(num(lines[at + 3], 45, 12), r.beta[3], 1e-6);
  EXPECT_NEAR(num(lines[at + 1], 45, 12), r.beta[1], 1e-6);
  // Header, banner and the tunes of the walk.
  EXPECT_NE(out.find("\n    ---- ENTRY LINOPT ----\n"), std::string::npos);
  EXPECT_NE(out.find("\n  NR     TYP      L-TOTAL    P     PHI          BETA"), std::string::npos);
  const std::string tune = line_with(out, "TUNES -HORIZONTAL");
  Vec<double, 3> q;
  phasad(0.0, q);
  EXPECT_NEAR(std::strtod(tune.c_str() + 39, nullptr), q(1), 1e-7) << tune;
}

TEST_F(LinoptRows, Fort34LinesOfMultipoleBlocksAndSkewQuadrupoles) {
  // A block with three orders and a2, b3, a3 set lists -2, 3, -3; a skew quadrupole -2 and
  // its strength; normal quadrupoles, dipoles and zero strengths nothing.
  base();
  const int mb = element("MB", 11, 1.0, 1.0, 0.0);
  mult1.block_of_element(mb) = 1;
  mult1.order_count(mb) = 3;
  multi.skew_mean(1, 2) = 2e-4;
  multi.normal_mean(1, 3) = 3e-5;
  multi.skew_mean(1, 3) = -4e-5;
  const int sq = element("SQ", -2, 1e-3, 0.0, 0.0);
  const int kick = element("K", 1, 1e-5, 0.0, 0.0);
  const int oct = element("OCT", 4, 0.0, 0.0, 0.0);
  append(elem(mb));
  append(elem(sq));
  append(elem(kick));
  append(elem(oct));
  cells(3);
  run(0.0);
  const auto lines = lines_of(fort34());
  ASSERT_EQ(lines.size(), 5u) << fort34();
  struct Want {
    const char* name;
    int code;
    double value;
  };
  const Want want[] = {{"MB", -2, 2e-4}, {"MB", 3, 3e-5}, {"MB", -3, -4e-5}, {"SQ", -2, 1e-3}};
  for (int k = 0; k < 4; ++k) {
    const std::string& l = lines[k];
    EXPECT_EQ(l.substr(23, 16), FixedText<16>(want[k].name).str()) << l;
    EXPECT_EQ(std::atoi(l.substr(40, 4).c_str()), want[k].code) << l;
    EXPECT_NEAR(std::strtod(l.c_str() + 44, nullptr), want[k].value, 1e-13 * std::fabs(want[k].value)) << l;
  }
  EXPECT_EQ(lines[4].substr(23, 3), "END");
}

TEST_F(LinoptRows, CollectionModeFillsCororbAndWritesNothing) {
  base();
  const int hm = element("HM", 1, 0.0, 0.0, 0.0), hc = element("HC", 1, 0.0, 0.0, 0.0);
  const int vm = element("VM", 1, 0.0, 0.0, 0.0), vc = element("VC", 1, 0.0, 0.0, 0.0);
  ell.role(hm) = 3;
  ell.role(hc) = 4;
  ell.role(vm) = -3;
  ell.role(vc) = -4;
  cells(1);
  for (int e : {hm, hc, vm, vc}) append(elem(e));
  cells(1);
  append(elem(hm));
  cells(2);
  // The printing walk gives the reference optics of each row.
  run(0.0);
  const auto ref = fort11();
  clos.corrector_count = 1;
  cororb.hmon_count = 7;  // reset at entry
  const std::string out = run(0.0);
  EXPECT_EQ(out.find("ENTRY LINOPT"), std::string::npos);
  EXPECT_EQ(out.find('|'), std::string::npos);
  EXPECT_TRUE(fort34().empty());
  EXPECT_TRUE(fort11().empty());
  EXPECT_EQ(cororb.hmon_count, 2);
  EXPECT_EQ(cororb.hcor_count, 1);
  EXPECT_EQ(cororb.vmon_count, 1);
  EXPECT_EQ(cororb.vcor_count, 1);
  // Records: START, 7 rows of the first cell, then HM, HC, VM, VC.
  const double two_pi = 2.0 * kons.pi;
  EXPECT_EQ(record_names(ref)[8], "HM");
  EXPECT_NEAR(cororb.monitor_beta(1, 1), ref[8].beta[0], 1e-12);
  EXPECT_NEAR(cororb.monitor_phase(1, 1), two_pi * ref[8].phase[0], 1e-12);
  EXPECT_NEAR(cororb.monitor_orbit(1, 1), ref[8].orbit[0], 1e-15);
  EXPECT_NEAR(cororb.corrector_beta(1, 1), ref[9].beta[0], 1e-12);
  EXPECT_NEAR(cororb.monitor_beta(1, 2), ref[10].beta[3], 1e-12);
  EXPECT_NEAR(cororb.monitor_phase(1, 2), two_pi * ref[10].phase[1], 1e-12);
  EXPECT_NEAR(cororb.corrector_phase(1, 2), two_pi * ref[11].phase[1], 1e-12);
  EXPECT_GT(cororb.monitor_phase(2, 1), cororb.monitor_phase(1, 1));
  EXPECT_GT(rtwiss.betax(str.structure_length), 0.0);
}

TEST_F(LinoptRows, MonitorsBeyondTheTableAreCountedNotStored) {
  const int hm = element("HM", 1, 0.0, 0.0, 0.0);
  ell.role(hm) = 3;
  clos.corrector_count = 1;
  OpticsRays r;
  r.fill(0.0);
  r(2, 1) = 2.0;  // beta 4
  Vec<double, 2> ph;
  ph(1) = 0.25;
  ph(2) = 0.0;
  for (int k = 1; k <= ncor1 + 5; ++k) writelin(k, linop.name(hm), 0.0, ph, r, hm, 1);
  EXPECT_EQ(cororb.hmon_count, ncor1 + 5);
  EXPECT_EQ(cororb.monitor_beta(ncor1, 1), 4.0);
  EXPECT_EQ(cororb.monitor_phase(ncor1, 1), kons.half_pi);
  EXPECT_EQ(cororb.monitor_beta(1, 2), 0.0);  // the next column is untouched
  // Rows that are not single elements (element < 1) are not collected; position 0 stores at 1.
  r(2, 1) = 3.0;
  writelin(1, linop.name(hm), 0.0, ph, r, 0, 0);
  EXPECT_EQ(cororb.hmon_count, ncor1 + 5);
  EXPECT_EQ(rtwiss.betax(1), 9.0);
}

TEST_F(LinoptRows, DispersionAcrossAPhaseTromboneIsPeriodic) {
  // A trombone with a momentum term T16: the walk's dispersion must come back to the start
  // dispersion after one turn, and jump by 1000 T16 across the trombone (x = ... + T16 1000 dp).
  base();
  const int trm = element("TRM", 22, 0.0, 0.0, 0.0);
  trom.element_trombone(trm) = 1;
  for (int k = 1; k <= 6; ++k) trom.matrix(1, k, k) = 1.0;
  trom.matrix(1, 1, 6) = 2e-3;  // mm per unit of 1000 dp
  append(elem(trm));
  cells(5);
  run(0.0);
  const auto rec = fort11();
  ASSERT_GE(rec.size(), 3u);
  EXPECT_EQ(record_names(rec)[1], "TRM");
  // Tolerance: the start dispersion is a difference of orbits over h = 1e-9 (1e-6 mm).
  EXPECT_NEAR(rec[1].disp[0] - rec[0].disp[0], 1000.0 * 2e-3, 1e-6);
  EXPECT_NEAR(rec.back().disp[0], rec[0].disp[0], 1e-6);
  EXPECT_NEAR(rec.back().disp[1], rec[0].disp[1], 1e-6);
  EXPECT_GT(std::fabs(rec[0].disp[0]), 0.1);
}

TEST_F(LinoptRows, DispersionAtTiltedKicksIsPeriodic) {
  // The start dispersion comes from the orbit searches at h and 0, through the full kicks; the
  // walk carries it with the linear kick and the change of each kick with dp. Both must agree
  // after one turn for every kind of kick, tilted or not, displaced or not. Bend terms are
  // taken untilted: their linear coefficients (g c on x, g s on y) are those of the one-turn
  // pass and the tune walk, and equal the derivative of the kick only without a tilt.
  struct Case {
    const char* what;
    int typ;
    double d1, d2, lb;  // dipole terms of a multipole block and its length
    double k;           // strength of a single multipole
    double tilt, dx;    // rad, mm
  };
  const Case cases[] = {
      {"plain horizontal term", 11, 0.01, 0.0, 0.0, 0.0, 0.0, 0.0},
      {"plain horizontal term, tilted", 11, 0.01, 0.0, 0.0, 0.0, 0.3, 0.0},
      {"bend horizontal term", 11, 0.01, 0.0, 1.0, 0.0, 0.0, 0.0},
      {"plain vertical term, tilted", 11, 0.0, 0.01, 0.0, 0.0, -0.2, 0.0},
      {"bend vertical term", 11, 0.0, 0.01, 1.0, 0.0, 0.0, 0.0},
      {"both bend terms", 11, 0.004, 0.006, 2.0, 0.0, 0.0, 0.0},
      {"tilted dipole", 1, 0.0, 0.0, 0.0, 1e-4, 0.4, 0.0},
      {"displaced tilted sextupole", 3, 0.0, 0.0, 0.0, 0.05, 0.25, 2.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    base();
    const int kick = element("K", c.typ, c.k, 0.0, 0.0);
    dkic.dipole_kick(kick, 1) = c.d1;
    dkic.dipole_kick(kick, 2) = c.d2;
    dkic.dipole_kick(kick, 3) = c.lb;
    pla.x_offset(kick) = c.dx;
    const int tk = element("TK", 1, 2e-4, 0.0, 0.0);  // a dipole giving the sextupole an orbit
    cells(3);
    append(elem(tk));
    append(elem(kick));
    rand1.tilt_cos(str.structure_length) = std::cos(c.tilt);
    rand1.tilt_sin(str.structure_length) = std::sin(c.tilt);
    cells(3);
    run(0.0);
    const auto rec = fort11();
    ASSERT_GE(rec.size(), 2u);
    // Tolerance: the start dispersion divides orbit differences by h = 1e-9 (~1e-5 mm).
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rec.back().disp[k], rec[0].disp[k], 2e-5) << "component " << k;
    EXPECT_GT(std::fabs(rec[0].disp[0]) + std::fabs(rec[0].disp[2]), 1e-2);
  }
}

TEST_F(LinoptRows, NoStartOpticsStopsTheRun) {
  // Over-focused cells (|trace| > 2): message 23 after the dispersion table, no rows.
  qfh = element("QFH", 2, -0.5, 0.0, 0.0);
  qd = element("QD", 2, 1.0, 0.0, 0.0);
  dh = element("DH", 0, 0.0, 0.0, 2.5);
  d = named_block("D", {dh});
  cells(4);
  std::string out;
  EXPECT_THROW(out = run(0.0), Stop);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("NO OPTICAL SOLUTION"), std::string::npos) << out;
  EXPECT_NE(out.find("DISP(MM)"), std::string::npos);
  EXPECT_EQ(out.find("START"), std::string::npos);
}

}  // namespace
}  // namespace zk::test

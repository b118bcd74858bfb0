// fort.4: the machine file fort.2 copied with the single-element lines rewritten to the
// strengths the run uses, in fixed columns; every other line copied as 80 columns.
#include "control/machine_file_rewrite.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/control.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"

namespace zk {
namespace {

namespace fs = std::filesystem;

std::string pad80(const std::string& s) {
  return s + std::string(80 - s.size(), ' ');
}

// A rewritten element line: A16, 1X, I2, 1X, D21.15, 1X, D21.15, 1X, D16.10.
std::string sing(std::string name, const std::string& type, const std::string& inverse_radius,
                 const std::string& strength, const std::string& length) {
  name.resize(16, ' ');
  return name + " " + type + " " + inverse_radius + " " + strength + " " + length;
}

class MachineFileRewrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zk_write4_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    comnul();
  }
  void TearDown() override {
    io::close(2);
    io::close(4);
    comnul();
    fs::remove_all(dir_);
  }
  // Runs write4 on the given fort.2 and returns fort.4.
  std::string rewrite(const std::string& fort2) {
    const std::string in = (dir_ / "fort.2").string(), out = (dir_ / "fort.4").string();
    std::ofstream(in) << fort2;
    std::ofstream(out).close();
    EXPECT_EQ(io::open(2, io::Form::formatted, in), 0);
    EXPECT_EQ(io::open(4, io::Form::formatted, out), 0);
    write4();
    io::close(2);
    io::close(4);
    std::ifstream f(out);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  fs::path dir_;
};

TEST_F(MachineFileRewrite, ElementLinesCarryTheCorrectedStrengths) {
  const std::string fort2 =
      "/ ring of the rewrite test\n"
      "SING\n"
      "QF         2  -0.10    0.0   0.0\n"
      "/ a comment inside the element list\n"
      "QD         2   0.08    0.0   0.0\n"
      "HK         1   0.0     0.25  0.0\n"
      "DR         0   0.0     0.0   2.5\n"
      "MB        11   1.5     0.2  -1.0\n"
      "\n"
      "SF         3   0.02    0.0   0.0\n"
      "NEXT\n"
      "BLOC\n"
      "1  1\n"
      "DRB  DR\n"
      "NEXT\n"
      "/ comment between blocks\n"
      "STRU\n"
      "QF DRB QD HK MB SF\n"
      "NEXT\n";
  // Strengths after the corrections, by element row (rows follow the SING lines).
  ell.thin_strength(1) = -0.0625;  // tune-adjusted thin quadrupole
  ell.strength(1) = 7.0;           // not written: a thin element keeps its STRENGTH field
  ell.thin_strength(2) = 0.03125;
  ell.thin_strength(3) = 0.125;  // orbit corrector: kick and strength both current
  ell.strength(3) = 0.5;
  cororb.corrector_flag(3) = 1;
  ell.strength(4) = 0.75;  // thick: current focusing strength
  ell.inverse_radius(4) = 9.0;
  ell.strength(5) = 3.0;  // multipole block: never taken, also with a length field of -1
  ell.thin_strength(5) = 3.0;
  ell.thin_strength(6) = 0.5;  // the blank line does not shift the rows

  const std::string z15 = "0.000000000000000D+00", z10 = "0.0000000000D+00";
  const std::string expected =
      pad80("/ ring of the rewrite test") + "\n" + pad80("SING") + "\n" +
      sing("QF", " 2", "-.625000000000000D-01", z15, z10) + "\n" +
      pad80("/ a comment inside the element list") + "\n" +
      sing("QD", " 2", "0.312500000000000D-01", z15, z10) + "\n" +
      sing("HK", " 1", "0.125000000000000D+00", "0.500000000000000D+00", z10) + "\n" +
      sing("DR", " 0", z15, "0.750000000000000D+00", "0.2500000000D+01") + "\n" +
      sing("MB", "11", "0.150000000000000D+01", "0.200000000000000D+00", "-.1000000000D+01") + "\n" +
      pad80("") + "\n" + sing("SF", " 3", "0.500000000000000D+00", z15, z10) + "\n" + pad80("NEXT") + "\n" +
      pad80("BLOC") + "\n" + pad80("1  1") + "\n" + pad80("DRB  DR") + "\n" + pad80("NEXT") + "\n" +
      pad80("/ comment between blocks") + "\n" + pad80("STRU") + "\n" + pad80("QF DRB QD HK MB SF") + "\n" +
      pad80("NEXT") + "\n";
  EXPECT_EQ(rewrite(fort2), expected);
}

// Where fort.2 holds no element list, or ends early, fort.4 holds what was copied so far.
TEST_F(MachineFileRewrite, FilesWithoutElementListOrCutShort) {
  struct Case {
    const char* what;
    std::string fort2;
    std::string fort4;
  };
  const Case cases[] = {
      {"empty file", "", ""},
      {"no SING block", "/ lead\nBLOC\n1 1\nNEXT\n", pad80("/ lead") + "\n"},
      {"ends inside SING", "SING\nDR 0 0.0 0.0 1.0\n",
       pad80("SING") + "\n" +
           sing("DR", " 0", "0.000000000000000D+00", "0.000000000000000D+00", "0.1000000000D+01") + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.fort2), c.fort4) << c.what;
}

}  // namespace
}  // namespace zk

// Runs that cannot end sound: each stops with a non-zero status and says why in the report (and
// on standard error where the report itself is lost), or loses the particle that has no
// momentum left and ends without a NaN or an infinity in any result file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "collimation_deck.h"
#include "tests/support/files.h"
#include "tests/support/text.h"

namespace zk::test {
namespace {

namespace fs = std::filesystem;

// The first result file of a run that holds NaN or an infinity as a value ("" when none). The
// unformatted tracking files and the run's own inputs are not text.
std::string unsound_file(const DeckRun& run, std::initializer_list<const char*> inputs) {
  for (const auto& e : fs::directory_iterator(run.folder)) {
    const std::string name = e.path().filename().string();
    bool input = name == "stdout.txt" || name == "stderr.txt";
    for (const char* i : inputs) input = input || name == i;
    if (input || !e.is_regular_file() || name == "fort.11" || name == "fort.32") continue;
    if (name.rfind("fort.", 0) == 0 && name.size() == 7 && name >= "fort.59" && name <= "fort.90") continue;
    std::istringstream in(read_all(e.path()));
    for (std::string t; in >> t;)
      if (t.find("NaN") != std::string::npos || t.find("Infinity") != std::string::npos) return name;
  }
  return {};
}

const char* const collimation_db =
    "# two collimators\n2\n#\nQWB.PRIMARY\nQWB.PRIMARY\n5.7\n'C '\n0.6\n0.0\n0.0\n25.8\n15.5\n"
    "#\nQWZF.SECOND\nQWZF.SECOND\n7.0\n'CU'\n1.0\n0.0\n0.0\n15.5\n25.8\n";

// The collimation ring with the primary and the secondary of the database above.
Ring ring_with_collimators() {
  Ring r;
  r.elements = "QWB.PRIMARY 0 0.0 0.0 0.0\nQWZF.SECOND 0 0.0 0.0 0.0\n";
  r.structure = "MK CAV\nQF QWB.PRIMARY DRB QD QWZF.SECOND DRB\n4(\nQF DRB QD DRB\n)\n";
  return r;
}

// A report that cannot be written is a failed run, said on standard error: standard output on
// a full device fails at its first buffer.
TEST(FailureReport, StandardOutputThatCannotBeWrittenFailsTheRun) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const DeckRun run = run_deck(deck(Ring{}, Coll{}), {});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_GT(run.out.size(), 4096u);
  // The run again in the folder of the first, its report sent to the full device.
  const std::string cmd = "cd '" + run.folder + "' && '" ZK_PROGRAM "' > /dev/full 2> full_err.txt";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2);
  EXPECT_NE(run.file("full_err.txt").find("zunkelar: standard output cannot be written"), std::string::npos)
      << run.file("full_err.txt");
}

// A result file that loses its records is named beside its unit; the map file fort.18 that
// cannot take the map stops through the I/O error stop where it is written, in the report and
// on standard error, not later as a file that ends early.
TEST(FailureReport, WriteFailuresNameTheirFile) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Coll c;
  c.write_tracks = true;
  const std::string fort3 = deck(Ring{}, c);
  const std::map<std::string, std::string> files{{"fort.3", fort3}, {"coll.db", "# none\n0\n"}};
  const DeckRun tracks = run_files(files, {{"tracks2.dat", "/dev/full"}});
  EXPECT_NE(tracks.status, 0);
  EXPECT_NE(tracks.out.find("*** ERROR ***,PROBLEMS WRITING TO FILE # :           38 tracks2.dat"),
            std::string::npos)
      << tracks.out;

  const DeckRun log = run_files(files, {{"halosweep.out", "/dev/full"}});
  EXPECT_NE(log.status, 0);
  EXPECT_NE(log.out.find("54 halosweep.out"), std::string::npos) << log.out;

  const DeckRun map = run_files(files, {{"fort.18", "/dev/full"}});
  EXPECT_EQ(map.status, 2);
  const std::string said = "zunkelar: I/O error on unit 18 (fort.18), status";
  EXPECT_NE(map.out.find(said), std::string::npos) << map.out;
  EXPECT_NE(map.file("stderr.txt").find(said), std::string::npos);
  EXPECT_EQ(map.out.find("DAREA"), std::string::npos) << map.out;
}

// A folder the run may not write: the first unit that cannot be connected stops the run, and
// the report names it with its file. Run as an unprivileged user, since root writes anywhere.
TEST(FailureReport, ReadOnlyFolderNamesTheFileInTheReport) {
  if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv";
  std::string tmpl = (fs::temp_directory_path() / "zk_ro_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  write_all(dir / "fort.3", deck(Ring{}, Coll{}));
  write_all(dir / "coll.db", "# none\n0\n");
  // The report and the error text are made by the shell before the program drops its rights.
  const std::string cmd = "cd '" + dir.string() +
                          "' && chmod 755 . && chmod 644 fort.3 coll.db && touch out err && "
                          "setpriv --reuid=65534 --regid=65534 --clear-groups '" ZK_PROGRAM "' > out 2> err";
  const int rc = std::system(cmd.c_str());
  const std::string out = read_all(dir / "out"), err = read_all(dir / "err");
  std::error_code ec;
  fs::remove_all(dir, ec);
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 2) << out;
  const std::string said = "zunkelar: I/O error on unit 11 (fort.11), status";
  EXPECT_NE(out.find(said), std::string::npos) << out;
  EXPECT_NE(err.find(said), std::string::npos) << err;
}

// The stops of the collimation inputs reach the report: a database cut short, a half gap whose
// aperture overflows although every value is finite.
TEST(FailureReport, CollimationInputStopsAreInTheReport) {
  Coll c;
  c.gaps = "F\n0";  // half gaps from the database
  const std::string fort3 = deck(ring_with_collimators(), c);
  std::string cut = collimation_db;
  cut.resize(cut.find("0.6\n") + 4);
  const DeckRun early = run_deck(fort3, {{"coll.db", cut}});
  EXPECT_EQ(early.status, 1);
  EXPECT_NE(
      early.out.find("ERR>  Collimator database coll.db ends after line 8, before the rotation [rad] of "
                     "collimator 1"),
      std::string::npos)
      << early.out;
  // Finite database values whose products overflow: the half gap times the beam size, the
  // impact parameters of a jaw of astronomical length or offset.
  struct Case {
    const char* was;
    const char* value;
    const char* says;
  };
  const Case cases[] = {
      {"5.7", "1e300", "ERR>  Collimator QWB.PRIMARY: the half gap of 1e+300 sigma"},
      {"0.6", "1e300", "ERR>  Collimator QWB.PRIMARY: the impact parameter "},
      {"0.0\n0.0\n25.8", "0.0\n1e300\n25.8", "overflows its impact statistics; review its offset 1e+300 m"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.says);
    std::string db = collimation_db;
    db.replace(db.find(k.was), std::string(k.was).size(), k.value);
    const DeckRun over = run_deck(fort3, {{"coll.db", db}});
    EXPECT_EQ(over.status, 1);
    EXPECT_NE(over.out.find(k.says), std::string::npos) << over.out;
    EXPECT_EQ(unsound_file(over, {"fort.3", "coll.db"}), "");
  }
}

// A particle of the distribution file 0.03 MeV above the rest mass, a quarter wavelength of
// the 1 MV cavity behind the reference (sigma = -lambda / 4 with lambda = C / h = 5 m): the
// cavity takes 1 MeV and it is lost there, in its first turn, parked like any particle the
// loop loses; the run ends sound.
TEST(FailureReport, CollimationCavityLosesAParticleDrivenToTheRestMass) {
  Ring r;
  Coll c;
  c.dist = "4 0.0 0.0 0.0 0.0 'in_dist.txt' 0.0 0.0";
  std::string file;
  for (int k = 1; k <= 8; ++k)
    file += k == 3 ? "1e-5 0.0 1e-5 0.0 -1250.0 938.302\n"
                   : std::to_string(1e-5 * k) + " 0.0 1e-5 0.0 0.0 " + std::to_string(r.energy) + "\n";
  const DeckRun run = run_deck(deck(r, c), {{"in_dist.txt", file}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(
      count_of(run.out, "has no momentum left after the cavity at position           2  in turn           1"),
      1)
      << run.out;
  EXPECT_NE(run.out.find("INFO>  Compacted the particle distributions:            4  -->             3"),
            std::string::npos);
  EXPECT_EQ(unsound_file(run, {"fort.3", "coll.db", "in_dist.txt"}), "");
}

// 6D tracking of a pair just above the rest mass, behind the reference: the cavity drives both
// to the mass and they are lost at the cavity (position 1) with the coordinates they had, not
// later with NaN amplitudes; fort.12 stays finite.
TEST(FailureReport, TrackingCavityLosesAPairDrivenToTheRestMass) {
  const std::string fort3 = read_all(std::string(ZK_DECKS_DIR) + "/tracking_6d_cavity/fort.3");
  const DeckRun run =
      run_files({{"fort.3", fort3}, {"fort.13", "0 0 0 0 -1500 0\n0 0 0 0 -1500 0\n2000.0 938.4 938.4\n"}});
  ASSERT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(count_of(run.out, " AT ELEMENT    1\n"), 2) << run.out;
  EXPECT_EQ(count_of(run.out, "NAME CAV"), 2);
  EXPECT_EQ(count_of(run.out, "MEV TO OR BELOW THE REST MASS"), 2);
  EXPECT_EQ(count_of(run.out, "NaN"), 0);
  EXPECT_EQ(unsound_file(run, {"fort.3", "fort.13"}), "");
}

}  // namespace
}  // namespace zk::test

/*
 * Runs the program on a deck in a temporary folder of its own and hands the result back to the
 * tests. Both ways in, a stored case folder or texts given by the test, fill a new folder and then
 * meet in run_in, which starts the program there and collects exit status and standard output. The
 * returned DeckRun owns the folder, so output files can be read only while it lives. The remaining
 * helpers build deck text and take output apart.
 */
#include "deck_harness.h"

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"

namespace zk::test {

namespace fs = std::filesystem;

namespace {

fs::path fresh_folder() {
  std::string tmpl = (fs::temp_directory_path() / "zk_deck_XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  return tmpl;
}

DeckRun run_in(const fs::path& dir) {
  DeckRun r;  // returned by move
  r.folder = dir.string();
  // The cd makes relative names such as fort.3 resolve inside the run's folder.
  const std::string cmd = "cd '" + r.folder + "' && '" ZK_PROGRAM "' > stdout.txt 2> stderr.txt";
  const int rc = std::system(cmd.c_str());
  // A run ended by a signal has no exit code and gives -1, which still counts as non-zero.
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = read_all(dir / "stdout.txt");
  return r;
}

}  // namespace

DeckRun::DeckRun(DeckRun&& o) noexcept
    : status(o.status), out(std::move(o.out)), folder(std::move(o.folder)) {
  // An empty folder name marks the moved-from object as owning nothing, so its destructor leaves
  // the files alone.
  o.folder.clear();
}

DeckRun::~DeckRun() {
  if (folder.empty() || std::getenv("ZK_KEEP_DECKS") != nullptr) return;
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(folder, ec);
}

std::string DeckRun::file(const std::string& name) const {
  return read_all(fs::path(folder) / name);
}
bool DeckRun::has_file(const std::string& name) const {
  return fs::exists(fs::path(folder) / name);
}

DeckRun run_case(const std::string& name) {
  return run_folder((fs::path(ZK_DECKS_DIR) / name).string());
}

DeckRun run_folder(const std::string& folder) {
  const fs::path dir = fresh_folder();
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename());
  return run_in(dir);
}

DeckRun run_files(const std::map<std::string, std::string>& files,
                  const std::map<std::string, std::string>& links) {
  const fs::path dir = fresh_folder();
  for (const auto& [name, text] : files) write_all(dir / name, text);
  // A link sends what the program writes under that name elsewhere, for example to /dev/full.
  for (const auto& [name, target] : links) fs::create_symlink(target, dir / name);
  return run_in(dir);
}

std::string line_containing(const std::string& text, const std::string& piece) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find(piece) != std::string::npos) return line;
  return {};
}

std::vector<std::string> unformatted_records(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at + 4 <= bytes.size()) {
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + at, 4);
    // A record takes n + 8 bytes, a length word on either side: n = 16 advances by 24. A cut-off
    // last record is dropped.
    if (at + 8 + n > bytes.size()) break;
    out.push_back(bytes.substr(at + 4, n));
    at += 8 + n;
  }
  return out;
}

// Tests replace the leading 1 of "1 0 1 1.0" to change the number of turns, so that text must stay
// findable.
const char* const one_turn_at_rest =
    "TRAC\n"
    "1 0 1 1.0 1.0 0 1 1 1\n"
    "1 1 0 0 0\n"
    "100 300 1 1 1 10000 1 0\n"
    "NEXT\n"
    "INIT\n"
    "2 0.0 0.0 1.0 0\n"
    "0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n0.0\n"
    "26000.0\n26000.0\n26000.0\n"
    "NEXT\n"
    "ENDE\n";

// The deck has no ENDE yet; the caller appends a tail such as one_turn_at_rest. Inserted text must
// consist of whole lines.
std::string thin_fodo_ring(const std::string& title, const std::string& extra_elements,
                           const std::string& after_cells) {
  return "FREE        " + title +
         "\n"
         "SING\n"
         "QF         2  -0.10    0.0   0.0\n"
         "QD         2   0.10    0.0   0.0\n" +
         extra_elements +
         "DR         0   0.0     0.0   5.0\n"
         "NEXT\n"
         "BLOC\n"
         "1  1\n"
         "DRB  DR\n"
         "NEXT\n"
         "STRU\n"
         "5(\n"
         "QF DRB QD DRB\n"
         ")\n" +
         after_cells + "NEXT\n";
}

std::string without_start_clock(std::string tracking_file) {
  // Header record: length word, title (80), comment (80), then date (8) and time (8).
  constexpr std::size_t clock_at = 4 + 80 + 80, clock_length = 16;
  // Blanks bytes 164 to 179, keeping the length; text under 180 bytes comes back unchanged.
  if (tracking_file.size() >= clock_at + clock_length)
    tracking_file.replace(clock_at, clock_length, clock_length, ' ');
  return tracking_file;
}

}  // namespace zk::test

// Harness of the deck tests: runs the program on one case in a fresh temporary folder.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zk::test {

// One run; its temporary folder is removed with it unless ZK_KEEP_DECKS is set.
struct DeckRun {
  DeckRun() = default;
  DeckRun(const DeckRun&) = delete;
  DeckRun& operator=(const DeckRun&) = delete;
  DeckRun(DeckRun&& o) noexcept;
  DeckRun& operator=(DeckRun&&) = delete;
  ~DeckRun();
  int status = -1;     // exit status of the program
  std::string out;     // standard output
  std::string folder;  // the temporary folder, which keeps the result files
  // Contents of a result file of the run ("" when it does not exist).
  std::string file(const std::string& name) const;
  bool has_file(const std::string& name) const;
};

// Runs the program with the input files of tests/decks/<name>/.
DeckRun run_case(const std::string& name);
// Runs the program with the input files (not the subfolders) of any folder.
DeckRun run_folder(const std::string& folder);
// Runs the program with the given input files (file name -> contents), e.g. {{"fort.3", deck}};
// links are symbolic links placed beside them (file name -> target, e.g. {"fort.90", "/dev/full"}).
DeckRun run_files(const std::map<std::string, std::string>& files,
                  const std::map<std::string, std::string>& links = {});
// The first line of text holding piece ("" when none).
std::string line_containing(const std::string& text, const std::string& piece);

// The records of an unformatted file (e.g. fort.90), each framed by its 4-byte length before and
// after; a record that runs past the end of the file ends the list.
std::vector<std::string> unformatted_records(const std::string& bytes);

// A tracking file (fort.90 ... fort.59) with the run's start date and time in its header
// blanked, so that files of runs that straddle a minute can be compared byte for byte.
std::string without_start_clock(std::string tracking_file);

// Title line and machine blocks (SING, BLOC, STRU) of a thin-lens FODO ring: five cells
// QF DR QD DR with thin quadrupoles of +-0.1 1/m and 5 m drifts, the structure starting at QF.
// extra_elements are further SING lines (placed before the drift), after_cells further structure
// lines after the five cells.
std::string thin_fodo_ring(const std::string& title, const std::string& extra_elements = "",
                           const std::string& after_cells = "");

// The end of a deck that tracks one turn: the TRAC block, one pair started at zero amplitude
// with 26000 MeV, and ENDE.
extern const char* const one_turn_at_rest;

}  // namespace zk::test

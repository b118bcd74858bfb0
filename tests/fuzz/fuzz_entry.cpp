// One fuzz input through the deck reader, the structure expansion and the post-processing of
// the tracking files, in-process and in a scratch folder.
#include "tests/fuzz/fuzz_entry.h"

#include <cmath>
#include <filesystem>

#include "control/control.h"
#include "control/machine_errors.h"
#include "platform/io.h"
#include "platform/limits.h"
#include "platform/stop.h"
#include "postprocessing/blocks.h"
#include "postprocessing/postprocessing.h"
#include "runtime/units.h"
#include "state/blocks.h"
#include "tests/support/files.h"

namespace zk::fuzz {

namespace {

// A deck that only post-processes: the first two tracking files, every analysis printed.
const char* const post_only_deck =
    "FREE        POST-PROCESSING OF FUZZED TRACKING FILES\n"
    "SING\n"
    "QF         2  -0.075   0.0   0.0\n"
    "QD         2   0.15    0.0   0.0\n"
    "DR         0   0.0     0.0   5.0\n"
    "NEXT\n"
    "BLOC\n"
    "1  1\n"
    "DRB  DR\n"
    "NEXT\n"
    "STRU\n"
    "QF DRB QD DRB\n"
    "NEXT\n"
    "TRAC\n"
    "100 0 0 1.0 1.0 0 1 1 1\n"
    "1 1 0 0 0\n"
    "100 300 1 1 1 10000 1 0\n"
    "NEXT\n"
    "POST\n"
    "FUZZED FILES\n"
    "1 0 0 1 0.0 0.0 1 0 0 1.0 1.0\n"
    "0.0 0.0 1 1 1 1.0 1 1.0\n"
    "0 0 0 0 0 0 0 1 2\n"
    "NEXT\n"
    "ENDE\n";

constexpr std::string_view marker = "@@fort.";

// The unit number of a marker line's rest ("90"), 0 when it is not one.
int marker_unit(std::string_view rest) {
  if (rest.empty() || rest.size() > 2) return 0;
  int n = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The phases of a run that read input, in the order of the driver.
void read_phases() {
  open_start_units();
  comnul();
  kons.pi = 4.0 * std::atan(1.0);
  kons.half_pi = kons.pi * 0.5;
  kons.sqrt_pi = std::sqrt(kons.pi);
  kons.rad_per_degree = kons.pi * (1.0 / 180.0);
  daten();
  if (posti1.post_switch == 1 && tra1.live_particle_count == 0) {
    const int files = posti2.ndafi < npair ? posti2.ndafi : npair;
    for (int k = 1; k <= files; ++k) postpr(91 - k);
    sumpos();
    return;
  }
  ord();
}

}  // namespace

std::map<std::string, std::string> split_input(std::string_view data) {
  std::map<std::string, std::string> files;
  std::string name = "fort.3";
  std::size_t start = 0;
  std::size_t pos = 0;
  auto flush = [&](std::size_t end) { files[name] += std::string(data.substr(start, end - start)); };
  while (pos < data.size()) {
    const std::size_t eol = data.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? data.size() : eol;
    const std::string_view line = data.substr(pos, end - pos);
    const int unit = line.substr(0, marker.size()) == marker ? marker_unit(line.substr(marker.size())) : 0;
    if (unit != 0) {
      flush(pos);
      name = "fort." + std::to_string(unit);
      start = end == data.size() ? end : end + 1;
    }
    pos = end == data.size() ? end : end + 1;
  }
  flush(data.size());
  if (files["fort.3"].empty() && (files.count("fort.90") != 0 || files.count("fort.89") != 0))
    files["fort.3"] = post_only_deck;
  return files;
}

int run_input(std::string_view data, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path dir = folder;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  for (const auto& [name, bytes] : split_input(data)) test::write_all(dir / name, bytes);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  int status = -1;
  try {
    read_phases();
  } catch (const Stop& s) {
    status = s.status;
  }
  io::close_all();
  fs::current_path(home);
  return status;
}

}  // namespace zk::fuzz

// One fuzz input through the deck reader, the structure expansion and the post-processing of
// the tracking files, or through the whole program, in-process and in a scratch folder.
#include "tests/fuzz/fuzz_entry.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/halo.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "collimation/sampler.h"
#include "collimation/scattering.h"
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

constexpr std::string_view marker = "@@";

// The file name of a marker line's rest ("fort.90", "coll.db"), "" when it is not one.
std::string marker_name(std::string_view rest) {
  // The empty return makes the caller keep the line as text of the current file. Since '/' is not
  // among the accepted characters and "." and ".." are refused, an accepted name stays directly
  // inside the scratch folder.
  if (rest.empty() || rest.size() > 40 || rest == "." || rest == "..") return {};
  for (char c : rest) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-';
    if (!ok) return {};
  }
  return std::string(rest);
}

bool is_unit_file(const std::string& name) {
  // "fort." alone has length 5 and is refused; at least one digit must follow, and nothing but
  // digits.
  if (name.rfind("fort.", 0) != 0 || name.size() == 5) return false;
  return name.find_first_not_of("0123456789", 5) == std::string::npos;
}

// The unformatted units of a run: their bytes are not text.
bool is_unformatted_unit(const std::string& name) {
  // The length limit leaves at most three digits, so stoi cannot overflow.
  if (!is_unit_file(name) || name.size() > 8) return false;
  const int u = std::stoi(name.substr(5));
  return u == 11 || u == 32 || (u >= 59 && u <= 90);
}

// The collimation blocks outlive comnul; a whole run in the same process starts them afresh, as
// a new process would.
template <class T>
void fresh(T& block) {
  // One pristine copy per type T, built on the first call from T's own initialisers and not from
  // the block's current contents. A start value therefore has to be a default of the type; one
  // assigned to the block elsewhere is lost here.
  static const std::unique_ptr<const T> start = std::make_unique<const T>();
  block = *start;
}
// A collimation block that keeps values between runs has to be listed here, or the result of an
// input depends on the inputs run before it.
void fresh_collimation_state() {
  fresh(coord);
  fresh(part_select);
  fresh(stats);
  fresh(counting);
  fresh(efficiency);
  fresh(eff);
  fresh(ampl_rev);
  fresh(collsummary);
  fresh(outcoll);
  fresh(colldatabase);
  fresh(ralph);
  fresh(samplenumber);
  fresh(xcheck);
  fresh(info);
  fresh(icoll);
  fresh(pencil);
  fresh(pencil2);
  fresh(firstrun);
  fresh(mynp);
  fresh(napx00);
  fresh(n_tot_absorbed);
  fresh(coll_slot);
  fresh(beam00);
  fresh(collgap);
  fresh(radial_counter);
  fresh(rndm);
  fresh(rlux);
  fresh(radapt_state);
  fresh(scatin_memo);
}

// The phases of a run that read input, in the order of the driver.
void read_phases() {
  open_start_units();
  comnul();
  set_kons();
  daten();
  if (posti1.post_switch == 1 && tra1.live_particle_count == 0) {
    // The count from the deck is capped at npair. The files are taken downwards from unit 90: with
    // ndafi = 2, k = 1 reads unit 90 and k = 2 reads unit 89.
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
  // Appending joins the parts of a name that is marked twice. The entry is created even for an
  // empty range, which is how a bare "@@run" line still shows up as a named file.
  auto flush = [&](std::size_t end) { files[name] += std::string(data.substr(start, end - start)); };
  while (pos < data.size()) {
    const std::size_t eol = data.find('\n', pos);
    const std::size_t end = eol == std::string_view::npos ? data.size() : eol;
    const std::string_view line = data.substr(pos, end - pos);
    const std::string file =
        line.substr(0, marker.size()) == marker ? marker_name(line.substr(marker.size())) : "";
    if (!file.empty()) {
      // The marker line belongs to neither file. In "FREE\n@@fort.2\nSING\n" the marker is at 5,
      // so fort.3 gets bytes 0 to 4 and fort.2 starts at 14.
      flush(pos);
      name = file;
      start = end == data.size() ? end : end + 1;
    }
    pos = end == data.size() ? end : end + 1;
  }
  flush(data.size());
  if (files["fort.3"].empty() && (files.count("fort.90") != 0 || files.count("fort.89") != 0))
    files["fort.3"] = post_only_deck;
  return files;
}

std::string unsound_result_file(const std::string& folder, const std::map<std::string, std::string>& inputs) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.is_regular_file()) files.push_back(e.path());
  // Directory order is unspecified; sorting makes the reported file the same on each run.
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    const std::string name = p.filename().string();
    if (inputs.count(name) != 0 || is_unformatted_unit(name)) continue;
    std::istringstream in(test::read_all(p));
    for (std::string t; in >> t;) {
      // Leading signs are dropped, so "-Inf" compares as "Inf"; a token made of signs alone
      // becomes empty.
      std::string v =
          t.substr(t.find_first_not_of("+-") == std::string::npos ? t.size() : t.find_first_not_of("+-"));
      while (!v.empty() && (v.back() == ',' || v.back() == ';')) v.pop_back();
      // "Inf" has to be the whole token, while the longer spellings may sit inside one: "1.5,NaN"
      // is caught, but "INFO>" and "Information" pass.
      if (v == "Inf" || v.find("NaN") != std::string::npos || v.find("Infinity") != std::string::npos)
        return name;
    }
  }
  return {};
}

Outcome run_input(std::string_view data, const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path dir = folder;
  std::error_code ec;
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  const auto inputs = split_input(data);
  bool whole = false;
  for (const auto& [name, bytes] : inputs) {
    test::write_all(dir / name, bytes);
    // A single name that is not fort.N is enough to select the whole program.
    whole = whole || !is_unit_file(name);
  }
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  Outcome out;
  try {
    if (whole) {
      // Must come before MAIN, since an earlier input in this process may have left its values in
      // the blocks.
      fresh_collimation_state();
      MAIN();
    } else {
      read_phases();
    }
  } catch (const Stop& s) {
    // A stop arrives as an exception, so the process survives it; without one the status stays -1.
    out.status = s.status;
  }
  // Reached after a stop as well as a normal return, so the units are closed before the result
  // files are read back.
  io::close_all();
  fs::current_path(home);
  // Scanned after the return to the starting directory, so a relative folder resolves as it did
  // when it was created. Other statuses skip the scan and leave the name empty.
  if (out.status == 0 || out.status == -1) out.unsound_file = unsound_result_file(dir.string(), inputs);
  return out;
}

}  // namespace zk::fuzz

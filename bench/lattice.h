// Helpers of the tracking benchmarks that build a lattice in the shared blocks directly.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "control/blocks.h"

namespace zk::bench {

template <class T>
void zero(T& b) {
  std::memset(static_cast<void*>(&b), 0, sizeof b);
}

// The turn records land in a scratch folder, not where the benchmark is started.
inline void scratch_folder() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string tmpl = (std::filesystem::temp_directory_path() / "zk_bench_XXXXXX").string();
  if (mkdtemp(tmpl.data()) != nullptr) std::filesystem::current_path(tmpl);
}

// A new single element of type typ, kick (or 1/rho) h and length l; its row.
inline int add(int typ, double h, double l) {
  const int e = ++str.single_element_count;
  ell.typ(e) = typ;
  ell.inverse_radius(e) = h;
  ell.length(e) = l;
  return e;
}

}  // namespace zk::bench

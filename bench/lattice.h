// Helpers of the tracking benchmarks that build a lattice in the shared blocks directly.
#pragma once

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/limits.h"
#include "state/blocks.h"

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

// cells cells of 8 positions: QF, D, b, D, QD, D, c, D with the drift as its one-member block;
// b and c are the two element rows given (sextupole and octupole, or two multipole blocks).
inline void ring(int cells, int b, int c, int qf, int qd, int drift) {
  str.block_count = 1;
  str2.member_count(1) = 1;
  str2.member(1, 1) = drift;
  const int cell[] = {qf + nblo, 1, b + nblo, 1, qd + nblo, 1, c + nblo, 1};
  for (int k = 0; k < cells; ++k)
    for (const int e : cell) str.structure(++str.structure_length) = e;
  for (int i = 1; i <= str.structure_length; ++i) {
    rand1.tilt_cos(i) = 1.0;
    const int e = str.structure(i);
    if (e > nblo) main1.position_strength(i) = ell.inverse_radius(e - nblo);
  }
}

}  // namespace zk::bench

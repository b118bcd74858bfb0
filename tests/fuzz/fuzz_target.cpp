// libFuzzer target: every input runs through the deck reader and the tracking-file reader, or
// through the whole program when it holds a collimation file, in a scratch folder of its own
// process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_entry.h"

namespace {
std::string folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  folder = "/tmp/zk_fuzz_" + std::to_string(::getpid());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zk::fuzz::Outcome out =
      zk::fuzz::run_input(std::string_view(reinterpret_cast<const char*>(data), size), folder);
  // A run that ends as a success with a NaN or an infinity in a result file is a fault too.
  if (!out.sound()) {
    std::fprintf(stderr, "zk_fuzz: status %d with a NaN or an infinity in %s\n", out.status,
                 out.unsound_file.c_str());
    std::abort();
  }
  return 0;
}

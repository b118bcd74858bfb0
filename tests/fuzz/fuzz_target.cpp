// libFuzzer target: every input runs through the deck reader and the tracking-file reader in a
// scratch folder of its own process.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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
  zk::fuzz::run_input(std::string_view(reinterpret_cast<const char*>(data), size), folder);
  return 0;
}

// Speed of the platform I/O on the two hot paths of a tracking run: the F47.33 end-coordinate
// lines and the turn records with their end-of-file mark and backspace after every record.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/io.h"

namespace {

constexpr int n_values = 1000000;

void BM_FormatF47_33(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (int k = 0; k < n_values; ++k) {
      std::string s = zk::io::fformat("(F47.33)", 1.0 / (k + 3.0) - 0.25);
      bytes += s.size();
      benchmark::DoNotOptimize(s.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * n_values);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_FormatF47_33)->Unit(benchmark::kMillisecond)->Iterations(3);

// One turn record: two int32 and eight doubles, 72 bytes, then ENDFILE and BACKSPACE.
void BM_TurnRecordsWithMark(benchmark::State& state) {
  const char* name = "bench_turns.bin";
  double c[8] = {1e-3, 2e-4, -1e-3, 3e-4, 0.1, 1e-4, 450.0, 450.0};
  for (auto _ : state) {
    std::remove(name);
    zk::io::open(90, zk::io::Form::unformatted, name);
    for (std::int32_t turn = 1; turn <= n_values; ++turn) {
      c[0] += 1e-9;
      zk::io::uwrite(90, turn, std::int32_t(1), zk::io::items(c, 8));
      zk::io::endfile(90);
      zk::io::backspace(90);
    }
    zk::io::close(90);
  }
  std::remove(name);
  state.SetItemsProcessed(state.iterations() * n_values);
  state.SetBytesProcessed(state.iterations() * n_values * 80);
}
BENCHMARK(BM_TurnRecordsWithMark)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading the turn records back, as post-processing does: the first two words, then the rest.
void BM_ReadTurnRecords(benchmark::State& state) {
  const char* name = "bench_read.bin";
  std::remove(name);
  zk::io::open(91, zk::io::Form::unformatted, name);
  double c[8] = {1e-3, 2e-4, -1e-3, 3e-4, 0.1, 1e-4, 450.0, 450.0};
  for (std::int32_t turn = 1; turn <= n_values; ++turn)
    zk::io::uwrite(91, turn, std::int32_t(1), zk::io::items(c, 8));
  for (auto _ : state) {
    zk::io::rewind(91);
    std::int32_t turn = 0, pair = 0;
    double v[8];
    int n = 0;
    while (zk::io::uread(91, turn, pair, zk::io::items(v, 8)) == 0) ++n;
    if (n != n_values) state.SkipWithError("short file");
    benchmark::DoNotOptimize(v[0]);
  }
  zk::io::close(91);
  std::remove(name);
  state.SetItemsProcessed(state.iterations() * n_values);
  state.SetBytesProcessed(state.iterations() * n_values * 80);
}
BENCHMARK(BM_ReadTurnRecords)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reference: the same 80 MB written by plain write() calls of 64 KiB.
void BM_RawDiskWrite(benchmark::State& state) {
  const char* name = "bench_raw.bin";
  std::string chunk(1 << 16, 'x');
  const std::size_t total = std::size_t(n_values) * 80;
  for (auto _ : state) {
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (std::size_t done = 0; done < total; done += chunk.size()) {
      if (::write(fd, chunk.data(), chunk.size()) < 0) state.SkipWithError("write failed");
    }
    ::close(fd);
  }
  std::remove(name);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(total));
}
BENCHMARK(BM_RawDiskWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

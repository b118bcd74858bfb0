// Post-processing of one 41 MB tracking file: 512000 one-particle records of linear motion with
// a twin distance growing like a power of the turn, averaged in samples of 50 records (10000
// samples, the most a file holds, so the distance-growth fits run over their longest prefixes).
// Reported as bytes of the file per second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/postprocessing.h"
#include "state/blocks.h"
#include "tests/postprocessing/post_defaults.h"

namespace {

using namespace zk;

constexpr int records = 512000;

// The file lives in a scratch folder, removed at the end.
std::filesystem::path scratch_folder() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zk_bench_post_XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return {};
  std::filesystem::current_path(tmpl);
  return tmpl;
}

// Header (111 items) and records of the uncoupled motion x = sqrt(beta) A cos(phi), ...
std::uint64_t write_file(int unit) {
  io::open(unit, io::Form::unformatted);
  const double bx = 16.0, ax = -0.8, by = 5.0, ay = 0.4;
  std::vector<double> d(101, 0.0);  // items 11..111
  auto item = [&d](int k) -> double& { return d[k - 11]; };
  item(11) = 0.28;
  item(12) = 0.19;
  item(25) = 1.0;
  auto t = [&item](int r, int c, double v) { item(25 + 6 * (r - 1) + c) = v; };
  t(1, 1, std::sqrt(bx));
  t(2, 1, -ax / std::sqrt(bx));
  t(2, 2, 1.0 / std::sqrt(bx));
  t(3, 3, std::sqrt(by));
  t(4, 3, -ay / std::sqrt(by));
  t(4, 4, 1.0 / std::sqrt(by));
  t(5, 5, 1.0);
  t(6, 6, 1.0);
  item(62) = 1.0;
  item(63) = 1.0;
  item(66) = 1.0;
  item(67) = 1.0;
  FixedText<80> title("SYNTHETIC LINEAR MOTION"), comment("POSTPROCESSING BENCHMARK");
  FixedText<8> date("26/12/21"), time("12:00   "), prog("ZUNKELAR");
  io::uwrite(unit, title, comment, date, time, prog, std::int32_t(1), std::int32_t(1), std::int32_t(2),
             std::int32_t(3), std::int32_t(records - 1), io::items(d.data(), d.size()));
  for (std::int32_t k = 0; k < records; ++k) {
    const double px = 0.3 + 2 * M_PI * 0.28 * k, py = 0.9 + 2 * M_PI * 0.19 * k;
    const double a = 1.0 + 1e-7 * k, b = 0.7;
    const double c[6] = {std::sqrt(bx) * a * std::cos(px),
                         -(ax * std::cos(px) + std::sin(px)) * a / std::sqrt(bx),
                         std::sqrt(by) * b * std::cos(py),
                         -(ay * std::cos(py) + std::sin(py)) * b / std::sqrt(by),
                         0.0,
                         0.0};
    const double dist = 1e-6 * std::pow(1.0 + k, 0.6) * (1.0 + 0.1 * std::sin(0.37 * k));
    io::uwrite(unit, k, std::int32_t(1), dist, c[0], c[1], c[2], c[3], c[4], c[5], 450000.0);
  }
  io::flush_all();
  return std::filesystem::file_size("fort." + std::to_string(unit));
}

// The POST settings of a deck line "50 0 0 1 0.0 0.0 1 0 0 1.0 1.0" and the defaults after it.
void post_settings() {
  test::post_defaults();
  posti1.iav = 50;
}

void BM_postpr_41MB(benchmark::State& state) {
  const std::filesystem::path old = std::filesystem::current_path(), dir = scratch_folder();
  const std::uint64_t bytes = write_file(90);
  for (int u : {10, 14, 15}) io::open(u, io::Form::formatted);
  // The report goes to /dev/null while timed.
  std::fflush(stdout);
  const int saved = dup(1), null = ::open("/dev/null", O_WRONLY);
  for (auto _ : state) {
    post_settings();
    dup2(null, 1);
    postpr(90);
    io::flush_all();
    std::fflush(stdout);
    dup2(saved, 1);
  }
  close(null);
  close(saved);
  io::close_all();
  std::filesystem::current_path(old);
  if (!dir.empty()) std::filesystem::remove_all(dir);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_postpr_41MB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();

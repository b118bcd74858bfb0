// The summary record of each tracking file (fort.10) and the final summary tables.
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/io.h"
#include "platform/limits.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

namespace {

// Turns reached by particle p; a particle number outside the table counts as not recorded.
std::int32_t turns_reached(std::int32_t p) {
  if (p < 1 || p > npart) return 0;
  return postr2.turns_reached(p);
}

// The second twin of the file's pair: the record's second particle, or, when every record holds
// the first twin alone, the particle after an odd first twin (pair p holds 2p - 1 and 2p); 0 for
// a file of no pair. A pair's file ends with the first loss of either twin, so its last turn
// says nothing of the other.
std::int32_t second_twin(const TrackHeader& h) {
  if (h.last_particle != h.first_particle) return h.last_particle;
  return h.first_particle % 2 == 1 ? h.first_particle + 1 : 0;
}

// sqrt(|value| beta): the amplitude belonging to an emittance.
double amp(double e, double b) {
  return std::sqrt(std::abs(e) * b);
}

}  // namespace

void post_pass3_values(PostFile& f) {
  const std::int32_t t = f.last_turn3;
  // Lost: the file ends at t, before the last turn of the run (a pair's file ends with the loss of
  // a twin, also inside the analysed window). When pass 3 stopped with records still to come (a
  // window with NSTART > 0 and ISKIP > 1 makes its count reach past NSTOP), the particle lived
  // on after t and is not lost there.
  const bool lost = f.file_end3 && (t < f.h.turns || t < nint32(f.h.item(65)));
  f.v(2) = lost ? 1.0 : 0.0;
  // Each twin's own turns; the table is empty in a run that tracked nothing.
  const std::int32_t r1 = turns_reached(f.h.first_particle);
  const std::int32_t r2 = turns_reached(second_twin(f.h));
  if (r1 == 0 && r2 == 0) {
    f.v(22) = t;
    f.v(23) = t;
  } else {
    f.v(22) = r1;
    f.v(23) = r2;
  }
  f.v(9) = f.dp0 - f.orbit(6);
}

void post_start_amplitudes(PostFile& f) {
  const double bx = f.beta_x, by = f.beta_y;
  const double b2x = f.beta(1, 2), b2y = f.beta(2, 1);
  f.v(7) = std::sqrt(f.start.e_y * b2x) + std::sqrt(f.start.e_x * bx);
  f.v(8) = std::sqrt(f.start.e_x * b2y) + std::sqrt(f.start.e_y * by);
  f.v(26) = std::sqrt(f.start2.e_y * b2x) + std::sqrt(f.start2.e_x * bx);
  f.v(27) = std::sqrt(f.start2.e_x * b2y) + std::sqrt(f.start2.e_y * by);
}

void post_summary_values(PostFile& f) {
  const double bx = f.beta_x, by = f.beta_y;
  const double b2x = f.beta(1, 2), b2y = f.beta(2, 1);
  post_start_amplitudes(f);
  f.v(19) = f.emit(nf_x).smear;
  f.v(20) = f.emit(nf_y).smear;
  f.v(21) = f.emit(nf_sum).smear;
  f.v(59) = f.h.item(62);
  f.v(60) = f.h.item(63);
  f.v(24) = f.h.item(64);
  // Extremes back from percent of the mean.
  double mn[emit_kinds + 1], mx[emit_kinds + 1], me[emit_kinds + 1];
  for (int k = 1; k <= emit_kinds; ++k) {
    const EmitStat& s = f.emit(k);
    me[k] = s.mean;
    mx[k] = 0.01 * s.max_pct * s.mean + s.mean;
    mn[k] = 0.01 * s.min_pct * s.mean + s.mean;
  }
  const double fsum = me[nf_x] + me[nf_y];
  double fx = 0.0, fy = 0.0;
  if (std::abs(fsum) > 1e-38) {
    fx = me[nf_x] / fsum;
    fy = me[nf_y] / fsum;
  }
  const double b[7] = {0.0, bx, by, bx, by, bx * fx, by * fy};
  const int kind[7] = {0, cs_x, cs_y, nf_x, nf_y, nf_sum, nf_sum};
  for (int g = 1; g <= 6; ++g) {
    const int k = kind[g];
    f.v(28 + 3 * (g - 1)) = amp(mn[k], b[g]);
    f.v(29 + 3 * (g - 1)) = std::sqrt(me[k] * b[g]);
    f.v(30 + 3 * (g - 1)) = std::sqrt(mx[k] * b[g]);
  }
  f.v(46) = f.start.e_x;
  f.v(47) = f.start.e_y;
  f.v(48) = b2x;
  f.v(49) = b2y;
  f.v(50) = 1000.0 * correct.chromaticity(1);
  f.v(51) = 1000.0 * correct.chromaticity(2);
}

void post_write_summary(const PostFile& f, bool report) {
  // One list-directed record; the full-precision reals read back exactly.
  std::string line = io::format_list(io::detail::out_list(io::items(f.v.data(), post_summary_count)));
  for (char& ch : line)
    if (ch == '\n') ch = ' ';
  if (line.size() > 8192) line.resize(8192);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const int status = io::write_line(10, line);
  if (status != 0 && report) {
    io::lwrite(6);
    io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", 10);
    io::lwrite(6, "ERROR CODE : ", status);
    io::lwrite(6);
  }
}

namespace {

// Reads one summary record; prints the error lines on a read error (status > 0).
int read_summary(Vec<double, post_summary_count>& v) {
  v.fill(0.0);
  const int status = io::lread(10, io::items(v.data(), post_summary_count));
  if (status > 0) {
    io::lwrite(6, "**ERROR**");
    io::lwrite(6, "CORRUPTED INPUT FILE FOR SUMMARY OF THE", " POSTPROCESSING ERROR # : ", status);
  }
  return status;
}

void summary_head() {
  empty_lines(1);
  dash_line(131);
  io::write_line(6, "         SUMMARY OF THE POSTPROCESSING");
  empty_lines(1);
  dash_line(125);
  io::write_line(6,
                 "|        |           |           |            |          |NORMALIZED| SLOPE  |"
                 "             |          |                     |");
  io::write_line(6,
                 "|  TURN  |   LINEAR  |   BETA-   | AMPLITUDES | MOMENTUM |PHASESPACE| OF THE |"
                 "  NONLINEAR  |  NEAREST |       SMEAR OF      |");
  io::write_line(6,
                 "| NUMBER |   TUNES   | FUNCTIONS |            | DEVIATION| DISTANCE |DISTANCE|"
                 "  DETUNING   | RESONANCE|    THE EMITTANCES   |");
  dash_line(125);
  io::write_line(6,
                 "|        |           |     [M]   |     [MM]   |          |          |        |"
                 "             |     |ORD.|    [%]  |      [%]  |");
  dash_line(125);
}

void summary_rows(const Vec<double, post_summary_count>& v) {
  auto V = [&v](int k) { return v(k); };
  const char* lost = std::abs(V(2)) > 1e-38 ? "LOST" : "    ";
  io::fwrite(6,
             "('|',I8,'|X ',F9.5,'|X ',F9.4,'|X ',F10.6,'|',D10.4,'|',D10.4,'|',F8.4,'|X ',"
             "D11.5,'|X ',I3,'| ',I2,' |X ',F7.3,'|X+Y ',F7.3,'|')",
             nint32(std::fmin(V(22), V(23))), V(3), V(5), V(7), V(9), V(10), V(11), V(12), nint32(V(16)),
             nint32(V(18)), V(19), V(21));
  io::fwrite(6,
             "('|  ',A4,'  |Y ',F9.5,'|Y ',F9.4,'|Y ',F10.6,'|',10X,'|',10X,'|',8X,'|+/- ',"
             "D9.3,'|Y ',I3,'|    |Y ',F7.3,'|    ',7X,'|')",
             lost, V(4), V(6), V(8), V(13), nint32(V(17)), V(20));
  io::fwrite(6,
             "('|',8X,'|QS ',F8.6,'|  ',9X,'|  ',10X,'|',10X,'|',10X,'|',8X,'|Y ',D11.5,"
             "'|  ',3X,'|    |  ',7X,'|    ',7X,'|')",
             V(25), V(14));
  io::fwrite(6,
             "('|',8X,'|  ',9X,'|  ',9X,'|  ',10X,'|',10X,'|',10X,'|',8X,'|+/- ',D9.3,"
             "'|  ',3X,'|    |  ',7X,'|    ',7X,'|')",
             V(15));
  dash_line(125);
}

}  // namespace

std::int32_t wrapped_product(std::int32_t a, std::int32_t b) {
  const std::int64_t p = std::int64_t(a) * std::int64_t(b);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p)));
}

void sumpos() {
  Vec<double, post_summary_count> v;
  io::rewind(10);
  bool head = false;
  for (int icase = 1; icase <= 1000; ++icase) {
    const int status = read_summary(v);
    if (status < 0) break;
    if (status > 0) return;
    if (!head) {
      summary_head();
      head = true;
    }
    summary_rows(v);
  }
  io::rewind(10);
  empty_lines(1);
  dash_line(131);
  io::write_line(6, "         RANDOM SETS USED");
  empty_lines(1);
  io::write_line(6, "  CASE  |  # OF RANDOM SET  |  MAX. POSSIBLE SETS   |     SEED");
  dash_line(65);
  for (int icase = 1; icase <= 1000; ++icase) {
    const int status = read_summary(v);
    if (status < 0) break;
    if (status > 0) return;
    io::fwrite(6, "(3X,I2,13X,I2,19X,I2,13X,I8)", icase, nint32(v(60)), nint32(v(59)),
               wrapped_product(nint32(v(60)), nint32(v(24))));
  }
  dash_line(65);
  empty_lines(1);
  dash_line(131);
}

}  // namespace zk

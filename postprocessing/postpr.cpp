// `postpr`: reading and checking one tracking file, the header optics, the normalisation matrix,
// the three reading passes and the order of the analyses; every failure takes one exit that still
// writes the summary record, so the run always goes on with the next file.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "optics/matrix/matrix_kernel.h"
#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"
#include "runtime/runtime.h"

namespace zk {

namespace {

// Record slots of one file: header, turn records of one or two particles, first word only.
struct Reader {
  std::int32_t unit;
  TurnRecord r{};
  std::int32_t word = 0;
  io::RecordIn header, one, two, first, skip;

  Reader(std::int32_t u, PostFile& f) : unit(u) {
    TrackHeader& h = f.h;
    header.add(h.title);
    header.add(h.comment);
    header.add(h.date);
    header.add(h.time);
    header.add(h.program);
    header.add(h.first_particle);
    header.add(h.last_particle);
    header.add(h.total_particles);
    header.add(h.phase_space_code);
    header.add(h.turns);
    header.add(io::items(h.item.data(), 57));
    one.add(r.turn);
    one.add(r.particle);
    one.add(r.distance);
    one.add(io::items(r.c.data(), 7));
    two.slots = one.slots;
    two.add(r.particle2);
    two.add(r.distance2);
    two.add(io::items(r.c2.data(), 7));
    first.add(word);
  }
  int read_header() { return io::read_record(unit, header); }
  int read_word() { return io::read_record(unit, first); }
  int skip_record() { return io::read_record(unit, skip); }
  int read(int per_record) { return io::read_record(unit, per_record == 2 ? two : one); }
};

// Why a file could not be analysed (the failure exit follows each message).
void file_problem(std::int32_t unit, const char* problem) {
  empty_lines(2);
  io::fwrite(6, "(10X,'** ERROR ** ----- FILE :',I2,' WITH TRACKING DATA EMPTY OR CORRUPTED-----')", unit);
  io::fwrite(6, "(10X,'PROBLEM : ',A80)", problem);
  empty_lines(2);
}

void corrupted(std::int32_t unit) {
  empty_lines(2);
  io::fwrite(6, "(10X,'** ERROR ** ----- INPUT DATA CORRUPTED (FILE : ',I2,') -----')", unit);
  empty_lines(2);
}

// Lattice-design-program files store m, rad and GeV: positions, slopes, sigma and energy x1000.
void qod_scale(const PostFile& f, TurnRecord& r) {
  if (!f.qod_scaling) return;
  for (int k : {1, 2, 3, 4, 5, 7}) {
    r.c(k) = r.c(k) * 1000.0;
    r.c2(k) = r.c2(k) * 1000.0;
  }
}

// Rewind and skip the header; false after the corruption message.
bool restart(PostFile& f, Reader& rd) {
  io::rewind(f.unit);
  if (rd.skip_record() > 0) {
    corrupted(f.unit);
    return false;
  }
  return true;
}

// The start record: the first with a particle number of at least 1 and a turn of at least
// NSTART; the read status of the search (negative: the file ended first).
int find_start(Reader& rd, int per_record) {
  for (;;) {
    const int st = rd.read(per_record);
    if (st != 0) return st;
    if (rd.r.particle >= 1 && rd.r.turn >= postr.nstart) return 0;
  }
}

// Normalises the start record and, with two particles per record, its second particle.
void normalise_start(PostFile& f, const TurnRecord& r) {
  post_normalise(f, r.c, nullptr, f.start);
  if (f.per_record == 2) {
    const double ddp = r.c(6) - f.orbit(6);
    post_normalise(f, r.c2, &ddp, f.start2);
  }
}

// A file of the start record alone: the pair was lost before its first record after the start.
// Its summary keeps the start amplitudes, the loss and the turns of the twins, as a file that
// ends later does.
void only_start_values(PostFile& f, Reader& rd) {
  const int st = find_start(rd, f.per_record);
  if (st > 0) corrupted(f.unit);
  if (st != 0) return;
  TurnRecord& r = rd.r;
  f.dp0 = r.c(6);
  qod_scale(f, r);
  normalise_start(f, r);
  f.last_turn3 = r.turn;
  f.file_end3 = true;
  post_pass3_values(f);
  post_start_amplitudes(f);
}

// The header of the file: its phase-space code and scales, the QOD conversion, the transfer
// matrix (rescaled for converted files) and the records per turn. False when it cannot be read.
bool read_file_header(PostFile& f, Reader& rd) {
  TrackHeader& h = f.h;
  io::rewind(f.unit);
  int st = rd.read_header();
  if (st < 0) file_problem(f.unit, "HEADER CORRUPTED");
  if (st > 0) corrupted(f.unit);
  if (st != 0) return false;
  corcom.phase_space_code = h.phase_space_code;
  corcom.scale_path_length = h.item(66);
  corcom.scale_momentum = h.item(67);
  f.v(1) = h.turns;
  const int code = h.phase_space_code;
  corcom.plane_count = (code == 3 || code == 5 || code == 6) ? 2 : (code == 7 ? 3 : 1);
  if (posti1.iav < 1) posti1.iav = 1;
  // The deck reader keeps ISKIP >= 1; a caller that did not still gets no division by zero.
  if (postr.iskip < 1) postr.iskip = 1;

  if (postr.iqod == 1 && h.program == "QOD     ") {
    postr.iqod = 0;
    io::rewind(f.unit);
    join();
    st = rd.read_header();
    if (st < 0) file_problem(f.unit, "HEADER OF QODFILE CORRUPTED");
    if (st > 0) corrupted(f.unit);
    if (st != 0) return false;
  }
  f.qod_scaling = h.program == "QOD     ";
  // Converted files carry the longitudinal row and column in the lattice-design program's units;
  // every file named "QODTOZUN" gets the rescale, not only the one converted by this call.
  Mat<double, 6, 6>& t = f.tm;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) t(r, c) = h.t(r, c);
  if (h.program == "QODTOZUN") {
    for (int i = 1; i <= 5; ++i) {
      t(i, 6) = t(i, 6) * 1000.0;
      t(6, i) = t(6, i) * 0.001;
    }
  }
  f.per_record = h.last_particle != h.first_particle ? 2 : 1;
  return true;
}

// The turns of the first two records: the step that keeps the averaged samples within their
// store. False when the file ends or is corrupted before them; only_start when the file holds
// the start values alone.
bool read_first_step(PostFile& f, Reader& rd, bool& only_start) {
  const TrackHeader& h = f.h;
  int st = 0;
  std::int32_t t1 = 0, t2 = 0;
  st = rd.read_word();
  if (st < 0) file_problem(f.unit, "NO DATA");
  if (st > 0) corrupted(f.unit);
  if (st != 0) return false;
  t1 = rd.word;
  st = rd.read_word();
  if (st < 0) file_problem(f.unit, "ONLY START VALUES");
  if (st > 0) corrupted(f.unit);
  if (st > 0) return false;
  only_start = st < 0;
  t2 = rd.word;
  // Keep the averaged samples within their store. Two first records with the same turn (or
  // decreasing turns) give no step to scale with: no lowering then.
  const std::int64_t step = std::int64_t(t2) - t1;
  if (!only_start && step > 0) {
    const std::int64_t samples = (std::int64_t(h.turns) + 1) / postr.iskip / step / posti1.iav;
    if (samples > post_max_samples) postr.nstop = posti1.iav * post_max_samples;
  }
  return true;
}

// The closed orbit, dispersion and optics of the file at its start, from its transfer matrix
// (unit without conversion), and the bounds of the invariant angle intervals.
void file_optics(PostFile& f, bool only_start) {
  const TrackHeader& h = f.h;
  Mat<double, 6, 6>& t = f.tm;
  f.v(5) = t(1, 1) * t(1, 1) + t(1, 2) * t(1, 2);
  f.v(6) = t(3, 3) * t(3, 3) + t(3, 4) * t(3, 4);
  for (int k = 1; k <= 6; ++k) f.orbit(k) = h.item(13 + k);
  for (int k = 1; k <= 4; ++k) f.disp(k) = h.item(19 + k);
  if (postr.iconv == 1) {
    postr.cma1 = 1.0;
    postr.cma2 = 1.0;
    f.orbit.fill(0.0);
    f.disp.fill(0.0);
    for (int r = 1; r <= 6; ++r)
      for (int c = 1; c <= 6; ++c) t(r, c) = r == c ? 1.0 : 0.0;
  }
  corcom.scale_path_length = postr.cma2;
  corcom.scale_momentum = postr.cma1;

  if (!only_start && h.first_particle == h.last_particle && h.total_particles < posti2.ndafi)
    posti2.ndafi = h.total_particles;
  // The particle numbers come from the file: their difference in 64 bits cannot overflow.
  if (!only_start && std::int64_t(h.last_particle) - h.first_particle == 1 &&
      h.total_particles / 2 < posti2.ndafi)
    posti2.ndafi = h.total_particles / 2;

  // Optics of plane k in mode m from the matrix with its longitudinal parts in mm and 1e-3.
  Mat<double, 6, 6> tp = t;
  for (int i = 1; i <= 5; ++i) {
    tp(i, 6) = 0.001 * t(i, 6);
    tp(6, i) = 1000.0 * t(6, i);
  }
  for (int k = 1; k <= 3; ++k)
    for (int m = 1; m <= 3; ++m) {
      const double a = tp(2 * k - 1, 2 * m - 1), b = tp(2 * k - 1, 2 * m);
      const double c = tp(2 * k, 2 * m - 1), d = tp(2 * k, 2 * m);
      f.beta(k, m) = a * a + b * b;
      f.alfa(k, m) = -(a * c + b * d);
      f.gamma(k, m) = c * c + d * d;
    }
  f.beta_x = f.beta(1, 1);
  f.beta_y = f.beta(2, 2);
  f.beta_s = f.beta(3, 3);
  f.alfa_x = f.alfa(1, 1);
  f.alfa_y = f.alfa(2, 2);
  f.alfa_s = f.alfa(3, 3);
  if (f.beta_x <= 1e-38 || f.beta_y <= 1e-38) {
    io::lwrite(6, "WARNING: BETA VALUES ARE ZERO");
    f.beta_x = 0.0;
    f.beta_y = 0.0;
  }
  auto root = [](double b) { return std::sqrt(b) < 1e-38 ? 1.0 : std::sqrt(b); };
  f.root_x = root(f.beta_x);
  f.root_y = root(f.beta_y);
  f.root_s = root(f.beta_s);
  if (posti2.nprint == 1 && !only_start) post_print_head(f);

  const double twopi = 8.0 * std::atan(1.0);
  for (int k = 1; k <= 1001; ++k) invari.boundary(k) = (k - 1) * twopi / 1000.0;
}

// The normalisation matrix, the inverse of the transpose of T (unit diagonal for a plane
// without motion), and whether the longitudinal plane couples. False when T is singular.
bool normalisation_matrix(PostFile& f) {
  const Mat<double, 6, 6>& t = f.tm;
  Mat<double, 6, 6>& a = f.ninv;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) a(r, c) = t(c, r);
  for (int p = 1; p <= 5; p += 2)
    if (std::abs(a(p, p)) <= 1e-38 && std::abs(a(p + 1, p + 1)) <= 1e-38) {
      a(p, p) = 1.0;
      a(p + 1, p + 1) = 1.0;
    }
  double coupling = 0.0;
  for (int r = 5; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) coupling = coupling + std::abs(a(r, c));
  for (int r = 1; r <= 4; ++r)
    for (int c = 5; c <= 6; ++c) coupling = coupling + std::abs(a(r, c));
  corcom.longitudinal_coupled = std::abs(coupling - 2.0) >= 1e-38 ? 1 : 0;
  Vec<std::int32_t, 6> work;
  int ifail = 0;
  dinv(6, a.data(), 6, work.data(), ifail);
  if (ifail != 0) {
    empty_lines(2);
    io::fwrite(6, "(10X,'** ERROR ** ----- TRANSFORMATION MATRIX SINGULAR (FILE : ',I2,') -----')", f.unit);
    empty_lines(2);
    return false;
  }
  return true;
}

// Steps up to the normalisation matrix: header, first records, optics, the report head. A file
// of the start record alone goes on to the optics and its start values, without the report.
bool prepare(PostFile& f, Reader& rd) {
  if (!read_file_header(f, rd)) return false;
  bool only_start = false;
  if (!read_first_step(f, rd, only_start)) return false;
  if (!restart(f, rd)) return false;
  file_optics(f, only_start);
  if (!normalisation_matrix(f)) return false;
  if (only_start) {
    only_start_values(f, rd);
    return false;
  }
  return true;
}

// Pass 1: the smallest twin distance of the records in the analysed range.
bool pass1(PostFile& f, Reader& rd) {
  TurnRecord& r = rd.r;
  std::int32_t last_turn = 0;
  for (;;) {
    const int st = rd.read(f.per_record);
    if (st > 0) {
      corrupted(f.unit);
      return false;
    }
    if (st < 0) break;
    last_turn = r.turn;
    if (r.particle < 1 || r.turn < postr.nstart) continue;
    qod_scale(f, r);
    if (f.per_record == 2) r.distance = post_twin_distance(f, r);
    if (postr.nstart < postr.nstop && r.turn > postr.nstop) break;
    if (r.distance < f.dmin || std::abs(f.dmin) <= 1e-38) f.dmin = r.distance;
  }
  if (last_turn < 1) {
    file_problem(f.unit, "NO DATA");
    return false;
  }
  return restart(f, rd);
}

// Pass 2: the start record, then every used record feeds the analyses in a fixed order.
bool pass2(PostFile& f, Reader& rd) {
  TurnRecord& r = rd.r;
  if (const int st = find_start(rd, f.per_record); st != 0) {
    if (st < 0) file_problem(f.unit, "NO DATA");
    if (st > 0) corrupted(f.unit);
    return false;
  }
  f.dp0 = r.c(6);
  qod_scale(f, r);
  const bool print = posti2.nprint == 1;
  if (print && r.turn == 0) {
    io::lwrite(6, "INITIAL COORDINATES");
    io::lwrite(6, "       X = ", r.c(1));
    io::lwrite(6, "      XP = ", r.c(2));
    io::lwrite(6, "       Z = ", r.c(3));
    io::lwrite(6, "      ZP = ", r.c(4));
    io::lwrite(6, "   SIGMA = ", r.c(5));
    io::lwrite(6, "    DP/P = ", r.c(6));
    io::lwrite(6, "  ENERGY = ", r.c(7));
  }
  if (postr.nstart < postr.nstop && r.turn > postr.nstop) {
    file_problem(f.unit, "WRONG RANGE OF DATA FOR PROCESSING");
    return false;
  }
  const std::int32_t start_rel = r.turn - postr.nstart;
  if (f.per_record == 2) r.distance = post_twin_distance(f, r);
  f.n = 1;
  f.fx_re(1) = r.c(1);
  f.fy_re(1) = r.c(3);
  normalise_start(f, r);
  if (print && start_rel == 0) io::lwrite(6, "DISTANCE = ", r.distance);
  post_emit_start(f, f.start);
  f.prev = f.start;

  std::int32_t counted = 0;
  NormRecord now;
  for (;;) {
    const int st = rd.read(f.per_record);
    if (st < 0) break;
    if (st > 0) {
      corrupted(f.unit);
      return false;
    }
    if (r.particle < 1) continue;
    qod_scale(f, r);
    if (f.per_record == 2) r.distance = post_twin_distance(f, r);
    counted = counted + 1;
    if (counted % postr.iskip != 0) continue;
    if (postr.nstart < postr.nstop && r.turn > postr.nstop) break;
    f.n = f.n + 1;
    if (f.samples >= post_max_samples && f.n > post_fft_limit && f.phase_count(1) >= post_sample_room &&
        f.phase_count(2) >= post_sample_room)
      break;
    if (f.n <= post_fft_limit) {
      f.fx_re(f.n) = r.c(1);
      f.fy_re(f.n) = r.c(3);
    }
    if (!f.have_step) {
      // Relative turn of the first used record minus that of the start record; a corrupt turn
      // number must not overflow.
      const std::int64_t step = std::int64_t(r.turn) - postr.nstart - start_rel;
      f.turn_step = static_cast<std::int32_t>(std::clamp<std::int64_t>(step, INT32_MIN, INT32_MAX));
      f.have_step = true;
    }
    post_normalise(f, r.c, nullptr, now);
    post_emit_feed(f, now);
    post_distance_feed(f, r.distance);
    post_phase_feed(f, now);
    f.used = f.used + 1;
    if (f.used % posti1.iav == 0) {
      // A sample closes; with the sample store full the record goes no further.
      const std::int64_t rel = std::int64_t(r.turn) - postr.nstart;
      if (!post_sample_close(f,
                             static_cast<std::int32_t>(std::clamp<std::int64_t>(rel, INT32_MIN, INT32_MAX))))
        continue;
    }
    post_strobo_feed(f, now);
    f.prev = now;
  }
  return true;
}

// Pass 3: the records again from the first data record. The squared deviations come from exactly
// the records whose emittances pass 2 summed (selected as pass 2 selects them), so that the smear
// is the spread about the mean of the same set. The last record of pass 3's own count, N x ISKIP +
// NSTART records, gives the last turn and particle of the summary.
bool pass3(PostFile& f, Reader& rd) {
  TurnRecord& r = rd.r;
  const std::int64_t limit = std::int64_t(f.n) * postr.iskip + postr.nstart;
  bool started = false, stopped = false;
  bool more = false, at_end = false;  // records after the last of the count; end of file met
  std::int32_t counted = 0, taken = 0;
  NormRecord now;
  for (std::int64_t k = 0; k < limit || (!stopped && taken < f.emit_entries); ++k) {
    const int st = rd.read(f.per_record);
    if (st < 0) {
      at_end = true;
      break;
    }
    if (st > 0) {
      corrupted(f.unit);
      return false;
    }
    if (k < limit) {
      f.last_turn3 = r.turn;
      f.last_particle3 = r.particle;
    } else {
      more = true;
    }
    if (r.particle < 1 || stopped || taken >= f.emit_entries) continue;
    if (!started) {
      if (r.turn < postr.nstart) continue;
      started = true;
    } else {
      counted = counted + 1;
      if (counted % postr.iskip != 0) continue;
      if (postr.nstart < postr.nstop && r.turn > postr.nstop) {
        stopped = true;
        continue;
      }
    }
    qod_scale(f, r);
    post_normalise(f, r.c, nullptr, now);
    post_emit_deviation(f, now);
    taken = taken + 1;
  }
  // Whether the file goes on after the last record of the count: one record more is enough.
  if (!more && !at_end) more = rd.skip_record() >= 0;
  f.file_end3 = !more;
  return true;
}

bool analyse(PostFile& f) {
  Reader rd(f.unit, f);
  if (!prepare(f, rd)) return false;
  if (!pass1(f, rd)) return false;
  if (!pass2(f, rd)) return false;
  post_distance_fits(f);
  post_phase_means(f);
  post_emit_means(f);
  if (!restart(f, rd)) return false;
  if (!pass3(f, rd)) return false;
  post_emit_finish(f);
  post_pass3_values(f);
  post_distance_report(f);
  post_phase_report(f);
  post_fft_report(f);
  post_emit_report(f);
  post_summary_values(f);
  post_write_summary(f, true);
  post_invariant_report(f);
  // Display section: of the plots only the spectra leave a trace, in fort.14 and fort.15.
  post_write_spectra(f);
  return true;
}

}  // namespace

void postpr(std::int32_t unit) {
  float t0 = 0.0f;
  timest(0.0f);
  timex(t0);
  PostFile& f = post_file;
  f.clear();
  phasecom.phase.fill(0.0);
  f.unit = unit;
  // A failed file still leaves its summary record, with the values found so far.
  if (!analyse(f)) post_write_summary(f, true);
  io::rewind(unit);
  io::rewind(14);
  io::rewind(15);
  if (posti2.nprint == 1) {
    float t1 = 0.0f;
    timex(t1);
    const float took = t1 - t0;
    empty_lines(1);
    io::fwrite(6, "(10X,'Postprocessing took ',F12.3,' second(s) of Execution Time')", took);
    empty_lines(1);
    dash_line(131);
    empty_lines(2);
  }
}

}  // namespace zk

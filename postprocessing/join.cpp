// Joining of lattice-design-program files into twin files. That program writes one particle per
// file in m, rad and GeV; the twin-distance analysis needs both twins in one record, in mm, mrad
// and MeV. The first file of each pair is rewritten in place as a two-particle tracking file.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/postprocessing.h"
#include "postprocessing/report.h"

namespace zk {

namespace {

// Items 1-61 of a lattice-design-program header.
struct QodHeader {
  FixedText<80> title, comment;
  FixedText<8> date, time, program;
  std::int32_t first, last, total, code, turns;
  VecB<double, 11, 61> item;
};

// The 19 items of one merged two-particle record.
struct PairRecord {
  std::int32_t turn, particle;
  double distance;
  double a[7];  //!< x, x', y, y', sigma, dp, energy of the first particle
  std::int32_t particle2;
  double distance2;
  double b[7];  //!< the same of the second particle (energy of the first)
};

int read_header(int unit, QodHeader& h) {
  return io::uread(unit, h.title, h.comment, h.date, h.time, h.program, h.first, h.last, h.total, h.code,
                   h.turns, io::items(h.item.data(), 51));
}

void problem(int unit, int status) {
  empty_lines(2);
  io::fwrite(6, "(10X,'** ERROR IN JOIN** ----- PROBLEMS WITH DATA FILE : ',I2,' ----- ERROR CODE : ',I10)",
             unit, status);
  empty_lines(2);
}

// Writes the converted 111-item header of pair k to unit a.
int write_converted_header(int a, const QodHeader& h, std::int32_t k) {
  FixedText<8> name("QODTOZUN");
  double tail[50] = {};  // items 62..111
  tail[66 - 62] = 1.0;
  tail[67 - 62] = 1.0;
  return io::uwrite(a, h.title, h.comment, h.date, h.time, name, 2 * k - 1, 2 * k, h.total, h.code, h.turns,
                    io::items(h.item.data(), 51), io::items(tail, 50));
}

int write_pair(int a, const PairRecord& p) {
  return io::uwrite(a, p.turn, p.particle, p.distance, io::items(p.a, 7), p.particle2, p.distance2,
                    io::items(p.b, 7));
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Merges the files on units a and b into the scratch store and rewrites a from it.
void join_pair(int a, int b, std::int32_t k, std::FILE* scratch) {
  // Both files from their start, wherever tracking or an earlier reader left them.
  io::rewind(a);
  io::rewind(b);
  if (int st = io::read_record(a, io::RecordIn{}); st != 0) {
    if (st > 0) problem(a, st);
    return;
  }
  if (int st = io::read_record(b, io::RecordIn{}); st != 0) {
    if (st > 0) problem(b, st);
    return;
  }
  std::rewind(scratch);
  std::int64_t merged = 0;
  PairRecord p{};
  for (;;) {
    std::int32_t turn_b = 0;
    double dist_b = 0.0;
    int st = io::uread(a, p.turn, p.particle, p.distance, io::items(p.a, 7));
    if (st != 0) {
      if (st > 0) problem(a, st);
      break;
    }
    for (int i : {0, 1, 2, 3, 4, 6}) p.a[i] = p.a[i] * 1000.0;
    st = io::uread(b, turn_b, p.particle2, dist_b, io::items(p.b, 6));
    if (st != 0) {
      if (st > 0) problem(b, st);
      break;
    }
    for (int i = 0; i < 5; ++i) p.b[i] = p.b[i] * 1000.0;
    p.distance = 0.0;
    p.distance2 = 0.0;
    p.particle2 = p.particle + 1;
    p.b[6] = p.a[6];
    if (std::fwrite(&p, sizeof p, 1, scratch) != 1) {
      problem(90, 1);
      break;
    }
    merged = merged + 1;
  }
  io::rewind(a);
  io::rewind(b);
  std::rewind(scratch);
  QodHeader h{};
  if (int st = read_header(a, h); st > 0) {
    problem(a, st);
  } else if (st == 0) {
    corcom.phase_space_code = h.code;
    io::rewind(a);
    if (int w = write_converted_header(a, h, k); w != 0) {
      problem(a, w);
    } else {
      for (std::int64_t n = 0; n < merged; ++n) {
        if (std::fread(&p, sizeof p, 1, scratch) != 1) {
          problem(90, 1);
          break;
        }
        if (int w2 = write_pair(a, p); w2 != 0) {
          problem(a, w2);
          break;
        }
      }
      // The rewritten file ends after its last pair record.
      io::endfile(a);
    }
  }
  std::rewind(scratch);
  io::rewind(a);
}

}  // namespace

void join() {
  corcom.scale_momentum = 1.0;
  corcom.scale_path_length = 1.0;
  QodHeader h{};
  const int st = read_header(90, h);
  if (st < 0) {
    empty_lines(2);
    io::fwrite(6, "(10X,'** ERROR IN JOIN** ----- INPUT DATA EMPTY (FILE : ',I2,') -----')", 90);
    empty_lines(2);
    return;
  }
  if (st > 0) {
    problem(90, st);
    return;
  }
  corcom.phase_space_code = h.code;
  io::rewind(90);
  const int code = h.code;
  if (code == 1 || code == 2 || code == 4) corcom.plane_count = 1;
  if (code == 3 || code == 5 || code == 6) corcom.plane_count = 2;
  if (code == 7) corcom.plane_count = 3;
  // The pair count comes from the file: at most the 16 pairs that units 90 down to 59 hold.
  std::int32_t npairs = h.total / 2;
  if (npairs > 16) npairs = 16;
  if (npairs < 1) return;
  std::unique_ptr<std::FILE, FileCloser> scratch(std::tmpfile());
  if (!scratch) {
    problem(90, 1);
    return;
  }
  for (std::int32_t k = 1; k <= npairs; ++k) {
    const int a = 91 - k, b = 91 - k - npairs;
    if (a < 59 || a > 90 || b < 59 || b > 90) continue;
    join_pair(a, b, k, scratch.get());
  }
}

}  // namespace zk

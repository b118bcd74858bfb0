// Averaged phase advance per record in normalised phase space and the nearest resonance.
#include <cmath>
#include <cstdint>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

// Adds one advance to the store and sum of a plane; c and d are proportional to the sine and
// cosine of the angle between two records. The caller makes sure that count is below the store
// size.
void cphase(std::int32_t plane, double& sum, double c, double d, double q0, std::int32_t ivo,
            std::int32_t& flag, std::int32_t& count) {
  if (std::abs(c) > 1e-38 || std::abs(d) > 1e-38) {
    const double twopi = 8.0 * std::atan(1.0);
    const double angle = std::atan2(c, d);
    // The angle becomes a fraction of a turn: c = -1, d = 0 gives -0.25, which the shift below
    // turns into 0.75 when ivo is not 1.
    double phi = angle / twopi + q0;
    // Near a half-integer tune the advance is taken in 0..1 instead of -0.5..0.5.
    if (ivo != 1 && angle < -1e-38) phi = phi + 1.0;
    count = count + 1;
    phasecom.phase(plane, count) = phi;
    sum = sum + phi;
  } else {
    // Two zero products define no angle. The record is left out of sum and count, so the mean is
    // not pulled down, and the flag leads to the warning in the report.
    flag = 1;
  }
}

// best is read as well as written: only a distance below the one it already holds replaces it, and
// on a tie the first pair found stays. With ires below 1 nothing is searched and the result is
// false.
bool nearest_resonance(double qx, double qy, std::int32_t ires, double dres, bool print, Resonance& best) {
  bool searched = false;
  for (std::int32_t nx = 0; nx <= 20; ++nx) {
    for (std::int32_t ny = 0; ny <= 20; ++ny) {
      if (nx == 0 && ny == 0) continue;
      if (nx + ny > ires) continue;
      searched = true;
      // For tunes 0.28 and 0.31 the pair 1, 2 gives 0.90, nearest integer 1 and delta -0.10.
      const double v = nx * qx + ny * qy;
      const double p = nint32(v);
      const double delta = v - p;
      if (std::abs(delta) < best.distance) {
        best.distance = std::abs(delta);
        best.nx = nx;
        best.ny = ny;
      }
      const double w = nx * qx - ny * qy;
      const double q = nint32(w);
      const double eps = w - q;
      if (std::abs(eps) < best.distance) {
        best.distance = std::abs(eps);
        best.nx = nx;
        best.ny = -ny;
      }
      if (print) {
        if (std::abs(delta) < dres) io::fwrite(6, resonance_row_format, nx, ny, p, delta);
        // With nx or ny zero the difference repeats the sum apart from its sign, so its row is
        // left out.
        if (std::abs(eps) < dres && nx != 0 && ny != 0) io::fwrite(6, resonance_row_format, nx, -ny, q, eps);
      }
    }
  }
  return searched;
}

// Must run before the caller replaces f.prev by this record. A plane whose store is full is
// skipped while the others go on.
void post_phase_feed(PostFile& f, const NormRecord& now) {
  const NormRecord& old = f.prev;
  if (f.phase_count(1) < post_sample_room) {
    // From (1, 0) to (0, -1) c is 1 and d is 0, a quarter turn forward. Both products carry the
    // same amplitude factor, which cancels in the angle.
    const double c = now.x * old.xp - old.x * now.xp;
    const double d = now.xp * old.xp + old.x * now.x;
    cphase(1, f.phase_sum(1), c, d, postr.qx0, posti1.ivox, f.phase_flag(1), f.phase_count(1));
  }
  if (f.phase_count(2) < post_sample_room) {
    const double c = now.y * old.yp - old.y * now.yp;
    const double d = now.yp * old.yp + old.y * now.y;
    cphase(2, f.phase_sum(2), c, d, postr.qy0, posti1.ivoy, f.phase_flag(2), f.phase_count(2));
  }
  if (f.phase_count(3) < post_sample_room) {
    const double c = old.p * now.s - old.s * now.p;
    const double d = old.s * now.s + old.p * now.p;
    // No offset and no shift here: the advance stays within half a turn either way, and
    // post_phase_means drops the sign of the mean.
    cphase(3, f.phase_sum(3), c, d, 0.0, 1, f.phase_flag(3), f.phase_count(3));
  }
}

namespace {
// sqrt of the summed squared deviations divided by the count (not the standard deviation).
double spread(int plane, std::int32_t count, double mean) {
  // Deviations of 0.01 and -0.01 give sqrt(0.0002) / 2, about 0.0071.
  double s = 0.0;
  for (std::int32_t k = 1; k <= count; ++k) {
    const double dq = phasecom.phase(plane, k) - mean;
    s = s + dq * dq;
  }
  return std::sqrt(s) / count;
}
}  // namespace

void post_phase_means(PostFile& f) {
  std::int32_t cx = f.phase_count(1), cy = f.phase_count(2);
  // A count of 1 avoids dividing by zero; sum and store are still zero, so mean and spread come
  // out as 0.
  if (cx == 0) {
    io::lwrite(6, "WARNING: IAPX IS ZERO");
    cx = 1;
  }
  if (cy == 0) {
    io::lwrite(6, "WARNING: IAPZ IS ZERO");
    cy = 1;
  }
  f.qx = f.phase_sum(1) / cx;
  f.qy = f.phase_sum(2) / cy;
  f.sig_x = spread(1, cx, f.qx);
  f.sig_y = spread(2, cy, f.qy);
  f.qs = 0.0;
  f.sig_s = 0.0;
  const std::int32_t cs = f.phase_count(3);
  if (cs > 0) {
    const double mean = f.phase_sum(3) / cs;
    // The spread needs the signed mean, as the stored phases are signed; the absolute value is
    // taken only afterwards.
    f.sig_s = spread(3, cs, mean);
    f.qs = mean;
  }
  f.qs = std::abs(f.qs);
}

void post_phase_report(PostFile& f) {
  const bool print = posti2.nprint == 1;
  const double tx = f.h.tune(1), ty = f.h.tune(2), ts = f.h.tune(3);
  if (print) {
    empty_lines(2);
    report_line("AVERAGED PHASE-ADVANCE");
    report_dashes(22);
    empty_lines(1);
    io::fwrite(6, "(10X,'X-PHASE :  ',F14.10,'   +/_ ',F14.10)", f.qx, f.sig_x);
    io::fwrite(6, "(10X,'Y-PHASE :  ',F14.10,'   +/_ ',F14.10)", f.qy, f.sig_y);
    empty_lines(1);
    io::fwrite(6, "(10X,'S-PHASE :  ',F14.10,'   +/_ ',F14.10)", f.qs, f.sig_s);
    empty_lines(1);
    io::fwrite(6, "(10X,'START-QX : ',F14.10,'   CHANGE IN X : ',D16.10)", tx, f.qx - tx);
    io::fwrite(6, "(10X,'START-QY : ',F14.10,'   CHANGE IN Y : ',D16.10)", ty, f.qy - ty);
    io::fwrite(6, "(10X,'START-QS : ',F14.10,'   CHANGE IN S : ',D16.10)", ts, f.qs - ts);
    empty_lines(2);
    io::fwrite(6,
               "(10X,'THE AVERAGED PHASE-ADVANCES ARE CLOSER THEN ',D10.4,"
               "' TO THE FOLLOWING RESONANCES UP TO ',I3,' ORDER')",
               postr.dres, posti1.ires);
    resonance_table_head(98);
  }
  f.v(3) = tx;
  f.v(4) = ty;
  // A mean of zero, as left when no advance was counted, gives a change of 0 instead of minus the
  // start tune.
  f.v(12) = std::abs(f.qx) <= 1e-38 ? 0.0 : f.qx - tx;
  f.v(14) = std::abs(f.qy) <= 1e-38 ? 0.0 : f.qy - ty;
  f.v(13) = f.sig_x;
  f.v(15) = f.sig_y;
  f.v(25) = f.qs;
  Resonance best;
  nearest_resonance(f.qx, f.qy, posti1.ires, postr.dres, print, best);
  // When the test fails, summary values 16 to 18 keep the zeros set by clear.
  if (best.distance < 1e9) {
    f.v(16) = best.nx;
    f.v(17) = best.ny;
    // The order counts both planes without sign: 2 and -3 give 5.
    f.v(18) = best.nx + std::abs(best.ny);
  }
  if (print && f.phase_flag(1) != 0) {
    empty_lines(1);
    report_line("WARNING ! X-PHASE MIGHT NOT BE PRECISE");
    empty_lines(1);
  }
  if (print && f.phase_flag(2) != 0) {
    empty_lines(1);
    report_line("WARNING ! Y-PHASE MIGHT NOT BE PRECISE");
    empty_lines(2);
  }
}

}  // namespace zk

// Emittances of every record (Courant-Snyder with the header optics, and normalised with the
// inverse header matrix), their means, smear and extremes, and the stroboscopic invariants: one
// plane's emittance sampled when the other plane's phase angle is near zero, averaged per angle
// interval. For linear motion all of them are constant, so smear and extremes measure
// non-linearity (or a wrong normalisation).
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

// Turns raw sums into percentages of the mean a, in place: s enters as the sum of n squared
// deviations, max and min as absolute extremes. With a = 2, n = 4, s = 0.16, max = 2.5 and min =
// 1.5 the results are 10, 25 and -25.
void sinpro(double a, double n, double& s, double& max, double& min) {
  if (std::abs(a) > 1e-38) {
    if (s > 1e-38 && n > 1e-38) {
      s = 100.0 * std::sqrt(s / n) / a;
    } else {
      s = 0.0;
    }
    max = 100.0 * (max - a) / a;
    min = 100.0 * (min - a) / a;
  } else {
    // A mean of zero gives no scale to refer to, so all three become 0 instead of the result of a
    // division by zero.
    s = 0.0;
    max = 0.0;
    min = 0.0;
  }
}

// Phase angle in [-pi, pi] with a as the sine part and b as the cosine part; a point at the origin
// gets 0.
void caconv(double& angle, double a, double b) {
  angle = 0.0;
  if (std::abs(a) > 1e-38 || std::abs(b) > 1e-38) angle = std::atan2(a, b);
}

// Files value under the angle of its own plane, but only when the other plane's angle a is within
// window of zero. w2 is w plus one turn and replaces a negative w: w = -1 becomes 5.2832, which
// falls in interval 841.
void cinvar(double a, double window, double w, double w2, std::int32_t& count, double value, double* sums,
            std::int32_t* counts) {
  if (std::abs(a) > window) return;
  const double angle = w >= 0.0 ? w : w2;
  const Vec<double, 1001>& bd = invari.boundary;
  // Outside [0, 2 pi) (or NaN) the angle lies in no interval.
  if (!(angle >= bd(1) && angle < bd(1001))) return;
  // The interval from the angle, then confirmed against the stored boundaries, so that the
  // result is that of a scan over all intervals.
  int k = static_cast<int>(angle / bd(1001) * 1000.0) + 1;
  if (k < 1) k = 1;
  // Just below 2 pi the product can round up to 1000.0 and give 1001, whose upper boundary
  // bd(1002) does not exist.
  if (k > 1000) k = 1000;
  while (k > 1 && angle < bd(k)) k = k - 1;
  while (k < 1000 && angle >= bd(k + 1)) k = k + 1;
  if (!(bd(k) <= angle && angle < bd(k + 1))) return;
  // Counts accepted entries over all intervals; invariant_of() divides it by the number of
  // occupied ones.
  count = count + 1;
  if (std::abs(sums[k - 1]) > 1e-38) {
    sums[k - 1] = sums[k - 1] + value;
    counts[k - 1] = counts[k - 1] + 1;
  } else {
    // An empty (or zero) interval restarts with this entry.
    sums[k - 1] = value;
    counts[k - 1] = 1;
  }
}

namespace {

// The six emittances of a record in `EmitKind` order.
void values_of(const NormRecord& r, double (&e)[emit_kinds + 1]) {
  e[cs_x] = r.eps_x;
  e[cs_y] = r.eps_y;
  e[cs_sum] = r.eps_x + r.eps_y;
  e[nf_x] = r.e_x;
  e[nf_y] = r.e_y;
  e[nf_sum] = r.e_x + r.e_y;
}

}  // namespace

void post_emit_start(PostFile& f, const NormRecord& s) {
  // Kinds count from 1, so element 0 stays unused.
  double e[emit_kinds + 1];
  values_of(s, e);
  for (int k = 1; k <= emit_kinds; ++k) {
    f.emit0(k) = e[k];
    // Sum and extremes start from the first record itself, so no artificial start value can
    // survive as a maximum or minimum.
    f.acc(k).sum = e[k];
    f.acc(k).max = e[k];
    f.acc(k).min = e[k];
    f.acc(k).dev = 0.0;
  }
  f.emit_entries = 1;
  caconv(f.angle1, s.xp, s.x);
  caconv(f.angle2, s.yp, s.y);
  f.angle3 = 0.0;
  if (std::abs(s.s) > 1e-38 || std::abs(s.p) > 1e-38) f.angle3 = std::atan2(s.p, s.s);
  // The first record is sampled here. post_emit_feed() leaves this part out, so later records need
  // their own call of post_strobo_feed().
  post_strobo_feed(f, s);
}

void post_emit_feed(PostFile& f, const NormRecord& now) {
  double e[emit_kinds + 1];
  values_of(now, e);
  for (int k = 1; k <= emit_kinds; ++k) {
    EmitAcc& a = f.acc(k);
    a.sum = a.sum + e[k];
    if (e[k] >= a.max) a.max = e[k];
    if (e[k] < a.min) a.min = e[k];
  }
  f.emit_entries = f.emit_entries + 1;
}

void post_strobo_feed(PostFile& f, const NormRecord& now) {
  const double twopi = 8.0 * std::atan(1.0);
  double ax = 0.0, ay = 0.0;
  caconv(ax, now.xp, now.x);
  caconv(ay, now.yp, now.y);
  // The vertical emittance is taken when the horizontal angle is near zero and filed by the
  // vertical angle; the second call swaps the planes.
  cinvar(ax, postr.dphix, ay, ay + twopi, f.strobo_y.count, now.eps_y, f.strobo_y.sums.data(),
         f.strobo_y.counts.data());
  cinvar(ay, postr.dphiy, ax, ax + twopi, f.strobo_x.count, now.eps_x, f.strobo_x.sums.data(),
         f.strobo_x.counts.data());
}

// Divides by f.n, the same count that sinpro() later uses for the deviations, so it must be set
// and non-zero. The means have to exist before post_emit_deviation() runs.
void post_emit_means(PostFile& f) {
  for (int k = 1; k <= emit_kinds; ++k) f.emit(k).mean = f.acc(k).sum / f.n;
}

// Needs a second pass over the records, because the squared distance from the mean can be summed
// only once the mean is known.
void post_emit_deviation(PostFile& f, const NormRecord& now) {
  double e[emit_kinds + 1];
  values_of(now, e);
  for (int k = 1; k <= emit_kinds; ++k) {
    const double d = e[k] - f.emit(k).mean;
    f.acc(k).dev = f.acc(k).dev + d * d;
  }
}

// Copies the raw sums and extremes into the result and lets sinpro() convert them there. The
// accumulators stay unchanged, so a repeated call gives the same percentages.
void post_emit_finish(PostFile& f) {
  for (int k = 1; k <= emit_kinds; ++k) {
    EmitStat& s = f.emit(k);
    s.smear = f.acc(k).dev;
    s.max_pct = f.acc(k).max;
    s.min_pct = f.acc(k).min;
    sinpro(s.mean, f.n, s.smear, s.max_pct, s.min_pct);
  }
}

namespace {

void units_line() {
  io::write_line(6, std::string(28, ' ') + "[PI*MM*MRAD]" + std::string(15, ' ') + "[%]" +
                        std::string(15, ' ') + "[%]" + std::string(15, ' ') + "[%]");
}

// The rows HORIZONTAL, VERTICAL and SUM of the kinds first..first+2.
void emit_rows(const PostFile& f, int first) {
  // The blanks after each label make up for its length (10 + 6, 8 + 8, 3 + 13), so the numbers of
  // all rows start in the same column.
  static constexpr const char* fmt[3] = {"(10X,'HORIZONTAL',6X,F16.10,3(6X,F12.6))",
                                         "(10X,'VERTICAL',8X,F16.10,3(6X,F12.6))",
                                         "(10X,'SUM',13X,F16.10,3(6X,F12.6))"};
  report_dashes(86);
  for (int r = 0; r < 3; ++r) {
    // Relies on the two planes and their sum having consecutive kind numbers, in this order.
    const EmitStat& s = f.emit(first + r);
    io::fwrite(6, fmt[r], s.mean, s.smear, s.max_pct, s.min_pct);
  }
  report_dashes(86);
  empty_lines(2);
}

}  // namespace

// Only prints. The percentages must already have been formed by post_emit_finish().
void post_emit_report(const PostFile& f) {
  if (posti2.nprint != 1) return;
  empty_lines(4);
  report_line("LINEARLY DECOUPLED INVARIANTS");
  report_dashes(35);
  io::fwrite(6, "(10X,'INITIAL EMITTANCE MODE I   :',F16.10)", f.emit0(nf_x));
  io::fwrite(6, "(10X,'INITIAL EMITTANCE MODE II  :',F16.10)", f.emit0(nf_y));
  // The third mode has no accumulator, so its value comes directly from the start record.
  io::fwrite(6, "(10X,'INITIAL EMITTANCE MODE III :',F16.10)", f.start.e_z);
  io::fwrite(6, "(10X,'INITIAL ANGLE     MODE I   :',F16.10)", f.angle1);
  io::fwrite(6, "(10X,'INITIAL ANGLE     MODE II  :',F16.10)", f.angle2);
  io::fwrite(6, "(10X,'INITIAL ANGLE     MODE III :',F16.10)", f.angle3);
  empty_lines(1);
  report_dashes(35);
  empty_lines(1);
  io::write_line(6, std::string(14, ' ') + "PLANE" + std::string(10, ' ') + "EMITTANCE" +
                        std::string(14, ' ') + "4D-SMEAR" + std::string(11, ' ') + "MAXIMUM" +
                        std::string(11, ' ') + "MINIMUM");
  units_line();
  emit_rows(f, nf_x);

  empty_lines(4);
  report_line("CALCULATION OF THE AVERAGED EMITTANCES");
  report_dashes(38);
  empty_lines(1);
  io::write_line(6, std::string(24, ' ') + "START-EMITTANCE           START-AMPLITUDE");
  empty_lines(1);
  // The amplitude is the square root of emittance times beta: 0.25 and 4 give 1.
  io::fwrite(6, "(10X,'HORIZONTAL   ',F16.10,9X,F16.10)", f.emit0(cs_x), std::sqrt(f.emit0(cs_x) * f.beta_x));
  io::fwrite(6, "(10X,'VERTICAL     ',F16.10,9X,F16.10)", f.emit0(cs_y), std::sqrt(f.emit0(cs_y) * f.beta_y));
  empty_lines(1);
  io::write_line(6, std::string(14, ' ') + "PLANE" + std::string(10, ' ') + "EMITTANCE" +
                        std::string(16, ' ') + "SMEAR" + std::string(12, ' ') + "MAXIMUM" +
                        std::string(11, ' ') + "MINIMUM");
  units_line();
  emit_rows(f, cs_x);
}

namespace {

// Averages the interval means, so each occupied interval weighs the same however many entries it
// holds. Sums 6 and 4 with counts 3 and 1 give means 2 and 4 and an invariant of 3, where a plain
// average of the entries would be 2.5.
void invariant_of(Strobo& s) {
  s.occupied = 0;
  double means = 0.0;
  for (int k = 1; k <= 1000; ++k) {
    if (s.counts(k) > 0) {
      s.occupied = s.occupied + 1;
      means = means + s.sums(k) / s.counts(k);
    }
  }
  // With no occupied interval the results stay 0 and the divisions are skipped.
  s.invariant = 0.0;
  s.per_interval = 0.0;
  if (s.occupied != 0) {
    s.invariant = means / s.occupied;
    s.per_interval = double(s.count) / s.occupied;
  }
  // One interval is 0.1 percent of the 1000, so 250 occupied ones give 25.
  s.percent = s.occupied * 0.1;
}

void few_entries(const char* plane, std::int32_t count, const char* hint) {
  empty_lines(1);
  report_line(std::string("WARNING ! CALCULATION OF THE ") + plane + " INVARIANT MIGHT NOT BE PRECISE");
  io::fwrite(6, "(10X,'ONLY ',I5,' ENTRIES COMPARED TO ',I5,' ANGLE-INTERVALS !')", count, 1000);
  report_line(hint);
  empty_lines(1);
}

}  // namespace

void post_invariant_report(PostFile& f) {
  // Computed before the print switch is tested, so the results are in f even when nothing is
  // printed.
  invariant_of(f.strobo_x);
  invariant_of(f.strobo_y);
  if (posti2.nprint != 1) return;
  const Strobo& h = f.strobo_x;
  const Strobo& v = f.strobo_y;
  empty_lines(2);
  report_line("INVARIANTS OF THE 4-DIMENSIONAL PHASE-SPACE");
  report_dashes(43);
  empty_lines(2);
  // The hint names the other plane's window because that one decides how many entries are
  // accepted: horizontal values are taken while the vertical angle lies within dphiy. Fewer than
  // 1000 entries cannot fill all 1000 intervals.
  if (h.count < 1000) few_entries("HORIZONTAL", h.count, "INCREASE THE VERTICAL ANGLE-INTERVAL <DPHIY>");
  if (v.count < 1000) few_entries("VERTICAL", v.count, "INCREASE THE HORIZONTAL ANGLE-INTERVAL <DPHIX>");
  empty_lines(1);
  io::fwrite(6,
             "(10X,'THERE ARE ',I5,' ENTRIES FOR THE CALCULATION OF THE HORIZONTAL INVARIANT GROUPED IN ',I5,"
             "' ANGLE-INTERVALS')",
             h.count, h.occupied);
  io::fwrite(6,
             "(10X,'--------- ',I5,' ENTRIES -------------------------- VERTICAL   -------------------- ',I5,"
             "' ANGLE-INTERVALS')",
             v.count, v.occupied);
  empty_lines(1);
  report_line(
      "IF THE MOTION IS CLOSE TO FIXPOINTS THE NUMBER OF THOSE ANGLE-INTERVALS WILL BE ONLY A SMALL "
      "FRACTION");
  io::fwrite(6, "(10X,'OF THE TOTAL NUMBER OF ',I5,' INTERVALS.')", 1000);
  empty_lines(1);
  io::write_line(6, std::string(25, ' ') +
                        "PERCENTAGE OF OCCUPIED INTERVALS     NUMBER OF ENTRIES PER OCCUPIED INTERVAL");
  io::fwrite(6, "(10X,'HORIZONTAL',16X,F10.6,30X,F12.6)", h.percent, h.per_interval);
  io::fwrite(6, "(10X,'VERTICAL  ',16X,F10.6,30X,F12.6)", v.percent, v.per_interval);
  empty_lines(2);
  report_line("THE CALCULATED INVARIANTS ARE IN UNITS OF [PI*MM*MRAD]");
  empty_lines(1);
  io::fwrite(6, "(10X,'HORIZONTAL',10X,F16.10)", h.invariant);
  io::fwrite(6, "(10X,'VERTICAL  ',10X,F16.10)", v.invariant);
  empty_lines(2);
}

}  // namespace zk

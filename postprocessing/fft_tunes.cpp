// Tunes from the highest peak of the FFT of the raw positions, the peak list and the spectra.
#include <cmath>
#include <cstdint>

#include "platform/io.h"
#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "postprocessing/report.h"

namespace zk {

namespace {

// Bin range of the spectrum selected by IFH: 0 the whole, 1 the lower, else the upper half.
void bin_range(std::int32_t length, std::int32_t& first, std::int32_t& last) {
  // Bins are 1-based: with a length of 1024 the lower half is bins 1 to 512, fractions 0 to
  // 511/1024, and the upper half is bins 513 to 1024, starting at 0.5.
  if (posti1.ifh == 0) {
    first = 1;
    last = length;
  } else if (posti1.ifh == 1) {
    first = 1;
    last = length / 2;
  } else {
    first = length / 2 + 1;
    last = length;
  }
}

double amplitude(const Vec<double, post_sample_room>& re, const Vec<double, post_sample_room>& im,
                 std::int32_t i) {
  return std::sqrt(re(i) * re(i) + im(i) * im(i));
}

}  // namespace

// Needs the entry count and samples of pass 2. Both planes are transformed in place, so the raw
// positions are gone afterwards; fft_length and the two maxima stay in f for post_write_spectra.
void post_fft_report(PostFile& f) {
  f.fft_length = 0;
  // The transform takes the largest power of two within both the entry count and the limit: 1000
  // entries give m = 9, so 512 are used if the limit allows. The 64-bit shift keeps the test from
  // overflowing.
  std::int32_t m = 0;
  while ((std::int64_t(1) << (m + 1)) <= f.n && (std::int64_t(1) << (m + 1)) <= post_fft_limit) ++m;
  // Fewer than four entries give no transform; the zero fft_length then makes post_write_spectra
  // return at once.
  if (m <= 1) return;
  const std::int32_t length = std::int32_t(1) << m;
  const bool print = posti2.nprint == 1;
  if (print) {
    empty_lines(2);
    report_line("Q-VALUES FROM FFT-ROUTINE");
    report_dashes(25);
    empty_lines(1);
    io::fwrite(6, "(10X,'THE ANALYSIS WAS DONE WITH ',I7,' ENTRIES.')", length);
    empty_lines(1);
    io::fwrite(6, "(10X,'THE FOLLOWING Q-PEAKS ARE LARGER THEN ',F8.4,' PERCENT.')", 100.0 * postr.dfft);
    empty_lines(1);
    report_line("PLANE          Q-VALUE            SIZE [%]");
    report_dashes(43);
  }
  std::int32_t n = 0;
  fft(f.fx_re.data(), f.fx_im.data(), m, n);
  fft(f.fy_re.data(), f.fy_im.data(), m, n);
  f.fft_length = length;
  std::int32_t first = 0, last = 0;
  bin_range(length, first, last);
  // The maxima need a pass of their own, because the loop after it divides each amplitude by them.
  f.amax_x = 0.0;
  f.amax_y = 0.0;
  for (std::int32_t i = first; i <= last; ++i) {
    const double ax = amplitude(f.fx_re, f.fx_im, i), ay = amplitude(f.fy_re, f.fy_im, i);
    if (ax > f.amax_x) f.amax_x = ax;
    if (ay > f.amax_y) f.amax_y = ay;
  }
  // The floor keeps the divisions by the maximum finite. In a plane of zeros each bin then lies
  // within 1e-38 of the maximum, so the peak ends up at the last bin of the range.
  if (f.amax_x <= 1e-38) {
    io::lwrite(6, "WARNING: XXMAX IS SET TO : ", 1e-38);
    f.amax_x = 1e-38;
  }
  if (f.amax_y <= 1e-38) {
    io::lwrite(6, "WARNING: ZZMAX IS SET TO : ", 1e-38);
    f.amax_y = 1e-38;
  }
  const double qx0 = postr.qx0, qy0 = postr.qy0;
  for (std::int32_t i = first; i <= last; ++i) {
    const std::int32_t k = i - 1;
    const double ax = amplitude(f.fx_re, f.fx_im, i), ay = amplitude(f.fy_re, f.fy_im, i);
    // Bin 1 is the constant part, so bin 257 of 1024 stands for 256/1024 = 0.25.
    const double tune = double(k) / length;
    // The last bin equal to the maximum wins.
    if (std::abs(ax - f.amax_x) <= 1e-38) f.peak_x = tune + qx0;
    if (std::abs(ay - f.amax_y) <= 1e-38) f.peak_y = tune + qy0;
    // Relative amplitudes cancel the 2/n scale of fft. The threshold dfft is a fraction too: 0.1
    // lists peaks above 10 percent.
    const double nx = ax / f.amax_x, ny = ay / f.amax_y;
    if (print) {
      if (nx > postr.dfft) io::fwrite(6, "(12X,'X',7X,F14.10,5X,F14.10)", tune + qx0, 100.0 * nx);
      if (ny > postr.dfft) io::fwrite(6, "(12X,'Y',7X,F14.10,5X,F14.10)", tune + qy0, 100.0 * ny);
    }
  }
  if (!print) return;
  const double tx = f.h.tune(1), ty = f.h.tune(2);
  empty_lines(2);
  report_line("MAXIMUM PEAK");
  empty_lines(1);
  io::fwrite(6, "(10X,'HORIZONTAL PLANE :  ',F14.10)", f.peak_x);
  io::fwrite(6, "(10X,'VERTICAL PLANE   :  ',F14.10)", f.peak_y);
  empty_lines(1);
  io::fwrite(6, "(10X,'START-QX : ',F14.10,'   CHANGE IN X : ',D16.10)", tx, f.peak_x - tx);
  io::fwrite(6, "(10X,'START-QY : ',F14.10,'   CHANGE IN Y : ',D16.10)", ty, f.peak_y - ty);
  empty_lines(2);
  io::fwrite(6,
             "(10X,'THE MAXIMUM Q-PEAKS ARE CLOSER THEN ',D10.4,"
             "' TO THE FOLLOWING RESONANCES UP TO ',I3,' ORDER')",
             postr.dres, posti1.ires);
  resonance_table_head(96);
  // Only the printed rows matter here; the resonance kept for the summary comes from
  // post_phase_report.
  Resonance unused;
  nearest_resonance(f.peak_x, f.peak_y, posti1.ires, postr.dres, true, unused);
}

namespace {

void write_spectrum(const PostFile& f, const Vec<double, post_sample_room>& re,
                    const Vec<double, post_sample_room>& im, double amax, double q0, int unit,
                    const char* corrupted) {
  std::int32_t first = 0, last = 0;
  bin_range(f.fft_length, first, last);
  for (std::int32_t i = first; i <= last; ++i) {
    const float q = float(double(i - 1) / f.fft_length + q0);
    float a = float(amplitude(re, im, i) / amax);
    float value = a;
    if (posti2.iffw == 2) {
      // The logarithm of zero is minus infinity, so such an amplitude is replaced by 1 and the
      // value written is 0.
      if (std::abs(a) < 1e-38f) {
        io::lwrite(6, "* * * ERROR * * *");
        io::lwrite(6, corrupted);
        a = 1.0f;
      }
      value = std::log10(a);
    }
    // Tested after the logarithm, so the messages about zero amplitudes appear even when no
    // spectrum is written.
    if (posti2.nprint != 1) continue;
    const int status = io::fwrite(unit, "(2F10.6)", q, value);
    // A failed write is reported and the loop goes on with the next bin.
    if (status != 0) {
      io::lwrite(6);
      io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", unit);
      io::lwrite(6, "ERROR CODE : ", status);
      io::lwrite(6);
    }
  }
}

}  // namespace

void post_write_spectra(PostFile& f) {
  if (f.fft_length == 0) return;
  if (posti2.iffw != 1 && posti2.iffw != 2) return;
  write_spectrum(f, f.fx_re, f.fx_im, f.amax_x, postr.qx0, 14,
                 "Apparently horizontal FFT data are corrupted");
  write_spectrum(f, f.fy_re, f.fy_im, f.amax_y, postr.qy0, 15, "Apparently vertical FFT data are corrupted");
}

}  // namespace zk

// Post-processing of the binary tracking files: the per-file analysis (`postpr`), its tools
// (FFT, phase advance, resonance proximity) and the final summary table (`sumpos`).
#pragma once

#include <cstdint>

#include "platform/farray.h"

namespace zk {

// Largest number of FFT samples per plane; 16384 is the first power of two above 10000.
inline constexpr int post_fft_limit = 16384;
// Room of the FFT sample arrays and of the phase-advance store per plane.
inline constexpr int post_sample_room = 20000;
// Largest number of averaged twin-distance samples.
inline constexpr int post_max_samples = 10000;
// Number of values of one summary record in fort.10.
inline constexpr int post_summary_count = 60;

// Analyses one tracking file (unit 90 down to 59): report on standard output, one summary line
// appended to fort.10, spectra in fort.14/15. Never stops the run; a broken file takes the
// failure exit and the caller goes on with the next one.
void postpr(std::int32_t unit);

// Converts the files of the lattice-design program into twin files (units 90 downward).
void join();

// Rereads fort.10 and prints "SUMMARY OF THE POSTPROCESSING" and "RANDOM SETS USED".
void sumpos();

// nint with the rounding of the system (half away from zero) and without undefined behaviour:
// NaN, infinities and values outside the int32 range give INT32_MIN, which prints as asterisks.
std::int32_t nint32(double x);

// Signed 32-bit product that wraps on overflow (the seed column of the random-set table).
std::int32_t wrapped_product(std::int32_t a, std::int32_t b);

// In-place radix-2 decimation-in-time FFT of (re, im), 1-based, length n = 2^m, scaled by 2/n so
// that a cosine of amplitude A at an exact bin shows amplitude A.
void fft(double* re, double* im, std::int32_t m, std::int32_t& n);

// Straight-line fit y = a x + b of n points; key 0 leaves out the points with y exactly 0. c is
// the residual variance (0 below three points). Fewer than two usable points, or all x equal,
// give a = b = c = 0.
void lfit(const float* x, const float* y, std::int32_t n, std::int32_t key, float& a, float& b, float& c);
// The same fit with each point weighted by w^2. Fewer than two points of non-zero weight, or all
// weighted x equal, give a = b = c = 0.
void lfitw(const float* x, const float* y, const float* w, std::int32_t n, std::int32_t key, float& a,
           float& b, float& c);

// Spread and extremes of a mean a over n entries, in percent: s (sum of squared deviations) becomes
// 100 sqrt(s/n)/a, max and min their distances from a; all 0 when |a| <= 1e-38.
void sinpro(double a, double n, double& s, double& max, double& min);
// Phase angle atan2(a, b) of a coordinate pair, 0 for the origin.
void caconv(double& angle, double a, double b);
// Stroboscopic sampling: when |a| <= window, `value` goes into the interval of the angle w (w2 =
// w + 2 pi when w < 0) of the store (sums, counts), and count goes up.
void cinvar(double a, double window, double w, double w2, std::int32_t& count, double value, double* sums,
            std::int32_t* counts);

// One phase advance of `plane` from the sine-like c and cosine-like d components, in turns plus
// q0; with ivo != 1 a negative angle gets one turn added. A zero vector sets flag and is skipped.
void cphase(std::int32_t plane, double& sum, double c, double d, double q0, std::int32_t ivo,
            std::int32_t& flag, std::int32_t& count);

// Nearest resonance nx*Qx + ny*Qy = p with nx, ny = 0..20 and nx + |ny| <= ires: strictly closer
// pairs win, a sum resonance before the difference resonance of the same pair. With `print`
// the rows closer than dres go to standard output. Returns false when no pair was searched.
struct Resonance {
  std::int32_t nx = 0;    //!< horizontal multiple
  std::int32_t ny = 0;    //!< vertical multiple (negative: difference resonance)
  double distance = 1e9;  //!< |nx Qx + ny Qy - p| of the nearest one
};
bool nearest_resonance(double qx, double qy, std::int32_t ires, double dres, bool print, Resonance& best);

}  // namespace zk

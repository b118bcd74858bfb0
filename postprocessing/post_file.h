// Working state of the analysis of one tracking file. It lives for the whole run (fixed sizes,
// about 1 MB) and is cleared at the start of every `postpr` call; nothing is allocated per record.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "postprocessing/postprocessing.h"

namespace zk {

// Header record of a tracking file, the 67 items post-processing reads.
struct TrackHeader {
  FixedText<80> title;            //!< item 1
  FixedText<80> comment;          //!< item 2
  FixedText<8> date;              //!< item 3
  FixedText<8> time;              //!< item 4
  FixedText<8> program;           //!< item 5, "QOD     " for lattice-design-program files
  std::int32_t first_particle;    //!< item 6
  std::int32_t last_particle;     //!< item 7 (item 6 + 1: two particles per record)
  std::int32_t total_particles;   //!< item 8
  std::int32_t phase_space_code;  //!< item 9: 1 horizontal + 2 vertical + 4 synchrotron
  std::int32_t turns;             //!< item 10
  VecB<double, 11, 67> item;      //!< items 11..67 (tunes, orbit, dispersion, matrix, ...)

  double tune(int k) const { return item(10 + k); }                    //!< linear tune k = 1..3
  double t(int r, int c) const { return item(25 + 6 * (r - 1) + c); }  //!< matrix T(r, c)
};

// One turn record: turn, particle and eight doubles, for one or two particles.
struct TurnRecord {
  std::int32_t turn;
  std::int32_t particle;
  double distance;
  Vec<double, 7> c;  //!< x, x' [mm, mrad], y, y', sigma [mm], dp, energy [MeV]
  std::int32_t particle2;
  double distance2;
  Vec<double, 7> c2;  //!< the same of the second particle
};

// Normalised coordinates of one record (X = N1 sqrt(beta_x), ..., S = CMA2 N5, P = CMA1 N6)
// with the invariants met on the way.
struct NormRecord {
  double x, xp, y, yp, s, p;  //!< scaled normalised coordinates
  double eps_x, eps_y;        //!< Courant-Snyder emittances [mm mrad]
  double e_x, e_y, e_z;       //!< normalised emittances N1^2 + N2^2, ... [mm mrad]
};

// Mean and extremes of one emittance kind, as the emittance analysis leaves them: the mean and
// the distances of the maximum and minimum from it in percent.
struct EmitStat {
  double mean;
  double smear;    //!< spread in percent of the mean
  double max_pct;  //!< (max - mean) / mean in percent
  double min_pct;  //!< (min - mean) / mean in percent
};

// Emittance kinds of the statistics, in the order of the reports.
enum EmitKind : int { cs_x = 1, cs_y, cs_sum, nf_x, nf_y, nf_sum };
inline constexpr int emit_kinds = 6;

// Running sums of one emittance kind over pass 2 (sum, extremes) and pass 3 (squared deviations).
struct EmitAcc {
  double sum, max, min, dev;
};

// Stroboscopic store of one plane: its emittance sampled while the other plane's angle is near 0,
// grouped by its own angle into the 1000 intervals of `invari`.
struct Strobo {
  std::int32_t count;              //!< sampled entries
  Vec<double, 1000> sums;          //!< per interval: sum of the emittances [mm mrad]
  Vec<std::int32_t, 1000> counts;  //!< per interval: entries
  std::int32_t occupied;           //!< intervals with an entry
  double percent;                  //!< occupied intervals in percent
  double per_interval;             //!< entries per occupied interval
  double invariant;                //!< mean over the occupied intervals [mm mrad]
};

struct PostFile {
  std::int32_t unit;
  TrackHeader h;
  std::int32_t per_record;              //!< particles per record, 1 or 2
  bool qod_scaling;                     //!< item 5 is "QOD     ": coordinates x1000 on every read
  Vec<double, 6> orbit;                 //!< closed orbit x, x', y, y', sigma, dp
  Vec<double, 4> disp;                  //!< dispersion Dx, Dx', Dy, Dy'
  Mat<double, 6, 6> tm;                 //!< header matrix T (after the ICONV and QOD changes)
  Mat<double, 6, 6> ninv;               //!< normalisation matrix: N(r) = sum_k ninv(k, r) v(k)
  Mat<double, 3, 3> beta, alfa, gamma;  //!< optics of plane k, mode m (the printed values)
  double beta_x, beta_y, beta_s;        //!< own-mode betas [m]
  double alfa_x, alfa_y, alfa_s;
  double root_x, root_y, root_s;      //!< sqrt(beta), 1 where beta vanishes
  Vec<double, post_summary_count> v;  //!< summary values of fort.10
  double dmin;                        //!< smallest twin distance (pass 1)
  double dp0;                         //!< momentum deviation of the start record as read
  NormRecord start, start2, prev;     //!< start record, its second particle, previous record
  std::int32_t n;                     //!< entries of pass 2, start record included
  std::int32_t used;                  //!< used records after the start record
  std::int32_t samples;               //!< closed averaged samples
  std::int32_t turn_step;             //!< relative turn of the first used record
  bool have_step;
  std::int32_t last_turn3;  //!< absolute turn of the last record of pass 3
  std::int32_t last_particle3;
  bool file_end3;  //!< the last record of pass 3 is the last record of the file
  // FFT samples: raw x and y of the entries, imaginary parts zero.
  Vec<double, post_sample_room> fx_re, fx_im, fy_re, fy_im;
  std::int32_t fft_length;  //!< L, 0 when no transform was done
  double amax_x, amax_y;
  double peak_x, peak_y;  //!< FFT peak tunes
  // Phase advances per plane: sums, counts, flags; the values are in `phasecom`.
  Vec<double, 3> phase_sum;
  Vec<std::int32_t, 3> phase_count;
  Vec<std::int32_t, 3> phase_flag;
  double qx, qy, qs, sig_x, sig_y, sig_s;
  // Twin-distance growth: running sums and the averaged samples (X, Y, W single precision as
  // the fits take them), the mean raw distances D and the fitted slopes and residuals.
  double dist_sum, log_sum;
  double prev_lt;  //!< ln(turn) of the previous closed sample, 0 at the start
  Vec<float, post_max_samples> sx, sy, sw;
  Vec<double, post_max_samples> sd;
  Vec<float, post_max_samples> slope, resid;
  // Emittances: start values, pass-2/3 sums and their results, in `EmitKind` order.
  Vec<double, emit_kinds> emit0;  //!< values of the start record
  double angle1, angle2, angle3;  //!< start angles of the three modes [rad]
  Vec<EmitAcc, emit_kinds> acc;
  std::int32_t emit_entries;  //!< records in the sums (start record included)
  Vec<EmitStat, emit_kinds> emit;
  Strobo strobo_x, strobo_y;

  void clear();
};

inline PostFile post_file;

// Normalises the six coordinates (x, x', y, y', sigma, dp) of a record; ddp_first, when given,
// takes the place of the record's own dp offset in the dispersion terms.
void post_normalise(const PostFile& f, const Vec<double, 7>& c, const double* ddp_first, NormRecord& out);
// Twin distance of a two-particle record in normalised phase space (tracking's `distance`).
double post_twin_distance(const PostFile& f, const TurnRecord& r);

// Phase advances from the previous to this record (all three planes).
void post_phase_feed(PostFile& f, const NormRecord& now);
// Means and spreads after pass 2, with the IAPX/IAPZ warnings.
void post_phase_means(PostFile& f);
// Phase-advance report, resonance list and summary values 3, 4, 12-18, 25.
void post_phase_report(PostFile& f);
// Transform length, FFT report, peak tunes and their resonance rows.
void post_fft_report(PostFile& f);
// Spectra to fort.14 and fort.15 (display section).
void post_write_spectra(PostFile& f);
// Twin-distance growth: sums of one used record of pass 2.
void post_distance_feed(PostFile& f, double d);
// Closes an averaged sample at the record of relative turn t; false when the store is full
// (the record's processing ends there).
bool post_sample_close(PostFile& f, std::int32_t t);
// Straight-line fits over the first i samples after pass 2.
void post_distance_fits(PostFile& f);
// Distance table and summary values 10 and 11 after pass 3.
void post_distance_report(PostFile& f);

// Emittances of the start record: start values, sums, extremes, start angles, first sample.
void post_emit_start(PostFile& f, const NormRecord& s);
// Sums and extremes of one further used record of pass 2.
void post_emit_feed(PostFile& f, const NormRecord& now);
// Stroboscopic sampling of one record.
void post_strobo_feed(PostFile& f, const NormRecord& now);
// Means after pass 2.
void post_emit_means(PostFile& f);
// Squared deviations of one record of pass 3.
void post_emit_deviation(PostFile& f, const NormRecord& now);
// Smears and percentage extremes after pass 3.
void post_emit_finish(PostFile& f);
// "LINEARLY DECOUPLED INVARIANTS" and "CALCULATION OF THE AVERAGED EMITTANCES".
void post_emit_report(const PostFile& f);
// Stroboscopic invariants and their report.
void post_invariant_report(PostFile& f);

// Summary values of the end of the analysis (amplitudes, emittance values, header values).
void post_summary_values(PostFile& f);
// Summary values after pass 3: lost flag, turns reached, momentum deviation.
void post_pass3_values(PostFile& f);
// Summary values 7, 8, 26, 27: the amplitudes of the start record's two particles.
void post_start_amplitudes(PostFile& f);
// Writes the summary record to fort.10; `report` prints the write error.
void post_write_summary(const PostFile& f, bool report);
// The printed listing of the header optics and the POST parameters.
void post_print_head(const PostFile& f);

}  // namespace zk

// The tracking set-up shared by the thin and thick drivers: the per-position kind table with
// its strengths in tracking units (already times the tilt cosine and sine), the beam-beam
// slot shapes and closed-orbit kicks, the chromatic factor per slot, the binary write interval
// and the optional error listings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

#include "optics/element_coefficients.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "platform/stop.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

void set_strength(int i, double k) {
  track.kick_strength(i) = k;
  track.kick_strength_cos(i) = k * rand1.tilt_cos(i);
  track.kick_strength_sin(i) = k * rand1.tilt_sin(i);
}

// fort.27: the alignment errors of a listed position.
void list_alignment(int i, int ix) {
  io::fwrite(27, "(A16,2X,1P,2D14.6,D17.9)", linop.name(ix), rand1.alignment_error(i, 1),
             rand1.alignment_error(i, 2), rand1.alignment_error(i, 3));
}

// fort.9: the coefficients of a multipole block scaled to the kick of the block, normal and
// skew, orders 1..20 (12..20 zero).
void list_coefficients(int i, int ix) {
  const int m = mult1.block_of_element(ix);
  const double r0 = ell.strength(ix) * mult1.reference_radius(m);
  const double scale = mult1.bend_strength(m) * ell.inverse_radius(ix);
  double power = 1.0;  // r0^(k-1) by repeated multiplication
  for (int k = 1; k <= mmul; ++k) {
    main3.error_listing_pairs(2 * k - 1) = main1.multipole_normal(k, i) * power / scale;
    main3.error_listing_pairs(2 * k) = main1.multipole_skew(k, i) * power / scale;
    power = power * r0;
  }
  io::fwrite(9, "(A16)", linop.name(ix));
  for (int series = 0; series < 2; ++series) {
    double v[20];
    for (int k = 1; k <= 20; ++k) v[k - 1] = main3.error_listing_pairs(2 * k - 1 + series);
    for (int r = 0; r < 6; ++r) io::fwrite(9, "(1P,3D23.15)", v[3 * r], v[3 * r + 1], v[3 * r + 2]);
    io::fwrite(9, "(1P,2D23.15)", v[18], v[19]);
  }
  for (int k = 1; k <= 40; ++k) main3.error_listing_pairs(k) = 0.0;
}

// The kind and strength of a multipole block (type 11) at position i.
void classify_multipole_block(int i, int ix) {
  using namespace tracking_kind;
  const bool set = std::fabs(ell.strength(ix)) > pic && mult1.order_count(ix) != 0;
  const double h = dkic.dipole_kick(ix, 1), v = dkic.dipole_kick(ix, 2), l = dkic.dipole_kick(ix, 3);
  const bool has_h = std::fabs(h) > pic, has_v = std::fabs(v) > pic;
  const bool curved = std::fabs(l) > pic;
  if (!has_h && !has_v) {
    track.kind(i) = set ? multipole_block : aperture_check;
  } else if (has_h && has_v) {
    // One element line never gives both terms; such an element keeps kind 0 (no action).
  } else if (has_h) {
    track.kind(i) =
        curved ? (set ? h_dipole_curved_multipole : h_dipole_curved) : (set ? h_dipole_multipole : h_dipole);
    set_strength(i, curved ? h / l : h);
  } else {
    track.kind(i) =
        curved ? (set ? v_dipole_curved_multipole : v_dipole_curved) : (set ? v_dipole_multipole : v_dipole);
    set_strength(i, curved ? v / l : v);
  }
  if (set && rand1.error_output_flag == 1) list_coefficients(i, ix);
}

void classify_position(int i, const Vec<std::int32_t, nbb>& shape) {
  using namespace tracking_kind;
  const int e = str.structure(i);
  if (e <= nblo) {
    double l = 0.0;
    for (int m = 1; m <= str2.member_count(e); ++m) l = l + ell.length(str2.member(e, m));
    track.kind(i) = std::fabs(l) <= pic ? aperture_check : linear_block;
    track.kick_strength(i) = l;
    return;
  }
  const int ix = e - nblo;
  if (std::abs(ell.role(ix)) == 6) {
    track.kind(i) = cavity;
    return;
  }
  const int t = ell.typ(ix);
  if (t == 0) {
    track.kind(i) = aperture_check;
    return;
  }
  if (t == 20) {
    const double slices = beam.element_params(ix, 2);
    if (beam.beam_beam_on >= 1 && slices == 0.0) {
      const double k = syn.beam_beam_factor * beam.element_strength_value(ix);
      track.kick_strength(i) = k;
      if (std::fabs(k) <= pic) {
        track.kind(i) = aperture_check;
        return;
      }
      track.kind(i) = beam_beam_round - 1 + shape(beam_beam_slot(i));
      beam_beam_orbit_kick(i, ix, track.kind(i));
      return;
    }
    if (slices > 0.0) {
      // 6D element: nothing in the 4D loops; its 6D strength is kept for the 6D kick.
      track.kind(i) = beam_beam_6d;
      beam.element_params(ix, 4) = -(syn.beam_beam_factor * beam.element_strength_value(ix) * 0.5 * 1e-6);
      beam_beam_6d_orbit_kick(i, ix);
      return;
    }
  }
  if (t == 15 || t == 16 || t == -16 || t == 22) {
    track.kind(i) = t == 15 ? wire : t == 16 ? ac_dipole_h : t == -16 ? ac_dipole_v : phase_trombone;
    return;
  }
  if (rand1.error_output_flag == 1 && rand1.alignment_error_element(i) != 0) list_alignment(i, ix);
  if (t >= -10 && t <= 10) {
    const int n = std::abs(t);
    const double p = main1.position_strength(i);
    const bool ripples = t == 2 && std::fabs(ripp.amplitude(ix)) > pic;
    if (std::fabs(p) > pic || ripples) {
      track.kind(i) = t > 0 ? normal_dipole - 1 + n : skew_dipole - 1 + n;
      set_strength(i, p * order_scale[n]);
    } else {
      track.kind(i) = aperture_check;
    }
    return;
  }
  if (t == 11) {
    classify_multipole_block(i, ix);
    return;
  }
  track.kind(i) = aperture_check;
}

}  // namespace

void tracking_setup() {
  for (int j = 1; j <= npart; ++j) main1.original_number(j) = j;
  for (int i = 1; i <= nblz; ++i) {
    track.kind(i) = 0;
    track.kick_strength(i) = 0.0;
    track.kick_strength_cos(i) = 0.0;
    track.kick_strength_sin(i) = 0.0;
  }
  Vec<std::int32_t, nbb> shape;
  beam_beam_shapes(shape);
  for (int i = 1; i <= str.structure_length; ++i) classify_position(i, shape);
  for (int j = 1; j <= tra1.live_particle_count; ++j) {
    const double dp = main1.momentum_deviation(j);
    track.chromatic_factor(j) = 1000.0 * dp / (1.0 + dp);
  }
  track.ramp_phase_saved = 0;
  track.binary_write_interval = tra1.write_interval(3);
  if (track.binary_write_interval == 0) track.binary_write_interval = interval_beyond_run();
}

// In 64 bits, so that a turn count at the integer limit gives the largest interval instead of
// overflowing.
std::int32_t interval_beyond_run() {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t(tra1.turn_count) + tra1.reverse_turn_count + 1, 1,
                               std::numeric_limits<std::int32_t>::max()));
}

void tracking_setup_6d() {
  syn.cavity_params(3) = syn.cavity_params(3) * 1e-3 * double(syn.ition);
  for (int e = 1; e <= nele; ++e)
    if (ell.typ(e) == 12)
      syn.element_wave_number(e) = syn.element_wave_number(e) * 1e-3 * double(syn.element_direction(e));
}

}  // namespace zk

// Jaw pass of an ordinary collimator: two flat jaws facing each other across the beam in a
// plane of any angle, each jaw crossed by the Monte Carlo transport of jaw.h.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/limits.h"

namespace zk {

// A run of per-slot values seen from slot 1: view(j) is slot j, j = 1..size (checked in Debug).
template <class T>
struct SlotView {
  T* first = nullptr;  //!< slot 1
  long size = 0;       //!< slots the array holds
  SlotView() = default;
  template <class U, long N>
  SlotView(Vec<U, N>& v) : first(v.data()), size(N) {}  // NOLINT: a view of the whole array
  template <class U, long N>
  SlotView(const Vec<U, N>& v) : first(v.data()), size(N) {}  // NOLINT
  T& operator()(long j) const {
    if constexpr (check_bounds) {
      if (j < 1 || j > size) index_fault(j, 1, size);
    }
    return first[j - 1];
  }
};

// The collimator, or the slice of one, that a jaw pass crosses.
struct JawPass {
  FixedText<2> material;        //!< material code ("CU", "C ", ..., "VA", "BL")
  double length = 0.0;          //!< length L of the pass, m
  double rotation = 0.0;        //!< angle of the jaw plane from the horizontal, rad
  double aperture = 0.0;        //!< full gap between the jaw surfaces, m
  double offset = 0.0;          //!< offset of the gap centre along the jaw-plane axis, m
  Vec<double, 2> tilt{};        //!< slopes du/ds of jaw 1 and jaw 2, rad (a pencil pass zeroes them)
  std::int32_t onesided = 0;    //!< non-zero: only jaw 1 acts
  std::int32_t slice = 1;       //!< number of the slice, 1 for an unsliced collimator
  double nominal_momentum = 0;  //!< reference momentum p0, GeV/c (the nominal energy is handed)
};

// The slot arrays of one jaw pass: slots 1..n, in the accelerator frame relative to the closed
// orbit (m, rad), momenta in GeV/c.
struct JawSlots {
  std::int32_t n = 0;                          //!< slots to treat
  SlotView<double> x, xp, y, yp;               //!< coordinates (in and out)
  SlotView<double> p;                          //!< momentum (in and out)
  SlotView<double> s;                          //!< longitudinal position in the collimator (out)
  SlotView<std::int32_t> last_hit;             //!< hit code of the last jaw entered (out)
  SlotView<std::int32_t> absorbed_at;          //!< hit code of the absorption, 0 in the beam
  SlotView<double> impact;                     //!< impact parameter, -1 when not met (out)
  SlotView<double> impact_divergence;          //!< angle at the impact, -1 when not met (out)
  SlotView<double> jaw_path;                   //!< material crossed, -1 when not entered (out)
  SlotView<const std::int32_t> particle_name;  //!< names in the output files
  SlotView<const std::int32_t> hit_primary;    //!< first-impact rows only while this is 0
  SlotView<std::int32_t> nabs_type;            //!< interaction flag of the last traversal (out)
};

// Passes slots 1..n still in the beam through the collimator: into the frame of the jaw each
// approaches, drift to the jaw, jaw transport, hit and absorption codes, parking of absorbed
// particles, back to the accelerator frame; writes the impact, absorption and pencil rows.
void collimate2(JawPass& pass, const JawSlots& slots);

// Jaw pass of a corner collimator of the KOBR machine (never sliced, no rotation of the jaws):
// the horizontal jaw at x <= -(h + o) with the tilt pass.tilt(1), the vertical jaw at
// y >= aperture_y/2 + o; pass.aperture and aperture_y are the full gaps. Materials 1-7 only.
// Writes the absorption rows of its own format; sets no nabs_type.
void collimatekobr(JawPass& pass, double aperture_y, const JawSlots& slots);

// The straight parts of a jaw pass, on the jaw-frame particle (phase): the drift of L - z
// before the z metres of material it is to cross (returned), and after a traversal of path s
// that did not absorb it, the rest of L beyond drift + s (drift grows by it; the rest returned).
double drift_to_jaw(double length, double z);
double drift_after_jaw(double length, double s, double& drift);
// Into the frame of the jaw approached, tilted by t, at the entrance of a pass of the length,
// and out of it at the exit (undoing the tilt over the whole length).
void tilt_jaw(double length, double t);
void untilt_jaw(double length, double t);

// Slot j, a pencil particle leaving the jaws on side m (+1 jaw 1, -1 jaw 2), goes onto the
// pencil-beam trajectory of that side: xs is its jaw-frame distance beyond the jaw surface plus
// m times the gap offset, ys its position along the jaw; both are turned back by the jaw-plane
// angle (cosine cr, sine sr) about the trajectory point, and the trajectory's slopes are added.
void leave_on_pencil(const JawSlots& slots, std::int32_t j, double m, double xs, double ys, double cr,
                     double sr);

// Slot j of a sample of n takes the pencil beam of the current collimator (icoll) in turn 1.
bool pencil_particle(std::int32_t j, std::int32_t n);

// Material index (1-7, 11, 12) of a collimator material code; 0 when the code is unknown.
std::int32_t material_index_of(const FixedText<2>& code);

}  // namespace zk

// Jaw pass of an ordinary collimator: two flat jaws facing each other across the beam in a
// plane of any angle, each jaw crossed by the Monte Carlo transport of jaw.h.
#pragma once

#include <cstdint>

#include "platform/farray.h"
#include "platform/fixed_text.h"
#include "platform/limits.h"

namespace zk {

using SlotReal = Vec<double, npart_coll>;       //!< one value per slot
using SlotInt = Vec<std::int32_t, npart_coll>;  //!< one value per slot

// Passes slots 1..n still in the beam through the collimator: into the frame of the jaw each
// approaches, drift to the jaw, jaw transport, hit and absorption codes, parking of absorbed
// particles, back to the accelerator frame; writes the impact, absorption and pencil rows.
void collimate2(const FixedText<2>& c_material, double c_length, double c_rotation, double c_aperture,
                double c_offset, Vec<double, 2>& c_tilt, SlotReal& coll_x, SlotReal& coll_xp,
                SlotReal& coll_y, SlotReal& coll_yp, SlotReal& coll_p, SlotReal& coll_s, std::int32_t n,
                double nominal_momentum, SlotInt& last_hit, SlotInt& absorbed_at, SlotReal& impact,
                SlotReal& impact_divergence, SlotReal& jaw_path, std::int32_t onesided,
                const SlotInt& particle_name, const SlotInt& hit_primary, std::int32_t slice_number,
                SlotInt& nabs_type);

// Material index (1-7, 11, 12) of a collimator material code; 0 when the code is unknown.
std::int32_t material_index_of(const FixedText<2>& code);

}  // namespace zk

// Random errors per structure position: every position of an error-taking single element
// gets its own strength, displacements and, for a multipole block, its coefficients, drawn
// from the pool at the offsets that ord assigned. The element table itself is not changed.
#include <cmath>
#include <cstdint>

#include "control/machine_errors.h"
#include "optics/element_coefficients.h"
#include "optics/error_rules.h"
#include "platform/io.h"
#include "platform/limits.h"
#include "runtime/runtime.h"
#include "state/blocks.h"

namespace zk {

using namespace error_rules;

namespace {

constexpr int error_listing_unit = 31;

}  // namespace

void position_errors() {
  auto& rn = rand0.random_numbers;
  int c = 0;
  for (int i = 1; i <= str.structure_length; ++i) {
    const int e = element_of(str.structure(i));
    if (e == 0 || !takes_errors(e)) continue;
    if (rand0.orga_count < 0) rand0.random_start(i) = c;
    const int r = rand0.random_start(i);
    const bool block = is_active_multipole_block(e);
    // The pool limits are enforced by ord; a start beyond them must still never overrun it.
    if (r < 0 || r + numbers_per_position(e) > nzfz) prror(43);

    // Strength: the thin strength of the optics plus the rms error times a Gaussian number.
    const double d = ell.strength(e) * rn(r + 1);
    xz.strength_error(i) = d;
    const double s = ell.thin_strength(e) + d;
    main1.position_strength(i) = s;
    xz.strength(i) = s;

    const double x = pla.x_offset(e) + pla.x_rms(e) * rn(r + 2);
    main1.position_offset_x(i) = x;
    xz.x_displacement(i) = x;
    const double y = pla.y_offset(e) + pla.y_rms(e) * rn(r + 3);
    main1.position_offset_y(i) = y;
    xz.y_displacement(i) = y;
    c = r + pool_numbers_per_element;

    if (rand1.error_output_flag == 1) {
      // Numbers that have no effect are listed, and kept, as 0.
      if (ell.typ(e) == 11 || std::abs(ell.strength(e)) <= pic) rn(r + 1) = 0.0;
      if (std::abs(pla.x_rms(e)) <= pic) rn(r + 2) = 0.0;
      if (std::abs(pla.y_rms(e)) <= pic) rn(r + 3) = 0.0;
      io::fwrite(error_listing_unit, "(A16,1P,D19.11,2D14.6,D17.9)", linop.name(e), rn(r + 1), rn(r + 2),
                 rn(r + 3), rand1.alignment_error(i, 3));
    }

    if (!block) continue;
    const int n = mult1.order_count(e);
    const int m = mult1.block_of_element(e);
    c = r + pool_numbers_per_element + pool_numbers_per_block;
    if (n <= 0 || m < 1) continue;
    const int orders = n < mmul ? n : mmul;
    Vec<double, mmul> skew, normal;
    block_coefficients(e, r, ell.inverse_radius(e), orders, skew, normal);
    for (int k = 1; k <= orders; ++k) {
      main1.multipole_skew(k, i) = skew(k);
      xz.skew_coefficient(i, k) = skew(k);
      main1.multipole_normal(k, i) = normal(k);
      xz.normal_coefficient(i, k) = normal(k);
    }
  }
}

void copy_family_strengths(std::int32_t family_1, std::int32_t family_2) {
  // A family of 0 names no element: it must not match the partners' empty master entry.
  const auto in_family = [](int e, int f) { return f > 0 && (e == f || combin.element_master(e) == f); };
  for (int i = 1; i <= str.structure_length; ++i) {
    const int e = element_of(str.structure(i));
    if (e == 0) continue;
    if (in_family(e, family_1) || in_family(e, family_2)) main1.position_strength(i) = xz.strength(i);
  }
}

}  // namespace zk

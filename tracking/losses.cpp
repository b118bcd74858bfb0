// Particle losses: the tests against the global, rectangular and elliptic apertures (and for
// positions that are not a number), the loss store by initial number, the messages, and the
// compaction of the per-slot arrays that keeps the live particles in their start order.
#include <cmath>
#include <cstdint>

#include "optics/blocks.h"
#include "platform/io.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/slot_arrays.h"
#include "tracking/tracking.h"

namespace zk {

// A NaN is the one value that differs from itself, so callers pass the same coordinate twice; with
// two different values the result only says that they are unequal. The test relies on IEEE
// comparisons and stops working under compiler options that assume there are no NaNs.
bool myisnan(double a, double b) {
  return !(a == b);
}

namespace {

enum class Test { end_of_turn, global, rectangle, ellipse };

// The limits are strict, so a particle exactly on the aperture stays. Only the rectangle and
// ellipse tests index tables with ix, so they need a real element row, while the other two accept
// 0.
bool lost_by(Test test, int ix, double x, double y) {
  bool out = false;
  switch (test) {
    case Test::end_of_turn:
    case Test::global:
      out = std::fabs(x) > beo.aperture(1) || std::fabs(y) > beo.aperture(2);
      break;
    case Test::rectangle:
      out = std::fabs(x) > apert.apert_h(ix) || std::fabs(y) > apert.apert_v(ix);
      break;
    case Test::ellipse:
      out = x * x * apert.ellipse(1, ix) + y * y * apert.ellipse(2, ix) > apert.ellipse(3, ix);
      break;
  }
  // Each comparison above is false for a NaN, so without these two tests a particle with an
  // undefined position would count as inside.
  return out || myisnan(x, x) || myisnan(y, y);
}

// Slot k takes the values of slot k + 1 in every per-slot array: the carried coordinates, the
// initial number, and the slot's closed orbit, dispersion, normalisation and block matrices.
void shift_slot(int k) {
  const int s = k + 1;
  move_block_slot(s, k);
  // The initial number travels with the slot. Flags and stored losses are indexed by that number,
  // so they stay valid and need no move.
  main1.original_number(k) = main1.original_number(s);
  for (int c = 1; c <= 3; ++c) {
    main3.orbit_position(c, k) = main3.orbit_position(c, s);
    main3.orbit_conjugate(c, k) = main3.orbit_conjugate(c, s);
  }
  main3.dispersion_x(k) = main3.dispersion_x(s);
  main3.dispersion_y(k) = main3.dispersion_y(s);
  main3.dispersion_slope_x(k) = main3.dispersion_slope_x(s);
  main3.dispersion_slope_y(k) = main3.dispersion_slope_y(s);
  for (int c = 1; c <= 6; ++c)
    for (int r = 1; r <= 6; ++r) main3.particle_matrix6(k, r, c) = main3.particle_matrix6(s, r, c);
  for (int b = 1; b <= nblo; ++b)
    for (int p = 1; p <= 2; ++p)
      for (int c = 1; c <= 6; ++c) main3.block_matrix_b(c, p, k, b) = main3.block_matrix_b(c, p, s, b);
}

void loss_message(Test test, int a, int i, int ix) {
  // Both twins report the seed and momentum deviation of the first one: a = 3 and a = 4 both give
  // s = 3.
  const int s = a % 2 == 1 ? a : a - 1;  // the first twin of the pair
  // The factors are widened before the multiplication so that the product is formed in 64 bits.
  const std::int64_t seed = std::int64_t(main1.seed_multiplier(s)) * std::int64_t(rand0.seed);
  const double dp = main1.initial_momentum_deviation(s);
  // The amplitudes and limits are read from the loss store, so the caller must fill the entries of
  // particle a before asking for the message.
  const double ax = std::fabs(main2.lost_position(1, a)), ay = std::fabs(main2.lost_position(2, a));
  // The end-of-turn test has no position or element to report, so it uses a shorter text.
  if (test == Test::end_of_turn) {
    io::fwrite(6, "(9X,A/9X,A,I3,A,I8/9X,A,G12.5,A,I8/9X,A,F15.3,A,F15.3/9X,A,F15.3,A,F15.3/)",
               "TRACKING ENDED ABNORMALLY", "PARTICLE ", a, " RANDOM SEED ", seed, " MOMENTUM DEVIATION ", dp,
               " LOST IN REVOLUTION ", main4.turn_index, "HORIZ:  AMPLITUDE = ", ax,
               "   APERTURE = ", main2.lost_aperture(a, 1), "VERT:   AMPLITUDE = ", ay,
               "   APERTURE = ", main2.lost_aperture(a, 2));
    return;
  }
  const char* label = test == Test::ellipse ? "EL-APERTURE = " : "RE-APERTURE = ";
  // A position without a single element (a block of zero length) reports row 0, type 0 and
  // a blank name.
  const int typ = ix >= 1 ? ell.typ(ix) : 0;
  const Name16 name = ix >= 1 ? linop.name(ix) : Name16{};
  io::fwrite(6,
             "(9X,A/9X,A,I3,A,I8,A,G12.5/9X,A,I8,A,I4/9X,A,F15.3,A,F15.3/9X,A,F15.3,A,F15.3/"
             "9X,A,I4,A,I4,A,A16/)",
             "TRACKING ENDED ABNORMALLY", "PARTICLE ", a, " RANDOM SEED ", seed, " MOMENTUM DEVIATION ", dp,
             " LOST IN REVOLUTION ", main4.turn_index, " AT ELEMENT ", i, "HORIZ:  AMPLITUDE = ", ax, label,
             main2.lost_aperture(a, 1), "VERT:   AMPLITUDE = ", ay, label, main2.lost_aperture(a, 2),
             "ELEMENT - LIST NUMBER ", ix, " TYP NUMBER ", typ, " NAME ", name);
}

void all_lost_banner() {
  io::lwrite(6);
  io::lwrite(6);
  io::lwrite(6, "***********************");
  io::lwrite(6, "** ALL PARTICLE LOST **");
  io::lwrite(6, "**   PROGRAM STOPS   **");
  io::lwrite(6, "***********************");
  io::lwrite(6);
  io::lwrite(6);
}

// Bit j - 1 stands for slot j: fallen = 5 marks slots 1 and 3. The bits refer to the slot numbers
// before compaction, and j must lie in 1..64 for the shift to be defined.
bool fell(std::uint64_t fallen, int j) {
  return ((fallen >> (j - 1)) & 1u) != 0;
}

// Works in three passes: flag the lost particles, store and report them, then close the gaps. The
// slots may move only in the last pass, because the tests, the stored coordinates and the bits of
// fallen all use the old slot numbers. status is written only when no particle is left.
void lost_common(Test test, int i, int ix, std::int32_t& status, std::uint64_t fallen = 0) {
  const int n = tra1.live_particle_count;
  bool any = false;
  for (int j = 1; j <= n; ++j) {
    if (lost_by(test, ix, main1.position(1, j), main1.position(2, j)) || fell(fallen, j)) {
      main1.lost_flag(main1.original_number(j)) = true;
      any = true;
    }
  }
  if (!any) return;  // nothing recorded, nothing moved
  for (int j = 1; j <= n; ++j) {
    const int a = main1.original_number(j);
    if (!main1.lost_flag(a)) continue;
    if (test == Test::end_of_turn || test == Test::global) {
      main2.lost_aperture(a, 1) = beo.aperture(1);
      main2.lost_aperture(a, 2) = beo.aperture(2);
    } else {
      // The ellipse test also stores the two half widths, not the ellipse coefficients it compared
      // with.
      main2.lost_aperture(a, 1) = apert.apert_h(ix);
      main2.lost_aperture(a, 2) = apert.apert_v(ix);
    }
    if (test != Test::end_of_turn) {
      main2.lost_at_position(a) = i;
      main2.lost_element(a) = ix;
    }
    main2.lost_position(1, a) = main1.position(1, j);
    main2.lost_position(2, a) = main1.position(2, j);
    main2.lost_slope(1, a) = main1.slope(1, j);
    main2.lost_slope(2, a) = main1.slope(2, j);
    main2.lost_momentum_deviation(a) = main1.momentum_deviation(j);
    main2.lost_energy(a) = main1.energy(j);
    main2.lost_path_length(a) = main1.path_length(j);
    main1.loss_turn(a) = main4.turn_index;
    postr2.turns_reached(a) = main4.turn_index;
    loss_message(test, a, i, ix);
    if (fell(fallen, j))
      io::fwrite(6, "(9X,A,1P,E16.8,A/)", "THE CAVITY DRIVES ITS ENERGY OF ", main1.energy(j),
                 " MEV TO OR BELOW THE REST MASS");
  }
  int m = n;
  // Going down from n means that the slots moved into the gap have already been checked. With n =
  // 4 and slots 2 and 4 lost, j = 4 only lowers m to 3, then j = 2 moves slot 3 into slot 2 and
  // leaves m = 2.
  for (int j = n; j >= 1; --j) {
    if (!main1.lost_flag(main1.original_number(j))) continue;
    for (int k = j; k < m; ++k) shift_slot(k);
    m = m - 1;
  }
  // This return comes before the live count is updated, so the count keeps its old value and the
  // caller has to act on status.
  if (m == 0) {
    all_lost_banner();
    status = tracking_status::all_lost;
    return;
  }
  // Runs after the slots have moved but before the live count drops to m, so synuthck still sees
  // the old count.
  if (tit.thick_flag == 1) synuthck();
  tra1.live_particle_count = m;
}

}  // namespace

// Passes 0 for position and row, which this test never uses as an index. status is left as it came
// unless all particles are lost, so the caller must set it beforehand.
void lostpart(std::int32_t& status) {
  lost_common(Test::end_of_turn, 0, 0, status);
}
std::int32_t lostpar2(std::int32_t i, std::int32_t ix, std::uint64_t fallen) {
  std::int32_t status = tracking_status::ok;
  lost_common(Test::global, i, ix, status, fallen);
  return status;
}
// ix must be a valid element row, since the half widths are read from the aperture table at ix.
std::int32_t lostpar3(std::int32_t i, std::int32_t ix, std::uint64_t fallen) {
  std::int32_t status = tracking_status::ok;
  lost_common(Test::rectangle, i, ix, status, fallen);
  return status;
}
std::int32_t lostpar4(std::int32_t i, std::int32_t ix, std::uint64_t fallen) {
  std::int32_t status = tracking_status::ok;
  lost_common(Test::ellipse, i, ix, status, fallen);
  return status;
}

}  // namespace zk

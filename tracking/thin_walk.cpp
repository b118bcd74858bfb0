// The thin walks over the position records. The record of a position is formed once from the
// kind table and its strengths (the values the kicks of kicks.cpp read at every visit), so that a
// visit reads one record in place of the kind, the strengths, two displacements and the tilt.
// Each walk is one function built for AVX2 and for the base instruction set with the slot loops
// of the drift and the multipoles inlined: no call per kick.
#include "tracking/thin_walk.h"

#include <cstdint>

#include "optics/blocks.h"
#include "platform/farray.h"
#include "platform/limits.h"
#include "state/blocks.h"
#include "tracking/blocks.h"
#include "tracking/kick_kernels.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Record codes: 0 another action (act_4d, act_6d), 1 drift, 2 the aperture check point alone,
// 3 the map of a linear block in the thick loops (its record holds the block number as row);
// the multipole kinds 11..30 in a plain frame (the dipoles take no frame) keep their kind as
// code, and tilted or displaced multipoles of orders 2..10 take their kind + 20 (32..40 normal,
// 42..50 skew). A multipole block with the dipole order only is a normal dipole (11) with its
// strengths rotated by the tilt. The blocks of two orders or more and the dipole terms are long
// slot loops at few positions: their record says "other" and a side table gives their code,
// 100 for a block in a plain frame, 101 in a tilted or displaced one, the kind + 40 (73..80)
// for a dipole term; the walk runs them out of line. The inlined kicks test the global
// aperture: a position whose element has limits of its own (LIMI) says "other" and goes through
// act_4d or act_6d, which test the element's limits.
constexpr int op_other = 0;
constexpr int op_drift = 1;
constexpr int op_check = 2;
constexpr int op_block_map = 3;
constexpr int op_tilted = 20;
constexpr int op_term = 40;
constexpr int op_block = 100;
constexpr int op_block_tilted = 101;

// The one list of the record codes that have a case of their own: X(code) for each kick the
// walk runs inline, T(code) for each dipole term it runs out of line (the blocks are the two
// codes above). It generates the switch of the walk, the switch of block_or_term and the table
// thin_walk_has_case reads.
// clang-format off
#define ZK_THIN_RECORD_CODES(X, T)                                       \
  /* dipoles and multipoles of a plain frame: the codes of their kinds */ \
  X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19) X(20)             \
  X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30)             \
  /* multipoles of a tilted or displaced frame: kind + 20 */              \
  X(32) X(33) X(34) X(35) X(36) X(37) X(38) X(39) X(40)                   \
  X(42) X(43) X(44) X(45) X(46) X(47) X(48) X(49) X(50)                   \
  /* dipole terms: kind + 40 */                                           \
  T(73) T(74) T(75) T(76) T(77) T(78) T(79) T(80)
// clang-format on
#define ZK_THIN_NONE(code)

struct ThinRecord {
  std::int32_t op;  //!< record code
  std::int32_t ix;  //!< element row (str.structure - nblo; 0 or less for a block)
  double a;         //!< drift length (m), or kick strength x cos(tilt) of a multipole
  double b;         //!< kick strength x sin(tilt) of a multipole
};

Vec<ThinRecord, nblz> records;
bool thick_records = false;  //!< the records are those of a thick loop (linear blocks are maps)
Vec<Frame, nblz> frames;     //!< element frame of the tilted multipoles and blocks and the dipole terms

Vec<std::int32_t, nblz> long_codes;  //!< code of a block or dipole term (0: none)
Vec<DipoleTerm, nblz> terms;         //!< constants of the dipole terms
Vec<std::int32_t, nblz> orders;      //!< order count of a block, and of the block after an even term

// The walks run their slot loops over the live slots padded to whole groups of four lanes
// (lanes x groups slots, a count the compiler sees is a multiple of the vector width), so that
// the loops have no remainder. The padding slots get zero positions, slopes, 1/(1+dp) and
// velocity ratio: the kicks leave them at zero (every kick is times 1/(1+dp)), so they never
// reach the aperture, and nothing reads them back.
constexpr int lanes = 4;
static_assert(npart % lanes == 0);

int lane_groups() {
  const int n = slots.n;
  const int groups = (n + lanes - 1) / lanes;
  for (int j = n; j < lanes * groups; ++j) {
    slots.x[j] = slots.xp[j] = slots.y[j] = slots.yp[j] = 0.0;
    slots.g[j] = slots.s[j] = slots.rv[j] = 0.0;
  }
  return groups;
}

// The kick of a multipole code on the first nv slots; true when a slot is beyond the global
// aperture ax, ay.
template <int Op>
ZK_SLOT_KERNEL bool kick_op(int nv, const ThinRecord& r, int i, double ax, double ay) {
  constexpr bool tilted = Op > tracking_kind::last_multipole;
  constexpr int kind = tilted ? Op - op_tilted : Op;
  constexpr bool skew = kind >= tracking_kind::skew_dipole;
  constexpr int order = kind - (skew ? tracking_kind::skew_dipole : tracking_kind::normal_dipole) + 1;
  if constexpr (order == 1)
    return dipole_loop<skew>(nv, r.a, r.b, ax, ay);
  else if constexpr (tilted)
    return multipole_loop<order, skew, false>(nv, frames(i), r.a, r.b, ax, ay);
  else
    return multipole_loop<order, skew, true>(nv, Frame{0.0, 0.0, 1.0, 0.0}, r.a, r.b, ax, ay);
}

// The visit of a multipole code. Fast: the 4D walk on momentum, where a normal multipole of
// orders 2..10 in a plain frame without skew part (its record's sine term is zero) kicks with
// multipole_on_momentum_loop while the drift or block map before it found every slot within
// the global aperture (within), and needs no test then; every other visit kicks with kick_op.
template <int Op, bool Fast>
ZK_SLOT_KERNEL bool visit_kick(int nv, const ThinRecord& r, int i, double ax, double ay, bool within) {
  constexpr bool plain_normal = Op > tracking_kind::normal_dipole && Op < tracking_kind::skew_dipole;
  if constexpr (Fast && plain_normal) {
    if (within && r.b == 0.0) {
      multipole_on_momentum_loop<Op - tracking_kind::normal_dipole + 1>(nv, r.a);
      return false;
    }
  }
  return kick_op<Op>(nv, r, i, ax, ay);
}

// The dipole term of kind Kind at position i, in 6D with its path-length row, then for the even
// kinds the block; true when a slot is beyond the limits ax, ay of the position.
template <int Kind, bool SixD>
ZK_SLOT_KERNEL bool term_op(int nv, int i, double ax, double ay) {
  using namespace tracking_kind;
  constexpr bool horizontal = Kind <= h_dipole_multipole;
  constexpr bool curved = Kind == h_dipole_curved || Kind == h_dipole_curved_multipole ||
                          Kind == v_dipole_curved || Kind == v_dipole_curved_multipole;
  const bool hit = dipole_term_loop<horizontal, curved, SixD, true, true>(nv, frames(i), terms(i), ax, ay);
  if constexpr (Kind % 2 == 0) block_kick<false>(nv, i, orders(i), frames(i), 0.0, 0.0);
  return hit;
}

// The blocks and the dipole terms by their code: they run out of line, one call per visit, so
// that the walk keeps its registers for the frequent kicks; true when a slot is beyond the
// limits ax, ay of the position.
template <bool SixD>
ZK_SLOT_KERNEL bool block_or_term(int code, int nv, int i, double ax, double ay) {
  switch (code) {
    case op_block:
      return block_loop<true>(nv, i, orders(i), Frame{0.0, 0.0, 1.0, 0.0}, ax, ay);
    case op_block_tilted:
      return block_loop<false>(nv, i, orders(i), frames(i), ax, ay);
#define ZK_TERM_CASE(code) \
  case code:               \
    return term_op<code - op_term, SixD>(nv, i, ax, ay);
      ZK_THIN_RECORD_CODES(ZK_THIN_NONE, ZK_TERM_CASE)
#undef ZK_TERM_CASE
    default:
      __builtin_unreachable();
  }
}
ZK_SLOT_LOOP __attribute__((noinline)) bool block_or_term_4d(int code, int nv, int i, int ix) {
  const ApertureLimits lim = check_limits(ix);
  return block_or_term<false>(code, nv, i, lim.h, lim.v);
}
ZK_SLOT_LOOP __attribute__((noinline)) bool block_or_term_6d(int code, int nv, int i, int ix) {
  const ApertureLimits lim = check_limits(ix);
  return block_or_term<true>(code, nv, i, lim.h, lim.v);
}

// The walk of thin4d (SixD false) or thin6dua, or with Thick of thck4d or of thck6d and
// thck6dua (ramp: the ramped cavity of thck6dua); Fast: thin4d or thck4d with every live slot
// on momentum (1/(1+dp) = 1), which tests the aperture in the drifts or block maps and kicks
// the plain normal multipoles by visit_kick's short form.
template <bool SixD, bool Thick, bool Fast>
ZK_SLOT_KERNEL void walk(std::int32_t n, std::int32_t& status, bool ramp) {
  static_assert(!(Fast && SixD));
  const SlotCopy& copy =
      SixD ? (Thick ? slot_copy_thick_6d : slot_copy_6d) : (Thick ? slot_copy_thick_4d : slot_copy_4d);
  const int positions = str.structure_length;
  // The closed-orbit factors of the block momentum terms hold for the whole run.
  const double dcx = double(syos.dcx), dcy = double(syos.dcy);
  const double ax = beo.aperture(1), ay = beo.aperture(2);
  int live = slots.n;
  int groups = lane_groups();
  // Fast: every live slot within the global aperture, as the last drift or block map found; the
  // positions have not moved since.
  bool within = false;
  // The check point of position i; false when its loss test ends the walk. A loss compacts and
  // reloads the copy, which is padded again.
  auto check_point = [&](int i, int ix, ApertureCheck check, std::uint64_t fallen = 0) {
    within = false;
    aperture_check_point(i, ix, status, copy, check, fallen);
    if (slots.n != live) {
      live = slots.n;
      groups = lane_groups();
    }
    return status == 0;
  };
  for (int i = 1; i <= positions; ++i) {
    const ThinRecord& r = records(i);
    bool hit = false;
    switch (r.op) {
      case op_drift:
        if constexpr (SixD)
          drift_6d_loop(lanes * groups, r.a);
        else if constexpr (Fast)
          within = drift_within_loop(lanes * groups, r.a, ax, ay);
        else
          drift_loop(lanes * groups, r.a);
        continue;
      case op_block_map:
        if constexpr (SixD)
          kick_thick_block_6d(r.ix, dcx, dcy);
        else if constexpr (Fast)
          within = kick_thick_block_within(r.ix, dcx, dcy, ax, ay);
        else
          kick_thick_block(r.ix, dcx, dcy);
        continue;
      case op_check:
        hit = outside_aperture_loop(lanes * groups, ax, ay);
        break;
#define ZK_KICK_CASE(code)                                              \
  case code:                                                            \
    hit = visit_kick<code, Fast>(lanes * groups, r, i, ax, ay, within); \
    break;
        ZK_THIN_RECORD_CODES(ZK_KICK_CASE, ZK_THIN_NONE)
#undef ZK_KICK_CASE
      default: {
        // The dipole terms and the blocks of two orders or more.
        if (const int code = long_codes(i); code != op_other) {
          if constexpr (SixD)
            hit = block_or_term_6d(code, lanes * groups, i, r.ix);
          else
            hit = block_or_term_4d(code, lanes * groups, i, r.ix);
          break;
        }
        within = false;
        const int kind = track.kind(i);
        ApertureCheck check = aperture_test;
        std::uint64_t fallen = 0;
        if constexpr (SixD) {
          if (kind != tracking_kind::cavity) {
            check = act_6d(i, r.ix, kind, n);
          } else {
            if (!Thick || ramp) {
              fallen = ramped_cavity(i, r.ix, n);
            } else {
              // Ratio 1: sigma is not rescaled.
              fallen = kick_cavity(i, r.ix, 0.0, 1.0, true);
              if (n == 1) write_fort98();
            }
            if constexpr (Thick) {
              // The coefficients follow the new deviations and velocities.
              store_slots_6d();
              synuthck();
              load_member_table();
            }
          }
        } else {
          check = act_4d(i, r.ix, kind, n);
        }
        if (check && !check_point(i, r.ix, check, fallen)) return;
        continue;
      }
    }
    if (hit && !check_point(i, r.ix, aperture_outside)) return;
  }
}

// The record of position i and its side tables.
ZK_SLOT_KERNEL void fill_record(int i) {
  using namespace tracking_kind;
  const int kind = track.kind(i);
  ThinRecord& r = records(i);
  r = {op_other, str.structure(i) - nblo, 0.0, 0.0};
  long_codes(i) = op_other;
  if (kind == linear_block && thick_records) {
    r = {op_block_map, str.structure(i), 0.0, 0.0};
  } else if (kind == linear_block) {
    r.op = op_drift;
    r.a = track.kick_strength(i);
  } else if (kind == aperture_check) {
    r.op = op_check;
  } else if (kind >= normal_dipole && kind <= last_multipole) {
    r.a = track.kick_strength_cos(i);
    r.b = track.kick_strength_sin(i);
    const Frame fr = frame_of(i);
    const bool tilted = kind != normal_dipole && kind != skew_dipole && !plain(fr);
    r.op = tilted ? kind + op_tilted : kind;
    if (tilted) frames(i) = fr;
  } else if (kind == multipole_block && r.ix >= 1) {
    const Frame fr = frame_of(i);
    const int m = mult1.order_count(r.ix);
    if (m <= 1) {
      const BlockDipole d = block_dipole_of(i, fr);
      r = {normal_dipole, r.ix, d.kx, d.ky};
    } else {
      long_codes(i) = plain(fr) ? op_block : op_block_tilted;
      frames(i) = fr;
      orders(i) = m;
    }
  } else if (kind >= h_dipole_curved && kind <= v_dipole_multipole && r.ix >= 1) {
    long_codes(i) = kind + op_term;
    frames(i) = frame_of(i);
    terms(i) = dipole_term_of(i, r.ix, kind <= h_dipole_multipole);
    orders(i) = mult1.order_count(r.ix);
  }
  if (r.op != op_drift && r.op != op_block_map && r.op != op_other && own_limits(r.ix)) r.op = op_other;
}

// Every code with a case of its own in the walk or in block_or_term.
#define ZK_CODE_ENTRY(code) code,
constexpr int cased_codes[] = {op_drift, op_check,        op_block_map,
                               op_block, op_block_tilted, ZK_THIN_RECORD_CODES(ZK_CODE_ENTRY, ZK_CODE_ENTRY)};
#undef ZK_CODE_ENTRY

// True when every live slot is on momentum (1/(1+dp) = 1).
bool on_momentum() {
  bool on = true;
  for (int j = 0; j < slots.n; ++j) on = on && slots.g[j] == 1.0;
  return on;
}

// The 4D walk of a turn, in its fast form when every live slot is on momentum.
template <bool Thick>
ZK_SLOT_KERNEL void walk_4d(std::int32_t n, std::int32_t& status) {
  if (on_momentum())
    walk<false, Thick, true>(n, status, false);
  else
    walk<false, Thick, false>(n, status, false);
}

}  // namespace

int thin_record_code(int i) {
  return records(i).op != op_other ? records(i).op : long_codes(i);
}

bool thin_walk_has_case(int code) {
  for (const int c : cased_codes)
    if (c == code) return true;
  return false;
}

void load_thin_record(int i) {
  fill_record(i);
}

void load_walk_records(bool thick) {
  thick_records = thick;
  for (int i = 1; i <= str.structure_length; ++i) fill_record(i);
}

ZK_SLOT_LOOP void walk_thin_4d(std::int32_t n, std::int32_t& status) {
  walk_4d<false>(n, status);
}

ZK_SLOT_LOOP void walk_thin_6d(std::int32_t n, std::int32_t& status) {
  walk<true, false, false>(n, status, true);
}

ZK_SLOT_LOOP void walk_thick_4d(std::int32_t n, std::int32_t& status) {
  walk_4d<true>(n, status);
}

ZK_SLOT_LOOP void walk_thick_6d(std::int32_t n, std::int32_t& status, bool ramp) {
  walk<true, true, false>(n, status, ramp);
}

}  // namespace zk

// The linear block of the thick loops. In 4D each slot crosses the block with the matrices of
// its own momentum deviation, built before tracking from the per-particle element maps; in 6D,
// where the cavities change every slot's deviation, the block is walked member by member with
// each slot's own element maps and path-length coefficients.
//
// The walks read slot-fastest copies of the per-slot tables (main3.block_matrix_b and syos keep
// their entry-fastest layout, which the restart dump writes), so that the loop over the slots
// runs on vector lanes like the thin kicks. The copies are made when the slots are loaded and
// after every refresh of the coefficients; the arithmetic is that of the tables themselves.
#include <cmath>
#include <cstring>

#include "optics/blocks.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "tracking/kick_kernels.h"
#include "tracking/kicks.h"
#include "tracking/slots.h"

namespace zk {

namespace {

// Block b: entries 1..6 of plane 1, then of plane 2, each over the slots.
struct BlockTable {
  alignas(64) double a[12][npart];
};
BlockTable block_table[nblo + 1];
// Every live slot has the block matrices and the momentum term of slot 1, bit for bit (all on
// one momentum offset, the common case on momentum): the blocks are mapped with one matrix.
bool one_matrix = false;

// Element row k: for each group of four slots, s1..s6 of plane 1 and 2, then t1..t6 of plane 1
// and 2, each over the four slots of the group: the 24 coefficients of a slot group lie side by
// side, so that the walk reads them from one base.
constexpr int group = 4;
static_assert(npart % group == 0);
struct MemberTable {
  alignas(64) double c[npart / group][24][group];
};
MemberTable member_table[nele + 1];

}  // namespace

void load_block_table() {
  const int n = tra1.live_particle_count;
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  one_matrix = true;
  for (int j = 1; j < n; ++j) one_matrix = one_matrix && same(slots.e[j], slots.e[0]);
  for (int b = 1; b <= str.block_count; ++b)
    for (int pl = 1; pl <= 2; ++pl)
      for (int c = 1; c <= 6; ++c) {
        double* row = block_table[b].a[6 * (pl - 1) + c - 1];
        for (int j = 1; j <= n; ++j) row[j - 1] = main3.block_matrix_b(c, pl, j, b);
        for (int j = 1; j < n; ++j) one_matrix = one_matrix && same(row[j], row[0]);
      }
}

void load_member_table() {
  const int n = tra1.live_particle_count;
  for (int k = 1; k <= str.single_element_count; ++k) {
    if (std::fabs(ell.length(k)) <= pic) continue;
    MemberTable& m = member_table[k];
    for (int j = 1; j <= n; ++j)
      for (int pl = 1; pl <= 2; ++pl)
        for (int c = 1; c <= 6; ++c) {
          double(&g)[24][group] = m.c[(j - 1) / group];
          g[6 * (pl - 1) + c - 1][(j - 1) % group] = syos.path_length_coeffs(c, pl, j, k);
          g[12 + 6 * (pl - 1) + c - 1][(j - 1) % group] = syos.transfer_coeffs(c, pl, j, k);
        }
  }
}

void load_slots_thick_4d() {
  load_slots();
  load_block_table();
}

void load_slots_thick_6d() {
  load_slots_6d();
  load_member_table();
}

// x = a1 x + a2 x' + dcx a5 e, x' = a3 x + a4 x' + dcx a6 e, and the same in y with the
// vertical matrix, where e = 1000 dp; all right-hand sides use the coordinates before the block.
// With one matrix for every slot its entries and the momentum terms (dcx a5) e, formed as in
// the sum, are read once. Test: true when every slot ends within ax, ay (not_within), else
// true.
template <bool Test>
ZK_SLOT_KERNEL bool block_map(int b, double dcx, double dcy, double ax, double ay) {
  const int n = slots.n;
  const BlockTable& m = block_table[b];
  double* __restrict x = slots.x;
  double* __restrict xp = slots.xp;
  double* __restrict y = slots.y;
  double* __restrict yp = slots.yp;
  const double* __restrict e = slots.e;
  std::int64_t out = 0;
  if (one_matrix && n > 0) {
    const double a1 = m.a[0][0], a2 = m.a[1][0], a3 = m.a[2][0], a4 = m.a[3][0];
    const double b1 = m.a[6][0], b2 = m.a[7][0], b3 = m.a[8][0], b4 = m.a[9][0];
    const double cx = dcx * m.a[4][0] * e[0], cxp = dcx * m.a[5][0] * e[0];
    const double cy = dcy * m.a[10][0] * e[0], cyp = dcy * m.a[11][0] * e[0];
    for (int k = 0; k < n; ++k) {
      const double x0 = x[k], xp0 = xp[k], y0 = y[k], yp0 = yp[k];
      const double xn = a1 * x0 + a2 * xp0 + cx, yn = b1 * y0 + b2 * yp0 + cy;
      x[k] = xn;
      xp[k] = a3 * x0 + a4 * xp0 + cxp;
      y[k] = yn;
      yp[k] = b3 * y0 + b4 * yp0 + cyp;
      if constexpr (Test) out |= not_within(xn, yn, ax, ay);
    }
    return out == 0;
  }
  for (int k = 0; k < n; ++k) {
    const double x0 = x[k], xp0 = xp[k], y0 = y[k], yp0 = yp[k];
    const double xn = m.a[0][k] * x0 + m.a[1][k] * xp0 + dcx * m.a[4][k] * e[k];
    const double yn = m.a[6][k] * y0 + m.a[7][k] * yp0 + dcy * m.a[10][k] * e[k];
    x[k] = xn;
    xp[k] = m.a[2][k] * x0 + m.a[3][k] * xp0 + dcx * m.a[5][k] * e[k];
    y[k] = yn;
    yp[k] = m.a[8][k] * y0 + m.a[9][k] * yp0 + dcy * m.a[11][k] * e[k];
    if constexpr (Test) out |= not_within(xn, yn, ax, ay);
  }
  return out == 0;
}

ZK_SLOT_LOOP void kick_thick_block(int b, double dcx, double dcy) {
  block_map<false>(b, dcx, dcy, 0.0, 0.0);
}

ZK_SLOT_LOOP bool kick_thick_block_within(int b, double dcx, double dcy, double ax, double ay) {
  return block_map<true>(b, dcx, dcy, ax, ay);
}

// One member on slot q: s(r) and t(r) are the coefficients r = 0..11 of its path length and
// transfer map. sigma first, with the coordinates at the member's entrance, accumulated s1x,
// the x terms, the x' terms, s1y, the y terms, the y' terms; then the uncoupled transfer map
// of each plane.
ZK_SLOT_KERNEL void member_step(const double (&c)[24][group], int l, int q, double dcx, double dcy) {
  double* __restrict x = slots.x;
  double* __restrict xp = slots.xp;
  double* __restrict y = slots.y;
  double* __restrict yp = slots.yp;
  double* __restrict sg = slots.s;
  const auto s = [&](int r) { return c[r][l]; };
  const auto t = [&](int r) { return c[12 + r][l]; };
  const double x0 = x[q], xp0 = xp[q], y0 = y[q], yp0 = yp[q];
  double sigma = sg[q];
  sigma = sigma + s(0);
  sigma = sigma + (s(3) * xp0 + s(1) + s(4) * x0) * x0;
  sigma = sigma + (s(5) * xp0 + s(2)) * xp0;
  sigma = sigma + s(6);
  sigma = sigma + (s(9) * yp0 + s(7) + s(10) * y0) * y0;
  sigma = sigma + (s(11) * yp0 + s(8)) * yp0;
  sg[q] = sigma;
  x[q] = t(0) * x0 + t(1) * xp0 + dcx * t(4);
  xp[q] = t(2) * x0 + t(3) * xp0 + dcx * t(5);
  y[q] = t(6) * y0 + t(7) * yp0 + dcy * t(10);
  yp[q] = t(8) * y0 + t(9) * yp0 + dcy * t(11);
}

// Members outer, slot groups inner (member_step on each slot), the live slots beyond the last
// whole group one at a time.
ZK_SLOT_LOOP void kick_thick_block_6d(int b, double dcx, double dcy) {
  const int n = slots.n;
  const int whole = n / group;
  for (int mem = 1; mem <= str2.member_count(b); ++mem) {
    const MemberTable& m = member_table[str2.member(b, mem)];
    for (int g = 0; g < whole; ++g)
      for (int l = 0; l < group; ++l) member_step(m.c[g], l, group * g + l, dcx, dcy);
    for (int q = group * whole; q < n; ++q) member_step(m.c[whole], q - group * whole, q, dcx, dcy);
  }
}

}  // namespace zk

// Thin multipole kicks of the one-turn map: normal and skew multipoles of order 1..10 and
// multipole blocks, with the family strength as a map parameter in the adjustment runs.
#include <cmath>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

// Family (0, 1, 2) of element e: its own row or its COMB master is the family element
// f1 or f2.
int family_of(int e, std::int32_t f1, std::int32_t f2) {
  // f1 is tested before f2, so an element that matches both counts as family 1. The result selects
  // the strength series smida(1) or smida(2) in kickda.
  if (e == f1 || combin.element_master(e) == f1) return 1;
  if (e == f2 || combin.element_master(e) == f2) return 2;
  return 0;
}

// crkve + i cikve := (crkve + i cikve) (xl + i zl).
void complex_step() {
  // Only scratch slots 1 and 2 are used here, because the callers keep live series in slots 3 and
  // up. The new real part waits in crkveuk, since the imaginary part still needs the old crkve.
  const int t1 = scratch(1), t2 = scratch(2);
  damul(walk.crkve, walk.xl, t1);
  damul(walk.cikve, walk.zl, t2);
  dasub(t1, t2, walk.crkveuk);
  damul(walk.crkve, walk.zl, t1);
  damul(walk.cikve, walk.xl, t2);
  daadd(t1, t2, walk.cikve);
  dacop(walk.crkveuk, walk.crkve);
}

// Adds first the bend kicks dk1 and dk2, then the multipole sum, to the slopes y(1) and y(2). It
// relies on xl and zl, which kickda has already set to the position in the tilted frame; c and s
// turn each kick back.
void multipole_block(int i, int e, double c, double s) {
  const double dk1 = dkic.dipole_kick(e, 1);
  const double dk2 = dkic.dipole_kick(e, 2);
  const double len = dkic.dipole_kick(e, 3);
  const int onep = scratch(3), k = scratch(4), t = scratch(5), t1 = scratch(6), t2 = scratch(7);
  const bool path = syn.sync_on == 1 && std::abs(syn.ition) == 1;
  dacad(daele.dpda, 1.0, onep);
  if (std::fabs(dk1) > pic) {
    dadic(onep, 1000.0 * dk1, k);
    if (std::fabs(len) > pic) {
      dadic(onep, dk1, walk.dkip);
      // With a length, t = xl dk1/len + 1000 dpda joins the focusing of the bend to its momentum
      // term. For c = 1, s = 0 the kick is just -t dk1/(1 + dpda) on y(1).
      dalin(walk.xl, dk1 / len, daele.dpda, 1000.0, t);
      dacmu(t, c, t1);
      damul(t1, walk.dkip, t2);
      dasub(walk.y(1), t2, walk.y(1));
      dacma(walk.y(1), k, 1.0 - c, walk.y(1));
      dacmu(t, s, t1);
      damul(t1, walk.dkip, t2);
      dasub(walk.y(2), t2, walk.y(2));
      dacma(walk.y(2), k, s, walk.y(2));
    } else {
      // Without a length the focusing term would divide by zero, so only the momentum term 1000
      // dk1 dpda/(1 + dpda) remains.
      dacmu(daele.dpda, dk1, t1);
      dacmu(t1, 1000.0, t2);
      dadiv(t2, onep, t);
      dacma(walk.y(1), t, -c, walk.y(1));
      dacma(walk.y(1), k, 1.0 - c, walk.y(1));
      dacma(walk.y(2), t, -s, walk.y(2));
      dacma(walk.y(2), k, s, walk.y(2));
    }
    if (path) {
      dacmu(daele.rv, dk1, t1);
      damul(t1, walk.xl, t2);
      daadd(daele.sigmda, t2, daele.sigmda);
    }
  }
  if (std::fabs(dk2) > pic) {
    dadic(onep, 1000.0 * dk2, k);
    if (std::fabs(len) > pic) {
      dadic(onep, dk2, walk.dkip);
      // The momentum term has the opposite sign to the dk1 case, and the roles of c and s are
      // swapped, because this bend acts along the other tilted axis.
      dalin(walk.zl, dk2 / len, daele.dpda, -1000.0, t);
      dacmu(t, s, t1);
      damul(t1, walk.dkip, t2);
      daadd(walk.y(1), t2, walk.y(1));
      dacma(walk.y(1), k, s, walk.y(1));
      dacmu(t, c, t1);
      damul(t1, walk.dkip, t2);
      dasub(walk.y(2), t2, walk.y(2));
      dacma(walk.y(2), k, -(1.0 - c), walk.y(2));
    } else {
      dacmu(daele.dpda, dk2, t1);
      dacmu(t1, 1000.0, t2);
      dadiv(t2, onep, t);
      dacma(walk.y(1), t, -s, walk.y(1));
      dacma(walk.y(1), k, s, walk.y(1));
      dacma(walk.y(2), t, c, walk.y(2));
      dacma(walk.y(2), k, -(1.0 - c), walk.y(2));
    }
    if (path) {
      dacmu(daele.rv, dk2, t1);
      damul(t1, walk.zl, t2);
      dasub(daele.sigmda, t2, daele.sigmda);
    }
  }
  const int n = mult1.order_count(e);
  // A negligible strength or an empty block ends here, after the bend kicks have already been
  // applied.
  if (std::fabs(ell.strength(e)) <= pic || n == 0) return;
  if (n == 1) {
    const double p = xz.normal_coefficient(i, 1) * c - xz.skew_coefficient(i, 1) * s;
    const double q = xz.normal_coefficient(i, 1) * s + xz.skew_coefficient(i, 1) * c;
    dadic(onep, p, t1);
    daadd(walk.y(1), t1, walk.y(1));
    dadic(onep, q, t1);
    daadd(walk.y(2), t1, walk.y(2));
    return;
  }
  // yv1j starts as b1 + b2 xl + a2 zl and yv2j as a1 - b2 zl + a2 xl, with b the normal and a the
  // skew coefficients. Both stay in the tilted frame until the loop ends.
  dacmu(walk.xl, xz.normal_coefficient(i, 2), t1);
  dacad(t1, xz.normal_coefficient(i, 1), t1);
  dacma(t1, walk.zl, xz.skew_coefficient(i, 2), walk.yv1j);
  dacmu(walk.zl, xz.normal_coefficient(i, 2), t1);
  dasuc(t1, xz.skew_coefficient(i, 1), t1);
  dacma(t1, walk.xl, xz.skew_coefficient(i, 2), walk.yv2j);
  dacop(walk.xl, walk.crkve);
  dacop(walk.zl, walk.cikve);
  // Order m needs the power m - 1 of xl + i zl, so each pass multiplies before it adds: m = 3 uses
  // the square. For n = 2 the loop does not run.
  for (int m = 3; m <= n; ++m) {
    complex_step();
    dacma(walk.yv1j, walk.crkve, xz.normal_coefficient(i, m), walk.yv1j);
    dacma(walk.yv1j, walk.cikve, xz.skew_coefficient(i, m), walk.yv1j);
    dacma(walk.yv2j, walk.cikve, -xz.normal_coefficient(i, m), walk.yv2j);
    dacma(walk.yv2j, walk.crkve, xz.skew_coefficient(i, m), walk.yv2j);
  }
  dalin(walk.yv1j, c, walk.yv2j, -s, t1);
  dadiv(t1, onep, t2);
  daadd(walk.y(1), t2, walk.y(1));
  dalin(walk.yv2j, c, walk.yv1j, s, t1);
  dadiv(t1, onep, t2);
  daadd(walk.y(2), t2, walk.y(2));
}

}  // namespace

// Reads x(1) and x(2) but changes only the slopes, plus sigmda in blocks with path length. The
// strength is divided by 1 + dpda, so the kick carries its momentum dependence.
void kickda(int i, int e) {
  const int t = ell.typ(e);
  if (t == 0 || t == 20 || t == 22) return;
  int k = 0;
  if (correct.da_mode == 1) k = family_of(e, qmodi.family(1), qmodi.family(2));
  if (correct.da_chroma_mode == 1) {
    const int kc = family_of(e, chrom.family(1), chrom.family(2));
    // When both adjustment modes are on, a chromaticity family overrides a tune family.
    if (kc != 0) k = kc;
  }
  const int onep = scratch(3), t1 = scratch(6), t2 = scratch(7), u = scratch(8), v = scratch(9);
  dacad(daele.dpda, 1.0, onep);
  if (k != 0) {
    // The family strength enters as a series, so the map keeps its derivative with respect to it.
    // The element ratio scales it, and the error of this position is added unscaled.
    dacmu(daele.smida(k), combin.element_ratio(e), t1);
    dacad(t1, xz.strength_error(i), t1);
    dadiv(t1, onep, walk.ekk);
  } else {
    dadic(onep, xz.strength(i), walk.ekk);
  }
  const double c = rand1.tilt_cos(i);
  const double s = rand1.tilt_sin(i);
  dacsu(walk.x(1), xz.x_displacement(i), u);
  dacsu(walk.x(2), xz.y_displacement(i), v);
  // xl must be formed before u changes sign; the negated u then gives zl = v c - u s with the
  // original u.
  dalin(u, c, v, s, walk.xl);
  dacmu(u, -1.0, u);
  dalin(u, s, v, c, walk.zl);
  dacop(walk.xl, walk.crkve);
  dacop(walk.zl, walk.cikve);
  // Blocks must branch off before the range test below, which would drop type 11.
  if (t == 11) {
    multipole_block(i, e, c, s);
    return;
  }
  if (t < -10 || t > 10) return;
  const bool skew = t < 0;
  const int n = skew ? -t : t;
  if (n != 2) {
    // 10^(3(2-n)): the same literals as the thin-lens kicks of tracking.
    static constexpr double factor[11] = {0.0,   1000.0, 1.0,   0.001, 1e-6, 1e-9,
                                          1e-12, 1e-15,  1e-18, 1e-21, 1e-24};
    // With positions in mm and slopes in mrad, order 3 has x^2 in 1e-6 m^2 and a slope factor of
    // 1e3, giving 0.001. Order 2 has factor 1 and skips the product.
    dacmu(walk.ekk, factor[n], walk.ekk);
  }
  // Leaves the power n - 1 in crkve and cikve: no step for n = 2, two steps for n = 4.
  for (int m = 3; m <= n; ++m) complex_step();
  // A dipole kick does not depend on position, so it uses the tilt alone and must not reach the
  // products with crkve below.
  if (n == 1) {
    if (!skew) {
      dacma(walk.y(1), walk.ekk, c, walk.y(1));
      dacma(walk.y(2), walk.ekk, s, walk.y(2));
    } else {
      dacma(walk.y(1), walk.ekk, -s, walk.y(1));
      dacma(walk.y(2), walk.ekk, c, walk.y(2));
    }
    return;
  }
  // In the tilted frame the normal kick is (crkve, -cikve), turned back by the tilt. For n = 2
  // without tilt this adds ekk xl to y(1) and subtracts ekk zl from y(2).
  if (!skew) {
    dalin(walk.crkve, c, walk.cikve, s, t1);
    damul(walk.ekk, t1, t2);
    daadd(walk.y(1), t2, walk.y(1));
    dalin(walk.cikve, -c, walk.crkve, s, t1);
    damul(walk.ekk, t1, t2);
    daadd(walk.y(2), t2, walk.y(2));
  } else {
    // The skew kick in the tilted frame is (cikve, crkve), turned back by the same rotation.
    dalin(walk.cikve, c, walk.crkve, -s, t1);
    damul(walk.ekk, t1, t2);
    daadd(walk.y(1), t2, walk.y(1));
    dalin(walk.crkve, c, walk.cikve, s, t1);
    damul(walk.ekk, t1, t2);
    daadd(walk.y(2), t2, walk.y(2));
  }
}

}  // namespace zk

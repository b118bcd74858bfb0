// Transfer matrices and path-length coefficients of the thick elements as power series in the
// momentum deviation of the map, stored per element as coefficient lists for the block passage.
#include <cmath>
#include <string>
#include <utility>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/walk_state.h"
#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

// Handles of the temporaries of one call, taken from the scratch pool.
struct Tmp {
  int dpd, dpsq, fok, aek, hi, fi, hp, hm, hc, hs, t1, t2, t3, t4;
};
Tmp tmp() {
  return {scratch(20), scratch(21), scratch(22), scratch(23), scratch(24), scratch(25), scratch(26),
          scratch(27), scratch(28), scratch(29), scratch(30), scratch(31), scratch(32), scratch(33)};
}

int A(int p, int j) {
  return daele.alda(p, j);
}
int S(int p, int j) {
  return daele.asda(p, j);
}

void drift(double len) {
  for (int p = 1; p <= 2; ++p) {
    dacon(A(p, 1), 1.0);
    dacon(A(p, 2), len);
    dacon(A(p, 3), 0.0);
    dacon(A(p, 4), 1.0);
  }
  const Tmp t = tmp();
  dacmu(daele.rv, -len, t.t1);
  dacdi(t.t1, 2000.0, S(1, 6));
  dacop(S(1, 6), S(2, 6));
  dasuc(daele.rv, 1.0, t.t1);
  dacmu(t.t1, len, t.t2);
  dacmu(t.t2, 1000.0, S(1, 1));
}

// Path-length terms 4..6 of a focusing plane q from its matrix entries: sign +1 trigonometric
// (-RV (L - a11 a12) A / 4000 in entry 5), -1 hyperbolic.
void focusing_path(int q, double len, int aek, double sign) {
  const Tmp t = tmp();
  dacmu(daele.rv, -1.0, t.t1);
  damul(t.t1, A(q, 2), t.t2);
  damul(t.t2, A(q, 3), t.t3);
  dacdi(t.t3, 2000.0, S(q, 4));
  damul(A(q, 1), A(q, 2), t.t1);  // a11 a12
  dasuc(t.t1, len, t.t2);         // L - a11 a12
  damul(daele.rv, t.t2, t.t3);
  damul(t.t3, aek, t.t4);
  dacdi(t.t4, -sign * 4000.0, S(q, 5));
  dacad(t.t1, len, t.t2);  // a11 a12 + L
  damul(daele.rv, t.t2, t.t3);
  dacdi(t.t3, -4000.0, S(q, 6));
}

// Trigonometric (cos, sin) or hyperbolic (cosh, sinh) plane q of strength magnitude aek.
void focusing_plane(int q, bool hyperbolic, double len, int aek, bool constant_path = true) {
  const Tmp t = tmp();
  dafun("SQRT", aek, t.hi);
  dacmu(t.hi, len, t.fi);
  if (hyperbolic) {
    dafun("EXP ", t.fi, t.hp);
    dadic(t.hp, 1.0, t.hm);
    daadd(t.hp, t.hm, t.t1);
    dacmu(t.t1, 0.5, t.hc);
    dasub(t.hp, t.hm, t.t1);
    dacmu(t.t1, 0.5, t.hs);
    dacop(t.hc, A(q, 1));
    dadiv(t.hs, t.hi, A(q, 2));
    damul(t.hs, t.hi, A(q, 3));
    dacop(t.hc, A(q, 4));
    focusing_path(q, len, aek, -1.0);
    return;
  }
  dafun("COS ", t.fi, t.hc);
  dafun("SIN ", t.fi, t.hs);
  dacop(t.hc, A(q, 1));
  dadiv(t.hs, t.hi, A(q, 2));
  damul(t.hs, t.hi, t.t1);
  dacmu(t.t1, -1.0, A(q, 3));
  dacop(t.hc, A(q, 4));
  if (constant_path) {
    dasuc(daele.rv, 1.0, t.t1);
    dacmu(t.t1, len, t.t2);
    dacmu(t.t2, 1000.0, S(q, 1));
  }
  focusing_path(q, len, aek, 1.0);
}

void quadrupole(double len, double k) {
  if (std::fabs(k) <= pic) {
    drift(len);
    return;
  }
  const Tmp t = tmp();
  dadic(t.dpd, k, t.fok);  // k / D
  if (dare(t.fok) < 0.0)
    dacmu(t.fok, -1.0, t.aek);
  else
    dacop(t.fok, t.aek);
  // The focusing plane of k > 0 is the vertical one.
  focusing_plane(1, k > 0.0, len, t.aek);
  focusing_plane(2, k <= 0.0, len, t.aek);
}

// Sector bend in plane p (other plane q) of curvature h.
void sector_bend(int p, int q, double len, double h) {
  if (std::fabs(h) <= pic) {
    drift(len);
    return;
  }
  const Tmp t = tmp();
  const int rho = scratch(40), s = scratch(41), c = scratch(42), rc = scratch(43), sq = scratch(44);
  const int s12 = scratch(45), s23 = scratch(46);
  dadic(t.dpsq, h * len, t.fok);  // phi = h L / Q
  dacmu(t.dpsq, 1.0 / h, rho);
  dafun("SIN ", t.fok, s);
  dafun("COS ", t.fok, c);
  dasuc(c, 1.0, t.t1);
  damul(rho, t.t1, t.t2);
  dadiv(t.t2, t.dpsq, rc);
  dadiv(s, t.dpsq, sq);
  dacop(c, A(p, 1));
  damul(rho, s, A(p, 2));
  dadiv(s, rho, t.t1);
  dacmu(t.t1, -1.0, A(p, 3));
  dacop(c, A(p, 4));
  damul(daele.dpda, rc, t.t1);
  dacmu(t.t1, -1000.0, A(p, 5));
  damul(daele.dpda, sq, t.t1);
  dacmu(t.t1, -1000.0, A(p, 6));
  damul(A(p, 1), A(p, 2), t.t1);
  dasuc(t.t1, len, s12);
  damul(A(p, 2), A(p, 3), s23);
  // ASDA(p,1) = (-RV (dp^2 / (4 D) S12 + dp (L - a12)) + (1 - RV) L) 1000
  damul(daele.dpda, daele.dpda, t.t1);
  dacmu(t.dpd, 4.0, t.t2);
  dadiv(t.t1, t.t2, t.t3);
  damul(t.t3, s12, t.t1);
  dasuc(A(p, 2), len, t.t2);
  damul(daele.dpda, t.t2, t.t3);
  daadd(t.t1, t.t3, t.t2);
  damul(daele.rv, t.t2, t.t1);
  dasuc(daele.rv, 1.0, t.t3);
  dacmu(t.t3, len, t.t4);
  dasub(t.t4, t.t1, t.t2);
  dacmu(t.t2, 1000.0, S(p, 1));
  // ASDA(p,2) = -RV (dp / (2 rho Q) S12 - D SQ)
  damul(rho, t.dpsq, t.t1);
  dacmu(t.t1, 2.0, t.t2);
  dadiv(daele.dpda, t.t2, t.t3);
  damul(t.t3, s12, t.t1);
  damul(t.dpd, sq, t.t2);
  dasub(t.t1, t.t2, t.t3);
  damul(daele.rv, t.t3, t.t1);
  dacmu(t.t1, -1.0, S(p, 2));
  // ASDA(p,3) = -RV (dp rho / (2 Q) S23 - D RC)
  damul(daele.dpda, rho, t.t1);
  dacmu(t.dpsq, 2.0, t.t2);
  dadiv(t.t1, t.t2, t.t3);
  damul(t.t3, s23, t.t1);
  damul(t.dpd, rc, t.t2);
  dasub(t.t1, t.t2, t.t3);
  damul(daele.rv, t.t3, t.t1);
  dacmu(t.t1, -1.0, S(p, 3));
  damul(daele.rv, s23, t.t1);
  dacdi(t.t1, -2000.0, S(p, 4));
  damul(daele.rv, s12, t.t1);
  damul(rho, rho, t.t2);
  dacmu(t.t2, -4000.0, t.t3);
  dadiv(t.t1, t.t3, S(p, 5));
  damul(A(p, 1), A(p, 2), t.t1);
  dacad(t.t1, len, t.t2);
  damul(daele.rv, t.t2, t.t1);
  dacdi(t.t1, -4000.0, S(p, 6));
  dacon(A(q, 1), 1.0);
  dacon(A(q, 2), len);
  dacon(A(q, 3), 0.0);
  dacon(A(q, 4), 1.0);
  dacmu(daele.rv, -len, t.t1);
  dacdi(t.t1, 2000.0, S(q, 6));
}

// dp^2 / (4 D) S12 + dp (L - a) with a = a12 of the bending plane; into out.
void path_constant_terms(int s12, int a12, double len, int out) {
  const Tmp t = tmp();
  damul(daele.dpda, daele.dpda, t.t1);
  dacmu(t.dpd, 4.0, t.t2);
  dadiv(t.t1, t.t2, t.t3);
  damul(t.t3, s12, t.t1);
  dasuc(a12, len, t.t2);
  damul(daele.dpda, t.t2, t.t3);
  daadd(t.t1, t.t3, out);
}

// Rectangular bend in plane p (other plane q) of curvature h.
void rect_bend(int p, int q, double len, double h) {
  if (std::fabs(h) <= pic) {
    drift(len);
    return;
  }
  const Tmp t = tmp();
  const int rho = scratch(40), s = scratch(41), c = scratch(42), tn = scratch(43), g = scratch(44);
  const int s12 = scratch(45), s23 = scratch(46), s5 = scratch(47), s6 = scratch(48), a3 = scratch(49);
  const int a4 = scratch(50), a6 = scratch(51), rs = scratch(52), u = scratch(53);
  dadic(t.dpsq, h * len, t.fok);  // phi = h L / Q
  dacmu(t.dpsq, 1.0 / h, rho);
  dafun("SIN ", t.fok, s);
  dafun("COS ", t.fok, c);
  dacmu(t.fok, 0.5, t.t1);
  dafun("SIN ", t.t1, t.t2);
  dafun("COS ", t.t1, t.t3);
  dadiv(t.t2, t.t3, tn);  // tan(phi / 2)
  dadiv(tn, rho, g);
  damul(rho, s, rs);
  dacon(A(p, 1), 1.0);
  dacop(rs, A(p, 2));
  dacon(A(p, 3), 0.0);
  dacon(A(p, 4), 1.0);
  dasuc(c, 1.0, t.t1);  // 1 - c
  damul(daele.dpda, rho, t.t2);
  damul(t.t2, t.t1, t.t3);
  dadiv(t.t3, t.dpsq, t.t4);
  dacmu(t.t4, -1000.0, A(p, 5));
  dacmu(daele.dpda, 2.0, t.t2);
  damul(t.t2, tn, t.t3);
  dadiv(t.t3, t.dpsq, t.t4);
  dacmu(t.t4, -1000.0, A(p, 6));
  damul(c, rs, t.t2);
  dasuc(t.t2, len, s12);  // L - c rho s
  dadiv(s, rho, t.t2);
  damul(rs, t.t2, t.t3);
  dacmu(t.t3, -1.0, s23);  // (rho s)(-s / rho)
  damul(rho, t.dpsq, t.t2);
  damul(t.t2, t.t1, t.t3);
  dacmu(t.t3, -1.0, s5);  // -rho Q (1 - c)
  damul(rs, t.dpsq, t.t2);
  dadiv(t.t2, rho, t.t3);
  dacmu(t.t3, -1.0, s6);  // -(rho s) Q / rho
  // A3 = -RV (dp rho / (2 Q) S23 + S5)
  damul(daele.dpda, rho, t.t1);
  dacmu(t.dpsq, 2.0, t.t2);
  dadiv(t.t1, t.t2, t.t3);
  damul(t.t3, s23, t.t1);
  daadd(t.t1, s5, t.t2);
  damul(daele.rv, t.t2, t.t3);
  dacmu(t.t3, -1.0, a3);
  damul(daele.rv, s23, t.t1);
  dacdi(t.t1, -2000.0, a4);
  damul(c, rs, t.t1);
  dacad(t.t1, len, t.t2);
  damul(daele.rv, t.t2, t.t3);
  dacdi(t.t3, -4000.0, a6);
  // ASDA(p,1)
  path_constant_terms(s12, rs, len, u);
  damul(daele.rv, u, t.t1);
  dasuc(daele.rv, 1.0, t.t2);
  dacmu(t.t2, len, t.t3);
  dasub(t.t3, t.t1, t.t2);
  dacmu(t.t2, 1000.0, S(p, 1));
  // ASDA(p,2) = -RV (dp / (2 rho Q) S12 + S6) + g A3
  damul(rho, t.dpsq, t.t1);
  dacmu(t.t1, 2.0, t.t2);
  dadiv(daele.dpda, t.t2, t.t3);
  damul(t.t3, s12, t.t1);
  daadd(t.t1, s6, t.t2);
  damul(daele.rv, t.t2, t.t3);
  damul(g, a3, t.t1);
  dasub(t.t1, t.t3, S(p, 2));
  dacop(a3, S(p, 3));
  damul(a6, g, t.t1);
  dacma(a4, t.t1, 2.0, S(p, 4));
  // ASDA(p,5) = -RV S12 / (4000 rho rho) + A6 g g + g A4
  damul(daele.rv, s12, t.t1);
  damul(rho, rho, t.t2);
  dacmu(t.t2, -4000.0, t.t3);
  dadiv(t.t1, t.t3, t.t4);
  damul(a6, g, t.t1);
  damul(t.t1, g, t.t2);
  daadd(t.t4, t.t2, t.t3);
  damul(g, a4, t.t1);
  daadd(t.t3, t.t1, S(p, 5));
  dacop(a6, S(p, 6));
  // Other plane: the edge focusing of the rectangular ends.
  dacmu(g, len, t.t1);  // GL
  dasuc(t.t1, 1.0, A(q, 1));
  dacon(A(q, 2), len);
  dasuc(t.t1, 2.0, t.t2);
  damul(g, t.t2, t.t3);
  dacmu(t.t3, -1.0, A(q, 3));
  dacop(A(q, 1), A(q, 4));
  dacmu(daele.rv, -len, t.t1);
  dacdi(t.t1, 2000.0, t.t4);  // B
  damul(t.t4, g, t.t2);
  dacmu(t.t2, -2.0, S(q, 4));
  damul(t.t2, g, S(q, 5));
  dacop(t.t4, S(q, 6));
}

// Combined-function bend with main plane m (other plane o), curvature h, strength k and
// the main-plane focusing f = +k (horizontal) or -k (vertical).
void combined(int m, int o, double len, double h, double k, double f) {
  if (std::fabs(k) <= pic) {
    sector_bend(m, o, len, h);
    return;
  }
  if (std::fabs(h) <= pic) {
    quadrupole(len, k);
    return;
  }
  if (std::fabs(f - h * h) <= pic) {
    drift(len);
    return;
  }
  const Tmp t = tmp();
  const int wf = scratch(40), afok = scratch(41), cf = scratch(42), sf = scratch(43), wa = scratch(44);
  const int wh = scratch(45), s12 = scratch(46), s23 = scratch(47), u = scratch(48), aeko = scratch(49);
  dadic(t.dpsq, h, wf);  // w = h / Q
  dadic(t.dpd, f, t.t1);
  damul(wf, wf, t.t2);
  dasub(t.t1, t.t2, t.fok);  // kappa = F / D - w^2
  const bool hyperbolic = dare(t.fok) > 0.0;
  if (dare(t.fok) < 0.0)
    dacmu(t.fok, -1.0, afok);
  else
    dacop(t.fok, afok);
  dafun("SQRT", afok, t.hi);
  dacmu(t.hi, len, t.fi);
  const double sgn = hyperbolic ? 1.0 : -1.0;
  if (hyperbolic) {
    dafun("EXP ", t.fi, t.hp);
    dadic(t.hp, 1.0, t.hm);
    daadd(t.hp, t.hm, t.t1);
    dacmu(t.t1, 0.5, cf);
    dasub(t.hp, t.hm, t.t1);
    dacmu(t.t1, 0.5, sf);
  } else {
    dafun("COS ", t.fi, cf);
    dafun("SIN ", t.fi, sf);
  }
  dacop(cf, A(m, 1));
  dadiv(sf, t.hi, A(m, 2));
  damul(sf, t.hi, t.t1);
  dacmu(t.t1, sgn, A(m, 3));
  dacop(cf, A(m, 4));
  dadiv(wf, afok, t.t1);
  dasuc(cf, 1.0, t.t2);
  damul(t.t1, t.t2, t.t3);
  dadiv(t.t3, t.dpsq, wa);  // w / A (1 - c) / Q
  dadiv(wf, t.hi, t.t1);
  damul(t.t1, sf, t.t2);
  dadiv(t.t2, t.dpsq, wh);  // w / r s / Q
  damul(wa, daele.dpda, t.t1);
  dacmu(t.t1, sgn * 1000.0, A(m, 5));
  damul(wh, daele.dpda, t.t1);
  dacmu(t.t1, -1000.0, A(m, 6));
  damul(A(m, 1), A(m, 2), t.t1);
  dasuc(t.t1, len, s12);
  damul(A(m, 2), A(m, 3), s23);
  // ASDA(m,1) = (+-RV (dp^2 / (4 D) S12 + dp (L - a12)) / A w w + (1 - RV) L) 1000
  path_constant_terms(s12, A(m, 2), len, u);
  damul(daele.rv, u, t.t1);
  dadiv(t.t1, afok, t.t2);
  damul(t.t2, wf, t.t1);
  damul(t.t1, wf, t.t2);
  dasuc(daele.rv, 1.0, t.t3);
  dacmu(t.t3, len, t.t4);
  dacma(t.t4, t.t2, sgn, t.t1);
  dacmu(t.t1, 1000.0, S(m, 1));
  // ASDA(m,2) = -RV (dp w / (2 Q) S12 - D WH)
  damul(daele.dpda, wf, t.t1);
  dacmu(t.dpsq, 2.0, t.t2);
  dadiv(t.t1, t.t2, t.t3);
  damul(t.t3, s12, t.t1);
  damul(t.dpd, wh, t.t2);
  dasub(t.t1, t.t2, t.t3);
  damul(daele.rv, t.t3, t.t1);
  dacmu(t.t1, -1.0, S(m, 2));
  // ASDA(m,3) = +-RV (dp 0.5 / A / D h S23 - D WA)
  dacmu(daele.dpda, 0.5, t.t1);
  dadiv(t.t1, afok, t.t2);
  dadiv(t.t2, t.dpd, t.t3);
  dacmu(t.t3, h, t.t1);
  damul(t.t1, s23, t.t2);
  damul(t.dpd, wa, t.t3);
  dasub(t.t2, t.t3, t.t1);
  damul(daele.rv, t.t1, t.t2);
  dacmu(t.t2, sgn, S(m, 3));
  damul(daele.rv, s23, t.t1);
  dacdi(t.t1, -2000.0, S(m, 4));
  damul(daele.rv, s12, t.t1);
  damul(t.t1, afok, t.t2);
  dacdi(t.t2, sgn * 4000.0, S(m, 5));
  damul(A(m, 1), A(m, 2), t.t1);
  dacad(t.t1, len, t.t2);
  damul(daele.rv, t.t2, t.t1);
  dacdi(t.t1, -4000.0, S(m, 6));
  // Other plane: the quadrupole part alone, of the opposite kind.
  dadic(t.dpd, k, t.t1);
  if (dare(t.t1) < 0.0)
    dacmu(t.t1, -1.0, aeko);
  else
    dacop(t.t1, aeko);
  focusing_plane(o, !hyperbolic, len, aeko, false);
}

void edge(double len, double h) {
  const Tmp t = tmp();
  dadic(t.dpsq, h, t.t1);  // hi = h / Q
  dacmu(t.t1, len * 0.5, t.t2);
  dafun("SIN ", t.t2, t.t3);
  dafun("COS ", t.t2, t.t4);
  dadiv(t.t3, t.t4, t.t2);
  damul(t.t1, t.t2, t.fok);
  dacon(A(1, 1), 1.0);
  dacon(A(1, 2), 0.0);
  dacop(t.fok, A(1, 3));
  dacon(A(1, 4), 1.0);
  dacon(A(2, 1), 1.0);
  dacon(A(2, 2), 0.0);
  dacmu(t.fok, -1.0, A(2, 3));
  dacon(A(2, 4), 1.0);
}

void store(int i) {
  int v = 0;
  if (dial.phase_variables == 5 || dial.phase_variables == 6 || dial.phase_variables == 4)
    v = dial.phase_variables;
  if (v == 0) return;
  for (int p = 1; p <= 2; ++p)
    for (int j = 1; j <= 6; ++j)
      for (int n = 1; n <= dial.nord + 1; ++n) {
        dapri6(A(p, j), dael6.alda_series(i, p, j, n), n, v);
        dapri6(S(p, j), dael6.asda_series(i, p, j, n), n, v);
      }
}

}  // namespace

void envquad(int e, int f) {
  const double len = ell.length(e), k0 = ell.strength(e);
  if (std::fabs(k0) <= pic) return;
  // The plane builders write ALDA/ASDA: point them at the family matrices for this call.
  std::swap(daele.alda, daele.aldaq);
  std::swap(daele.asda, daele.asdaq);
  for (int p = 1; p <= 2; ++p)
    for (int j = 1; j <= 6; ++j) {
      dacon(A(p, j), 0.0);
      dacon(S(p, j), 0.0);
    }
  const Tmp t = tmp();
  dacmu(daele.smida(f), combin.element_ratio(e), t.t1);
  dacad(daele.dpda, 1.0, t.t2);
  dadiv(t.t1, t.t2, t.fok);
  if (dare(t.fok) < 0.0)
    dacmu(t.fok, -1.0, t.aek);
  else
    dacop(t.fok, t.aek);
  focusing_plane(1, k0 > 0.0, len, t.aek);
  focusing_plane(2, k0 <= 0.0, len, t.aek);
  std::swap(daele.alda, daele.aldaq);
  std::swap(daele.asda, daele.asdaq);
}

void envada() {
  if (dial.nord + 1 > nda_order) not_supported("AN ORDER ABOVE 14 IN THE POWER-SERIES MAP");
  const Tmp t = tmp();
  dacad(daele.dpda, 1.0, t.dpd);
  dafun("SQRT", t.dpd, t.dpsq);
  for (int i = 1; i <= str.single_element_count; ++i) {
    for (int p = 1; p <= 2; ++p)
      for (int j = 1; j <= 6; ++j) {
        dacon(A(p, j), 0.0);
        dacon(S(p, j), 0.0);
      }
    const double len = ell.length(i), h = ell.inverse_radius(i), k = ell.strength(i);
    if (std::fabs(len) > pic) {
      switch (ell.typ(i)) {
        case 0:
          drift(len);
          break;
        case 1:
          rect_bend(1, 2, len, h);
          break;
        case 4:
          rect_bend(2, 1, len, h);
          break;
        case 2:
          quadrupole(len, k);
          break;
        case 3:
          sector_bend(1, 2, len, h);
          break;
        case 5:
          sector_bend(2, 1, len, h);
          break;
        case 6:
          combined(1, 2, len, h, k, k);
          break;
        case 7:
          combined(2, 1, len, h, k, -k);
          break;
        case 8:
          edge(len, h);
          break;
        default:
          continue;  // no matrices: the stored ones stay
      }
    }
    store(i);
  }
}

}  // namespace zk

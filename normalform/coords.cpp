// Complex and real coordinates of the normal form. In a stable plane the pair (x, p) becomes the
// complex conjugate pair X1 = x + i p, X2 = x - i p, in which a term's frequency is the
// difference of its two exponents; the factors of the imaginary unit are folded into the signs
// of the coefficients (`rext`), so everything stays in real series. Unstable planes use the
// real pair x + p, x - p. Which planes are stable comes from the last normal-form set-up.
#include "normalform/normalform.h"

namespace zk {

namespace {

int oscillating_planes() {
  return ii.degrees_of_freedom - coast.coasting;
}

// x := the identity with each oscillating pair (q, p) mixed into w (q + p), w (q - p).
void mix_planes(const std::int32_t* x, double w) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t rel[6];
  etallnom(rel, nd2, "REL");
  etini(rel);
  etini(x);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    dalin(rel[2 * i - 2], w, rel[2 * i - 1], w, x[2 * i - 2]);
    dalin(rel[2 * i - 2], w, rel[2 * i - 1], -w, x[2 * i - 1]);
  }
  dadal(rel, nd2);
}

// Completes a pair of vector fields formed in t, ti (allocated in that order) from c, ci: the
// coasting components of c, ci pass unchanged, the pair goes to out, outi, t and ti are released.
void finish_pair(const std::int32_t* c, const std::int32_t* ci, std::int32_t* t, std::int32_t* ti,
                 const std::int32_t* out, const std::int32_t* outi) {
  const int nd2 = ii.phase_space_dim;
  for (int k = nd2 - coast.coasting_dim; k < nd2; ++k) {
    dacop(c[k], t[k]);
    dacop(ci[k], ti[k]);
  }
  dacopd(t, out);
  dacopd(ti, outi);
  dadal(ti, nd2);
  dadal(t, nd2);
}

}  // namespace

double rext(const DaExp& j) {
  int l = 0;
  for (int i = 1; i <= oscillating_planes(); ++i) l += j(2 * i) * istable.stable_flags(i);
  // i^L with the sign pattern +, -, -, + of L mod 4.
  const int r = l % 4;
  return r == 0 || r == 3 ? 1.0 : -1.0;
}

double dlie(const DaExp& j) {
  int s = 0;
  for (int k = 1; k <= ii.phase_space_dim; ++k) s += j(k);
  return 1.0 / (1.0 + s);
}

void etrtc(const std::int32_t* x) {
  mix_planes(x, 1.0);
}

void etctr(const std::int32_t* x) {
  mix_planes(x, 0.5);
}

void etcjg(const std::int32_t* x) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t rel[6];
  etallnom(rel, nd2, "REL");
  etini(rel);
  etini(x);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    if (istable.stable_flags(i) == 1) {
      dacop(rel[2 * i - 1], x[2 * i - 2]);
      dacop(rel[2 * i - 2], x[2 * i - 1]);
    }
  }
  dadal(rel, nd2);
}

void cpart(int h, int ht) {
  dacfu(h, rext, ht);
}

void ctoi(int f1, int f2) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1 = 0, x[6];
  etall(&b1, 1);
  etall(x, nd2);
  cpart(f1, b1);
  etctr(x);
  trx(b1, f2, x);
  dadal(x, nd2);
  dadal(&b1, 1);
}

void itoc(int f1, int f2) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1 = 0, x[6];
  etall(&b1, 1);
  etall(x, nd2);
  etrtc(x);
  trx(f1, b1, x);
  cpart(b1, f2);
  dadal(x, nd2);
  dadal(&b1, 1);
}

void ctor(int c1, int dr, int di) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1 = 0, b2 = 0, x[6];
  etall(&b1, 1);
  etall(&b2, 1);
  etall(x, nd2);
  ctoi(c1, b1);
  etcjg(x);
  trx(b1, b2, x);
  dalin(b1, 0.5, b2, 0.5, dr);
  dalin(b1, 0.5, b2, -0.5, di);
  dadal(x, nd2);
  dadal(&b2, 1);
  dadal(&b1, 1);
}

void rtoc(int dr, int di, int c1) {
  std::int32_t b1 = 0;
  etall(&b1, 1);
  daadd(dr, di, b1);
  itoc(b1, c1);
  dadal(&b1, 1);
}

void ctord(const std::int32_t* c, const std::int32_t* dr, const std::int32_t* di) {
  for (int i = 0; i < ii.phase_space_dim; ++i) ctor(c[i], dr[i], di[i]);
}

void rtocd(const std::int32_t* dr, const std::int32_t* di, const std::int32_t* c) {
  for (int i = 0; i < ii.phase_space_dim; ++i) rtoc(dr[i], di[i], c[i]);
}

void resvec(const std::int32_t* cr, const std::int32_t* ci, const std::int32_t* br, const std::int32_t* bi) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t tr[6], ti[6];
  etall(tr, nd2);
  etall(ti, nd2);
  // Formed apart first: the outputs may be the inputs.
  for (int i = 1; i <= oscillating_planes(); ++i) {
    const int a = 2 * i - 2, b = 2 * i - 1;
    if (istable.stable_flags(i) == 1) {
      dalin(cr[a], 1.0, ci[b], -1.0, tr[a]);
      dalin(cr[a], 1.0, ci[b], 1.0, tr[b]);
      dalin(ci[a], 1.0, cr[b], 1.0, ti[a]);
      dalin(ci[a], 1.0, cr[b], -1.0, ti[b]);
    } else {
      dalin(cr[a], 1.0, cr[b], 1.0, tr[a]);
      dalin(cr[a], 1.0, cr[b], -1.0, tr[b]);
      dalin(ci[a], 1.0, ci[b], 1.0, ti[a]);
      dalin(ci[a], 1.0, ci[b], -1.0, ti[b]);
    }
  }
  finish_pair(cr, ci, tr, ti, br, bi);
}

void reelflo(const std::int32_t* c, const std::int32_t* ci, const std::int32_t* f, const std::int32_t* fi) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t e[6], ei[6];
  etall(e, nd2);
  etall(ei, nd2);
  for (int i = 1; i <= oscillating_planes(); ++i) {
    const int a = 2 * i - 2, b = 2 * i - 1;
    dalin(c[a], 0.5, c[b], 0.5, e[a]);
    dalin(ci[a], 0.5, ci[b], 0.5, ei[a]);
    if (istable.stable_flags(i) == 1) {
      dalin(ci[a], 0.5, ci[b], -0.5, e[b]);
      dalin(c[a], -0.5, c[b], 0.5, ei[b]);
    } else {
      dalin(c[a], 0.5, c[b], -0.5, e[b]);
      dalin(ci[a], 0.5, ci[b], -0.5, ei[b]);
    }
  }
  finish_pair(c, ci, e, ei, f, fi);
}

void ctorflo(const std::int32_t* c, const std::int32_t* dr, const std::int32_t* di) {
  ctord(c, dr, di);
  resvec(dr, di, dr, di);
}

void rtocflo(const std::int32_t* dr, const std::int32_t* di, const std::int32_t* c) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t er[6], ei[6];
  etall(er, nd2);
  etall(ei, nd2);
  reelflo(dr, di, er, ei);
  rtocd(er, ei, c);
  dadal(ei, nd2);
  dadal(er, nd2);
}

void compcjg(int cr, int ci, int dr, int di) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t x[6];
  etall(x, nd2);
  etcjg(x);
  trx(cr, dr, x);
  trx(ci, di, x);
  dacmu(di, -1.0, di);
  dadal(x, nd2);
}

}  // namespace zk

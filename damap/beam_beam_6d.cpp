// The 6D beam-beam interaction on the power-series coordinates of the one-turn map, formula
// for formula the twin of the tracking's beamint (boost, slice kicks with the energy change,
// inverse boost), with every branch taken on constant parts and the complex error function on
// series (errff). Coordinates x, px, y, py, z, delta in m and rad.
#include <cmath>
#include <cstdint>

#include "damap/map.h"
#include "damap/walk_state.h"
#include "platform/farray.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "state/blocks_map.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Named work series of one routine, allocated at entry and freed in reverse order.
template <int N>
struct Work {
  // The handles are addressed by position, so the order of the names must match the indices the
  // routine unpacks from w.
  std::int32_t h[N] = {};
  Work(const char* const (&names)[N]) {
    for (int k = 0; k < N; ++k) daall(h[k], names[k], dial.nord, dial.variable_count);
  }
  ~Work() {
    for (int k = N - 1; k >= 0; --k) dadal(h[k]);
  }
  std::int32_t operator[](int k) const { return h[k]; }
};

// These are scratch slots 41 and up, shared by the boost helpers. bbff works in slots 50 to 54 and
// sbcf in 60 to 63, so a call from one to the other does not destroy intermediate results.
inline int t(int k) {
  return scratch(40 + k);
}

// out := sqrt((1 + d)^2 - px^2 - py^2).
void longitudinal(int d, int px, int py, int out) {
  // Overwrites t(1) to t(3), so a caller can keep nothing there across the call; t(4) is free for
  // the result. The constant part under the root must be positive for the series to exist.
  dacad(d, 1.0, t(1));
  dasqr(t(1), t(2));
  dasqr(px, t(3));
  dasub(t(2), t(3), t(2));
  dasqr(py, t(3));
  dasub(t(2), t(3), t(2));
  dafun("SQRT", t(2), out);
}

// One plus delta over ps, then 1 - that: the path term of the boost.
void path_term(int d, int ps, int out) {
  // Overwrites t(1) and t(2). Without transverse momentum ps equals 1 + d and the result is zero.
  dacad(d, 1.0, t(1));
  dadiv(t(1), ps, t(2));
  dasuc(t(2), 1.0, out);
}

// Boosts the six series in place. With a zero crossing angle (s = tn = 0, c = 1) the steps reduce
// to the identity, which is a handy check after a change.
void boostf(double s, double c, double tn, double sa, double ca, const Vec<std::int32_t, 6>& tr) {
  static const char* const names[] = {"H", "HD1", "H1X", "H1Y", "H1Z", "X1", "Y1"};
  Work<7> w(names);
  const int x = tr(1), px = tr(2), y = tr(3), py = tr(4), z = tr(5), d = tr(6);
  const int H = w[0], HD1 = w[1], H1X = w[2], H1Y = w[3], H1Z = w[4], X1 = w[5], Y1 = w[6];
  longitudinal(d, px, py, t(4));
  dacad(d, 1.0, t(1));
  // H is the part of 1 + d not carried by the longitudinal momentum: with d = 0, py = 0 and px =
  // 0.001 it is about 5e-7.
  dasub(t(1), t(4), H);
  // Delta is updated first because it needs the momenta from before the boost; px and py are
  // overwritten just below.
  dacma(d, px, -(tn * ca), d);
  dacma(d, py, -(tn * sa), d);
  dacma(d, H, tn * tn, d);
  dacma(px, H, -(tn * ca), t(1));
  dacdi(t(1), c, px);
  dacma(py, H, -(tn * sa), t(1));
  dacdi(t(1), c, py);
  // The slopes and the path term are taken from the boosted momenta. boostif sees the same values
  // when no kick comes between, and can therefore invert the position step.
  longitudinal(d, px, py, HD1);
  dadiv(px, HD1, H1X);
  dadiv(py, HD1, H1Y);
  path_term(d, HD1, H1Z);
  // X1 = (1 + H1X s ca) x + H1X s sa y + t ca z; Y1 likewise; z = z/c + H1Z (s ca x + s sa y).
  dacmu(H1X, s * ca, t(1));
  dacad(t(1), 1.0, t(1));
  damul(t(1), x, t(2));
  dacmu(H1X, s * sa, t(1));
  damul(t(1), y, t(3));
  daadd(t(2), t(3), t(2));
  dacma(t(2), z, tn * ca, X1);
  dacmu(H1Y, s * ca, t(1));
  damul(t(1), x, t(2));
  dacmu(H1Y, s * sa, t(1));
  dacad(t(1), 1.0, t(1));
  damul(t(1), y, t(3));
  daadd(t(2), t(3), t(2));
  dacma(t(2), z, tn * sa, Y1);
  dalin(x, s * ca, y, s * sa, t(1));
  damul(H1Z, t(1), t(2));
  dacdi(z, c, t(3));
  daadd(t(3), t(2), z);
  // The new positions wait in X1 and Y1 until here because the z step still reads the old x and y.
  dacop(X1, x);
  dacop(Y1, y);
}

// Undoes boostf in the opposite order: positions first, while the momenta are still the boosted
// ones, then delta, then px and py. The position step is a linear 3 by 3 system in x, y and z,
// solved by Cramer's rule with DET as its determinant.
void boostif(double s, double c, double tn, double sa, double ca, const Vec<std::int32_t, 6>& tr) {
  static const char* const names[] = {"H1D", "H1X", "H1Y", "H1Z", "H1", "DET", "X1", "Y1", "Z1"};
  Work<9> w(names);
  const int x = tr(1), px = tr(2), y = tr(3), py = tr(4), z = tr(5), d = tr(6);
  const int H1D = w[0], H1X = w[1], H1Y = w[2], H1Z = w[3], H1 = w[4], DET = w[5], X1 = w[6], Y1 = w[7],
            Z1 = w[8];
  longitudinal(d, px, py, H1D);
  dadiv(px, H1D, H1X);
  dadiv(py, H1D, H1Y);
  path_term(d, H1D, H1Z);
  // As in the tracking's inverse boost: 1 + delta - ps itself (see there).
  dacad(d, 1.0, t(1));
  dasub(t(1), H1D, H1);
  // DET = (ca H1X + sa H1Y - s H1Z) t + 1/c
  dalin(H1X, ca, H1Y, sa, t(1));
  dacma(t(1), H1Z, -s, t(1));
  dacmu(t(1), tn, t(1));
  dacad(t(1), 1.0 / c, DET);
  // X1
  dacma(H1Y, H1Z, -(sa * s), t(1));
  dacmu(t(1), sa * tn, t(1));
  dacad(t(1), 1.0 / c, t(1));
  damul(x, t(1), t(2));
  dalin(H1Z, ca * s, H1X, -1.0, t(1));
  dacmu(t(1), sa * tn, t(1));
  damul(y, t(1), t(3));
  daadd(t(2), t(3), t(2));
  dalin(H1Y, ca * s * sa, H1X, -(sa * sa * s), t(1));
  dacad(t(1), ca, t(1));
  dacmu(t(1), tn, t(1));
  damul(z, t(1), t(3));
  dasub(t(2), t(3), X1);
  // Y1
  dacma(H1X, H1Z, -(ca * s), t(1));
  dacmu(t(1), ca * tn, t(1));
  dacad(t(1), 1.0 / c, t(1));
  damul(y, t(1), t(2));
  dalin(H1Z, sa * s, H1Y, -1.0, t(1));
  dacmu(t(1), ca * tn, t(1));
  damul(x, t(1), t(3));
  daadd(t(2), t(3), t(2));
  dalin(H1X, sa * s * ca, H1Y, -(ca * ca * s), t(1));
  dacad(t(1), sa, t(1));
  dacmu(t(1), tn, t(1));
  damul(z, t(1), t(3));
  dasub(t(2), t(3), Y1);
  // Z1
  dalin(H1X, s * ca, H1Y, s * sa, t(1));
  dacad(t(1), 1.0, t(1));
  damul(z, t(1), t(2));
  dalin(x, ca * s, y, sa * s, t(1));
  damul(H1Z, t(1), t(3));
  dasub(t(2), t(3), Z1);
  // The division waits until the three numerators are complete, since each of them reads the old
  // x, y and z.
  dadiv(X1, DET, x);
  dadiv(Y1, DET, y);
  dadiv(Z1, DET, z);
  // Delta needs the boosted px and py, so it precedes their change. No H1 term appears here: the
  // contributions from the momenta and from the tn squared term of boostf cancel.
  dacma(d, px, s * ca, d);
  dacma(d, py, s * sa, d);
  // H1 equals the H of boostf divided by c squared, which is why c (px + s ca H1) gives back the
  // momentum from before the boost.
  dacma(px, H1, s * ca, t(1));
  dacmu(t(1), c, px);
  dacma(py, H1, s * sa, t(1));
  dacmu(t(1), c, py);
}

// (1 - exp(-u))/u and (exp(-u) - (1 - exp(-u))/u)/u of a series u without constant part, by
// their power series: the round slice on its axis.
void round_series(int u, int g, int hh) {
  // Dividing by u is impossible when its constant part is zero, so both quotients are summed
  // directly. The second one starts -1/2 + u/3 - ..., matching the factors (k + 1)/(k + 2)! for k
  // = 0 and 1.
  one_minus_exp_over(u, g);
  const int no = dial.nord;
  // hh: sum (-1)^(j+1) (j+1) u^j/(j+2)!, Horner from order no down.
  auto fact = [](int n) {
    double f = 1.0;
    for (int k = 2; k <= n; ++k) f = f * k;
    return f;
  };
  dacon(hh, (no % 2 == 0 ? -1.0 : 1.0) * (no + 1) / fact(no + 2));
  for (int k = no - 1; k >= 0; --k) {
    damul(hh, u, hh);
    dacad(hh, (k % 2 == 0 ? -1.0 : 1.0) * (k + 1) / fact(k + 2), hh);
  }
}

// Gives the unscaled kick fx, fy at a separation, and the factors gx, gy that sbcf multiplies by
// the change of the squared sizes to get the energy change. sx2 and sy2 are squared sizes, and
// branches look only at constant parts, so the whole series follows one formula.
void bbff(int sepx, int sepy, int sx2, int sy2, int fx, int fy, int gx, int gy) {
  static const char* const names[] = {"SIGXY", "EXPFAC", "X",   "FAC", "FAC2", "CONST", "ARG1X", "ARG1Y",
                                      "ARG2X", "ARG2Y",  "WX1", "WY1", "WX2",  "WY2",   "COMFAC"};
  Work<15> w(names);
  const int SIGXY = w[0], EXPFAC = w[1], X = w[2], FAC = w[3], FAC2 = w[4], CONST = w[5], ARG1X = w[6],
            ARG1Y = w[7], ARG2X = w[8], ARG2Y = w[9], WX1 = w[10], WY1 = w[11], WX2 = w[12], WY2 = w[13],
            COMFAC = w[14];
  const int a = scratch(50), b = scratch(51), c = scratch(52);
  if (round_beam(dare(sx2), dare(sy2))) {
    dasqr(sepx, a);
    dasqr(sepy, b);
    daadd(a, b, X);
    daadd(sx2, sy2, c);
    // Keeps the series division away from a vanishing sum of squared sizes; the exponent is then
    // zero.
    if (std::fabs(dare(c)) <= pic)
      dacon(CONST, 0.0);
    else
      dadiv(X, c, CONST);
    dacmu(CONST, -1.0, EXPFAC);
    dafun("EXP", EXPFAC, EXPFAC);
    if (std::fabs(dare(X)) <= pic) {
      // On the axis: with G = (1 - e^-u)/u and H = (e^-u - G)/u, u = X/sigma (sigma the sum
      // of the squared sizes), fx = 2 sepx G / sigma and gx = (2 sepx^2 H + G sigma)/sigma^2.
      const int g = scratch(53), hh = scratch(54);
      round_series(CONST, g, hh);
      damul(sepx, g, COMFAC);
      dacmu(COMFAC, 2.0, COMFAC);
      dadiv(COMFAC, c, fx);
      damul(sepy, g, COMFAC);
      dacmu(COMFAC, 2.0, COMFAC);
      dadiv(COMFAC, c, fy);
      damul(c, c, FAC2);
      damul(a, hh, COMFAC);
      dacmu(COMFAC, 2.0, COMFAC);
      damul(g, c, FAC);
      daadd(COMFAC, FAC, COMFAC);
      dadiv(COMFAC, FAC2, gx);
      damul(b, hh, COMFAC);
      dacmu(COMFAC, 2.0, COMFAC);
      daadd(COMFAC, FAC, COMFAC);
      dadiv(COMFAC, FAC2, gy);
      return;
    }
    // From here c no longer holds the sum of the squared sizes. For sepx = 2, sepy = 0 and both
    // squared sizes 1, X = 4, CONST = 2 and fx = 2 * 2 * (1 - e^-2) / 4, about 0.865.
    dasuc(EXPFAC, 1.0, c);  // 1 - e
    damul(sepx, c, fx);
    dacmu(fx, 2.0, fx);
    dadiv(fx, X, fx);
    damul(sepy, c, fy);
    dacmu(fy, 2.0, fy);
    dadiv(fy, X, fy);
    damul(sepy, fy, COMFAC);
    damul(sepx, fx, c);
    dasub(COMFAC, c, COMFAC);
    // gx = (4 sepx^2 CONST EXPFAC / X + COMFAC) / (2 X), gy with sepy and -COMFAC.
    damul(CONST, EXPFAC, c);
    dacmu(c, 4.0, c);
    dadiv(c, X, c);
    damul(a, c, gx);
    daadd(gx, COMFAC, gx);
    dacmu(X, 2.0, FAC);
    dadiv(gx, FAC, gx);
    damul(b, c, gy);
    dasub(gy, COMFAC, gy);
    dadiv(gy, FAC, gy);
    return;
  }
  dasqr(sepx, a);
  dadiv(a, sx2, a);
  dasqr(sepy, b);
  dadiv(b, sy2, b);
  daadd(a, b, X);
  if (dare(sx2) < dare(sy2))
    dasub(sy2, sx2, FAC2);
  else
    dasub(sx2, sy2, FAC2);
  // The root and the divisions by FAC2 need a constant part well off zero, which is why nearly
  // equal sizes must have left through the round branch. Squared sizes 4 and 1 give FAC2 = 6 and
  // SIGXY = 2.
  dacmu(FAC2, 2.0, FAC2);
  dafun("SQRT", FAC2, FAC);
  dadic(FAC, 3.544907701811032, CONST);
  dadiv(sx2, sy2, a);
  dafun("SQRT", a, SIGXY);
  // errff gets arguments with constant parts that are not negative. The signs dropped here return
  // through gxs and gys on the finished kick, as the field is odd in each separation.
  dadiv(sepx, FAC, ARG1X);
  if (dare(sepx) < 0.0) dacmu(ARG1X, -1.0, ARG1X);
  dadiv(sepy, FAC, ARG1Y);
  if (dare(sepy) < 0.0) dacmu(ARG1Y, -1.0, ARG1Y);
  // The first result belongs to the y kick and the second to the x kick, hence WY1 before WX1.
  errff(ARG1X, ARG1Y, WY1, WX1);
  const double gxs = dare(sepx) < 0.0 ? -1.0 : 1.0, gys = dare(sepy) < 0.0 ? -1.0 : 1.0;
  // At X = 100 the exponential is e^-50, about 2e-22, so the second errff term is dropped. EXPFAC
  // is not set on this path, so the later test for gx and gy must use the same limit.
  if (dare(X) >= 100.0) {
    damul(CONST, WX1, fx);
    damul(CONST, WY1, fy);
  } else {
    dacmu(X, -0.5, a);
    dafun("EXP", a, EXPFAC);
    dadiv(ARG1X, SIGXY, ARG2X);
    damul(ARG1Y, SIGXY, ARG2Y);
    errff(ARG2X, ARG2Y, WY2, WX2);
    damul(EXPFAC, WX2, a);
    dasub(WX1, a, a);
    damul(CONST, a, fx);
    damul(EXPFAC, WY2, a);
    dasub(WY1, a, a);
    damul(CONST, a, fy);
  }
  dacmu(fx, gxs, fx);
  dacmu(fy, gys, fy);
  damul(sepx, fx, a);
  damul(sepy, fy, b);
  daadd(a, b, COMFAC);
  if (dare(X) >= 100.0) {
    dacsu(COMFAC, 2.0, a);
    dadiv(a, FAC2, gx);
    dacmu(gx, -1.0, gx);
    dacmu(gx, -1.0, gy);
    return;
  }
  // gx = -(COMFAC + 2 (EXPFAC/SIGXY - 1))/FAC2; gy = (COMFAC + 2 (EXPFAC SIGXY - 1))/FAC2.
  dadiv(EXPFAC, SIGXY, a);
  dacsu(a, 1.0, a);
  dacma(COMFAC, a, 2.0, a);
  dadiv(a, FAC2, gx);
  dacmu(gx, -1.0, gx);
  damul(EXPFAC, SIGXY, a);
  dacsu(a, 1.0, a);
  dacma(COMFAC, a, 2.0, a);
  dadiv(a, FAC2, gy);
}

// Applies the slice kicks one after another to the boosted coordinates. Each slice sees the x, px,
// y, py and delta left by the one before, so the slice order matters; z is only read.
void sbcf(const Mat<double, 3, mbea>& star, double cphi, int m, double f, int slot,
          const Vec<std::int32_t, 6>& tr, int coupled) {
  static const char* const names[] = {"S",      "SP",   "DUM",  "DUM",   "DUM",   "DUM",   "DUM",   "DUM",
                                      "DUM",    "DUM",  "DUM",  "DUM",   "DUM",   "DUM",   "DUM",   "SX",
                                      "SY",     "SEPX", "SEPY", "SEPX0", "SEPY0", "COSTH", "SINTH", "COSTHP",
                                      "SINTHP", "BBFX", "BBFY", "BBF0",  "BBGX",  "BBGY"};
  Work<30> w(names);
  const int S = w[0], SP = w[1];
  // DUM(1) to DUM(13) are w[2] to w[14], directly before SX at w[15]. Adding another one shifts
  // the indices after it.
  const auto DUM = [&](int k) { return w[1 + k]; };
  const int SX = w[15], SY = w[16], SEPX = w[17], SEPY = w[18], SEPX0 = w[19], SEPY0 = w[20], COSTH = w[21],
            SINTH = w[22], COSTHP = w[23], SINTHP = w[24], BBFX = w[25], BBFY = w[26], BBF0 = w[27],
            BBGX = w[28], BBGY = w[29];
  const int x = tr(1), px = tr(2), y = tr(3), py = tr(4), z = tr(5), d = tr(6);
  ZK_EXPECT(slot >= 1 && slot <= nbb);  // numbered by the beam-beam optics pass
  const auto T = [slot](int k) { return bb6d.strong_beam_table(slot, k); };
  // The column order is that of the pair table in optics_step, with 1 to 4 standing for x, px, y,
  // py. That pass has already scaled the moments by 1e-6 to suit coordinates in m and rad.
  const double S11 = T(1), S33 = T(2), S13 = T(3), S12 = T(4), S14 = T(5);
  const double S22 = T(6), S23 = T(7), S24 = T(8), S34 = T(9), S44 = T(10);
  const int a = scratch(60), b = scratch(61);
  // a0 + a1 SP + a2 SP^2 into out.
  const auto quadratic = [&](double a0, double a1, double a2, int out) {
    dasqr(SP, a);
    dacmu(a, a2, a);
    dacma(a, SP, a1, a);
    dacad(a, a0, out);
  };
  for (int k = 1; k <= m; ++k) {
    // Particle and slice meet halfway, so S is half their distance: z = 0.02 and a slice at 0.01
    // give S = 0.005. SP is the same drift divided by cos(phi), used for the moments of the
    // opposite beam.
    dacsu(z, star(3, k), S);
    dacdi(S, 2.0, S);
    dacdi(S, cphi, SP);
    // The moments are carried along the drift SP: a squared size becomes S11 + 2 S12 SP + S22
    // SP^2, and the x-y moment follows the same way.
    quadratic(S11, 2.0 * S12, S22, DUM(1));
    quadratic(S33, 2.0 * S34, S44, DUM(2));
    quadratic(S13, S14 + S23, S24, DUM(3));
    dasub(DUM(1), DUM(2), DUM(4));
    dasqr(DUM(4), a);
    dasqr(DUM(3), b);
    dacma(a, b, 4.0, DUM(5));
    // The root of DUM(5) and the divisions by it need a nonzero constant part. Without rotation
    // the x-y moment is left out and the sizes are used as they stand.
    const bool rotate = coupled == 1 && std::fabs(dare(DUM(4))) > pic && std::fabs(dare(DUM(5))) > pic;
    damul(px, S, a);
    daadd(x, a, a);
    dacsu(a, star(1, k), SEPX0);
    damul(py, S, a);
    daadd(y, a, a);
    dacsu(a, star(2, k), SEPY0);
    double sign = 1.0;
    if (rotate) {
      dafun("SQRT", DUM(5), DUM(5));
      sign = dare(DUM(4)) >= 0.0 ? 1.0 : -1.0;
      // DUM(6) is the cosine of twice the tilt, made nonnegative by sign. For DUM(1) = 5, DUM(2) =
      // 2 and DUM(3) = 2, the root is 5 and DUM(6) = 0.6, so COSTH is about 0.894, SINTH about
      // -0.447, SX = 6 and SY = 1.
      dadiv(DUM(4), DUM(5), DUM(6));
      dacmu(DUM(6), sign, DUM(6));
      daadd(DUM(1), DUM(2), DUM(7));
      dacad(DUM(6), 1.0, a);
      dacmu(a, 0.5, a);
      if (std::fabs(dare(a)) <= pic)
        dacon(COSTH, 0.0);
      else
        dafun("SQRT", a, COSTH);
      dasuc(DUM(6), 1.0, a);
      dacmu(a, 0.5, a);
      // A square root has no power series around zero, so an angle this small is set to zero as a
      // whole series.
      if (std::fabs(dare(a)) <= pic) {
        dacon(SINTH, 0.0);
      } else {
        dafun("SQRT", a, SINTH);
        dacmu(SINTH, -sign, SINTH);
      }
      if (dare(DUM(3)) < 0.0) dacmu(SINTH, -1.0, SINTH);
      dacma(DUM(7), DUM(5), sign, SX);
      dacmu(SX, 0.5, SX);
      dacma(DUM(7), DUM(5), -sign, SY);
      dacmu(SY, 0.5, SY);
      damul(SEPX0, COSTH, a);
      damul(SEPY0, SINTH, b);
      daadd(a, b, SEPX);
      damul(SEPY0, COSTH, a);
      damul(SEPX0, SINTH, b);
      dasub(a, b, SEPY);
    } else {
      dacop(DUM(1), SX);
      dacop(DUM(2), SY);
      dacop(SEPX0, SEPX);
      dacop(SEPY0, SEPY);
    }
    // The larger size goes first, as the elliptic formula in bbff expects. Separations, sizes,
    // kicks and factors are swapped together, so the results still belong to their own planes.
    if (dare(SX) > dare(SY))
      bbff(SEPX, SEPY, SX, SY, BBFX, BBFY, BBGX, BBGY);
    else
      bbff(SEPY, SEPX, SY, SX, BBFY, BBFX, BBGY, BBGX);
    dacmu(BBFX, f, BBFX);
    dacmu(BBFY, f, BBFY);
    dacmu(BBGX, f, BBGX);
    dacmu(BBGY, f, BBGY);
    if (rotate) {
      // DUM(5) holds the root by now, no longer its square. DUM(8) and DUM(9) are the derivatives
      // of DUM(4) and DUM(3) along SP, and DUM(11) that of DUM(6).
      const int r = DUM(5);
      dacmu(SP, S22 - S44, a);
      dacad(a, S12 - S34, a);
      dacmu(a, 2.0, DUM(8));
      dacmu(SP, 2.0 * S24, a);
      dacad(a, S23 + S14, DUM(9));
      damul(DUM(4), DUM(8), a);
      damul(DUM(3), DUM(9), b);
      dacma(a, b, 4.0, a);
      damul(r, r, b);
      damul(b, r, b);
      dadiv(a, b, DUM(10));
      dadiv(DUM(8), r, a);
      damul(DUM(4), DUM(10), b);
      dasub(a, b, a);
      dacmu(a, sign, DUM(11));
      dacmu(SP, S44 + S22, a);
      dacad(a, S34 + S12, DUM(12));
      damul(DUM(4), DUM(8), a);
      dacmu(a, 0.5, a);
      damul(DUM(3), DUM(9), b);
      dacma(a, b, 2.0, a);
      dadiv(a, r, a);
      dacmu(a, sign, DUM(13));
      // COSTHP and SINTHP, the derivatives of the tilt, divide by COSTH and SINTH; a vanishing
      // divisor gives zero instead.
      if (std::fabs(dare(COSTH)) <= pic) {
        dacon(COSTHP, 0.0);
      } else {
        dacdi(DUM(11), 4.0, a);
        dadiv(a, COSTH, COSTHP);
      }
      if (std::fabs(dare(SINTH)) <= pic) {
        dacon(SINTHP, 0.0);
      } else {
        dacdi(DUM(11), -4.0, a);
        dadiv(a, SINTH, SINTHP);
      }
      // delta -= (BBFX (COSTHP SEPX0 + SINTHP SEPY0) + BBFY (-SINTHP SEPX0 + COSTHP SEPY0)
      //           + BBGX (DUM12 + DUM13) + BBGY (DUM12 - DUM13)) / cos(phi) / 2
      const int e = scratch(62), g = scratch(63);
      // The derivative of the tilt acts on the unrotated separations, while BBFX and BBFY are
      // still in the tilted frame. This has to come before the kick is turned back.
      damul(COSTHP, SEPX0, a);
      damul(SINTHP, SEPY0, b);
      daadd(a, b, a);
      damul(BBFX, a, e);
      damul(COSTHP, SEPY0, a);
      damul(SINTHP, SEPX0, b);
      dasub(a, b, a);
      damul(BBFY, a, g);
      daadd(e, g, e);
      // DUM(12) + DUM(13) and DUM(12) - DUM(13) are the derivatives of SX and SY along SP.
      daadd(DUM(12), DUM(13), a);
      damul(BBGX, a, g);
      daadd(e, g, e);
      dasub(DUM(12), DUM(13), a);
      damul(BBGY, a, g);
      daadd(e, g, e);
      dacdi(e, cphi, e);
      dacdi(e, 2.0, e);
      dasub(d, e, d);
      // The old BBFX is saved because both components of the kick turned back to x and y need it.
      dacop(BBFX, BBF0);
      damul(BBF0, COSTH, a);
      damul(BBFY, SINTH, b);
      dasub(a, b, BBFX);
      damul(BBF0, SINTH, a);
      damul(BBFY, COSTH, b);
      daadd(a, b, BBFY);
    } else {
      // S12 + S22 SP is already half the derivative of SX, so the division by 2 of the rotated
      // case does not appear here.
      dacmu(SP, S22, a);
      dacad(a, S12, a);
      damul(BBGX, a, a);
      dacmu(SP, S44, b);
      dacad(b, S34, b);
      damul(BBGY, b, b);
      daadd(a, b, a);
      dacdi(a, cphi, a);
      dasub(d, a, d);
    }
    // delta -= (BBFX (px - BBFX/2) + BBFY (py - BBFY/2)) / 2
    dacma(px, BBFX, -0.5, a);
    damul(BBFX, a, a);
    dacma(py, BBFY, -0.5, b);
    damul(BBFY, b, b);
    daadd(a, b, a);
    dacdi(a, 2.0, a);
    dasub(d, a, d);
    // The shift S * BBFX makes up for the changed slope: x + S px is the same before and after, so
    // the kick acts at the meeting point while the coordinates stay referred to the interaction
    // point.
    damul(S, BBFX, a);
    daadd(x, a, x);
    dasub(px, BBFX, px);
    damul(S, BBFY, a);
    daadd(y, a, y);
    dasub(py, BBFY, py);
  }
}

}  // namespace

// Changes the six series of track in place. Column 4 of params must be set beforehand, as kick_6d
// does, and the slice count must lie between 1 and mbea, since it divides the strength and star
// has one column per slice.
void beaminf(const Vec<std::int32_t, 6>& track, const Mat<double, nele, 4>& params, double sigma_z, int slot,
             int ix, int coupled) {
  const double phi = params(ix, 1);
  const int m = static_cast<int>(params(ix, 2));
  const double alpha = params(ix, 3);
  const double f = params(ix, 4) / m;
  const double s = std::sin(phi), c = std::cos(phi), tn = std::tan(phi);
  const double ca = std::cos(alpha), sa = std::sin(alpha);
  Mat<double, 3, mbea> star;
  stsld(star, c, s, sigma_z, m, ca, sa);
  // The slice kicks are only valid in the boosted frame, so they must stand between the two
  // boosts, which take the same angles.
  boostf(s, c, tn, sa, ca, track);
  sbcf(star, c, m, f, slot, track, coupled);
  boostif(s, c, tn, sa, ca, track);
}

}  // namespace zk

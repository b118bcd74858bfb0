// The one-turn map as a power series: set-up of the coordinates around the start-point words,
// the walk through the structure (thin-lens blocks, single elements, aperture test of the
// orbit) and the end analysis (end orbit, derivative matrix, map file, normal form, tunes).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "damap/blocks.h"
#include "damap/map.h"
#include "damap/optics_printout.h"
#include "damap/walk_state.h"
#include "normalform/blocks.h"
#include "normalform/normalform.h"
#include "optics/blocks.h"
#include "platform/farray.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"
#include "tpsa/tpsa.h"

namespace zk {

namespace {

RunMaps& maps = run_maps;

// Takes the handles of the coordinates, work series and maps for one run of umlauda. A handle
// added here also needs its dadal in release, with the same count.
void allocate() {
  const int no = dial.nord, nv = dial.variable_count;
  // The run started the library afresh: handles left by an earlier run that ended in a stop
  // name nothing any more.
  daele = Daele{};
  walk = WalkState{};
  maps = RunMaps{};
  daall(daele.sigmda, "SIGMDA", no, nv);
  daall(daele.dpda, "DPDA", no, nv);
  daall(daele.dpda1, "DPDA1", no, nv);
  daall(daele.rv, "RV", no, nv);
  daall(daele.xx.data(), 2, "XX", no, nv);
  daall(daele.yy.data(), 2, "YY", no, nv);
  daall(daele.ej1, "EJ1", no, nv);
  daall(daele.ejf1, "EJF1", no, nv);
  daall(daele.alda.data(), 12, "ALDA", no, nv);
  daall(daele.asda.data(), 12, "ASDA", no, nv);
  daall(daele.aldaq.data(), 12, "ALDAQ", no, nv);
  daall(daele.asdaq.data(), 12, "ASDAQ", no, nv);
  daall(daele.smida.data(), 10, "SMIDA", no, nv);
  daall(walk.x.data(), 2, "X", no, nv);
  daall(walk.y.data(), 2, "Y", no, nv);
  daall(walk.yp.data(), 2, "YP", no, nv);
  daall(walk.dkip, "DKIP", no, nv);
  daall(walk.corrold.data(), 16, "CORROLD", no, nv);
  daall(walk.corrnew.data(), 16, "CORRNEW", no, nv);
  daall(walk.corrau1.data(), 16, "CORRAU1", no, nv);
  daall(walk.corrau2.data(), 16, "CORRAU2", no, nv);
  daall(walk.tracki.data(), 6, "TRACKI", no, nv);
  daall(walk.pux, "PUX", no, nv);
  daall(walk.puz, "PUZ", no, nv);
  daall(walk.ejf0, "EJF0", no, nv);
  daall(walk.ekk, "EKK", no, nv);
  daall(walk.xl, "XL", no, nv);
  daall(walk.zl, "ZL", no, nv);
  daall(walk.crkve, "CRKVE", no, nv);
  daall(walk.cikve, "CIKVE", no, nv);
  daall(walk.crkveuk, "CRKVEUK", no, nv);
  daall(walk.yv1j, "YV1J", no, nv);
  daall(walk.yv2j, "YV2J", no, nv);
  daall(walk.cbzbf, "CBZBF", no, nv);
  daall(walk.crkvebf, "CRKVEBF", no, nv);
  daall(walk.cikvebf, "CIKVEBF", no, nv);
  daall(walk.rho2bf, "RHO2BF", no, nv);
  daall(walk.tkbf, "TKBF", no, nv);
  daall(walk.xrbf, "XRBF", no, nv);
  daall(walk.cccc, "CCCC", no, nv);
  daall(walk.zrbf, "ZRBF", no, nv);
  daall(walk.xbbf, "XBBF", no, nv);
  daall(walk.zbbf, "ZBBF", no, nv);
  daall(walk.crxbf, "CRXBF", no, nv);
  daall(walk.cbxbf, "CBXBF", no, nv);
  daall(walk.crzbf, "CRZBF", no, nv);
  etall(maps.posmap.data(), 6);
  etall(maps.posmapinv.data(), 6);
  etall(maps.turnmap.data(), 6);
  etall(&maps.momfun, 1);
  etall(&maps.nftrans, 1);
  etall(maps.nfmap.data(), 6);
  etall(maps.nfmappos.data(), 6);
  etall(maps.fixmap.data(), 6);
  etall(maps.normmap.data(), 6);
  etall(&maps.nfham, 1);
  etall(maps.dqdj.data(), 6);
}

// Counterpart of allocate, called at the end of umlauda also when the walk ended early. The
// handles name nothing afterwards, so results needed later must have been copied out as numbers or
// written to the file.
void release() {
  dadal(maps.posmap.data(), 6);
  dadal(maps.posmapinv.data(), 6);
  dadal(maps.turnmap.data(), 6);
  dadal(maps.momfun);
  dadal(maps.nftrans);
  dadal(maps.nfmap.data(), 6);
  dadal(maps.nfmappos.data(), 6);
  dadal(maps.fixmap.data(), 6);
  dadal(maps.normmap.data(), 6);
  dadal(maps.nfham);
  dadal(maps.dqdj.data(), 6);
  dadal(walk.crzbf);
  dadal(walk.cbxbf);
  dadal(walk.crxbf);
  dadal(walk.zbbf);
  dadal(walk.xbbf);
  dadal(walk.zrbf);
  dadal(walk.cccc);
  dadal(walk.xrbf);
  dadal(walk.tkbf);
  dadal(walk.rho2bf);
  dadal(walk.cikvebf);
  dadal(walk.crkvebf);
  dadal(walk.cbzbf);
  dadal(walk.yv2j);
  dadal(walk.yv1j);
  dadal(walk.crkveuk);
  dadal(walk.cikve);
  dadal(walk.crkve);
  dadal(walk.zl);
  dadal(walk.xl);
  dadal(walk.ekk);
  dadal(walk.ejf0);
  dadal(walk.puz);
  dadal(walk.pux);
  dadal(walk.tracki.data(), 6);
  dadal(walk.corrau2.data(), 16);
  dadal(walk.corrau1.data(), 16);
  dadal(walk.corrnew.data(), 16);
  dadal(walk.corrold.data(), 16);
  dadal(walk.dkip);
  dadal(walk.yp.data(), 2);
  dadal(walk.y.data(), 2);
  dadal(walk.x.data(), 2);
  dadal(daele.smida.data(), 10);
  dadal(daele.asdaq.data(), 12);
  dadal(daele.aldaq.data(), 12);
  dadal(daele.asda.data(), 12);
  dadal(daele.alda.data(), 12);
  dadal(daele.ejf1);
  dadal(daele.ej1);
  dadal(daele.yy.data(), 2);
  dadal(daele.xx.data(), 2);
  dadal(daele.rv);
  dadal(daele.dpda1);
  dadal(daele.dpda);
  dadal(daele.sigmda);
}

// Start coordinates by the number of phase-space variables; returns nps.
int set_variables() {
  const double x0 = tra.ray_position(1, 1), y0 = tra.ray_position(1, 2);
  const double d0 = syos.orbit_dp0(1);
  // The map works in momenta, that is slope times (1 + dp): a slope of 2 at dp = 0.001 becomes
  // 2.002. The momentum variable itself is kept as 1000 dp.
  const double xp0 = tra.ray_slope(1, 1) * (1.0 + d0), yp0 = tra.ray_slope(1, 2) * (1.0 + d0);
  const double sigma0 = syos.orbit_sigma0(1), mom0 = 1000.0 * d0;
  const int npv = dial.phase_variables;
  davar(walk.x(1), x0, 1);
  davar(walk.yp(1), xp0, 2);
  // This zero stays in force for three and five variables, where sigma is no variable and takes no
  // start value. The other cases overwrite it below.
  dacon(daele.sigmda, 0.0);
  // With two or three variables the vertical plane is constant, so the momentum can become
  // variable 3.
  if (npv <= 3) {
    dacon(walk.x(2), y0);
    dacon(walk.yp(2), yp0);
    if (npv == 2) {
      dacon(daele.sigmda, sigma0);
      dacon(daele.dpda1, mom0);
      return 2;
    }
    davar(daele.dpda1, mom0, 3);
    return 3;
  }
  davar(walk.x(2), y0, 3);
  davar(walk.yp(2), yp0, 4);
  if (npv == 4) {
    dacon(daele.sigmda, sigma0);
    dacon(daele.dpda1, mom0);
    return 4;
  }
  if (npv == 5) {
    davar(daele.dpda1, mom0, 5);
    return 5;
  }
  davar(daele.sigmda, sigma0, 5);
  davar(daele.dpda1, mom0, 6);
  return 6;
}

// Family strengths as map parameters in the two adjustment modes.
void set_families(int nps) {
  // The parameters follow directly after the phase-space variables: with nps = 4 they are
  // variables 5 and 6. The constant part is the present strength, so a derivative by the variable
  // is a derivative by the strength.
  if (correct.da_mode == 1) {
    for (int k = 1; k <= 2; ++k) {
      const int e = qmodi.family(k);
      const double s = ell.length(e) > pic ? ell.strength(e) : ell.inverse_radius(e);
      davar(daele.smida(k), s, nps + k);
    }
  } else if (correct.da_chroma_mode == 1) {
    for (int k = 1; k <= 2; ++k) davar(daele.smida(k), ell.inverse_radius(chrom.family(k)), nps + k);
  }
}

// Optics modes: the map of the previous run, read back from fort.18, and its normal form.
void optics_start() {
  const int nv = dial.variable_count;
  io::rewind(18);
  // These are the six components that end_analysis writes with daprid, so a run that writes the
  // file has to come first.
  daread(std::span<const std::int32_t>(maps.posmap.data(), 6), nv, 18, 1.0);
  mapnorm(maps.posmap.data(), maps.nftrans, maps.nfmap.data(), maps.fixmap.data(), maps.normmap.data(),
          maps.nfham, norf.map_flag);
  // Taking off the constant parts turns the map into one that leaves the origin fixed, which the
  // averaging below is given as the turn map.
  for (int i = 1; i <= nv; ++i) dacsu(maps.posmap(i), dare(maps.posmap(i)), maps.turnmap(i));
  // The square of sigma is averaged over the turn map, and its coefficient c in variables 5 and 6
  // turns the bunch length into an emittance: length 10 and c = 50 give 100 / 50 * 0.5 * 1e6 =
  // 1e6. A c within pic of zero gives zero instead of a division.
  if (norf.degrees_of_freedom == 3) {
    damul(maps.turnmap(5), maps.turnmap(5), maps.momfun);
    averaged(maps.momfun, maps.turnmap.data(), 1, maps.momfun);
    const double c = da_coefficient(maps.momfun, 5, 6);
    beam.emittance_s = std::fabs(c) <= pic ? 0.0 : beam.bunch_length * beam.bunch_length / c * 0.5 * 1e6;
  }
}

// Orbit beyond the global aperture at a single element: report and stop.
void aperture_test(int i, int e) {
  // The constant parts of the series are the orbit itself. The limits are cut to whole numbers
  // before the comparison, so 10.7 acts as 10, and an orbit exactly on the limit passes.
  const double x0 = dare(walk.x(1)), y0 = dare(walk.x(2));
  if (std::fabs(x0) <= std::trunc(beo.aperture(1)) && std::fabs(y0) <= std::trunc(beo.aperture(2))) return;
  io::fwrite(
      6, "(/,T10,A,/,T10,A,I3,A,I4,/,T10,A,F15.3,A,F15.3,/,T10,A,F15.3,A,F15.3,/,T10,A,I4,A,I4,A,A16,/)",
      "CO-TRACKING ENDED ABNORMALLY", "PARTICLE NO. ", 1, " AT ELEMENT ", i, "HORIZ:  AMPLITUDE = ", x0,
      "   APERTURE = ", beo.aperture(1), "VERT:   AMPLITUDE = ", y0, "   APERTURE = ", beo.aperture(2),
      "ELEMENT - LIST NUMBER ", e, " TYP NUMBER ", ell.typ(e), " NAME ", linop.name(e));
  prror(97);
}

// Phase trombone: the in-plane entries of its 6x6 map and its offsets.
void trombone(int e) {
  const int n = trom.element_trombone(e);
  ZK_EXPECT(n >= 1 && n <= ntr);  // the deck gives every trombone of the structure a TROM map
  const auto T = [n](int j) { return trom.offset(n, j); };
  const auto M = [n](int r, int c) { return trom.matrix(n, r, c); };
  const int t1 = scratch(1);
  dacad(daele.sigmda, T(5), t1);
  // Sigma goes first because it needs x and y at the entrance, and the loop below overwrites them.
  // The sum is built in t1 and reaches sigmda with its last term.
  dacma(t1, walk.x(1), M(5, 1), t1);
  dacma(t1, walk.y(1), M(5, 2), t1);
  dacma(t1, walk.x(2), M(5, 3), t1);
  dacma(t1, walk.y(2), M(5, 4), daele.sigmda);
  for (int p = 1; p <= 2; ++p) {
    // Plane 1 uses rows 1 and 2, plane 2 rows 3 and 4, with the matching columns and the momentum
    // column 6. The copies in pux and puz keep the entrance values, since x(p) is replaced before
    // the second row is formed.
    const int r = 2 * p - 1;
    dacop(walk.x(p), walk.pux);
    dacop(walk.y(p), walk.puz);
    dalin(walk.pux, M(r, r), walk.puz, M(r, r + 1), t1);
    dacma(t1, daele.dpda1, M(r, 6), t1);
    dacad(t1, T(r), walk.x(p));
    dalin(walk.pux, M(r + 1, r), walk.puz, M(r + 1, r + 1), t1);
    dacma(t1, daele.dpda1, M(r + 1, 6), t1);
    dacad(t1, T(r + 1), walk.y(p));
  }
}

// Member e of a linear block in a thin-lens structure: a drift of its own length.
void block_drift(int e, bool six_d) {
  const double len = ell.length(e);
  dacma(walk.x(1), walk.y(1), len, walk.x(1));
  dacma(walk.x(2), walk.y(2), len, walk.x(2));
  if (!six_d) return;
  const int t1 = scratch(1), t2 = scratch(2), t3 = scratch(3);
  // Sigma grows by len * (1000 - rv * (1000 + 0.0005 * (x'^2 + y'^2))), the quadratic form of the
  // path length with slopes in units of 1e-3. For rv = 1 and slopes 2 and 0 that is -0.002 per
  // unit length.
  dasqr(walk.y(1), t1);
  dasqr(walk.y(2), t2);
  daadd(t1, t2, t3);
  dacmu(t3, 0.0005, t1);
  dacad(t1, 1000.0, t2);
  damul(daele.rv, t2, t3);
  dasuc(t3, 1000.0, t1);
  dacma(daele.sigmda, t1, len, daele.sigmda);
}

// Matrices of thick member e rebuilt from the stored momentum series.
void rebuild(int e, bool path) {
  // The stored entries are polynomials in the momentum with nord + 1 coefficients. They are
  // written into the shared alda and asda series, which therefore belong to one member at a time
  // and must be used before the next rebuild. The path-length part is filled on request.
  const int v = dial.phase_variables;
  double c[nda_order];
  for (int p = 1; p <= 2; ++p)
    for (int j = 1; j <= 6; ++j) {
      for (int n = 1; n <= dial.nord + 1; ++n) c[n - 1] = dael6.alda_series(e, p, j, n);
      darea6(daele.alda(p, j), c, v);
      if (!path) continue;
      for (int n = 1; n <= dial.nord + 1; ++n) c[n - 1] = dael6.asda_series(e, p, j, n);
      darea6(daele.asda(p, j), c, v);
    }
}

// Path length and transfer of plane p through matrices a (transfer) and s (path length).
void thick_plane(int p, const Mat<std::int32_t, 2, 6>& a, const Mat<std::int32_t, 2, 6>& s, bool path) {
  const int t1 = scratch(1), t2 = scratch(2);
  // Both result rows need the entrance values, while x(p) is overwritten after the first row,
  // hence the copies.
  dacop(walk.x(p), walk.pux);
  dacop(walk.y(p), walk.puz);
  if (path) {
    // Adds s1 + s2 x + s3 y + s4 x y + s5 x^2 + s6 y^2 to sigma, with x the position and y the
    // slope at the entrance of the member.
    daadd(daele.sigmda, s(p, 1), t1);
    damul(s(p, 2), walk.pux, t2);
    daadd(t1, t2, t1);
    damul(s(p, 3), walk.puz, t2);
    daadd(t1, t2, t1);
    damul(s(p, 4), walk.pux, t2);
    damul(t2, walk.puz, t2);
    daadd(t1, t2, t1);
    damul(s(p, 5), walk.pux, t2);
    damul(t2, walk.pux, t2);
    daadd(t1, t2, t1);
    damul(s(p, 6), walk.puz, t2);
    damul(t2, walk.puz, t2);
    daadd(t1, t2, daele.sigmda);
  }
  // Entries 5 and 6 are the parts of the transfer that do not depend on the coordinates, scaled by
  // the factor of this plane.
  const double d = p == 1 ? double(syos.dcx) : double(syos.dcy);
  damul(a(p, 1), walk.pux, t1);
  damul(a(p, 2), walk.puz, t2);
  daadd(t1, t2, t1);
  dacma(t1, a(p, 5), d, walk.x(p));
  damul(a(p, 3), walk.pux, t1);
  damul(a(p, 4), walk.puz, t2);
  daadd(t1, t2, t1);
  dacma(t1, a(p, 6), d, walk.y(p));
}

// Takes one thick member through both planes. Ordinary members use alda and asda; a member of a
// tune family in mode 1 uses aldaq and asdaq, which envquad prepares with the family number.
void thick_member(int e, bool six_d) {
  const int v = dial.phase_variables;
  if (six_d ? (v == 5 || v == 6) : (v == 4 || v == 5)) rebuild(e, six_d);
  int f = 0;
  // An element coupled to a family master counts as part of that family, so the tune derivatives
  // include the coupled elements as well.
  if (correct.da_mode == 1 && ell.typ(e) == 2) {
    if (e == qmodi.family(1) || combin.element_master(e) == qmodi.family(1))
      f = 1;
    else if (e == qmodi.family(2) || combin.element_master(e) == qmodi.family(2))
      f = 2;
  }
  if (f > 0) envquad(e, f);
  const auto& a = f > 0 ? daele.aldaq : daele.alda;
  const auto& s = f > 0 ? daele.asdaq : daele.asda;
  for (int p = 1; p <= 2; ++p) thick_plane(p, a, s, six_d);
}

// Coordinates x, px, y, py, sigma, 1000 dp in the order of the map.
Vec<std::int32_t, 6> coordinates() {
  // The result holds handles and not copies of the series: writing through c(k) changes the live
  // coordinate, which reexpand and final_composition rely on. Entries 2 and 4 are the momenta in
  // yp, so momenta_from_slopes has to run before they are read.
  Vec<std::int32_t, 6> c;
  c(1) = walk.x(1);
  c(2) = walk.yp(1);
  c(3) = walk.x(2);
  c(4) = walk.yp(2);
  c(5) = daele.sigmda;
  c(6) = daele.dpda1;
  return c;
}

// Slope = momentum / (1 + dp), so 2.002 at dp = 0.001 gives 2 again. dpda is refreshed from dpda1
// first, because the divisor is built from it.
void slopes_from_momenta() {
  const int t1 = scratch(1);
  dacmu(daele.dpda1, 0.001, daele.dpda);
  for (int k = 1; k <= 2; ++k) {
    dacad(daele.dpda, 1.0, t1);
    dadiv(walk.yp(k), t1, walk.y(k));
  }
}

// Inverse of slopes_from_momenta, but it takes dpda as it stands; dpda has to agree with dpda1
// already.
void momenta_from_slopes() {
  const int t1 = scratch(1);
  for (int k = 1; k <= 2; ++k) {
    dacad(daele.dpda, 1.0, t1);
    damul(walk.y(k), t1, walk.yp(k));
  }
}

// Thick structure after a cavity: the map so far joins CORRNEW and the coordinates restart as
// the identity around the current orbit, so the stored momentum series stay valid.
void reexpand() {
  momenta_from_slopes();
  const Vec<std::int32_t, 6> c = coordinates();
  const int nv = dial.variable_count;
  // The first piece is itself the map so far and goes straight to corrnew. Later pieces go to
  // corrau2 and are composed with what corrnew holds.
  Vec<std::int32_t, 16>& piece = walk.reexpand_count == 0 ? walk.corrnew : walk.corrau2;
  for (int k = 1; k <= 6; ++k) dacsu(c(k), dare(c(k)), piece(k));
  if (walk.reexpand_count > 0) {
    for (int k = 1; k <= 6; ++k) dacop(walk.corrnew(k), walk.corrau1(k));
    // The composition needs a component for every variable, so the family strengths fill slots 7
    // and 8. That fits because request_reexpansion demands six phase-space variables. In the inner
    // map the strengths stand without constant part, as plain deviations.
    if (nv > walk.nps_of_run)
      for (int k = 1; k <= 2; ++k) {
        dacop(daele.smida(k), walk.corrau2(6 + k));
        dacsu(daele.smida(k), dare(daele.smida(k)), walk.corrau1(6 + k));
      }
    // The newest piece is the outer map and the older product the inner one; exchanging them would
    // reverse the order of the elements.
    dacct(walk.corrau2.data(), nv, walk.corrau1.data(), nv, walk.corrnew.data(), nv);
  }
  // The orbit stays and the rest becomes the identity: a position 1.2 + 0.9 x + ... restarts as
  // 1.2 + x. What is dropped here has been saved in corrnew above, so this step must come after
  // the composition.
  for (int k = 1; k <= 6; ++k) dacad(walk.corrold(k), dare(c(k)), c(k));
  // The order matters: slopes and dpda follow the restarted momentum, the energies follow dpda,
  // and envada comes after both.
  slopes_from_momenta();
  da_energies(main4.reference_momentum);
  ++walk.reexpand_count;
  envada();
}

// The map of the last piece composed with CORRNEW: the map of the whole turn.
void final_composition() {
  momenta_from_slopes();
  const Vec<std::int32_t, 6> c = coordinates();
  Vec<double, 6> c0;
  for (int k = 1; k <= 6; ++k) {
    // The pieces are composed without constant parts. The end orbit is put aside here and added
    // back after dacct, since it is the constant part of the whole map.
    c0(k) = dare(c(k));
    dacsu(c(k), c0(k), walk.corrau1(k));
  }
  const int nv = dial.variable_count;
  if (nv > walk.nps_of_run)
    for (int k = 1; k <= 2; ++k) {
      dacop(daele.smida(k), walk.corrau1(6 + k));
      // Slots 7 and 8 of corrnew are refilled with the plain deviations, whatever an earlier
      // composition left in them.
      dacsu(daele.smida(k), dare(daele.smida(k)), walk.corrnew(6 + k));
    }
  dacct(walk.corrau1.data(), nv, walk.corrnew.data(), nv, walk.corrau2.data(), nv);
  for (int k = 1; k <= 6; ++k) dacad(walk.corrau2(k), c0(k), c(k));
  slopes_from_momenta();
}

// Cavity kick; the slopes scale with the inverse momentum.
void cavity(int i, int e) {
  // synoda replaces ejf1 by the momentum after the kick, so the value before it has to be saved
  // first.
  dacop(daele.ejf1, walk.ejf0);
  syn.cavity_element = e;
  // With a momentum offset the constant part of sigma is taken off before the kick and recorded
  // for this position, so the cavity sees the orbit at sigma = 0.
  if (std::fabs(syn.momentum_offset) > pic) {
    const double c = dare(daele.sigmda);
    syn.position_sigma_offset(i) = c;
    dacsu(daele.sigmda, c, daele.sigmda);
  }
  synoda();
  dacmu(daele.dpda1, 0.001, daele.dpda);
  const int t1 = scratch(1), t2 = scratch(2);
  // The transverse momentum is unchanged by the kick, so the slope scales with old over new
  // momentum: 2.002 becomes 2 when the momentum rises from 1000 to 1001.
  for (int k = 1; k <= 2; ++k) {
    damul(walk.y(k), walk.ejf0, t1);
    dadiv(t1, daele.ejf1, t2);
    dacop(t2, walk.y(k));
  }
  request_reexpansion();
}

// Print point of optics mode 1 after element e at position i.
void print_point(int i, int e) {
  // The length is summed here, so thick or thin members and single elements must pass through this
  // function for the printed position to be right.
  if (correct.da_optics_mode != 1) return;
  optics_printout.length += ell.length(e);
  da_optics_point(i, linop.name(e).view(), walk.map_rebased && tit.thick_flag == 1);
}

// The aperture test sees the orbit at the entrance, before any kick. Roles of 7 and above,
// whatever their sign, return without kick or print point; role 6 is a cavity and still gets its
// print point when ition is zero.
void single_element(int i, int e) {
  aperture_test(i, e);
  const int r = std::abs(ell.role(e));
  if (r >= 7) return;
  if (r == 6) {
    if (syn.ition != 0) cavity(i, e);
    print_point(i, e);
    return;
  }
  const int t = ell.typ(e);
  if (t == 15) {
    syn.cavity_element = e;
    // wireda takes its coordinates from xx and yy, so they are copied there and back around the
    // call. The element then goes on to kickda like the other types.
    for (int k = 1; k <= 2; ++k) {
      dacop(walk.x(k), daele.xx(k));
      dacop(walk.y(k), daele.yy(k));
    }
    wireda();
    for (int k = 1; k <= 2; ++k) {
      dacop(daele.xx(k), walk.x(k));
      dacop(daele.yy(k), walk.y(k));
    }
  }
  if (t == 20) beam_beam_da(i, e);
  if (t == 22) trombone(e);
  kickda(i, e);
  print_point(i, e);
}

// Walks the structure; false when the optics printout ended the walk early.
bool walk_structure() {
  // The flags and counters start afresh, since umlauda later reads reexpand_count to decide
  // whether pieces have to be joined.
  walk.reexpand_pending = false;
  walk.map_rebased = false;
  walk.reexpand_count = 0;
  walk.bb_slot_count = 0;
  const bool six_d = syn.sync_on != 0 && syn.ition != 0;
  for (int i = 1; i <= str.structure_length; ++i) {
    // Records the orbit at the entrance of the start position, before a pending re-expansion and
    // before the element acts. Slopes, not momenta, go into entries 2 and 4, and the momentum
    // deviation is unscaled.
    if ((correct.da_mode == 2 || correct.da_mode == 4) && i == tra1.map_start_position) {
      correct.da_closed_orbit(1) = dare(walk.x(1));
      correct.da_closed_orbit(2) = dare(walk.y(1));
      correct.da_closed_orbit(3) = dare(walk.x(2));
      correct.da_closed_orbit(4) = dare(walk.y(2));
      correct.da_closed_orbit(5) = dare(daele.sigmda);
      correct.da_closed_orbit(6) = dare(daele.dpda);
    }
    if (correct.da_optics_mode == 1 && i == 1) {
      da_optics_header();
      da_optics_point(0, "START           ", false);
    }
    // A request made at one position is carried out at the start of the next. The energies are
    // renewed for thin structures too, while the restart of the coordinates concerns thick ones.
    if (walk.reexpand_pending) {
      da_energies(main4.reference_momentum);
      if (tit.thick_flag == 1) reexpand();
      walk.reexpand_pending = false;
    }
    // Codes above 400 are single elements, so 405 is element 5; codes 1 to 400 name a block whose
    // members are tracked in order. Zero or a negative code goes to prror.
    const int ix = str.structure(i);
    if (ix > 400) {
      single_element(i, ix - 400);
    } else {
      if (ix <= 0) prror(93);
      for (int k = 1; k <= str2.member_count(ix); ++k) {
        const int e = str2.member(ix, k);
        if (tit.thick_flag == 1)
          thick_member(e, six_d);
        else
          block_drift(e, six_d);
        print_point(i, e);
      }
    }
    // Leaving here makes umlauda skip the composition and the end analysis, but the handles are
    // still released.
    if (correct.da_optics_mode == 1 && i == linop.print_positions) return false;
  }
  return true;
}

// Linear part of map m (column i = variable i) into a (j, i), momentum column rescaled.
void tasm_from(const Vec<std::int32_t, 6>& m, int n2) {
  // Variable 6 counts in units of 1e-3, so its column is multiplied by 1000 and its row by 0.001:
  // a coefficient 0.002 of x becomes 2. The entry (6, 6) has both factors and stays as it is.
  for (int i = 1; i <= n2; ++i)
    for (int j = 1; j <= n2; ++j) {
      double c = da_coefficient(m(j), i);
      if (i == 6 && j != 6) c = c * 1000.0;
      if (j == 6 && i != 6) c = c * 0.001;
      tasm.matrix(j, i) = c;
    }
}

// Inverse of the 2x2 derivative matrix [[a, b], [c, e]] into rows 2 and 3 of the sensitivity.
void sensitivity_inverse(double a, double b, double c, double e, int message) {
  // For a = 2, b = c = e = 1 the determinant is 1 and the rows become (1, -1) and (-1, 2). A
  // determinant within pic of zero means the two families cannot steer both quantities
  // independently, and goes to prror with the caller's message.
  const double det = a * e - b * c;
  if (std::fabs(det) <= pic) prror(message);
  correct.sensitivity(2, 1) = e / det;
  correct.sensitivity(2, 2) = -b / det;
  correct.sensitivity(3, 1) = -c / det;
  correct.sensitivity(3, 2) = a / det;
}

// The map's tunes, one free-format line; a plane the normal form found unstable has no tune
// (its number there is the growth per turn, which the eigen-analysis printed), so the word
// "unstable" stands in its place.
void print_map_tunes(int nd) {
  std::vector<io::OutItem> items;
  for (int k = 1; k <= nd; ++k) {
    if (istable.unstable_flags(k) == 1)
      items.push_back({io::OutItem::Kind::text, 0, 0.0, "unstable"});
    else
      items.push_back({io::OutItem::Kind::real, 0, correct.da_tunes(k), {}});
  }
  io::write_list(6, items);
}

// Stores the end orbit, the derivative matrix, the map file and the normal-form results, as the
// modes ask. posmap is filled twice: first with slopes for the derivative matrix, then with
// momenta for the file and the normal form, so the order of the two fillings matters.
void end_analysis(bool orbit_flag) {
  const int nd = norf.degrees_of_freedom, n2 = 2 * nd;
  const int t1 = scratch(1);
  for (int k = 1; k <= 2; ++k) {
    dacad(daele.dpda, 1.0, t1);
    damul(walk.y(k), t1, walk.yp(k));
  }
  if (orbit_flag) {
    tra.ray_position(1, 1) = dare(walk.x(1));
    tra.ray_slope(1, 1) = dare(walk.y(1));
    tra.ray_position(1, 2) = dare(walk.x(2));
    tra.ray_slope(1, 2) = dare(walk.y(2));
    syos.orbit_sigma0(1) = dare(daele.sigmda);
    syos.orbit_dp0(1) = dare(daele.dpda);
  }
  dacop(walk.x(1), maps.posmap(1));
  dacop(walk.x(2), maps.posmap(3));
  if (nd == 3) dacop(daele.sigmda, maps.posmap(5));
  if (orbit_flag || correct.da_mode == 3) {
    dacop(walk.y(1), maps.posmap(2));
    dacop(walk.y(2), maps.posmap(4));
    if (nd == 3) dacop(daele.dpda, maps.posmap(6));
    // Column i holds the derivatives by variable i. The last variable counts 1000 dp, hence the
    // factor 1000 on column 6; row 6 needs none, because dpda is already unscaled here. The unit
    // matrix is taken off afterwards.
    for (int i = 1; i <= n2; ++i)
      for (int j = 1; j <= n2; ++j) {
        double c = da_coefficient(maps.posmap(j), i);
        if (i == 6) c = c * 1000.0;
        sixdim.matrix_minus_unit(j, i) = c;
      }
    for (int i = 1; i <= n2; ++i) sixdim.matrix_minus_unit(i, i) = sixdim.matrix_minus_unit(i, i) - 1.0;
  }
  dacop(walk.yp(1), maps.posmap(2));
  dacop(walk.yp(2), maps.posmap(4));
  if (nd == 3) {
    dacop(daele.sigmda, maps.posmap(5));
    dacop(daele.dpda1, maps.posmap(6));
  } else {
    // Without the third degree of freedom the momentum moves up to component 5.
    dacop(daele.dpda1, maps.posmap(5));
  }
  if (correct.da_mode == 2 || correct.da_mode == 4 || linop.optics_mode >= 2) {
    io::rewind(18);
    // The map holds six components; runs with family parameters have more variables.
    daprid(std::span<const std::int32_t>(maps.posmap.data(), 6), 1, std::min(dial.variable_count, 6), 18);
    // A later run reads the map back: a file that cannot take it is a write failure here, not
    // an unexpected end of the file there.
    io::or_stop(18, io::rewind(18));
  }
  // The normal form works one order above the cut that umlauda sets for the walk in the same mode:
  // 3 after 2, 2 after 1 and 4 after 3.
  if (correct.da_mode == 1) danot(3);
  if (correct.da_mode == 3) danot(2);
  if (correct.da_chroma_mode == 1) danot(4);
  if (correct.da_mode == 1 || correct.da_mode == 3 || correct.da_chroma_mode == 1)
    mapnorm(maps.posmap.data(), maps.nftrans, maps.nfmap.data(), maps.fixmap.data(), maps.normmap.data(),
            maps.nfham, norf.map_flag);
  if (correct.da_mode == 1 || correct.da_mode == 3) {
    Vec<double, 3> damping;
    gettura(correct.da_tunes, damping);
    correct.da_tunes(3) = std::fabs(correct.da_tunes(3));
    print_map_tunes(nd);
    tasm_from(maps.nfmap, n2);
  }
  if (correct.da_mode == 1) {
    dhdj(maps.nfham, maps.dqdj.data());
    // Components nd + 1 onward of dqdj are the tunes as series. Their constant parts are the tunes
    // at the present strengths, which qmodda compares with its targets.
    for (int k = 1; k <= nd; ++k) correct.sensitivity(1, k) = dare(maps.dqdj(nd + k));
    correct.sensitivity(1, 3) = std::fabs(correct.sensitivity(1, 3));
    // Variables n2 + 1 and n2 + 2 are the two family strengths, so these linear coefficients form
    // the 2x2 matrix of tune derivatives, with the plane as row and the family as column.
    const double a = da_coefficient(maps.dqdj(nd + 1), n2 + 1), c = da_coefficient(maps.dqdj(nd + 2), n2 + 1);
    const double b = da_coefficient(maps.dqdj(nd + 1), n2 + 2), e = da_coefficient(maps.dqdj(nd + 2), n2 + 2);
    sensitivity_inverse(a, b, c, e, 90);
  }
  if (correct.da_chroma_mode == 1) {
    dhdj(maps.nfham, maps.dqdj.data());
    // Here variable 5 is the momentum and 6 and 7 are the family strengths. The linear terms in 5
    // are the chromaticities, and the mixed terms (5, 6) and (5, 7) tell how a family changes
    // them.
    correct.sensitivity(1, 1) = da_coefficient(maps.dqdj(3), 5);
    correct.sensitivity(1, 2) = da_coefficient(maps.dqdj(4), 5);
    const double a = da_coefficient(maps.dqdj(3), 5, 6), c = da_coefficient(maps.dqdj(4), 5, 6);
    const double b = da_coefficient(maps.dqdj(3), 5, 7), e = da_coefficient(maps.dqdj(4), 5, 7);
    sensitivity_inverse(a, b, c, e, 96);
  }
}

}  // namespace

// Reads one coefficient of series h: with a alone the linear term, with a = 5 and b = 6 the term
// in x5 x6. Equal a and b give the square term, which is half the second derivative. Variables
// count from 1, and b = 0 stands for no second factor.
double da_coefficient(int h, int a, int b) {
  DaExp j;
  j.fill(0);
  j(a) += 1;
  if (b > 0) j(b) += 1;
  double c = 0.0;
  dapek(h, j, c);
  return c;
}

// The request is refused, and nothing marked, unless six phase-space variables are in use and
// map_switch differs from 2. reexpand_pending is cleared at the next position, while map_rebased
// stays set for the rest of the walk.
bool request_reexpansion() {
  if (dial.phase_variables != 6 || dial.map_switch == 2) return false;
  walk.reexpand_pending = true;
  walk.map_rebased = true;
  return true;
}

// Derives momentum p0 (1 + dp), energy sqrt(p^2 + m^2) and rv = (E / e0) * (p0 / p) from dpda,
// which must be up to date. rv is the reference velocity over the particle's own, thus 1 for dp =
// 0.
void da_energies(double p0) {
  const double e0 = syn.reference_energy, m = syn.particle_mass;
  const int t1 = scratch(1), t2 = scratch(2);
  dacad(daele.dpda, 1.0, t1);
  dacmu(t1, p0, daele.ejf1);
  dasqr(daele.ejf1, t1);
  dacad(t1, m * m, t2);
  dafun("SQRT", t2, daele.ej1);
  dacdi(daele.ej1, e0, t1);
  dacmu(t1, p0, t2);
  dadiv(t2, daele.ejf1, daele.rv);
}

// One complete run: allocate, set up the start coordinates, walk the structure, analyse, release.
// The mode words in correct select variables, order and analysis, and have to be set before the
// call.
void umlauda() {
  allocate();
  int cut = dial.nord;
  // The order is cut to what the analysis needs, and a chromaticity run overrides the other two
  // choices.
  if (correct.da_mode == 1) cut = 2;
  if (correct.da_mode == 3) cut = 1;
  if (correct.da_chroma_mode == 1) cut = 3;
  danot(cut);
  const bool orbit_flag = correct.da_mode == 2 || correct.da_mode == 4 || correct.da_chroma_mode == 2;
  const double e0 = syn.reference_energy, m = syn.particle_mass;
  const double p0 = std::sqrt(e0 * e0 - m * m);
  main4.reference_momentum = p0;
  const int nps = set_variables();
  walk.nps_of_run = nps;
  // The families are numbered from nps, so this has to follow set_variables.
  set_families(nps);
  if (correct.da_optics_mode == 1 || correct.da_optics_mode == 2) optics_start();
  if (correct.da_optics_mode == 1) {
    optics_printout.a = maps.posmap;
    optics_printout.ainv = maps.posmapinv;
    optics_printout.a1 = maps.nfmap;
    optics_printout.d0.fill(0.0);
    for (int i = 1; i <= 2 * norf.degrees_of_freedom; ++i)
      optics_printout.d0(i) = da_coefficient(maps.fixmap(i), 5);
  }
  dacmu(daele.dpda1, 0.001, daele.dpda);
  const int t1 = scratch(1);
  dacop(walk.x(1), walk.corrold(1));
  dacop(walk.yp(1), walk.corrold(2));
  dacop(walk.x(2), walk.corrold(3));
  dacop(walk.yp(2), walk.corrold(4));
  dacop(daele.sigmda, walk.corrold(5));
  dacop(daele.dpda1, walk.corrold(6));
  // Without its constant parts corrold is the identity in the phase-space variables. reexpand adds
  // the current orbit to it at each restart, so it must be filled before the walk and stay
  // unchanged.
  for (int k = 1; k <= 6; ++k) dacsu(walk.corrold(k), dare(walk.corrold(k)), walk.corrold(k));
  for (int k = 1; k <= 2; ++k) {
    dacad(daele.dpda, 1.0, t1);
    dadiv(walk.yp(k), t1, walk.y(k));
  }
  // The energies need the dpda set above, and the drifts and cavities of the walk need rv and ejf1
  // in turn.
  da_energies(p0);
  if (tit.thick_flag == 1) envada();
  if (walk_structure()) {
    // A thick walk with restarts ends with coordinates that describe the last piece alone; they
    // have to become the whole turn before end_analysis reads them.
    if (walk.reexpand_count > 0 && tit.thick_flag == 1) final_composition();
    end_analysis(orbit_flag);
  }
  release();
}

}  // namespace zk

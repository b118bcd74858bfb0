// The thin-lens 6D turn loop of a collimation sample and its halo bookkeeping.
//
// The loop walks the structure with the kicks of tracking on the 6D working copy; collimators
// take the place of aperture limits, so particles leave the sample only when a jaw absorbs them
// or when they wander beyond 100 mm or 100 mrad (parking), and the end of every turn compacts
// the slots. Kind-1 positions are drifts (with their path length) or collimator passages. The
// shared particle blocks are in step with the working copy at every turn boundary and around
// every collimator passage.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/collimators.h"
#include "collimation/run.h"
#include "optics/blocks.h"
#include "platform/farray.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"
#include "tracking/blocks.h"
#include "tracking/kicks.h"
#include "tracking/slot_arrays.h"
#include "tracking/slots.h"
#include "tracking/tracking.h"
#include "tracking/turn_skeleton.h"

// The slot loops are built for the base instruction set and for AVX2 (same IEEE operations per
// lane, no contraction: the same bits either way).
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZK_COLL_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define ZK_COLL_LOOP
#endif

namespace zk {

namespace {

// Beyond these a particle is parked (mm, mrad); the end-of-turn tests use the marker 99 mm that
// absorbed particles are moved past.
constexpr double park_limit = 100.0;
constexpr double out_of_beam = 99.0;
constexpr double absorbed_marker = 99.5;

// What the loop does at a position, formed once per sample: names never change during a run.
struct Position {
  int kind;      // the kind of this loop (1 for a collimator family)
  int ix;        // element row of a single element (0 for a block)
  bool passage;  // a collimator passage
  FixedText<16> name;
};

std::vector<Position> positions;

void prepare_positions() {
  const int n = str.structure_length;
  positions.assign(std::size_t(n) + 1, Position{});
  std::int32_t naming = 0;
  for (int i = 1; i <= n; ++i) {
    Position& p = positions[std::size_t(i)];
    const int e = str.structure(i);
    p.ix = e > nblo ? e - nblo : 0;
    naming = naming_element(i, naming);
    if (naming >= 1) p.name = linop.name(naming);
    p.kind = collimator_kind_name(p.name) ? tracking_kind::linear_block : track.kind(i);
    p.passage = p.kind == tracking_kind::linear_block && grd.do_coll && collimator_passage_name(p.name);
    // The gaps are set in beam sigma: a collimator needs the optics of its position.
    if (p.passage && collimator_row(p.name) > 0 && !(rtwiss.betax(i) > 0.0 && rtwiss.betay(i) > 0.0)) {
      io::lwrite(6, "ERR> no optics at the collimator ", p.name, " (print it with the LINE block)");
      stop(1);
    }
  }
}

// ---- amplitude statistics ---------------------------------------------------------------------

// Courant-Snyder amplitudes (beam sigma) of n slots about the closed orbit of position i, with
// the optics of position o; positions and slopes in mm and mrad, stride apart.
struct Coordinates {
  const double* x;
  const double* xp;
  const double* y;
  const double* yp;
  int stride;
};

// The amplitudes of slots 1..n into a, b (every slot; absorbed ones are skipped when summed).
template <int Stride>
ZK_COLL_LOOP void amplitudes(int n, const Coordinates& c, const double (&orbit)[4], const double (&optics)[6],
                             double* __restrict a, double* __restrict b) {
  const double ex = ralph.emit_x, ey = ralph.emit_y;
  const double ax = optics[0], bx = optics[1], gx = optics[2], ay = optics[3], by = optics[4], gy = optics[5];
  for (int j = 0; j < n; ++j) {
    const int k = j * Stride;
    const double dx = 1e-3 * (c.x[k] - orbit[0]), dxp = 1e-3 * (c.xp[k] - orbit[1]);
    const double dy = 1e-3 * (c.y[k] - orbit[2]), dyp = 1e-3 * (c.yp[k] - orbit[3]);
    const double wx = gx * dx * dx + 2.0 * ax * dx * dxp + bx * dxp * dxp;
    const double wy = gy * dy * dy + 2.0 * ay * dy * dyp + by * dyp * dyp;
    a[j] = std::sqrt(std::fabs(wx) / ex);
    b[j] = std::sqrt(std::fabs(wy) / ey);
  }
}

// The sums are read by nothing but the amplitude table, so without DOWRITE_AMPLITUDE they are
// not formed (the halo statistics draw no random numbers: nothing else changes).
void add_amplitudes(int i, int o, int n, const Coordinates& c, bool reset_first) {
  if (!grd.dowrite_amplitude) return;
  const double orbit[4] = {rtwiss.orbitx(i), rtwiss.orbitxp(i), rtwiss.orbity(i), rtwiss.orbityp(i)};
  const double ax = rtwiss.alphax(o), bx = rtwiss.betax(o), ay = rtwiss.alphay(o), by = rtwiss.betay(o);
  const double optics[6] = {ax, bx, (1.0 + ax * ax) / bx, ay, by, (1.0 + ay * ay) / by};
  alignas(64) double a[npart], b[npart];
  if (c.stride == 1)
    amplitudes<1>(n, c, orbit, optics, a, b);
  else
    amplitudes<2>(n, c, orbit, optics, a, b);
  // The sums run in slot order.
  double sa = ampl_rev.sum_ax(i), sa2 = ampl_rev.sum_ax2(i), sb = ampl_rev.sum_ay(i),
         sb2 = ampl_rev.sum_ay2(i);
  std::int32_t count = ampl_rev.count(i);
  if (reset_first && n >= 1) {
    sa = 0.0;
    sb = 0.0;
  }
  const std::int32_t* absorbed = &stats.absorbed_at(1);
  for (int j = 0; j < n; ++j) {
    if (absorbed[j] != 0) continue;
    sa = sa + a[j];
    sa2 = sa2 + a[j] * a[j];
    sb = sb + b[j];
    sb2 = sb2 + b[j] * b[j];
    ++count;
  }
  // A particle far enough out (a jaw offset of many metres, or a distribution value, puts it
  // there) overflows the sums of squares: the run cannot give its amplitude table.
  if (!std::isfinite(sa2 + sb2)) {
    const std::string line = "ERR>  The halo amplitudes at position " + std::to_string(i) +
                             " overflow: a particle there is too far out for a finite amplitude";
    stop_reporting(line);
  }
  ampl_rev.sum_ax(i) = sa;
  ampl_rev.sum_ax2(i) = sa2;
  ampl_rev.sum_ay(i) = sb;
  ampl_rev.sum_ay2(i) = sb2;
  ampl_rev.count(i) = count;
}

bool sampling() {
  return firstrun.first_run != 0 && ralph.rselect > 0.0 && ralph.rselect < 65.0;
}

// The amplitude sample of the post-kick statistics and of the end of the turn.
void sample_amplitudes(int i, double s, const FixedText<16>& name, const Coordinates& c) {
  if (!sampling()) return;
  const int n = tra1.live_particle_count;
  // A position without optics borrows those of the one before it.
  const int o = rtwiss.betax(i) > 0.0 || i == 1 ? i : i - 1;
  add_amplitudes(i, o, n, c, info.iturn == 1);
  if (n >= 1) {
    ampl_rev.s(i) = s;
    ampl_rev.name(i) = name;
  }
}

Coordinates working_copy() {
  return {slots.x, slots.xp, slots.y, slots.yp, 1};
}

// ---- halo rows --------------------------------------------------------------------------------

// Halo rows of the tracks file at position i for the slots of the working copy.
void halo_rows(int i) {
  if (!grd.dowritetracks) return;
  const int n = slots.n;
  for (int j = 1; j <= n; ++j) {
    const int k = j - 1;
    if (stats.absorbed_at(j) != 0) continue;
    if (coll_slot.hit_primary(j) != 1 && coll_slot.hit_secondary(j) != 2 && coll_slot.hit_other(j) != 4)
      continue;
    const double x = slots.x[k], y = slots.y[k];
    if (!(x < out_of_beam && y < out_of_beam)) continue;
    if (!halo_condition(i, x, y)) continue;
    track_row(particle_name_of(j), ampl_rev.s(i), x, slots.xp[k], y, slots.yp[k], slots.en[k], halo_type(j));
  }
}

void post_kick_statistics(int i, double s, const FixedText<16>& name) {
  sample_amplitudes(i, s, name, working_copy());
  halo_rows(i);
}

// ---- the position walk ------------------------------------------------------------------------

// The kinds after which the halo statistics are taken: 3, 11-45 (the markers of kind 31
// included), 51 and 52; not 0, 4-10 or 46-50. The cavity takes them too, the drift and the
// collimator pass keep their own.
bool takes_statistics(int kind) {
  return kind == tracking_kind::phase_trombone ||
         (kind >= tracking_kind::normal_dipole && kind <= tracking_kind::wire) ||
         kind == tracking_kind::ac_dipole_h || kind == tracking_kind::ac_dipole_v;
}

// Particles beyond 100 mm or 100 mrad (signed, so a NaN never parks) and absorbed particles are
// parked on the axis with the nominal energy; their code follows the current position.
ZK_COLL_LOOP bool any_to_park(int live) {
  const std::int32_t* __restrict absorbed = &stats.absorbed_at(1);
  const double* __restrict x = slots.x;
  const double* __restrict xp = slots.xp;
  const double* __restrict y = slots.y;
  const double* __restrict yp = slots.yp;
  // Two passes, so that each runs on full vector lanes of its own width.
  int any = 0;
  for (int k = 0; k < live; ++k) any |= int(absorbed[k] > 0);
  long wild = 0;
  for (int k = 0; k < live; ++k)
    wild |= long(x[k] > park_limit) | long(xp[k] > park_limit) | long(y[k] > park_limit) |
            long(yp[k] > park_limit);
  return any != 0 || wild != 0;
}

void park(int i, std::int32_t n) {
  const int live = slots.n;
  if (!any_to_park(live)) return;
  for (int j = 1; j <= live; ++j) {
    const int k = j - 1;
    if (!(stats.absorbed_at(j) > 0 || slots.x[k] > park_limit || slots.xp[k] > park_limit ||
          slots.y[k] > park_limit || slots.yp[k] > park_limit))
      continue;
    slots.x[k] = 0.0;
    slots.xp[k] = 0.0;
    slots.y[k] = 0.0;
    slots.yp[k] = 0.0;
    slots.en[k] = grd.nominal_beam_energy;
    slots.s[k] = 0.0;
    stats.absorbed_at(j) = i * 10000 + n;
    coll_slot.hit_primary(j) = 0;
    coll_slot.hit_secondary(j) = 0;
    coll_slot.hit_other(j) = 0;
    stats.nabs_type(j) = 0;
  }
}

// Particles the cavity at position i would drive to or below the rest mass (bit k for slot
// k + 1) have no momentum left: they are lost there, parked like an absorbed particle.
void park_fallen(int i, std::int32_t n, std::uint64_t fallen) {
  for (int j = 1; j <= slots.n; ++j) {
    if (((fallen >> (j - 1)) & 1u) == 0) continue;
    io::lwrite(6, "WARN>  Particle", coll_slot.particle_index(j), " with energy", slots.en[j - 1],
               " MeV has no momentum left after the cavity at position", i, " in turn", n, ": lost there");
    stats.absorbed_at(j) = i * 10000 + n;
  }
  park(i, n);
}

// Drift over l metres with the path length behind the reference, then the amplitude sample of a
// drift: every sample, the optics of this position, whatever rselect says.
void drift(int i, double l, double s, const FixedText<16>& name) {
  const int n = slots.n;
  kick_drift_6d(l);
  add_amplitudes(i, i, n, working_copy(), firstrun.first_run != 0 && info.iturn == 1);
  if (n >= 1) {
    ampl_rev.s(i) = s;
    ampl_rev.name(i) = name;
  }
}

void walk(std::int32_t n, double& s) {
  const int count = str.structure_length;
  for (int i = 1; i <= count; ++i) {
    info.ielem = i;
    park(i, n);
    if (firstrun.first_run != 0) {
      xcheck.first_x(i) = slots.x[0];
      xcheck.first_y(i) = slots.y[0];
      xcheck.first_xp(i) = slots.xp[0];
      xcheck.first_yp(i) = slots.yp[0];
    }
    const Position& p = positions[std::size_t(i)];
    const int kind = p.kind;
    if (kind == tracking_kind::linear_block) {
      const double l = track.kick_strength(i);
      s = s + l;
      if (p.passage) {
        // The pass works on the shared particle blocks.
        store_slots_6d();
        collimator_pass(i, l, s, p.name);
        load_slots_6d();
      } else {
        drift(i, l, s, p.name);
      }
      continue;
    }
    if (kind == tracking_kind::cavity) {
      if (const std::uint64_t fallen = kick_cavity(i, p.ix, 0.0, 1.0, false)) park_fallen(i, n, fallen);
      if (n == 1) write_fort98();
      post_kick_statistics(i, s, p.name);
      continue;
    }
    // Kind 31 is no aperture check here (collimators are the only limits of this loop), but
    // its statistics are taken as after every acting kind.
    if (kind >= 53) continue;
    act_6d(i, p.ix, kind, n);
    if (takes_statistics(kind)) post_kick_statistics(i, s, p.name);
  }
}

// ---- end of the turn --------------------------------------------------------------------------

template <class V>
void move(V& v, int from, int to) {
  v(to) = v(from);
}

// Slot k takes the values of slot j: the carried coordinates of the working copy and the
// collimation records of the slot.
void move_slot(int j, int k) {
  move_copy_entry(j - 1, k - 1);
  move(stats.last_hit, j, k);
  move(stats.absorbed_at, j, k);
  move(part_select.in_beam, j, k);
  move(stats.impact, j, k);
  move(stats.nabs_type, j, k);
  move(coll_slot.hit_primary, j, k);
  move(coll_slot.hit_secondary, j, k);
  move(coll_slot.hit_other, j, k);
  move(coll_slot.particle_index, j, k);
  move(coll_slot.particle_name, j, k);
  move(coll_slot.impact_divergence, j, k);
  move(coll_slot.jaw_path, j, k);
  for (int r = 1; r <= nthreshold; ++r) {
    counting.counted_r(k, r) = counting.counted_r(j, r);
    counting.counted_x(k, r) = counting.counted_x(j, r);
    counting.counted_y(k, r) = counting.counted_y(j, r);
  }
}

// Counts a particle once per threshold and counter when its normalised amplitude at the last
// position reaches the threshold (radial, horizontal, vertical).
void count_efficiency(int j, double u2, double v2) {
  const double r = std::sqrt(u2 + v2), h = std::sqrt(u2), v = std::sqrt(v2);
  for (int t = 1; t <= nthreshold; ++t) {
    if (counting.counted_r(j, t) == 0 && r >= eff.rad_sigma(t)) {
      eff.count_r(t) = eff.count_r(t) + 1.0;
      counting.counted_r(j, t) = 1;
    }
    if (counting.counted_x(j, t) == 0 && h >= eff.rad_sigma(t)) {
      efficiency.count_x(t) = efficiency.count_x(t) + 1.0;
      counting.counted_x(j, t) = 1;
    }
    if (counting.counted_y(j, t) == 0 && v >= eff.rad_sigma(t)) {
      efficiency.count_y(t) = efficiency.count_y(t) + 1.0;
      counting.counted_y(j, t) = 1;
    }
  }
}

// The normalised amplitude of one plane grows by d beam sigma at the particle's present phase.
void drift_amplitude(double& z, double& zp, double d, double alpha, double beta, double emit) {
  const double sigma = std::sqrt(emit * beta);
  double a = 1e-3 * z / sigma;
  double ap = (1e-3 * zp * beta + 1e-3 * z * alpha) / sigma;
  const double phi = std::atan2(a, ap);
  a = a + d * std::sin(phi);
  ap = ap + d * std::cos(phi);
  z = 1000.0 * a * sigma;
  zp = 1000.0 * (sigma * ap - 1e-3 * z * alpha) / beta;
}

// s is the running position at the end of the walk.
void end_of_turn(double s) {
  const int i = str.structure_length;
  const int live = slots.n;
  const Position& last = positions[std::size_t(i)];
  for (int j = 1; j <= live; ++j) {
    const int k = j - 1;
    xcheck.dx(j) = slots.x[k] - rtwiss.orbitx(i);
    xcheck.dxp(j) = slots.xp[k] - rtwiss.orbitxp(i);
    xcheck.dy(j) = slots.y[k] - rtwiss.orbity(i);
    xcheck.dyp(j) = slots.yp[k] - rtwiss.orbityp(i);
    if (stats.absorbed_at(j) != 0) {
      slots.x[k] = absorbed_marker;
      slots.y[k] = absorbed_marker;
    }
  }
  const auto in_beam = [](int k) { return slots.x[k] < out_of_beam && slots.y[k] < out_of_beam; };
  outcoll.n_particle = 0;
  for (int k = 0; k < live; ++k)
    if (in_beam(k)) ++outcoll.n_particle;
  io::fwrite(44, "(2I4)", info.iturn, outcoll.n_particle);
  if (info.iturn == tra1.turn_count) outcoll.n_surviving = outcoll.n_surviving + outcoll.n_particle;

  if (grd.do_coll) {
    const double sx2 = ralph.emit_x * rtwiss.betax(i), sy2 = ralph.emit_y * rtwiss.betay(i);
    for (int j = 1; j <= live; ++j) {
      const int k = j - 1;
      if (!in_beam(k) || part_select.in_beam(j) != 1) continue;
      const double u = 1e-3 * xcheck.dx(j), v = 1e-3 * xcheck.dy(j);
      count_efficiency(j, u * u / sx2, v * v / sy2);
      drift_amplitude(slots.x[k], slots.xp[k], grd.driftsx, rtwiss.alphax(i), rtwiss.betax(i), ralph.emit_x);
      drift_amplitude(slots.y[k], slots.yp[k], grd.driftsy, rtwiss.alphay(i), rtwiss.betay(i), ralph.emit_y);
    }
  }

  int kept = 0;
  for (int j = 1; j <= live; ++j) {
    if (!in_beam(j - 1)) continue;
    ++kept;
    if (kept != j) move_slot(j, kept);
  }
  io::lwrite(6, "INFO>  Compacted the particle distributions: ", live, " -->  ", kept);
  tra1.live_particle_count = kept;
  slots.n = kept;

  if (grd.dowrite_dist && info.iturn == tra1.turn_count) {
    io::open(99, io::Form::formatted, "distn.dat");
    io::endfile(99);
    io::lwrite(99, "# 1=x 2=xp 3=y 4=yp");
    for (int k = 0; k < kept; ++k)
      io::fwrite(99, "(5(1X,E15.7))", slots.x[k], slots.xp[k], slots.y[k], slots.yp[k]);
    io::close(99);
  }
  store_slots_6d();
  sample_amplitudes(i, s, last.name, working_copy());
  halo_rows(i);
}

}  // namespace

void amplitude_sample(std::int32_t i, double s, const FixedText<16>& name) {
  sample_amplitudes(
      i, s, name, {&main1.position(1, 1), &main1.slope(1, 1), &main1.position(2, 1), &main1.slope(2, 1), 2});
}

std::int32_t halo_type(std::int32_t j) {
  ZK_EXPECT(j >= 1 && j <= tra1.live_particle_count);
  return coll_slot.hit_primary(j) + coll_slot.hit_secondary(j) + coll_slot.hit_other(j);
}

std::int32_t particle_name_of(std::int32_t j) {
  ZK_EXPECT(j >= 1 && j <= tra1.live_particle_count);
  return 100 * samplenumber.sample + coll_slot.particle_index(j);
}

bool halo_condition(std::int32_t i, double x_mm, double y_mm) {
  const double x2 = (1e-3 * x_mm) * (1e-3 * x_mm) / (ralph.emit_x * rtwiss.betax(i));
  const double y2 = (1e-3 * y_mm) * (1e-3 * y_mm) / (ralph.emit_y * rtwiss.betay(i));
  return x2 >= grd.cuts_1 || y2 >= grd.cuts_1 || x2 + y2 >= grd.cuts_2;
}

void track_row(std::int32_t name, double s, double x, double xp, double y, double yp, double energy,
               std::int32_t type) {
  const double e0 = grd.nominal_beam_energy;
  io::fwrite(38, "(1X,I8,1X,I4,1X,F8.2,5(1X,E11.3),1X,I4)", name, info.iturn, s, x, xp, y, yp,
             (energy - e0) / e0, type);
}

void thin6d(std::int32_t& status) {
  status = 0;
  for (int r = 1; r <= nthreshold; ++r) eff.rad_sigma(r) = 5.5 + 0.5 * r;
  tra1.live_particle_count = napx00.particles_per_sample;
  const int n0 = tra1.live_particle_count;
  for (int j = 1; j <= n0; ++j) {
    stats.impact(j) = 0.0;
    stats.last_hit(j) = 0;
    stats.absorbed_at(j) = 0;
  }
  if (firstrun.first_run != 0) collimation_setup();
  for (int j = 1; j <= n0; ++j) {
    coll_slot.hit_primary(j) = 0;
    coll_slot.hit_secondary(j) = 0;
    coll_slot.hit_other(j) = 0;
    stats.nabs_type(j) = 0;
    coll_slot.particle_index(j) = j;
    coll_slot.particle_name(j) = 0;
  }
  // betatron.dat stays empty: the next file on unit 99 closes it.
  io::open(99, io::Form::formatted, "betatron.dat");
  io::endfile(99);
  prepare_positions();

  for (std::int32_t n = 1; n <= tra1.turn_count; ++n) {
    info.iturn = n;
    // A turn record that could not be written ends the sample before the walk.
    if (!turn_head(n, false, status)) return;
    double s = 0.0;
    load_slots_6d();
    walk(n, s);
    end_of_turn(s);
  }
  io::close(99);
  io::close(53);
  firstrun.first_run = 0;
}

}  // namespace zk

// The collimator pass: at a collimator position the live particles are handed to the jaws and
// rebuilt afterwards.
//
// The slots are in mm and mrad on the absolute orbit and carry their energy in MeV; the jaws
// work in m and rad about the closed orbit of the position, with the energy in GeV standing in
// for the momentum (the difference is negligible at collimation energies). The collimator is a
// zero-length element of the lattice: the particles are taken back by half the jaw length
// before the jaws and forward by half of it after, as a straight line. A particle that the jaws
// did not touch is rebuilt from its copy, so it leaves the position as it came.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "collimation/blocks.h"
#include "collimation/collimate2.h"
#include "collimation/collimators.h"
#include "collimation/run.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "tracking/blocks.h"

namespace zk {
namespace {

constexpr int unit_log = 54;
constexpr int unit_temp_db = 40;
constexpr int unit_gaps = 43;
constexpr int unit_ellipse = 45;
constexpr int unit_all_impacts = 46;
constexpr int unit_all_absorptions = 47;
constexpr int unit_impact = 49;
constexpr int unit_settings = 55;
constexpr int unit_distsec = 99;

// Work arrays of one pass, slots 1..64, in the jaw units (m, rad, GeV), and their copies; the
// impact and divergence at the first slice a particle meets in a sliced pass (slice 0: none).
struct PassSlots {
  Vec<double, npart> x, xp, y, yp, p, s;
  Vec<double, npart> x0, xp0, y0, yp0, p0;
  Vec<double, npart> first_impact, first_divergence;
  Vec<std::int32_t, npart> first_slice;
};
PassSlots work;

double sq(double a) {
  return a * a;
}

// A database name equals the first n characters of NAME_SEL followed by blanks.
bool selected_name(const FixedText<16>& name, std::size_t n) {
  return name == FixedText<16>(grd.name_sel.view().substr(0, n));
}

// Hit flag of the family of a row (first names in upper case only); 0 for none.
void set_family_flag(const FixedText<16>& name1, std::int32_t j) {
  const std::string_view n = name1.view();
  if (n.starts_with("QWB") || n.starts_with("WIKN") || n.starts_with("WIKJ0") || n.starts_with("WIKU0"))
    coll_slot.hit_primary(j) = 1;
  else if (n.starts_with("QWZ") || n.starts_with("WIKJ1") || n.starts_with("WIKU1") || n.starts_with("WIKJ2"))
    coll_slot.hit_secondary(j) = 2;
  else if (n.starts_with("QWK") || n.starts_with("QWQ") || n.starts_with("QWM") || n.starts_with("QMY"))
    coll_slot.hit_other(j) = 4;
}

// The settings of one passage (the database row keeps its own values).
struct Passage {
  std::int32_t row;
  double sigx, sigy;  // beam sizes with the beating factors, m
  double h;           // half gap, m
  double v;           // vertical half gap of a corner collimator, m
  double nominal;     // half gap of the database settings, m (log only)
  bool corner;        // a KOBR corner collimator ("WIKN")
  JawPass jaw;
};

// The first-sample, turn-1 records of a collimator: the temporary database row and the log.
void log_collimator(std::int32_t i, const Passage& c) {
  const Colldatabase& db = colldatabase;
  const std::int32_t k = c.row;
  const std::string_view n11 = db.db_name1(k).view().substr(0, 11);
  io::lwrite(unit_temp_db, "# ");
  io::lwrite(unit_temp_db, n11);
  io::lwrite(unit_temp_db, db.db_material(k));
  io::lwrite(unit_temp_db, db.db_length(k));
  io::lwrite(unit_temp_db, db.db_rotation(k));
  io::lwrite(unit_temp_db, db.db_offset(k));
  io::lwrite(unit_temp_db, rtwiss.betax(i));
  io::lwrite(unit_temp_db, rtwiss.betay(i));
  io::lwrite(unit_log, "");
  io::lwrite(unit_log, "Collimator information: ");
  io::lwrite(unit_log, "");
  io::lwrite(unit_log, "Name:                ", n11);
  io::lwrite(unit_log, "Material:            ", db.db_material(k));
  io::lwrite(unit_log, "Length [m]:          ", db.db_length(k));
  io::lwrite(unit_log, "Rotation [rad]:      ", db.db_rotation(k));
  io::lwrite(unit_log, "Offset [m]:          ", db.db_offset(k));
  io::lwrite(unit_log, "Design beta x [m]:   ", db.db_design_beta_x(k));
  io::lwrite(unit_log, "Design beta y [m]:   ", db.db_design_beta_y(k));
  io::lwrite(unit_log, "Optics beta x [m]:   ", rtwiss.betax(i));
  io::lwrite(unit_log, "Optics beta y [m]:   ", rtwiss.betay(i));
}

void log_gap(std::int32_t i, const Passage& c) {
  const Colldatabase& db = colldatabase;
  const std::int32_t k = c.row;
  io::lwrite(unit_log, collgap.xp_pencil0(k), collgap.yp_pencil0(k), pencil.pencil_dx(k));
  io::fwrite(unit_log, "(A,I4)", "Collimator number:   ", k);
  io::lwrite(unit_log, "Beam size x [m]:     ", std::sqrt(ralph.emit_x * rtwiss.betax(i)));
  io::lwrite(unit_log, "Beam size y [m]:     ", std::sqrt(ralph.emit_y * rtwiss.betay(i)));
  io::lwrite(unit_log, "Divergence x [urad]:     ", 1.0e6 * collgap.xp_pencil0(k));
  io::lwrite(unit_log, "Divergence y [urad]:     ", 1.0e6 * collgap.yp_pencil0(k));
  io::lwrite(unit_log, "Aperture (nom) [m]:  ", c.corner ? c.v : c.nominal);
  io::lwrite(unit_log, "Aperture (cal) [m]:  ", c.h);
  io::lwrite(unit_log, "Collimator halfgap [sigma]:  ", collgap.nsig);
  io::lwrite(unit_log, "RMS error on halfgap [sigma]:  ", collgap.gap_rms_error(k));
  io::lwrite(unit_log, "");
  const std::string_view n12 = db.db_name1(k).view().substr(0, 12);
  io::fwrite(unit_gaps, "(I12,1X,A,4(1X,E13.5),1X,A,6(1X,E13.5))", k, n12, db.db_rotation(k), rtwiss.betax(i),
             rtwiss.betay(i), c.h, db.db_material(k), db.db_length(k),
             std::sqrt(ralph.emit_x * rtwiss.betax(i)), std::sqrt(ralph.emit_y * rtwiss.betay(i)),
             db.db_tilt(k, 1), db.db_tilt(k, 2), collgap.nsig);
  if (grd.n_slices <= 1)
    io::fwrite(unit_settings, "(A,1X,I12,5(1X,E13.5),1X,A)", n12, grd.n_slices, c.h, db.db_offset(k),
               db.db_tilt(k, 1), db.db_tilt(k, 2), db.db_length(k), db.db_material(k));
}

// The half gap by family, the beam size and the jaw settings of a passage (row c.row).
void settle(std::int32_t i, const FixedText<16>& name, Passage& c) {
  const Colldatabase& db = colldatabase;
  Collgap& g = collgap;
  const std::int32_t k = c.row;
  const bool first = firstrun.first_run != 0 && info.iturn == 1;
  if (!grd.do_nsig) g.nsig = db.db_nsig(k);
  if (grd.do_nsig && !g.nsig_from_family && family_keeps_nsig(name)) {
    if (!keep_warnings.warned(i)) {
      keep_warnings.warned(i) = true;
      io::lwrite(6, "WARN>  Collimator ", name,
                 " has no half gap of its own and follows no other collimator: nsig = ", g.nsig);
    }
  }
  // Beta-beating factors; the phase-advance table they would read is never filled, so every
  // collimator sees the factor of the first one.
  const double mu_x = 0.0, mu_y = 0.0;
  const double four_pi = 16.0 * std::atan(1.0);
  const double fx = 1.0 + grd.xbeat * std::sin(four_pi * mu_x + grd.xbeatphase);
  const double fy = 1.0 + grd.ybeat * std::sin(four_pi * mu_y + grd.ybeatphase);
  const double fx0 = fx, fy0 = fy;
  if (fx0 == 0.0 || fy0 == 0.0) {
    io::lwrite(6, "ERR>  Beta-beating factor 1 + BEAT sin(BEATPHASE) is 0: no beta at the collimators");
    stop(1);
  }
  double bx = rtwiss.betax(i), by = rtwiss.betay(i);
  if (grd.do_nominal) {
    bx = db.db_design_beta_x(k);
    by = db.db_design_beta_y(k);
  }
  const double betax = fx * bx / fx0, betay = fy * by / fy0;
  if (first) log_collimator(i, c);
  const double th = db.db_rotation(k);
  const double ct = std::cos(th), st = std::sin(th);
  c.sigx = std::sqrt(betax * ralph.emit_x);
  c.sigy = std::sqrt(betay * ralph.emit_y);
  c.corner = db.db_name1(k).view().starts_with("WIKN");
  c.h = c.v = c.nominal = 0.0;
  if (c.corner) {
    c.h = c.sigx * grd.nsig_qwqj1;
    c.v = c.sigy * grd.nsig_qwqj2;
  } else {
    g.nsig = g.nsig + g.gap_rms_error(k);
    c.h = std::sqrt(sq(c.sigx * g.nsig * ct) + sq(c.sigy * g.nsig * st));
    c.nominal = std::sqrt(sq(std::sqrt(db.db_design_beta_x(k) * ralph.emit_x) * db.db_nsig(k) * ct) +
                          sq(std::sqrt(db.db_design_beta_y(k) * ralph.emit_y) * db.db_nsig(k) * st));
    const double reach = g.nsig + grd.pencil_offset;
    pencil2.x_pencil(k) = ct * c.sigx * reach;
    pencil2.y_pencil(k) = st * c.sigy * reach;
    g.xp_pencil0(k) = -rtwiss.alphax(i) * c.sigx * g.nsig / rtwiss.betax(i);
    g.yp_pencil0(k) = -rtwiss.alphay(i) * c.sigy * g.nsig / rtwiss.betay(i);
    pencil.xp_pencil = g.xp_pencil0(k);
    pencil.yp_pencil = g.yp_pencil0(k);
    pencil.pencil_dx(k) = std::sqrt(sq(ct * c.sigx * reach) + sq(st * c.sigy * reach)) - c.h;
  }
  // Half gaps of many sigma times the beam size can overflow although each is finite.
  if (!std::isfinite(c.h) || !std::isfinite(c.v) || !std::isfinite(c.nominal) ||
      !std::isfinite(pencil.pencil_dx(k))) {
    const std::string line = "ERR>  Collimator " + std::string(name.trimmed()) + ": the half gap of " +
                             io::number_text(g.nsig) + " sigma (database " + io::number_text(db.db_nsig(k)) +
                             ") with the beam sizes " + io::number_text(c.sigx) + " m, " +
                             io::number_text(c.sigy) + " m gives no finite aperture";
    stop_reporting(line);
  }
  JawPass& jw = c.jaw;
  jw.rotation = th;
  jw.length = db.db_length(k);
  jw.material = db.db_material(k);
  jw.offset = db.db_offset(k);
  jw.tilt(1) = db.db_tilt(k, 1);
  jw.tilt(2) = db.db_tilt(k, 2);
  // The pencil collimator starts its pencil parallel to the beam envelope in turn 1.
  if (!c.corner && k == pencil.ipencil && info.iturn == 1) {
    const double d = ct * pencil.xp_pencil + st * pencil.yp_pencil;
    jw.tilt(1) = jw.tilt(1) + d;
    io::lwrite(6, "INFO> Changed tilt1  ICOLL  to  ANGLE  ", k, jw.tilt(1));
    jw.tilt(2) = jw.tilt(2) - d;
    io::lwrite(6, "INFO> Changed tilt2  ICOLL  to  ANGLE  ", k, jw.tilt(2));
  }
  if (first) log_gap(i, c);
  jw.aperture = 2.0 * c.h;
  const std::string_view n1 = db.db_name1(k).view();
  jw.onesided = grd.do_oneside && (n1.starts_with("QWB") || n1.starts_with("WIK")) ? 1 : 0;
  if (!c.corner && (n1.starts_with("QWMV") || n1.starts_with("QWGHB"))) jw.onesided = 1;
  jw.slice = 1;
  jw.nominal_momentum = grd.nominal_beam_energy * 1.0e-3;
}

void ellipse_rows(std::int32_t row) {
  const Colldatabase& db = colldatabase;
  if (!(grd.dowrite_dist && grd.do_select)) return;
  if (!(selected_name(db.db_name1(row), 12) || selected_name(db.db_name2(row), 12))) return;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j)
    io::fwrite(unit_ellipse, "(1X,I8,6(1X,E15.7),3(1X,I4))", particle_name_of(j), main1.position(1, j),
               main1.position(2, j), main1.slope(1, j), main1.slope(2, j), main1.energy(j), coord.s(j),
               info.iturn, halo_type(j), stats.nabs_type(j));
}

// Slots into the jaw frame of units: about the closed orbit, m, rad, GeV, back to the entrance.
void prepare(std::int32_t i, double length, double c_length) {
  if (length != 0.0 && tra1.live_particle_count >= 1) {
    io::lwrite(6, "ERROR: Non-zero length collimator!");
    stop(1);
  }
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    work.x(j) = 1.0e-3 * (main1.position(1, j) - rtwiss.orbitx(i));
    work.xp(j) = 1.0e-3 * (main1.slope(1, j) - rtwiss.orbitxp(i));
    work.y(j) = 1.0e-3 * (main1.position(2, j) - rtwiss.orbity(i));
    work.yp(j) = 1.0e-3 * (main1.slope(2, j) - rtwiss.orbityp(i));
    work.p(j) = 1.0e-3 * main1.energy(j);
    work.s(j) = 0.0;
    work.x0(j) = work.x(j);
    work.xp0(j) = work.xp(j);
    work.y0(j) = work.y(j);
    work.yp0(j) = work.yp(j);
    work.p0(j) = work.p(j);
    main1.momentum_before_kick(j) = main1.momentum(j);
    work.x(j) = work.x(j) - work.xp(j) * c_length / 2.0;
    work.y(j) = work.y(j) - work.yp(j) * c_length / 2.0;
    coll_slot.particle_name(j) = particle_name_of(j);
  }
}

JawSlots jaw_slots() {
  return JawSlots{tra1.live_particle_count,
                  work.x,
                  work.xp,
                  work.y,
                  work.yp,
                  work.p,
                  work.s,
                  stats.last_hit,
                  stats.absorbed_at,
                  stats.impact,
                  coll_slot.impact_divergence,
                  coll_slot.jaw_path,
                  coll_slot.particle_name,
                  coll_slot.hit_primary,
                  stats.nabs_type};
}

// Slices of a jaw shape: a collimator cut into n pieces of length L/n, each pair of jaws flat
// and tilted along the polynomial shape of its jaw (FIT1_*, FIT2_*; the quadratic coefficient per
// collimator length), scaled, turned by the jaw tilt of the database row and re-centred on the
// gap; each slice takes the end nearer the beam. The particles cross the slices in order.
constexpr std::int32_t max_slices = 1000;

double shape(double s, double length, double c1, double c2, double c3, double c4, double c5, double c6) {
  const double s2 = s * s, s3 = s2 * s, s4 = s2 * s2, s5 = s4 * s;
  return c1 + c2 * s + (c3 / length) * s2 + c4 * s3 + c5 * s4 + c6 * s5;
}

void sliced_jaws(Passage& c, std::int32_t code) {
  const Colldatabase& db = colldatabase;
  const std::int32_t k0 = c.row, n = grd.n_slices;
  if (n > max_slices) {
    io::lwrite(6, "ERR>  N_SLICES =", n, " is more than the", max_slices,
               " slices a collimator can be cut in");
    stop(1);
  }
  const bool first = firstrun.first_run != 0;
  const double len = c.jaw.length;
  if (first) io::lwrite(6, "INFO> slice - Collimator ", db.db_name1(k0), " sliced in ", n, " pieces!");
  const std::size_t m = std::size_t(n) + 1;
  std::vector<double> s(m + 1), x1(m + 1), y1(m + 1), x2(m + 1), y2(m + 1), a1(m + 1), a2(m + 1);
  const double t1 = db.db_tilt(k0, 1), t2 = db.db_tilt(k0, 2);
  for (std::size_t k = 1; k <= m; ++k) {
    s[k] = double(k - 1) * len / double(n);
    y1[k] = grd.scaling1 *
            shape(s[k], len, grd.fit1_1, grd.fit1_2, grd.fit1_3, grd.fit1_4, grd.fit1_5, grd.fit1_6);
    y2[k] = grd.scaling2 *
            -shape(s[k], len, grd.fit2_1, grd.fit2_2, grd.fit2_3, grd.fit2_4, grd.fit2_5, grd.fit2_6);
    x1[k] = s[k] * std::cos(t1) - y1[k] * std::sin(t1);
    y1[k] = s[k] * std::sin(t1) + y1[k] * std::cos(t1);
    x2[k] = s[k] * std::cos(t2) - y2[k] * std::sin(t2);
    y2[k] = s[k] * std::sin(t2) + y2[k] * std::cos(t2);
  }
  for (std::size_t k = 1; k < m; ++k) {
    a1[k] = (y1[k + 1] - y1[k]) / (x1[k + 1] - x1[k]);
    a2[k] = (y2[k + 1] - y2[k]) / (x2[k + 1] - x2[k]);
  }
  double m1 = 1.0e6, m2 = -1.0e6;
  for (std::size_t k = 1; k <= m; ++k) {
    if (y1[k] < m1) m1 = y1[k];
    if (y2[k] > m2) m2 = y2[k];
  }
  for (std::size_t k = 1; k <= m; ++k) {
    y1[k] = y1[k] - grd.recenter1 * m1 + c.jaw.aperture / 2.0;
    y2[k] = y2[k] - grd.recenter2 * m2 - c.jaw.aperture / 2.0;
  }
  if (first) {
    io::lwrite(6, "Slicing collimator ", db.db_name1(k0));
    for (std::size_t k = 1; k < m; ++k) io::lwrite(6, s[k], y1[k], y2[k], a1[k], a2[k], t1, t2);
  }
  const std::string_view n12 = db.db_name1(k0).view().substr(0, 12);
  const std::int32_t live = tra1.live_particle_count;
  for (std::int32_t j = 1; j <= live; ++j) work.first_slice(j) = 0;
  for (std::size_t k = 1; k < m; ++k) {
    JawPass slice = c.jaw;
    slice.tilt(1) = a1[k];
    slice.tilt(2) = a2[k];
    const double g1 = a1[k] <= 0.0 ? y1[k + 1] : y1[k];
    const double g2 = a2[k] >= 0.0 ? y2[k + 1] : y2[k];
    slice.length = len / double(n);
    slice.aperture = g1 - g2;
    slice.offset = (g1 + g2) / 2.0 + c.jaw.offset;
    slice.slice = std::int32_t(k);
    if (first)
      io::fwrite(unit_settings, "(A,1X,I12,5(1X,E13.5),1X,A)", n12, std::int32_t(k), (g1 - g2) / 2.0,
                 slice.offset, slice.tilt(1), slice.tilt(2), slice.length, db.db_material(k0));
    collimate2(slice, jaw_slots());
    // The jaw pass marks every slice that a particle does not meet with impact -1: a particle
    // that met an earlier slice and left the jaw keeps the impact of its first contact.
    for (std::int32_t j = 1; j <= live; ++j) {
      if (work.first_slice(j) != 0 || stats.last_hit(j) != code) continue;
      work.first_slice(j) = std::int32_t(k);
      work.first_impact(j) = stats.impact(j);
      work.first_divergence(j) = coll_slot.impact_divergence(j);
    }
  }
  for (std::int32_t j = 1; j <= live; ++j) {
    if (work.first_slice(j) == 0) continue;
    stats.impact(j) = work.first_impact(j);
    coll_slot.impact_divergence(j) = work.first_divergence(j);
  }
}

// Slots back from the jaws: a hit particle takes its new position, angles and energy (and the
// momentum, dp and velocity that follow from it; the angles scale with the momentum ratio), one
// that was not hit is rebuilt from its copy.
void rebuild(std::int32_t i, double c_length, std::int32_t code) {
  const double m = syn.particle_mass, p0 = main4.reference_momentum, e0 = syn.reference_energy;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    if (stats.last_hit(j) == code) {
      work.x(j) = work.x(j) - work.xp(j) * c_length / 2.0;
      work.y(j) = work.y(j) - work.yp(j) * c_length / 2.0;
      main1.position(1, j) = 1000.0 * work.x(j) + rtwiss.orbitx(i);
      main1.slope(1, j) = 1000.0 * work.xp(j) + rtwiss.orbitxp(i);
      main1.position(2, j) = 1000.0 * work.y(j) + rtwiss.orbity(i);
      main1.slope(2, j) = 1000.0 * work.yp(j) + rtwiss.orbityp(i);
      const double e = 1000.0 * work.p(j);
      main1.energy(j) = e;
      const double p = std::sqrt(e * e - m * m);
      main1.momentum(j) = p;
      main1.velocity_ratio(j) = e * p0 / (p * e0);
      const double dp = (p - p0) / p0;
      main1.momentum_deviation(j) = dp;
      main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + dp);
      track.chromatic_factor(j) = 1000.0 * dp / (1.0 + dp);
      const double ratio = main1.momentum_before_kick(j) / p;
      main1.slope(1, j) = main1.slope(1, j) * ratio;
      main1.slope(2, j) = main1.slope(2, j) * ratio;
    } else {
      main1.position(1, j) = 1000.0 * work.x0(j) + rtwiss.orbitx(i);
      main1.slope(1, j) = 1000.0 * work.xp0(j) + rtwiss.orbitxp(i);
      main1.position(2, j) = 1000.0 * work.y0(j) + rtwiss.orbity(i);
      main1.slope(2, j) = 1000.0 * work.yp0(j) + rtwiss.orbityp(i);
      main1.energy(j) = 1000.0 * work.p0(j);
    }
  }
}

// Impact, absorption and track rows, family flags and the counts of the hit slots.
void account(std::int32_t i, double c_length, std::int32_t code, std::int32_t row) {
  outcoll.n_impacts = 0;
  n_tot_absorbed.n_absorbed = 0;
  const double half = c_length / 2.0;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    if (stats.last_hit(j) != code) continue;
    const std::int32_t name = coll_slot.particle_name(j);
    const bool absorbed = stats.absorbed_at(j) != 0;
    if (grd.dowrite_impact)
      io::fwrite(unit_all_impacts, "(I8,1X,I4,1X,F8.2)", name, info.iturn, ampl_rev.s(i));
    // The entrance row: the particle as it came, half the jaw length upstream.
    const double xp_in = 1000.0 * work.xp0(j) + rtwiss.orbitxp(i);
    const double x_in = 1000.0 * work.x0(j) + rtwiss.orbitx(i) - xp_in * half;
    const double yp_in = 1000.0 * work.yp0(j) + rtwiss.orbityp(i);
    const double y_in = 1000.0 * work.y0(j) + rtwiss.orbity(i) - yp_in * half;
    const double s_in = ampl_rev.s(i) - half;
    if (absorbed) {
      if (grd.dowrite_impact)
        io::fwrite(unit_all_absorptions, "(I8,1X,I4,1X,F8.2)", name, info.iturn, ampl_rev.s(i));
      if (grd.dowritetracks) track_row(name, s_in, x_in, xp_in, y_in, yp_in, main1.energy(j), halo_type(j));
    } else {
      set_family_flag(colldatabase.db_name1(row), j);
      const double x = main1.position(1, j), y = main1.position(2, j);
      if (grd.dowritetracks && halo_type(j) > 0 && x < 99.0 && y < 99.0 && halo_condition(i, x, y)) {
        const double xp = main1.slope(1, j), yp = main1.slope(2, j);
        track_row(name, s_in, x_in, xp_in, y_in, yp_in, main1.energy(j), halo_type(j));
        track_row(name, ampl_rev.s(i) + half, x + xp * half, xp, y + yp * half, yp, main1.energy(j),
                  halo_type(j));
      }
    }
    outcoll.n_impacts += 1;
    collsummary.nimp(row) += 1;
    collgap.imp_sum(row) += stats.impact(j);
    collgap.imp_sq_sum(row) += stats.impact(j) * stats.impact(j);
    if (!std::isfinite(collgap.imp_sq_sum(row))) {
      const Colldatabase& db = colldatabase;
      const std::string line =
          "ERR>  Collimator " + std::string(db.db_name1(row).trimmed()) + ": the impact parameter " +
          io::number_text(stats.impact(j)) + " m overflows its impact statistics; review its offset " +
          io::number_text(db.db_offset(row)) + " m and length " + io::number_text(db.db_length(row)) + " m";
      stop_reporting(line);
    }
    if (absorbed) {
      n_tot_absorbed.n_absorbed += 1;
      collsummary.nabs(row) += 1;
      n_tot_absorbed.n_tot_absorbed += 1;
    }
  }
  if (collsummary.nimp(row) > 0) {
    const double n = collsummary.nimp(row);
    collsummary.imp_av(row) = collgap.imp_sum(row) / n;
    const double m2 = collgap.imp_sq_sum(row) / n;
    const double a2 = collsummary.imp_av(row) * collsummary.imp_av(row);
    collsummary.imp_sig(row) = m2 >= a2 ? std::sqrt(m2 - a2) : 0.0;
  }
}

// Report of the selected collimator in turn 1; in the first sample with DO_SELECT the particles
// that did not hit it leave the sample.
void selected_report(std::int32_t i, std::int32_t code) {
  const std::int32_t turn1 = 10000 * i + 1;
  outcoll.n_hits_selected = 0;
  std::int32_t escaped = 0, hit_absorbed = 0;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    if (stats.last_hit(j) == turn1) {
      outcoll.n_hits_selected += 1;
      if (stats.absorbed_at(j) == 0)
        escaped += 1;
      else
        hit_absorbed += 1;
    } else if (firstrun.first_run != 0 && grd.do_select) {
      main1.position(1, j) = 99.99;
      main1.position(2, j) = 99.99;
      part_select.in_beam(j) = 0;
      // Kept as the run has always counted it: the run total of absorptions becomes the hit and
      // absorbed count of this loop so far.
      n_tot_absorbed.n_tot_absorbed = hit_absorbed;
    }
  }
  outcoll.n_impacts = 0;
  double sum = 0.0, sq = 0.0;
  for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j) {
    if (stats.last_hit(j) != code) continue;
    if (stats.impact(j) < -0.5) {
      io::lwrite(6, "ERR>  Found invalid impact parameter!", stats.impact(j));
      io::lwrite(unit_log, "ERR>  Invalid impact parameter!", stats.impact(j));
      stop(1);
    }
    outcoll.n_impacts += 1;
    sum += stats.impact(j);
    sq += stats.impact(j) * stats.impact(j);
    if (grd.dowrite_impact) io::lwrite(unit_impact, stats.impact(j), coll_slot.impact_divergence(j));
  }
  double av = 0.0, rms = 0.0;
  if (outcoll.n_impacts > 0) {
    av = sum / outcoll.n_impacts;
    const double v = sq / outcoll.n_impacts - av * av;
    rms = v > 0.0 ? std::sqrt(v) : 0.0;
  }
  io::lwrite(6, "INFO>  Selected collimator had N hits. N: ", outcoll.n_hits_selected);
  io::lwrite(6, "INFO>  Number of impacts                : ", outcoll.n_impacts);
  io::lwrite(6, "INFO>  Number of escaped protons        : ", escaped);
  io::lwrite(6, "INFO>  Average impact parameter [m]     : ", av);
  io::lwrite(6, "INFO>  Sigma impact parameter [m]       : ", rms);
  if (grd.dowrite_impact) io::close(unit_impact);
}

}  // namespace

void collimator_pass(std::int32_t i, double length, double s, const FixedText<16>& name) {
  follow_family_nsig(name);
  amplitude_sample(i, s, name);
  const std::int32_t row = collimator_row(name);
  if (row == 0) {
    if (firstrun.first_run != 0) io::lwrite(6, "ERR>  Collimator not found: ", name);
    return;
  }
  icoll.icoll = row;
  if (!(rtwiss.betax(i) > 0.0 && rtwiss.betay(i) > 0.0)) {
    io::lwrite(6, "ERR>  No optics at collimator ", name, " (position", i, "): print every element in LINE");
    stop(1);
  }
  Passage c{};
  c.row = row;
  settle(i, name, c);
  ellipse_rows(row);
  const bool first = firstrun.first_run != 0 && info.iturn == 1;
  if (first && row == 7) {
    io::open(unit_distsec, io::Form::formatted, "distsec");
    for (std::int32_t j = 1; j <= tra1.live_particle_count; ++j)
      io::fwrite(unit_distsec, "(4(1X,E15.7))", main1.position(1, j), main1.slope(1, j), main1.position(2, j),
                 main1.slope(2, j));
    io::close(unit_distsec);
  }
  const double c_length = c.jaw.length;
  prepare(i, length, c_length);
  const std::string_view n1 = colldatabase.db_name1(row).view();
  const bool sliced =
      grd.n_slices > 1 && (n1.starts_with("QWZF") || n1.starts_with("QWB") || n1.starts_with("QWKE") ||
                           n1.starts_with("QWQ") || n1.starts_with("QWKY") || n1.starts_with("QWK."));
  const std::int32_t code = 10000 * i + info.iturn;
  if (c.corner)
    collimatekobr(c.jaw, 2.0 * c.v, jaw_slots());
  else if (sliced)
    sliced_jaws(c, code);
  else
    collimate2(c.jaw, jaw_slots());
  rebuild(i, c_length, code);
  amplitude_sample(i, s, name);
  account(i, c_length, code, row);
  if (info.iturn == 1 &&
      (selected_name(colldatabase.db_name1(row), 11) || selected_name(colldatabase.db_name2(row), 11)))
    selected_report(i, code);
}

}  // namespace zk

// Particle start: the start coordinates of every twin pair, read from fort.13 or generated in
// normalised phase space and carried to physical coordinates with the pair's normalising
// matrix; the twin distance at the start; the header record of each pair's tracking file. Then
// the energy check, the velocity ratios and the per-particle block matrices of thick tracking.
#include <cmath>
#include <cstdint>
#include <string>

#include "control/control.h"
#include "control/deck.h"
#include "control/driver.h"
#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "runtime/deck_print.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Start coordinates of the pair (a, a + 1) from fort.13: 6 coordinates of each twin, the
// reference energy and the two energies.
void read_pair(int a) {
  const int b = a + 1;
  // The read order is fixed by the file: six coordinates of the first twin, six of the second,
  // then the three energies. A non-zero status goes straight to prror before the derived momenta
  // below are formed.
  erro.status = read_checked_list(
      13, "START COORDINATES (FILE fort.13)", main1.position(1, a), main1.slope(1, a), main1.position(2, a),
      main1.slope(2, a), main1.path_length(a), main1.momentum_deviation(a), main1.position(1, b),
      main1.slope(1, b), main1.position(2, b), main1.slope(2, b), main1.path_length(b),
      main1.momentum_deviation(b), syn.reference_energy, main1.energy(a), main1.energy(b));
  if (erro.status != 0) prror(56);
  const double mass = syn.particle_mass;
  // Each pair in the file brings its own reference energy into the one shared value, so the
  // reference momentum is recomputed with it, and the last pair read sets what later steps use.
  main4.reference_momentum = std::sqrt(syn.reference_energy * syn.reference_energy - mass * mass);
  for (int q = a; q <= b; ++q) {
    main1.momentum(q) = std::sqrt(main1.energy(q) * main1.energy(q) - mass * mass);
    main2.inverse_one_plus_dp(q) = 1.0 / (1.0 + main1.momentum_deviation(q));
  }
}

void print_box() {
  deck_print::blank(2);
  deck_print::dashes();
  deck_print::blank();
  deck_print::box("INITIAL COORDINATES");
  deck_print::blank();
  deck_print::dashes();
  deck_print::blank(2);
}

// Generated start of the pair (a, a + 1): the twins sit at the amplitudes ax, ay of normalised
// phase space at the angles phi and phi + step, and M carries them to x, x', y, y', sigma, dp.
void generate_pair(int a, double c0) {
  const int b = a + 1;
  print_box();
  // Both twins are built with the matrix of slot a, so they differ only by their phase and by the
  // start offsets.
  auto M = [a](int r, int c) { return main3.linear_map6(a, r, c); };
  // s1 is the beta of x in the second mode, s2 that of y in the first mode, s3 that of the
  // longitudinal plane in its own mode, with the same 0.001 scaling as in optics_functions.
  const double s1 = M(1, 3) * M(1, 3) + M(1, 4) * M(1, 4);
  const double s2 = M(3, 1) * M(3, 1) + M(3, 2) * M(3, 2);
  const double s3 = M(5, 5) * M(5, 5) + (0.001 * M(5, 6)) * (0.001 * M(5, 6));
  // The shared ratio is overwritten with a signed value, so the sign must be taken from the deck
  // value c0 for each pair; starting from the shared value would carry the sign of one pair into
  // the next.
  tra1.coupling_ratio = c0;
  if (M(3, 3) < -pic) tra1.coupling_ratio = -c0;
  const double c = tra1.coupling_ratio;
  const double sg = c < -pic ? -1.0 : 1.0;

  const double amp_x = main2.start_amplitude_x(a);
  const double bx = main2.start_beta(a, 1), by = main2.start_beta(a, 2);
  // The divisor makes the largest possible x equal to amp_x: the first mode gives up to sqrt(bx)
  // ax, the second up to sqrt(s1) |ay|. With bx = 100, s1 = 4, c = 0.25 and amp_x = 11, ax = 11 /
  // (1 + 10) = 1 and ay = 0.5, and the two parts give 10 + 1 = 11.
  const double ax = amp_x / (std::sqrt(std::fabs(c) * s1) + std::sqrt(bx));
  const double ay = std::sqrt(std::fabs(c)) * ax * sg;
  // The vertical counterpart of amp_x, carrying the sign of the coupling. The last factor makes it
  // zero when iver is 1, matching the vertical offsets cleared below.
  tra.amplitude(2) = (std::sqrt(by) * std::fabs(ay) + std::sqrt(s2) * std::fabs(ax)) * sg * (1 - tra1.iver);

  auto& v = main3.normalised_start_vector;
  auto& o = main3.start_offset_vector;
  v(5) = 0.0;
  // Must be taken before the loop, because the first pass overwrites the deviation of slot a.
  v(6) = std::sqrt(s3) * main1.momentum_deviation(a);
  double phi = anf.start_angle * kons.rad_per_degree;
  const double step = anf.angle_step * kons.rad_per_degree;
  const double d = main3.orbit_conjugate(3, a);
  const bool synchrotron = syn.sync_on == 1 && std::abs(syn.ition) == 1;
  for (int t = 1; t <= 2; ++t) {
    const int q = a + t - 1;
    v(1) = ax * std::cos(phi);
    v(2) = ax * std::sin(phi);
    v(3) = ay * std::cos(phi);
    v(4) = ay * std::sin(phi);
    for (int r = 1; r <= 6; ++r) {
      double sum = 0.0;
      for (int k = 1; k <= 6; ++k) sum = sum + M(r, k) * v(k);
      o(r) = sum;
    }
    // The 6D matrix yields canonical slopes, so they are divided by one plus the total deviation,
    // that is the offset o(6) plus the orbit part d. This needs the finished sum of row 6, and so
    // follows the product. Matrices from store_4d_slot are already in x', y'.
    if (tra1.iclo6 == 1 || tra1.iclo6 == 2) {
      o(2) = o(2) / (1.0 + o(6) + d);
      o(4) = o(4) / (1.0 + o(6) + d);
    }
    // Without a longitudinal block v(6) is zero and the product cannot carry the deviation, so it
    // is put back here. The second pass reads slot a after the first has written it, but in this
    // case that is the same value.
    if (std::fabs(s3) <= pic) o(6) = main1.momentum_deviation(a);
    // Only the generated vertical part is cleared; the offsets in anf.start_coord are still added
    // below.
    if (tra1.iver == 1) {
      o(3) = 0.0;
      o(4) = 0.0;
    }
    main1.position(1, q) = anf.start_coord(t, 1) + o(1);
    main1.slope(1, q) = anf.start_coord(t, 2) + o(2);
    main1.position(2, q) = anf.start_coord(t, 3) + o(3);
    main1.slope(2, q) = anf.start_coord(t, 4) + o(4);
    main1.path_length(q) = anf.start_coord(t, 5) + o(5);
    main1.momentum_deviation(q) = o(6);
    // Here the orbit and matrix do not include the effect of the momentum offset, so the
    // dispersion is added by hand: w = 0.001 with a dispersion of 2000 shifts the position by 2.
    if (synchrotron && tra1.iclo6 == 0) {
      const double w = o(6) + d;
      main1.position(1, q) += w * main3.dispersion_x(a);
      main1.position(2, q) += w * main3.dispersion_y(a);
      main1.slope(1, q) += w * main3.dispersion_slope_x(a);
      main1.slope(2, q) += w * main3.dispersion_slope_y(a);
    }
    phi = phi + step;
  }

  io::write_line(6, " ");
  io::fwrite(6, "(5X,A,I3,A,I8,A,G12.5)", "PARTICLE ", a, " RANDOM SEED ",
             main1.seed_multiplier(a) * rand0.seed, " MOMENTUM DEVIATION ", main1.momentum_deviation(a));
  io::write_line(6, "");
  io::write_line(6, "");
  // This print has to stay ahead of the orbit addition below, since its values are stated to be
  // without it.
  io::fwrite(6, "(5X,A)", "---- TWIN-TRAJECTORIES NO CL.ORBIT ADDED");
  static const char* const label[] = {"/X1  /", "/XP1 /", "/Y1  /", "/YP1 /", "/SIG1/", "/DP1 /",
                                      "/X2  /", "/XP2 /", "/Y2  /", "/YP2 /", "/SIG2/", "/DP2 /"};
  for (int t = 0; t < 2; ++t) {
    const int q = a + t;
    const double value[] = {main1.position(1, q), main1.slope(1, q),    main1.position(2, q),
                            main1.slope(2, q),    main1.path_length(q), main1.momentum_deviation(q)};
    for (int i = 0; i < 6; ++i) io::fwrite(6, "(5X,A,F47.33)", label[6 * t + i], value[i]);
  }

  // The closed orbit: the 6D one in full, or the 4D one scaled by DCX/DCY unless IDFOR = 1.
  for (int q = a; q <= b; ++q) {
    // Only iclo6 = 2 adds the 6D orbit; 1 takes the other branch. The orbit also shifts the
    // deviation here, so its stored inverse is renewed.
    if (tra1.iclo6 == 2) {
      main1.position(1, q) += main3.orbit_position(1, a);
      main1.slope(1, q) += main3.orbit_conjugate(1, a);
      main1.position(2, q) += main3.orbit_position(2, a);
      main1.slope(2, q) += main3.orbit_conjugate(2, a);
      main1.path_length(q) += main3.orbit_position(3, a);
      main1.momentum_deviation(q) += main3.orbit_conjugate(3, a);
      main2.inverse_one_plus_dp(q) = 1.0 / (1.0 + main1.momentum_deviation(q));
    } else {
      // idfor = 0 gives f = 1 and idfor = 1 gives f = 0. The value 2 does not arrive here, as
      // particle_start sends it to read_pair.
      const double f = 1 - tra1.idfor;
      main1.position(1, q) += main2.start_orbit(1, a) * syos.dcx * f;
      main1.slope(1, q) += main2.start_orbit_slope(1, a) * syos.dcx * f;
      main1.position(2, q) += main2.start_orbit(2, a) * syos.dcy * f;
      main1.slope(2, q) += main2.start_orbit_slope(2, a) * syos.dcy * f;
    }
  }
  const double mass = syn.particle_mass;
  for (int q = a; q <= b; ++q) {
    // Momentum and energy follow from the final deviation, so this comes after the orbit has been
    // added.
    main1.momentum(q) = (1.0 + main1.momentum_deviation(q)) * main4.reference_momentum;
    main1.energy(q) = std::sqrt(main1.momentum(q) * main1.momentum(q) + mass * mass);
  }

  // Amplitude squared over beta: 11 with a beta of 100 gives 1.21.
  main1.twin_emittance(1) = amp_x * amp_x / bx;
  main1.twin_emittance(2) = tra.amplitude(2) * tra.amplitude(2) / by;
  io::write_line(6, "");
  io::fwrite(6, "(9X,A)", "UNCOUPLED AMPLITUDES AND EMITTANCES:");
  io::fwrite(6, "(9X,A,F15.3,10X,A,F15.3,A)", "AMPLITUDE-X = ", amp_x, "AMPLITUDE-Y = ", tra.amplitude(2),
             "  MM");
  io::fwrite(6, "(9X,A,F15.3,10X,A,F15.3,A)", "EMITTANCE-X = ", main1.twin_emittance(1),
             "EMITTANCE-Y = ", main1.twin_emittance(2), "  PI*MRAD*MM");
}

// Which planes move: 1 horizontal, 2 vertical, 4 synchrotron; and how many planes that is.
void phase_space_words(int a) {
  // Only the first twin is tested, with its closed orbit included. Motion in x and y without
  // synchrotron motion gives code 1 + 2 = 3 and 3 - 1 = 2 planes.
  int code = 0, planes = 3;
  if (std::fabs(main1.position(1, a)) > pic || std::fabs(main1.slope(1, a)) > pic)
    code = 1;
  else
    planes = planes - 1;
  if (std::fabs(main1.position(2, a)) > pic || std::fabs(main1.slope(2, a)) > pic)
    code = code + 2;
  else
    planes = planes - 1;
  if (syn.sync_on == 0 || syn.ition == 0)
    planes = planes - 1;
  else
    code = code + 4;
  // With nothing moving the count falls to 0 and the code stays 0; both are raised to 1, so the
  // pair counts as horizontal.
  if (planes < 1) planes = 1;
  if (code == 0) code = 1;
  corcom.phase_space_code = code;
  corcom.plane_count = planes;
}

}  // namespace

// Takes everything from the first slot of pair p and returns the write status, zero for success.
// The phase-space code must already be set by phase_space_words. Pair 1 goes to unit 90, pair 2 to
// unit 89, and so on downwards.
int write_pair_header(int p) {
  const int a = 2 * p - 1;
  // The order of the assignments is the record layout. 58 entries are filled and the remaining 43
  // are zeroed, so a new value belongs after the last filled one to leave the existing positions
  // unchanged.
  double real[101];
  int i = 0;
  for (int k = 1; k <= 3; ++k) real[i++] = main3.particle_tunes(a, k);
  real[i++] = main3.orbit_position(1, a);
  real[i++] = main3.orbit_conjugate(1, a);
  real[i++] = main3.orbit_position(2, a);
  real[i++] = main3.orbit_conjugate(2, a);
  real[i++] = main3.orbit_position(3, a);
  real[i++] = main3.orbit_conjugate(3, a);
  real[i++] = main3.dispersion_x(a);
  real[i++] = main3.dispersion_slope_x(a);
  real[i++] = main3.dispersion_y(a);
  real[i++] = main3.dispersion_slope_y(a);
  real[i++] = 0.0;
  real[i++] = 1.0;
  for (int r = 1; r <= 6; ++r)
    for (int c = 1; c <= 6; ++c) real[i++] = main3.linear_map6(a, r, c);
  real[i++] = rand0.seed_count;
  real[i++] = main1.seed_multiplier(a);
  real[i++] = rand0.seed;
  real[i++] = tra1.reverse_turn_count;
  real[i++] = corcom.scale_path_length;
  real[i++] = corcom.scale_momentum;
  real[i++] = ripp2.initial_turn;
  while (i < 101) real[i++] = 0.0;
  // The particle range in the record: both twins when twin_mode is 2, otherwise the first one
  // twice.
  const std::int32_t second = tra1.twin_mode == 2 ? a + 1 : a;
  return io::uwrite(91 - p, tit.title, tit.comment, driver.date_text, driver.time_text, driver.program_name,
                    std::int32_t(a), second, tra1.live_particle_count, corcom.phase_space_code,
                    tra1.turn_count, io::items(real, 101));
}

// Runs after optics_per_deviation, which fills the matrices, orbits and amplitudes used here.
// Returns false at the first header that cannot be written, leaving later pairs without start
// coordinates.
bool particle_start() {
  const double c0 = tra1.coupling_ratio;
  // Rounded up, so 5 particles make 3 pairs and slot 6 is filled too.
  const int pairs = (tra1.live_particle_count + 1) / 2;
  for (int p = 1; p <= pairs; ++p) {
    const int a = 2 * p - 1, b = 2 * p;
    if (tra1.idfor == 2)
      read_pair(a);
    else
      generate_pair(a, c0);

    io::write_line(6, "");
    io::fwrite(6, "(5X,A)", "---- INITIAL COORD. OF TWIN-TRAJECTORIES");
    for (int q = a; q <= b; ++q) {
      const double value[] = {main1.position(1, q), main1.slope(1, q),    main1.position(2, q),
                              main1.slope(2, q),    main1.path_length(q), main1.momentum_deviation(q)};
      for (double x : value) io::fwrite(6, "(10X,F47.33)", x);
    }
    io::fwrite(6, "(10X,F47.33)", syn.reference_energy);
    io::fwrite(6, "(10X,F47.33)", main1.energy(a));
    io::fwrite(6, "(10X,F47.33)", main1.energy(b));

    phase_space_words(a);
    if (tra1.twin_mode != 2) pair_distance(a);

    const int unit = 91 - p;
    erro.status = write_pair_header(p);
    if (erro.status != 0) {
      io::lwrite(6);
      io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", unit);
      io::lwrite(6, "ERROR CODE : ", erro.status);
      io::lwrite(6);
      return false;
    }
  }
  return true;
}

// Needs the momenta and energies left by particle_start. The ratio is the reference velocity over
// the particle's, (p0 / E0) / (p / E): p0 = 20, E0 = 25, p = 8, E = 17 gives 340 / 200 = 1.7. The
// reference energy is checked first because it is a divisor.
void tracking_energy_setup() {
  if (syn.reference_energy <= pic) prror(79);
  const int n = tra1.live_particle_count;
  for (int q = 1; q <= n; ++q)
    main1.velocity_ratio(q) =
        (main4.reference_momentum * main1.energy(q)) / (syn.reference_energy * main1.momentum(q));
  // Takes the velocity ratios as input, so the loop above must run first.
  if (tit.thick_flag == 1)
    envarsv(main1.momentum_deviation, main2.inverse_one_plus_dp, main1.velocity_ratio,
            main1.particle_element_strength);

  // Per-particle block matrices: the member maps multiplied in order; the momentum terms of
  // the members are per 1000 dp of the particle.
  for (int k = 1; k <= str.block_count; ++k) {
    const int g = str2.member_count(k);
    for (int q = 1; q <= n; ++q) {
      // A particle on momentum would divide by zero, so h becomes 1 for it. A deviation of 0.002
      // gives h = 2.
      double h = 1000.0 * main1.momentum_deviation(q);
      if (std::fabs(h) <= pic) h = 1.0;
      for (int pl = 1; pl <= 2; ++pl) {
        // Entries 1 to 4 are the 2 by 2 matrix row by row, 5 and 6 the momentum terms of position
        // and slope; entry 0 is unused.
        double P[7] = {};
        for (int i = 1; i <= g; ++i) {
          const int e = str2.member(k, i);
          auto E = [&](int l) { return syos.transfer_coeffs(l, pl, q, e); };
          if (i == 1) {
            for (int l = 1; l <= 4; ++l) P[l] = E(l);
            P[5] = E(5) / h;
            P[6] = E(6) / h;
          } else {
            // The old product is copied first, since every new entry needs old values. The new
            // member multiplies from the left, as the particle meets it later: members (1, 2, 0,
            // 1) and (1, 3, 0, 1) give P[2] = 1 * 2 + 3 * 1 = 5.
            const double p1 = P[1], p2 = P[2], p3 = P[3], p4 = P[4], p5 = P[5], p6 = P[6];
            P[1] = E(1) * p1 + E(2) * p3;
            P[2] = E(1) * p2 + E(2) * p4;
            P[3] = E(3) * p1 + E(4) * p3;
            P[4] = E(3) * p2 + E(4) * p4;
            P[5] = E(1) * p5 + E(2) * p6 + E(5) / h;
            P[6] = E(3) * p5 + E(4) * p6 + E(6) / h;
          }
          // The partial product up to member i. It has no block index, so the next block
          // overwrites it.
          for (int l = 1; l <= 6; ++l) main3.block_matrix_a(l, pl, q, i) = P[l];
        }
        // The product of the whole block, kept per block k; a block with no members would store
        // zeros.
        for (int l = 1; l <= 6; ++l) main3.block_matrix_b(l, pl, q, k) = P[l];
      }
    }
  }
}

}  // namespace zk

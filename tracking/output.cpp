// Tracking output: the turn records of the pair files, the periodic printout of the pairs on
// standard output and fort.12, and the phase-space distance of the twins.
#include <cmath>
#include <cstdint>

#include "platform/farray.h"
#include "platform/io.h"
#include "runtime/blocks.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// Unit of the tracking file of the pair whose first twin has the initial number a (odd).
int pair_unit(int a) {
  // Initial numbers 1 and 2 belong to unit 90, 3 and 4 to unit 89. write6 computes the same unit
  // as 91 - p for pair p.
  return 91 - (a + 1) / 2;
}

bool pair_live(int a) {
  // An even number gives false, so the slot of a second twin never starts a pair. The range test
  // comes before the flag of a + 1 is read.
  return a % 2 == 1 && a + 1 <= npart && !main1.lost_flag(a) && !main1.lost_flag(a + 1);
}

}  // namespace

// Writes one record for each pair with both twins live. Compaction keeps the start order, so the
// second twin of a live pair is always in slot j + 1; that is why the loop ends at n - 1. status
// changes only on a failed write.
void writebin(std::int32_t& status) {
  const int n = tra1.live_particle_count;
  const double e0 = syn.reference_energy;
  for (int j = 1; j <= n - 1; ++j) {
    const int a = main1.original_number(j);
    if (!pair_live(a)) continue;
    const int u = pair_unit(a);
    const std::int32_t turn = main4.turn_index;
    const std::int32_t first = a;
    if (tra1.twin_mode == 2) {
      const std::int32_t second = a + 1;
      erro.status =
          io::uwrite(u, turn, first, main1.twin_distance(j), main1.position(1, j), main1.slope(1, j),
                     main1.position(2, j), main1.slope(2, j), main1.path_length(j),
                     main1.momentum_deviation(j), e0, second, main1.twin_distance(j),
                     main1.position(1, j + 1), main1.slope(1, j + 1), main1.position(2, j + 1),
                     main1.slope(2, j + 1), main1.path_length(j + 1), main1.momentum_deviation(j + 1), e0);
    } else {
      erro.status = io::uwrite(u, turn, first, main1.twin_distance(j), main1.position(1, j),
                               main1.slope(1, j), main1.position(2, j), main1.slope(2, j),
                               main1.path_length(j), main1.momentum_deviation(j), e0);
    }
    // Marks the end of the file after the new record and steps back over the mark, so the file is
    // complete up to this turn and the next record replaces the mark.
    io::endfile(u);
    io::backspace(u);
    // The code tested is that of the record write. On failure fort.12 is closed off in the same
    // way and the remaining pairs are not written.
    if (erro.status != 0) {
      io::lwrite(6);
      io::lwrite(6, "*** ERROR ***,PROBLEMS WRITING TO FILE # : ", std::int32_t(u));
      io::lwrite(6, "ERROR CODE : ", erro.status);
      io::lwrite(6);
      io::endfile(12);
      io::backspace(12);
      status = tracking_status::write_failed;
      return;
    }
  }
}

namespace {

// The 15 values of a pair, one per record: the coordinates of both twins, e0, their energies.
void pair_values(int unit, const double (&va)[6], const double (&vb)[6], double ea, double eb) {
  const char* fmt = "(10X,F47.33)";
  for (double v : va) {
    const int st = io::fwrite(unit, fmt, v);
    // Only fort.12 feeds the status that write6 tests at its end; results for standard output are
    // dropped.
    if (unit == 12) erro.status = st;
  }
  for (double v : vb) {
    const int st = io::fwrite(unit, fmt, v);
    if (unit == 12) erro.status = st;
  }
  for (double v : {syn.reference_energy, ea, eb}) {
    const int st = io::fwrite(unit, fmt, v);
    if (unit == 12) erro.status = st;
  }
}

void slot_values(int j, double (&v)[6]) {
  v[0] = main1.position(1, j);
  v[1] = main1.slope(1, j);
  v[2] = main1.position(2, j);
  v[3] = main1.slope(2, j);
  v[4] = main1.path_length(j);
  v[5] = main1.momentum_deviation(j);
}

// Takes an initial number, where slot_values takes a slot. Both must fill v in the same order,
// since they supply the same records.
void stored_values(int a, double (&v)[6]) {
  v[0] = main2.lost_position(1, a);
  v[1] = main2.lost_slope(1, a);
  v[2] = main2.lost_position(2, a);
  v[3] = main2.lost_slope(2, a);
  v[4] = main2.lost_path_length(a);
  v[5] = main2.lost_momentum_deviation(a);
}

}  // namespace

void write6(std::int32_t n) {
  // k is the last live slot used so far. The loop runs over initial numbers, and k advances by the
  // number of live twins in each pair, which works only because the slots keep the start order.
  int k = 0;
  const int pairs = (tra1.original_particle_count + 1) / 2;
  for (int p = 1; p <= pairs; ++p) {
    const int a = 2 * p - 1, b = 2 * p;
    io::endfile(91 - p);
    io::backspace(91 - p);
    const bool live_a = !main1.lost_flag(a), live_b = !main1.lost_flag(b);
    double va[6], vb[6];
    // If particle 3 of 4 is lost, pair 1 takes slots 1 and 2, then pair 2 takes slot 3 for
    // particle 4 and the loss store for particle 3. A pair with both twins lost writes nothing and
    // leaves k alone.
    if (live_a && live_b) {
      slot_values(k + 1, va);
      slot_values(k + 2, vb);
      const double ea = main1.energy(k + 1), eb = main1.energy(k + 2);
      k += 2;
      const std::int64_t seed = std::int64_t(main1.seed_multiplier(a)) * std::int64_t(rand0.seed);
      io::write_line(6, " ");
      io::fwrite(6, "(5X,A,I3,A,I8,A,G12.5)", "PARTICLE ", a, " RANDOM SEED ", seed, " MOMENTUM DEVIATION ",
                 main1.initial_momentum_deviation(a));
      io::fwrite(6, "(5X,A,I8)", "REVOLUTION ", n);
      io::write_line(6, "");
      pair_values(6, va, vb, ea, eb);
      pair_values(12, va, vb, ea, eb);
    } else if (live_a) {
      // A pair with one lost twin goes to fort.12 only, with the lost twin's coordinates and
      // energy as they were at its loss.
      k += 1;
      slot_values(k, va);
      stored_values(b, vb);
      pair_values(12, va, vb, main1.energy(k), main2.lost_energy(b));
    } else if (live_b) {
      k += 1;
      stored_values(a, va);
      slot_values(k, vb);
      pair_values(12, va, vb, main2.lost_energy(a), main1.energy(k));
    }
  }
  if (erro.status != 0)
    io::lwrite(6, "Warning from write6: fort.12 has ", "corrupted output probably due to lost particles");
  io::endfile(12);
  io::backspace(12);
}

void pair_distance(int j) {
  ZK_EXPECT(j >= 1 && j + 1 <= tra1.live_particle_count);  // the first slot of a live pair
  for (int t = 1; t <= 2; ++t) {
    const int s = j + t - 1;
    // distance overwrites this array with normalised values, so it has to be filled again for each
    // call.
    main3.pair_coordinates(t, 1) = main1.position(1, s);
    main3.pair_coordinates(t, 2) = main1.slope(1, s);
    main3.pair_coordinates(t, 3) = main1.position(2, s);
    main3.pair_coordinates(t, 4) = main1.slope(2, s);
    main3.pair_coordinates(t, 5) = main1.path_length(s);
    main3.pair_coordinates(t, 6) = main1.momentum_deviation(s);
  }
  // Positions and conjugates are interleaved to match the coordinate order above. Orbit,
  // dispersion and matrix are those of the first twin's slot and serve both twins.
  main3.pair_orbit(1) = main3.orbit_position(1, j);
  main3.pair_orbit(2) = main3.orbit_conjugate(1, j);
  main3.pair_orbit(3) = main3.orbit_position(2, j);
  main3.pair_orbit(4) = main3.orbit_conjugate(2, j);
  main3.pair_orbit(5) = main3.orbit_position(3, j);
  main3.pair_orbit(6) = main3.orbit_conjugate(3, j);
  main3.pair_dispersion(1) = main3.dispersion_x(j);
  main3.pair_dispersion(2) = main3.dispersion_slope_x(j);
  main3.pair_dispersion(3) = main3.dispersion_y(j);
  main3.pair_dispersion(4) = main3.dispersion_slope_y(j);
  for (int c = 1; c <= 6; ++c)
    for (int r = 1; r <= 6; ++r) main3.pair_matrix(r, c) = main3.particle_matrix6(j, r, c);
  const double d =
      distance(main3.pair_coordinates, main3.pair_orbit, main3.pair_dispersion, main3.pair_matrix);
  // Both slots get the value, and writebin later writes whatever was last stored here.
  main1.twin_distance(j) = d;
  main1.twin_distance(j + 1) = d;
}

void dist1() {
  const int n = tra1.live_particle_count;
  for (int j = 1; j <= n - 1; ++j) {
    const int a = main1.original_number(j);
    if (!pair_live(a)) continue;
    pair_distance(j);
  }
}

// The twins are carried to normalised coordinates with T^T c (row k of T meets coordinate k),
// and their per-plane angle is measured there. Callers pass T = (N^T)^-1 for the normalising
// matrix N, so T^T c = N^-1 c at any start point; post-processing builds T the same way.
double distance(Mat<double, 2, 6>& c, const Vec<double, 6>& orb, const Vec<double, 4>& disp,
                const Mat<double, 6, 6>& t) {
  // The dispersive part must go first, while c(p, 6) still holds the full momentum deviation; the
  // loop below subtracts the orbit from it.
  if (corcom.phase_space_code >= 4 && corcom.longitudinal_coupled == 0) {
    for (int p = 1; p <= 2; ++p)
      for (int k = 1; k <= 4; ++k) c(p, k) = c(p, k) - disp(k) * c(p, 6);
  }
  for (int p = 1; p <= 2; ++p) {
    for (int k = 1; k <= 6; ++k) c(p, k) = c(p, k) - orb(k);
    if (corcom.longitudinal_coupled == 1) {
      // c(p, 6) has already lost its orbit part here, so orb(6) is added back to divide by one
      // plus the full deviation.
      c(p, 2) = c(p, 2) / (1.0 + c(p, 6) + orb(6));
      c(p, 4) = c(p, 4) / (1.0 + c(p, 6) + orb(6));
    }
    // Each row needs all six old coordinates, so the product is collected in w before c is
    // overwritten. Index 0 is unused.
    double w[7];
    for (int r = 1; r <= 6; ++r) {
      w[r] = 0.0;
      for (int k = 1; k <= 6; ++k) w[r] = w[r] + t(k, r) * c(p, k);
    }
    for (int r = 1; r <= 6; ++r) c(p, r) = w[r];
  }
  for (int p = 1; p <= 2; ++p) {
    c(p, 5) = c(p, 5) * corcom.scale_path_length;
    c(p, 6) = c(p, 6) * corcom.scale_momentum;
  }
  double phi[4];
  for (int q = 1; q <= 3; ++q) {
    const double a1 = c(1, 2 * q - 1), b1 = c(1, 2 * q);
    const double a2 = c(2, 2 * q - 1), b2 = c(2, 2 * q);
    // s and cc are the sine and cosine of the angle between the twins in this plane, both times
    // the product of their amplitudes. Twins at (1, 0) and (0, 1) give s = -1, cc = 0 and an angle
    // of -pi/2.
    const double s = b1 * a2 - b2 * a1;
    const double cc = a1 * a2 + b1 * b2;
    // When both terms are negligible, as for a twin on the orbit, the angle has no meaning and
    // counts as 0. NaN terms also fail both comparisons and give 0.
    phi[q] = (std::fabs(s) > 1e-15 || std::fabs(cc) > 1e-15) ? std::atan2(s, cc) : 0.0;
  }
  const double pi = 4.0 * std::atan(1.0);
  // Root of the summed squares over the plane count, in units of pi: one angle of pi/2, the others
  // 0 and two planes give sqrt(0.25 / 2), about 0.354.
  return std::sqrt((phi[1] * phi[1] + phi[2] * phi[2] + phi[3] * phi[3]) / double(corcom.plane_count)) / pi;
}

}  // namespace zk

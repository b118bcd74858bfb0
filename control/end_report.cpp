// End of tracking: the final record of every tracking file, the fate of every twin pair on
// standard output and fort.12 (lost with its coordinates at the loss, or stable with its final
// coordinates), the number of particle turns, and the post-processing of the tracking files.
#include <cmath>
#include <cstdint>
#include <string>

#include "control/control.h"
#include "platform/io.h"
#include "postprocessing/postprocessing.h"
#include "runtime/blocks.h"
#include "state/blocks.h"
#include "tracking/tracking.h"

namespace zk {

namespace {

// The six coordinates and the energy of one twin: from its slot while it lives, from the
// loss store of its particle number once lost.
struct TwinValues {
  double c[6];
  double energy;
};

TwinValues from_slot(int s) {
  return {{main1.position(1, s), main1.slope(1, s), main1.position(2, s), main1.slope(2, s),
           main1.path_length(s), main1.momentum_deviation(s)},
          main1.energy(s)};
}

TwinValues from_loss_store(int q) {
  return {{main2.lost_position(1, q), main2.lost_slope(1, q), main2.lost_position(2, q),
           main2.lost_slope(2, q), main2.lost_path_length(q), main2.lost_momentum_deviation(q)},
          main2.lost_energy(q)};
}

void loss_report(int q, std::int32_t seed, double deviation) {
  io::write_line(6, "");
  io::fwrite(6, "(9X,A)", "TRACKING ENDED ABNORMALLY");
  io::fwrite(6, "(9X,A,I3,A,I8)", "PARTICLE ", q, " RANDOM SEED ", seed);
  io::fwrite(6, "(9X,A,G12.5,A,I8)", " MOMENTUM DEVIATION ", deviation, " LOST IN REVOLUTION ",
             main1.loss_turn(q));
  io::fwrite(6, "(9X,A,F15.3,A,F15.3)", "HORIZ:  AMPLITUDE = ", std::fabs(main2.lost_position(1, q)),
             "   APERTURE = ", main2.lost_aperture(q, 1));
  io::fwrite(6, "(9X,A,F15.3,A,F15.3)", "VERT:   AMPLITUDE = ", std::fabs(main2.lost_position(2, q)),
             "   APERTURE = ", main2.lost_aperture(q, 2));
  io::write_line(6, "");
}

void stable_report(int q, std::int32_t seed, double deviation) {
  io::write_line(6, " ");
  io::fwrite(6, "(5X,A,I3,A,I8,A,G12.5)", "PARTICLE ", q, " STABLE - RANDOM SEED ", seed,
             " MOMENTUM DEVIATION ", deviation);
  io::fwrite(6, "(5X,A,I8)", "REVOLUTION ", main1.loss_turn(q));
  io::write_line(6, "");
}

// The 15 values of a pair on standard output and fort.12; returns the first fort.12 status
// that is not 0.
int write_pair_values(const TwinValues& a, const TwinValues& b) {
  double v[15];
  for (int i = 0; i < 6; ++i) {
    v[i] = a.c[i];
    v[6 + i] = b.c[i];
  }
  v[12] = syn.reference_energy;
  v[13] = a.energy;
  v[14] = b.energy;
  for (double x : v) io::fwrite(6, "(10X,F47.33)", x);
  int status = 0;
  for (double x : v) {
    const int st = io::fwrite(12, "(10X,F47.33)", x);
    if (status == 0) status = st;
  }
  return status;
}

}  // namespace

bool end_of_tracking(std::int32_t status, std::int64_t& turn_total) {
  if (status == 3000) return false;
  main4.turn_index += 1;
  writebin(status);
  if (status == 3000) return false;

  const int pairs = (tra1.original_particle_count + 1) / 2;
  const char* const warning = "Warning from maincr: fort.12 has ";
  const char* const lost_text = "corrupted output probably due to lost particle: ";
  int s = 0;  // stable slots used so far
  for (int k = 1; k <= pairs; ++k) {
    const int a = 2 * k - 1, b = 2 * k;
    // Summed in 64 bits: 64 particles of many millions of turns overflow 32.
    turn_total += std::int64_t(main1.loss_turn(a)) + main1.loss_turn(b);
    const std::int32_t seed = main1.seed_multiplier(a) * rand0.seed;
    const double deviation = main1.initial_momentum_deviation(a);
    const bool lost_a = main1.lost_flag(a), lost_b = main1.lost_flag(b);
    if (lost_a && lost_b) {
      loss_report(a, seed, deviation);
      loss_report(b, seed, deviation);
      erro.status = write_pair_values(from_loss_store(a), from_loss_store(b));
      if (erro.status != 0) io::lwrite(6, warning, lost_text, a, " or: ", b);
    } else if (!lost_a && lost_b) {
      stable_report(a, seed, deviation);
      loss_report(b, seed, deviation);
      s += 1;
      erro.status = write_pair_values(from_slot(s), from_loss_store(b));
      if (erro.status != 0) io::lwrite(6, warning, lost_text, b);
    } else if (lost_a && !lost_b) {
      loss_report(a, seed, deviation);
      stable_report(b, seed, deviation);
      s += 1;
      erro.status = write_pair_values(from_loss_store(a), from_slot(s));
      if (erro.status != 0) io::lwrite(6, warning, lost_text, a);
    } else {
      io::write_line(6, " ");
      io::fwrite(6, "(5X,A,I3,A,I3,A,I8,A,G12.5)", "PARTICLE ", a, " AND ", b, " STABLE - RANDOM SEED ", seed,
                 " MOMENTUM DEVIATION ", deviation);
      io::fwrite(6, "(5X,A,I8)", "REVOLUTION ", main1.loss_turn(a));
      io::write_line(6, "");
      erro.status = write_pair_values(from_slot(s + 1), from_slot(s + 2));
      s += 2;
      if (erro.status != 0) io::lwrite(6, warning, "corrupted output although particles stable");
    }
  }

  if (posti1.post_switch == 1) {
    for (int k = 1; k <= pairs; ++k) postpr(91 - k);
    if (pairs >= 1) sumpos();
  }
  return true;
}

}  // namespace zk

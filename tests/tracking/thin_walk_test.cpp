// The dispatch of the thin walk: every kind a structure position can take reaches a case of the
// walk's own (an inlined kick, the drift, the check point, a block or a dipole term run out of
// line), or the general path of act_4d / act_6d on purpose. A kind added to the kind table and
// forgotten in the walk falls to the general path without a word; this table says which kinds
// are meant to. The walk on momentum gives the bits of the full kicks.
#include "tracking/thin_walk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tracking/tracking_fixture.h"

namespace zk::test {
namespace {

using namespace tracking_kind;

// How the one position of a case is set up beyond its kind.
enum class Setup { plain, tilted, own_limits };

struct DispatchCase {
  std::string name;
  int kind;
  Setup setup;
  int orders;          // order count of the element's multipole block
  bool cased;          // true: a case of the walk; false: the general path on purpose
  bool thick = false;  // the records of a thick loop
};

void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.name << " (kind " << c.kind << ")";
}

std::vector<DispatchCase> dispatch_cases() {
  std::vector<DispatchCase> c = {
      {"none", none, Setup::plain, 0, false},
      {"linear_block", linear_block, Setup::plain, 0, true},
      {"linear_block_of_a_thick_loop", linear_block, Setup::plain, 0, true, true},
      {"cavity", cavity, Setup::plain, 0, false},
      {"phase_trombone", phase_trombone, Setup::plain, 0, false},
      {"aperture_check", aperture_check, Setup::plain, 0, true},
      {"block_of_the_dipole_order", multipole_block, Setup::tilted, 1, true},
      {"block_of_three_orders", multipole_block, Setup::plain, 3, true},
      {"tilted_block_of_three_orders", multipole_block, Setup::tilted, 3, true},
      {"beam_beam_round", beam_beam_round, Setup::plain, 0, false},
      {"beam_beam_flat_x", beam_beam_flat_x, Setup::plain, 0, false},
      {"beam_beam_flat_y", beam_beam_flat_y, Setup::plain, 0, false},
      {"beam_beam_6d", beam_beam_6d, Setup::plain, 0, false},
      {"wire", wire, Setup::plain, 0, false},
      {"ac_dipole_h", ac_dipole_h, Setup::plain, 0, false},
      {"ac_dipole_v", ac_dipole_v, Setup::plain, 0, false},
      // The inlined kicks test the global aperture: an element with limits of its own goes
      // through the general path, which tests them.
      {"quadrupole_with_own_limits", normal_dipole + 1, Setup::own_limits, 0, false},
  };
  for (int k = normal_dipole; k <= last_multipole; ++k) {
    const std::string order = std::to_string(k < skew_dipole ? k - normal_dipole + 1 : k - skew_dipole + 1);
    const std::string family = k < skew_dipole ? "normal_order_" : "skew_order_";
    c.push_back({family + order, k, Setup::plain, 0, true});
    c.push_back({"tilted_" + family + order, k, Setup::tilted, 0, true});
  }
  const char* const terms[] = {"h_dipole_curved",    "h_dipole_curved_multipole", "h_dipole",
                               "h_dipole_multipole", "v_dipole_curved",           "v_dipole_curved_multipole",
                               "v_dipole",           "v_dipole_multipole"};
  for (int k = h_dipole_curved; k <= v_dipole_multipole; ++k)
    c.push_back({terms[k - h_dipole_curved], k, Setup::plain, 2, true});
  return c;
}

class ThinWalkDispatch : public testing::TestWithParam<DispatchCase> {
 protected:
  void SetUp() override { reset_tracking(); }
};

TEST_P(ThinWalkDispatch, KindReachesItsCaseOrTheGeneralPath) {
  const DispatchCase& c = GetParam();
  beo.aperture(1) = beo.aperture(2) = 10.0;
  str.structure_length = 1;
  str.single_element_count = 1;
  str.structure(1) = nblo + 1;
  track.kind(1) = c.kind;
  track.kick_strength(1) = track.kick_strength_cos(1) = 1e-3;
  mult1.order_count(1) = c.orders;
  rand1.tilt_cos(1) = 1.0;
  if (c.setup == Setup::tilted) {
    rand1.tilt_cos(1) = std::cos(0.1);
    rand1.tilt_sin(1) = std::sin(0.1);
  }
  if (c.setup == Setup::own_limits) {
    ell.role(1) = 2;
    apert.apert_h(1) = apert.apert_v(1) = 5.0;
  }
  load_walk_records(c.thick);
  const int code = thin_record_code(1);
  if (c.cased) {
    EXPECT_TRUE(thin_walk_has_case(code)) << "kind " << c.kind << " gives code " << code;
  } else {
    EXPECT_EQ(code, 0) << "kind " << c.kind << " was meant for the general path";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ThinWalkDispatch, testing::ValuesIn(dispatch_cases()),
                         [](const testing::TestParamInfo<DispatchCase>& info) { return info.param.name; });

// The walk on momentum (its short kicks, the aperture test in the drifts) against the full
// kicks: the same particles tracked once alone, all on momentum, and once beside an
// off-momentum particle, which makes the walk kick every slot with the full form. Each particle
// ends with the same bits, kept or lost: one off the axes, a planar one (y = 0), one at the
// origin, one at -0, one that is not a number (lost at the end of turn 1) and one beyond the
// aperture (lost at the first check point).
TEST_F(TrackingFiles, OnMomentumWalkGivesTheBitsOfTheFullKicks) {
  const int oct = add_element(4, 0.0, 0.0, 0.0), sx = add_element(3, 0.0, 0.0, 0.0);
  append(elem(oct));
  append(elem(sx));
  thin_fodo(10, 5.0, 0.15);
  copy_thin_strengths();
  main1.position_strength(1) = 200.0;
  main1.position_strength(2) = -2.0;
  beo.aperture(1) = beo.aperture(2) = 3.0;
  const auto run = [&](bool off_momentum) {
    put_walk_particles();
    if (off_momentum) put_particle(7, 0.1, 0.0, 0.1, 0.0, 1e-3);
    tra1.turn_count = 30;
    tracking_setup();
    std::int32_t status = 0;
    thin4d(status);
    EXPECT_EQ(status, 0);
    return end_bits(6);
  };
  expect_same_ends(run);
}

}  // namespace
}  // namespace zk::test

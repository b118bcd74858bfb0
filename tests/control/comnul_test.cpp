// Start state of the shared blocks and the deck defaults on top of it.
#include <gtest/gtest.h>

#include "control/control.h"
#include "damap/blocks.h"
#include "optics/blocks.h"
#include "state/blocks.h"

namespace zk {
namespace {

// The blocks are globals, so values written here stay until something clears them. The test
// dirties a few members first, so that a zero seen after comnul proves clearing and not just fresh
// static storage, then checks the defaults that are not zero.
TEST(Comnul, ClearsEarlierContentsAndSetsTheDefaults) {
  // Leftovers that the clearing must remove.
  ell.strength(17) = 3.0;
  str.structure(2) = 405;
  linop.name(3) = "QF";
  multi.skew_rms(5000, 11) = 1.0;
  apert.apert_h(4) = 7.0;
  syos.dcx = 9;
  comnul();

  EXPECT_EQ(ell.strength(17), 0.0);
  EXPECT_EQ(str.structure(2), 0);
  EXPECT_EQ(multi.skew_rms(5000, 11), 0.0);
  EXPECT_EQ(syos.dcx, 0) << "the deck reader, not the clearing, sets the factor 1";
  // The first and the last row catch a loop that stops short; row 4 is the one given a half axis
  // of 7.0 above.
  for (int row : {1, 4, nele}) {
    // A 1000 mm round aperture everywhere.
    EXPECT_EQ(apert.apert_h(row), 1000.0);
    EXPECT_EQ(apert.apert_v(row), 1000.0);
    EXPECT_EQ(apert.ellipse(1, row), 1.0e6);
    EXPECT_EQ(apert.ellipse(2, row), 1.0e6);
    // The third ellipse coefficient is the product of the other two: 1000^2 x 1000^2 = 1.0e12.
    // Changing one default half axis means changing all three.
    EXPECT_EQ(apert.ellipse(3, row), 1.0e12);
    EXPECT_EQ(combin.element_ratio(row), 1.0);
    // Names compare equal to blanks.
    EXPECT_EQ(linop.name(row), "");
    EXPECT_EQ(linop.print_name(row), "                ");
    EXPECT_EQ(rand0.orga_name(3, row), "");
  }
  EXPECT_EQ(linop.block_name(nblo), "");
  EXPECT_EQ(tcorr.parameter_names(10), "");
  EXPECT_EQ(posti1.plot_title(5), "");
  for (int p : {1, nblz}) {
    EXPECT_EQ(rand1.tilt_cos(p), 1.0) << "no rotation before any tilt is given";
    EXPECT_EQ(rand1.tilt_sin(p), 0.0);
  }
  EXPECT_EQ(beo.aperture(1), 1000.0);
  EXPECT_EQ(beo.aperture(2), 1000.0);
  EXPECT_EQ(corcom.scale_momentum, 1.0);
  EXPECT_EQ(corcom.scale_path_length, 1.0);
  EXPECT_EQ(beam.inverse_gamma, 1.0);
  EXPECT_EQ(beam.orbit_kick_mode, 1);
  EXPECT_EQ(beam.swap_planes, 1);
  // Columns 11 and 12 start as 1 and 0, checked for the first and the last strong beam.
  for (int s : {1, nbb}) {
    EXPECT_EQ(bb6d.strong_beam_table(s, 11), 1.0);
    EXPECT_EQ(bb6d.strong_beam_table(s, 12), 0.0);
  }
  EXPECT_EQ(correct.chromaticity(1), 9.999999e23) << "not yet computed";
  EXPECT_EQ(correct.chromaticity(2), 9.999999e23);
  EXPECT_EQ(norf.map_flag, 1);
  EXPECT_EQ(postr.iskip, 1);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(syos2.spare_vector(i), 1.0);
}

// The counterpart of the test above: comnul must not touch these members, so code that needs them
// reset has to do so itself. da_closed_orbit is split, with entry 2 cleared and entry 5 kept.
TEST(Comnul, LeavesTheUntouchedBlocksAndMembersAlone) {
  main1.tune(1) = 0.31;
  main4.turn_index = 12;
  tasm.matrix(1, 1) = 2.0;
  tit.title = "kept title";
  rand0.seed = 77;
  correct.da_closed_orbit(2) = 1.0;
  correct.da_closed_orbit(5) = 5.0;
  posti2.ndafi = 3;
  comnul();
  EXPECT_EQ(main1.tune(1), 0.31);
  EXPECT_EQ(main4.turn_index, 12);
  EXPECT_EQ(tasm.matrix(1, 1), 2.0);
  EXPECT_EQ(tit.title, "kept title");
  EXPECT_EQ(rand0.seed, 77);
  EXPECT_EQ(correct.da_closed_orbit(2), 0.0);
  EXPECT_EQ(correct.da_closed_orbit(5), 5.0);
  EXPECT_EQ(posti2.ndafi, 3);
}

}  // namespace
}  // namespace zk

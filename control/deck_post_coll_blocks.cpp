// Post-processing (POST) and collimation (COLL) blocks of the deck: fixed-length blocks of
// numbers-only lines whose closing "NEXT" the dispatcher passes over.
#include <cmath>
#include <string>

#include "collimation/blocks.h"
#include "control/deck.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {

namespace {

// Reads two deck blocks by position, each call taking a fixed run of lines, and stores the items
// in shared state blocks. The POST reader also corrects what it reads, during and after its four
// lines, and then turns its switch on. The COLL reader stores its items as they come. The limit
// below caps ndafi: units 90 down to 59 make 90 - 59 + 1 = 32 files, so a request for 40 becomes
// 32.
constexpr int pair_files = 32;  // tracking files 90 down to 59

// Corrections after each POST line: no plotting devices, a turn step of at least 1.
void post_line_rules() {
  posti2.plot_device = 0;
  posti2.plot_option = 0;
  if (postr.iskip < 1) postr.iskip = 1;
}

}  // namespace

void deck_post() {
  read_data_line(deck_unit, false);
  posti1.plot_title(1) = deck.line;
  post_line_rules();
  read_items(next_fixed_line(), posti1.iav, postr.nstart, postr.nstop, posti1.iwg, postr.dphix, postr.dphiy,
             postr.iskip, postr.iconv, postr.iqod, postr.cma1, postr.cma2);
  post_line_rules();
  read_items(next_fixed_line(), postr.qx0, postr.qy0, posti1.ivox, posti1.ivoy, posti1.ires, postr.dres,
             posti1.ifh, postr.dfft);
  post_line_rules();
  read_items(next_fixed_line(), posti2.plot_device, posti2.plot_switch, posti2.plot_option, posti2.idis,
             posti2.icow, posti2.istw, posti2.iffw, posti2.nprint, posti2.ndafi);
  // This last call discards the plot_device and plot_option values just read; plot_switch from the
  // same line is kept.
  post_line_rules();

  if (posti2.nprint != 1) posti2.nprint = 0;
  if (postr.nstart < 0) postr.nstart = 0;
  if (postr.nstop < 0) postr.nstop = 0;
  // Negative bounds are already 0 here, so a start without a stop, such as 100 and 0, also resets
  // both to 0. Equal bounds are kept.
  if (postr.nstop < postr.nstart) {
    postr.nstart = 0;
    postr.nstop = 0;
  }
  if (postr.iconv != 1) postr.iconv = 0;
  // The default must come before the scaling: an input of 0 ends as 1000, and 2.5 as 2500. cma2
  // gets the same default but is not scaled.
  if (std::abs(postr.cma1) <= pic) postr.cma1 = 1.0;
  postr.cma1 = postr.cma1 * 1000.0;
  if (std::abs(postr.cma2) <= pic) postr.cma2 = 1.0;
  // Only the pair files exist as tracking files; units below them are something else.
  if (posti2.ndafi > pair_files) posti2.ndafi = pair_files;
  posti1.post_switch = 1;
}

// Seventeen lines are read whatever do_coll holds, so the block must be complete even when that
// switch is off. Moving, adding or dropping an item shifts the meaning of the rest of its line,
// and a changed line count shifts all later lines. No value is range-checked here.
void deck_coll() {
  read_items(next_fixed_line(), grd.do_coll);
  read_items(next_fixed_line(), grd.nloop, grd.nominal_beam_energy);
  read_items(next_fixed_line(), grd.do_thisdis, grd.mynex, grd.mydex, grd.myney, grd.mydey, grd.filename_dis,
             grd.enerror, grd.bunchlength);
  read_items(next_fixed_line(), grd.do_nsig, grd.nsig_qwb3, grd.nsig_qwzf3, grd.nsig_qwzn3, grd.nsig_qwke3,
             grd.nsig_qwb7, grd.nsig_qwzf7, grd.nsig_qwzn7, grd.nsig_qwke7, grd.nsig_qwkb, grd.nsig_qwky,
             grd.nsig_qwmv, grd.nsig_qwzqwmv, grd.nsig_qmy);
  read_items(next_fixed_line(), grd.nsig_qwqj1, grd.nsig_qwqj2, grd.nsig_qwqj5, grd.nsig_qwqj8,
             grd.nsig_qwqu1, grd.nsig_qwqu2, grd.nsig_qwqu5, grd.nsig_qwqu8, grd.nsig_qwghb, grd.nsig_qwhob);
  read_items(next_fixed_line(), grd.n_slices, grd.smin_slices, grd.smax_slices, grd.recenter1, grd.recenter2);
  read_items(next_fixed_line(), grd.fit1_1, grd.fit1_2, grd.fit1_3, grd.fit1_4, grd.fit1_5, grd.fit1_6,
             grd.scaling1);
  read_items(next_fixed_line(), grd.fit2_1, grd.fit2_2, grd.fit2_3, grd.fit2_4, grd.fit2_5, grd.fit2_6,
             grd.scaling2);
  read_items(next_fixed_line(), grd.emitx0, grd.emity0);
  read_items(next_fixed_line(), grd.do_select, grd.do_nominal, grd.rnd_seed, grd.dowrite_dist, grd.name_sel,
             grd.do_oneside, grd.dowrite_impact, grd.dowrite_secondary, grd.dowrite_amplitude);
  read_items(next_fixed_line(), grd.xbeat, grd.xbeatphase, grd.ybeat, grd.ybeatphase);
  read_items(next_fixed_line(), grd.c_rmstilt_prim, grd.c_rmstilt_sec, grd.c_systilt_prim, grd.c_systilt_sec,
             grd.c_rmsoffset_prim, grd.c_rmsoffset_sec, grd.c_sysoffset_prim, grd.c_sysoffset_sec,
             grd.c_offsettitlt_seed, grd.c_rmserror_gap, grd.do_mingap);
  read_items(next_fixed_line(), grd.radial, grd.nr, grd.ndr);
  // The third item goes to the cut block, not to grd like its neighbours.
  read_items(next_fixed_line(), grd.driftsx, grd.driftsy, cut.redraw_cut, grd.systilt_antisymm);
  read_items(next_fixed_line(), pencil.ipencil, grd.pencil_offset, grd.pencil_rmsx, grd.pencil_rmsy,
             grd.pencil_distr);
  read_items(next_fixed_line(), grd.coll_db, grd.ibeam);
  read_items(next_fixed_line(), grd.dowritetracks, grd.orva, grd.velmurdir, grd.jobnumber, grd.cuts_1,
             grd.cuts_2);
}

}  // namespace zk

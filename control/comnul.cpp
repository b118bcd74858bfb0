// Start state of the shared blocks: zero numbers, blank names, and the few non-zero defaults
// that no deck keyword has to give.
#include "collimation/blocks.h"
#include "collimation/halo.h"
#include "collimation/random.h"
#include "collimation/sampler.h"
#include "collimation/scattering.h"
#include "control/control.h"
#include "control/driver.h"
#include "control/machine_errors.h"
#include "damap/blocks.h"
#include "optics/blocks.h"
#include "optics/matrix/error_monitor.h"
#include "runtime/blocks.h"
#include "state/blocks.h"

namespace zk {

namespace {

// Blanks each name in place. The loop variable has to be a reference, since with a copy the array
// itself would stay unchanged. Called after the zeroing, because a later zero_block would wipe the
// blanks again.
template <class T>
void blank_all(T& names) {
  for (auto& n : names) n.blank();
}

}  // namespace

// Works in five stages whose order matters: copy the members to be kept, zero whole blocks, put
// the copies back, blank the names, set the non-zero defaults. A member that must survive needs
// both a copy before the zeroing and a restore after it. A new non-zero default belongs at the
// end, where nothing clears it again.
void comnul() {
  // Members the clearing leaves as they are: on the one call per run they still hold their
  // start-of-process values.
  const auto title = tit.title;
  const auto comment = tit.comment;
  const auto error_name = erro.name;
  const auto original_particle_count = tra1.original_particle_count;
  const auto twin_mode = tra1.twin_mode;
  const auto syn_spare_int = syn.spare_int;
  const auto cavity_count = syn.cavity_count;
  const auto cavity_element = syn.cavity_element;
  const Corcom corcom_kept = corcom;
  const auto seed = rand0.seed;
  const auto seed_count = rand0.seed_count;
  const auto cut = rand0.cut;
  const auto error_output_flag = rand1.error_output_flag;
  const auto beam_beam_parameter = beam.beam_beam_parameter;
  const auto print_switch = clo.print_switch;
  const auto print_count = linop.print_count;
  const auto decoupling_mode = skew.decoupling_mode;
  const auto extra_parameter = dial.extra_parameter;
  const auto cma1 = postr.cma1;
  const auto cma2 = postr.cma2;
  const Posti2 posti2_kept = posti2;
  // Only components 4 to 6 of the closed orbit survive. They are held here as 1 to 3, hence the
  // shift by 3 both here and in the restore, while components 1 to 3 stay zero.
  Vec<double, 3> da_orbit_kept;
  for (int i = 1; i <= 3; ++i) da_orbit_kept(i) = correct.da_closed_orbit(i + 3);

  // With the element count in this block at 0, loops over 1..single_element_count do nothing until
  // the deck supplies elements.
  zero_block(str);
  zero_block(str2);
  zero_block(ell);
  zero_block(linop);
  zero_block(tit);
  zero_block(dkic);
  zero_block(wireco);
  // acdipco: only the phase; the schedules are left as they are.
  acdipco.phase.fill(0.0);
  zero_block(tra1);
  zero_block(anf);
  zero_block(syn);
  zero_block(rand0);
  zero_block(rand1);
  zero_block(mult1);
  zero_block(multi);
  zero_block(pla);
  zero_block(apert);
  zero_block(ripp);
  zero_block(ripp2);
  zero_block(trom);
  zero_block(combin);
  // beam: everything but the 6D coordinates, which are left as they are.
  {
    // The inner scope ends the life of this copy of all the coordinates as soon as they are back
    // in the block.
    const Mat<double, 6, npart> coords = beam.coords_6d;
    zero_block(beam);
    beam.coords_6d = coords;
  }
  zero_block(clo);
  zero_block(clos);
  zero_block(qmodi);
  zero_block(chrom);
  zero_block(skew);
  zero_block(subres);
  zero_block(secom);
  zero_block(secom1);
  zero_block(seacom);
  zero_block(dial);
  zero_block(norf);
  zero_block(tcorr);
  zero_block(postr);
  zero_block(posti1);
  zero_block(posti2);
  zero_block(erro);
  zero_block(kons);
  zero_block(damp);
  zero_block(ttime);
  zero_block(xz);
  zero_block(rfres);
  zero_block(mat);
  zero_block(tra);
  zero_block(syos);
  zero_block(beo);
  cororb.corrector_flag.fill(0);
  zero_block(bb6d);
  zero_block(co6d);
  zero_block(correct);
  zero_block(daele);
  zero_block(syos2);
  zero_block(gwsp);

  tit.title = title;
  tit.comment = comment;
  erro.name = error_name;
  tra1.original_particle_count = original_particle_count;
  tra1.twin_mode = twin_mode;
  syn.spare_int = syn_spare_int;
  syn.cavity_count = cavity_count;
  syn.cavity_element = cavity_element;
  corcom.phase_space_code = corcom_kept.phase_space_code;
  corcom.plane_count = corcom_kept.plane_count;
  corcom.longitudinal_coupled = corcom_kept.longitudinal_coupled;
  rand0.seed = seed;
  rand0.seed_count = seed_count;
  rand0.cut = cut;
  rand1.error_output_flag = error_output_flag;
  beam.beam_beam_parameter = beam_beam_parameter;
  clo.print_switch = print_switch;
  linop.print_count = print_count;
  skew.decoupling_mode = decoupling_mode;
  dial.extra_parameter = extra_parameter;
  postr.cma1 = cma1;
  postr.cma2 = cma2;
  // The whole block was copied, but just these five members return; its other members stay zero.
  posti2.plot_device = posti2_kept.plot_device;
  posti2.plot_switch = posti2_kept.plot_switch;
  posti2.plot_option = posti2_kept.plot_option;
  posti2.nprint = posti2_kept.nprint;
  posti2.ndafi = posti2_kept.ndafi;
  for (int i = 1; i <= 3; ++i) correct.da_closed_orbit(i + 3) = da_orbit_kept(i);

  // Names blank.
  blank_all(linop.name);
  blank_all(linop.block_name);
  blank_all(linop.print_name);
  blank_all(rand0.orga_name);
  blank_all(tcorr.parameter_names);
  blank_all(posti1.plot_title);

  // Non-zero defaults.
  beo.aperture.fill(1000.0);
  apert.apert_h.fill(1000.0);
  apert.apert_v.fill(1000.0);
  // Uses the same layout as deck_limi: v squared, h squared, and their product. With both half
  // axes at 1000 mm that gives 1.0e6, 1.0e6 and 1.0e12, so the ellipse agrees with the apert_h and
  // apert_v defaults. Change all of them together.
  for (int row = 1; row <= nele; ++row) {
    apert.ellipse(1, row) = 1.0e6;
    apert.ellipse(2, row) = 1.0e6;
    apert.ellipse(3, row) = 1.0e12;
  }
  // A cosine of 1 belongs to a zero tilt angle; the 0 left by the clearing would mean a quarter
  // turn.
  rand1.tilt_cos.fill(1.0);
  combin.element_ratio.fill(1.0);
  corcom.scale_momentum = 1.0;
  corcom.scale_path_length = 1.0;
  beam.inverse_gamma = 1.0;
  // This default and the next count when a BEAM line ends early, because read_items leaves items
  // that are not given unchanged. They match the value 1 that deck_beam falls back to for a switch
  // other than 0 or 1.
  beam.orbit_kick_mode = 1;
  beam.swap_planes = 1;
  for (int s = 1; s <= nbb; ++s) bb6d.strong_beam_table(s, 11) = 1.0;
  // A value far beyond any real chromaticity marks "not computed"; a 0 could be mistaken for a
  // result.
  correct.chromaticity.fill(9.999999e23);
  norf.map_flag = 1;
  postr.iskip = 1;
  syos2.spare_vector.fill(1.0);
}

// Assigning a value-initialised object brings back the default member values its type declares,
// which a plain zero fill would lose. The blocks passed to zero_block start from zeros instead.
void fresh_run_state() {
  zero_block(main4);
  ranecu_seeds = RanecuSeeds{};
  rndm = RndmState{};
  rlux = RanluxState{};
  radapt_state = RadaptState{};
  radial_counter = RadialCounter{};
  funpct_last = FunpctLast{};
  gettran_last = GettranLast{};
  error_monitor = MonitorState{};
  zero_block(bb_orbit_kick);
  zero_block(keep_warnings);
}

}  // namespace zk

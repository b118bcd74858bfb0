// Start state of the shared blocks: zero numbers, blank names, and the few non-zero defaults
// that no deck keyword has to give.
#include <cstring>

#include "collimation/blocks.h"
#include "control/blocks.h"
#include "control/control.h"
#include "damap/blocks.h"
#include "optics/blocks.h"

namespace zk {

namespace {

template <class Block>
void zero(Block& b) {
  std::memset(static_cast<void*>(&b), 0, sizeof b);
}

template <class T>
void blank_all(T& names) {
  for (auto& n : names) n.blank();
}

}  // namespace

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
  Vec<double, 3> da_orbit_kept;
  for (int i = 1; i <= 3; ++i) da_orbit_kept(i) = correct.da_closed_orbit(i + 3);

  zero(str);
  zero(str2);
  zero(ell);
  zero(linop);
  zero(tit);
  zero(dkic);
  zero(wireco);
  // acdipco: only the phase; the schedules are left as they are.
  acdipco.phase.fill(0.0);
  zero(tra1);
  zero(anf);
  zero(syn);
  zero(rand0);
  zero(rand1);
  zero(mult1);
  zero(multi);
  zero(pla);
  zero(apert);
  zero(ripp);
  zero(ripp2);
  zero(trom);
  zero(combin);
  // beam: everything but the 6D coordinates, which are left as they are.
  {
    static Mat<double, 6, npart> coords;
    coords = beam.coords_6d;
    zero(beam);
    beam.coords_6d = coords;
  }
  zero(clo);
  zero(clos);
  zero(qmodi);
  zero(chrom);
  zero(skew);
  zero(subres);
  zero(secom);
  zero(secom1);
  zero(seacom);
  zero(dial);
  zero(norf);
  zero(tcorr);
  zero(postr);
  zero(posti1);
  zero(posti2);
  zero(erro);
  zero(kons);
  zero(damp);
  zero(ttime);
  zero(xz);
  zero(rfres);
  zero(mat);
  zero(tra);
  zero(syos);
  zero(beo);
  cororb.corrector_flag.fill(0);
  zero(bb6d);
  zero(co6d);
  zero(correct);
  zero(daele);
  zero(syos2);
  zero(gwsp);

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
  for (int row = 1; row <= nele; ++row) {
    apert.ellipse(1, row) = 1.0e6;
    apert.ellipse(2, row) = 1.0e6;
    apert.ellipse(3, row) = 1.0e12;
  }
  rand1.tilt_cos.fill(1.0);
  combin.element_ratio.fill(1.0);
  corcom.scale_momentum = 1.0;
  corcom.scale_path_length = 1.0;
  beam.inverse_gamma = 1.0;
  beam.orbit_kick_mode = 1;
  beam.swap_planes = 1;
  for (int s = 1; s <= nbb; ++s) bb6d.strong_beam_table(s, 11) = 1.0;
  correct.chromaticity.fill(9.999999e23);
  norf.map_flag = 1;
  postr.iskip = 1;
  syos2.spare_vector.fill(1.0);
}

}  // namespace zk

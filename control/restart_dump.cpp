// Restart dump on unit 32. The item list is the record layout: a restarted run overwrites
// exactly these members, in this order, and keeps its own deck's values of everything else
// (turn count, start amplitudes and angles, start coordinates, map window, ...).
#include "control/restart_dump.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "damap/blocks.h"
#include "optics/blocks.h"
#include "platform/fixed_text.h"
#include "platform/io.h"
#include "platform/limits.h"
#include "runtime/blocks.h"
#include "runtime/runtime.h"
#include "state/blocks.h"
#include "tracking/blocks.h"

namespace zk {

namespace {

// Element type of a member: the member itself for a scalar, else the array's element.
template <class M>
struct element_of {
  using type = std::remove_all_extents_t<decltype(M::a)>;
};
// Scalars such as kons.pi have no member a, so the primary template would not compile for them.
// The constraint limits this specialisation to arithmetic types, where the element type is the
// member's own type: std::int32_t for str.block_count, double for kons.pi.
template <class M>
requires std::is_arithmetic_v<M>
struct element_of<M> {
  using type = M;
};
// A lone FixedText, such as tit.title, is one element of the dump, so it keeps its whole type here
// and is not taken apart into characters. An array of texts goes through the primary template
// instead, which strips the array extents and arrives at the same FixedText<W>. Both forms can
// therefore share the one type check in item.
template <std::size_t W>
struct element_of<FixedText<W>> {
  using type = FixedText<W>;
};

// A member of N elements of type T; the layout is checked against the record at compile time.
template <class T, std::size_t N, class M>
DumpItem item(M& m) {
  // The length test alone would accept a wrong type of the same size: an std::int32_t and a float
  // both take 4 bytes, and so would two floats declared as one double. Comparing the element types
  // closes that gap, so the type written in a row of the list is the type that the member really
  // holds.
  static_assert(std::is_same_v<typename element_of<M>::type, T>, "dump item of another type");
  // The number in the list has to account for the whole member. For ell.length that is 5000
  // doubles of 8 bytes, 40000 bytes in all; a changed array limit, or an extra field beside the
  // array in its wrapper, breaks the equality and stops the build. Only the total is compared: a
  // table with its dimensions exchanged has the same size and passes, although its elements would
  // then lie in another order in the record.
  static_assert(sizeof(M) == sizeof(T) * N, "dump item of another length");
  // The item holds the address of the member and no copy of its value, so one table serves for
  // writing and for reading, and the member must stay in place while the table is in use. The last
  // field marks the item as plain bytes; logical is the one helper that sets it to true.
  return {&m, sizeof(M), N, false};
}
// Text members are given by the width of one text and the number of texts, so text<16, 400>
// describes 400 names of 16 characters, 6400 bytes. The work is left to item with FixedText<W> as
// the element type, which brings the same checks of type and length as for numbers.
template <std::size_t W, std::size_t N, class M>
DumpItem text(M& m) {
  // The record takes a text as the raw bytes of its object. If FixedText carried a length field or
  // padding, those bytes would go into the file too, and a text<80, 5> would no longer fill
  // exactly 400 bytes. This check keeps the characters the only content.
  static_assert(sizeof(FixedText<W>) == W, "padded text");
  return item<FixedText<W>, N>(m);
}
// For truth values, whose size in memory differs from the 4 bytes that dump_record_bytes allows
// for each of them in the record. An array listed with item instead would compile just as well,
// but would be moved as raw bytes and shift everything behind it in the record.
template <class T, std::size_t N, class M>
DumpItem logical(M& m) {
  // The item is built and checked as usual first, so d.bytes is the size in memory, N times
  // sizeof(bool). That figure is not the share of the record; code that meets a logical item has
  // to work from d.count.
  DumpItem d = item<T, N>(m);
  // Three places act on this flag: the size sum in dump_record_bytes, the packing loop in
  // dump_write and the unpacking loop in dump_read. They have to agree on it, since a logical
  // array treated element by element on one side and as a block on the other would displace all
  // items after it.
  d.logical = true;
  return d;
}
// The two decoupling switches travel as one item of two integers.
static_assert(offsetof(Syos, dcy) == offsetof(Syos, dcx) + sizeof(std::int32_t), "dcx, dcy apart");

}  // namespace

// Fills the caller's table with one entry for each item of the record, in record order. The size,
// write and read functions all start from this table, so the layout is laid down in one place and
// the two directions cannot drift apart. The parameter is a reference to an array of exactly
// dump_item_count entries, so a table of another length is rejected by the compiler.
void dump_items(DumpItem (&it)[dump_item_count]) {
  // The order of the rows is the file format, and the compile-time checks cannot see a swap of two
  // members of equal shape, such as ell.length and ell.strength, both 5000 doubles. Inserting,
  // removing or moving a row makes existing dumps unreadable or puts their values into the wrong
  // members. The three members of trom stand in the list twice, as items 253 to 255 and 417 to
  // 419; both copies take up space in the record, and on reading the later one is added last. Item
  // 263 is built by hand because it spans two members.
  const DumpItem list[] = {
      item<std::int32_t, 1>(erro.status),                        // 1
      text<16, 1>(erro.name),                                    // 2
      item<double, 1>(kons.pi),                                  // 3
      item<double, 1>(kons.half_pi),                             // 4
      item<double, 1>(kons.sqrt_pi),                             // 5
      item<double, 1>(kons.rad_per_degree),                      // 6
      item<std::int32_t, 1>(str.single_element_count),           // 7
      item<std::int32_t, 1>(str.superperiod_count),              // 8
      item<std::int32_t, 1>(str.block_count),                    // 9
      item<std::int32_t, 1>(str.period_length),                  // 10
      item<std::int32_t, 16>(str.period_symmetry),               // 11
      item<std::int32_t, 1>(str.start_position),                 // 12
      item<std::int32_t, 1>(str.structure_length),               // 13
      item<std::int32_t, 15000>(str.structure),                  // 14
      item<double, 5000>(ell.inverse_radius),                    // 15
      item<double, 5000>(ell.length),                            // 16
      item<double, 5000>(ell.strength),                          // 17
      item<double, 5000>(ell.thin_strength),                     // 18
      item<std::int32_t, 5000>(ell.typ),                         // 19
      item<std::int32_t, 5000>(ell.role),                        // 20
      item<double, 5000>(pla.x_offset),                          // 21
      item<double, 5000>(pla.x_rms),                             // 22
      item<double, 5000>(pla.y_offset),                          // 23
      item<double, 5000>(pla.y_rms),                             // 24
      item<std::int32_t, 400>(str2.member_count),                // 25
      item<std::int32_t, 56000>(str2.member),                    // 26
      item<std::int32_t, 400>(str2.reserved_count),              // 27
      item<double, 60000>(mat.element_matrix),                   // 28
      item<double, 4800>(mat.block_matrix),                      // 29
      item<double, 4800>(mat.block_matrix_reversed),             // 30
      item<double, 6>(syos2.spare_vector),                       // 31
      item<std::int32_t, 1>(tra1.idfor),                         // 32
      item<std::int32_t, 1>(tra1.live_particle_count),           // 33
      item<std::int32_t, 1>(tra1.original_particle_count),       // 34
      item<std::int32_t, 1>(tra1.reverse_turn_count),            // 35
      item<std::int32_t, 2>(tra1.ramp_window),                   // 36
      item<std::int32_t, 4>(tra1.write_interval),                // 37
      item<std::int32_t, 1>(tra1.trac_item6),                    // 38
      item<std::int32_t, 1>(tra1.momentum_variation_count),      // 39
      item<std::int32_t, 1>(tra1.trac_line2_item4),              // 40
      item<std::int32_t, 1>(tra1.twin_mode),                     // 41
      item<std::int32_t, 1>(tra1.iclo6),                         // 42
      item<std::int32_t, 1>(tra1.orbit_guess_from_file),         // 43
      item<std::int32_t, 1>(tra1.iver),                          // 44
      item<std::int32_t, 1>(tra1.dump_mode),                     // 45
      item<double, 1>(syn.synchrotron_tune),                     // 46
      item<double, 1>(syn.reference_energy),                     // 47
      item<double, 1>(syn.particle_mass),                        // 48
      item<double, 6>(syn.twin_energy),                          // 49
      item<double, 6>(syn.zeroed_block),                         // 50
      item<double, 1>(syn.ramp_phase),                           // 51
      item<double, 1>(syn.cavity_phase),                         // 52
      item<double, 3>(syn.cavity_params),                        // 53
      item<double, 1>(syn.beam_beam_factor),                     // 54
      item<double, 5000>(syn.element_wave_number),               // 55
      item<double, 5000>(syn.element_phase),                     // 56
      item<double, 1>(syn.momentum_offset),                      // 57
      item<double, 15000>(syn.position_sigma_offset),            // 58
      item<double, 1>(syn.machine_length),                       // 59
      item<std::int32_t, 1>(syn.spare_int),                      // 60
      item<std::int32_t, 5000>(syn.element_direction),           // 61
      item<std::int32_t, 1>(syn.ition),                          // 62
      item<std::int32_t, 1>(syn.sync_on),                        // 63
      item<std::int32_t, 1>(syn.cavity_count),                   // 64
      item<std::int32_t, 1>(syn.cavity_element),                 // 65
      item<double, 1>(corcom.scale_momentum),                    // 66
      item<double, 1>(corcom.scale_path_length),                 // 67
      item<std::int32_t, 1>(corcom.phase_space_code),            // 68
      item<std::int32_t, 1>(corcom.plane_count),                 // 69
      item<std::int32_t, 1>(corcom.longitudinal_coupled),        // 70
      item<double, 55000>(multi.normal_mean),                    // 71
      item<double, 55000>(multi.skew_mean),                      // 72
      item<double, 55000>(multi.normal_rms),                     // 73
      item<double, 55000>(multi.skew_rms),                       // 74
      item<double, 1>(mult1.bend_strength_input),                // 75
      item<double, 5000>(mult1.bend_strength),                   // 76
      item<double, 5000>(mult1.reference_radius),                // 77
      item<std::int32_t, 5000>(mult1.block_of_element),          // 78
      item<std::int32_t, 5000>(mult1.order_count),               // 79
      item<double, 300000>(rand0.random_numbers),                // 80
      item<std::int32_t, 1>(rand0.orga_count),                   // 81
      item<std::int32_t, 15000>(rand0.random_start),             // 82
      text<16, 15000>(rand0.orga_name),                          // 83
      item<std::int32_t, 1>(rand0.seed),                         // 84
      item<std::int32_t, 1>(rand0.seed_count),                   // 85
      item<std::int32_t, 1>(rand0.cut),                          // 86
      item<double, 600000>(rand1.multipole_error),               // 87
      item<double, 45000>(rand1.alignment_error),                // 88
      item<double, 15000>(rand1.tilt_cos),                       // 89
      item<double, 15000>(rand1.tilt_sin),                       // 90
      item<std::int32_t, 1>(rand1.error_output_flag),            // 91
      item<std::int32_t, 15000>(rand1.multipole_error_element),  // 92
      item<std::int32_t, 15000>(rand1.alignment_error_element),  // 93
      item<double, 2>(beo.aperture),                             // 94
      item<double, 2>(beo.dispersion),                           // 95
      item<double, 2>(beo.dispersion_slope),                     // 96
      item<double, 36>(beo.eigenvectors),                        // 97
      item<double, 1>(clo.orbit_position_precision),             // 98
      item<double, 1>(clo.orbit_slope_precision),                // 99
      item<double, 1>(clo.quad_strength_step),                   // 100
      item<double, 1>(clo.tune_precision),                       // 101
      item<double, 1>(clo.chroma_dp_interval),                   // 102
      item<double, 1>(clo.dispersion_dp_interval),               // 103
      item<double, 1>(clo.rms_precision),                        // 104
      item<double, 1>(clo.chroma_precision),                     // 105
      item<double, 1>(clo.sext_strength_step),                   // 106
      item<std::int32_t, 1>(clo.itco),                           // 107
      item<std::int32_t, 1>(clo.chroma_iterations),              // 108
      item<std::int32_t, 1>(clo.tune_iterations),                // 109
      item<std::int32_t, 1>(clo.print_switch),                   // 110
      item<double, 3>(qmodi.target_tune),                        // 111
      item<std::int32_t, 3>(qmodi.family),                       // 112
      item<std::int32_t, 1>(qmodi.tune_switch),                  // 113
      item<std::int32_t, 5000>(qmodi.partial_tune_marker),       // 114
      item<std::int32_t, 1>(qmodi.da_tune_switch),               // 115
      text<16, 5000>(linop.name),                                // 116
      item<double, 400>(linop.block_length),                     // 117
      text<16, 400>(linop.block_name),                           // 118
      item<std::int32_t, 1>(linop.optics_mode),                  // 119
      item<std::int32_t, 1>(linop.print_positions),              // 120
      item<std::int32_t, 1>(linop.per_block),                    // 121
      item<std::int32_t, 1>(linop.cpltwis_interval),             // 122
      item<double, 1>(linop.cpltwis_factor_1),                   // 123
      item<double, 1>(linop.cpltwis_factor_2),                   // 124
      item<std::int32_t, 1>(linop.print_count),                  // 125
      text<16, 5000>(linop.print_name),                          // 126
      item<double, 1200>(cororb.monitor_beta),                   // 127
      item<double, 1200>(cororb.monitor_phase),                  // 128
      item<double, 1200>(cororb.corrector_beta),                 // 129
      item<double, 1200>(cororb.corrector_phase),                // 130
      item<double, 1200>(cororb.monitor_orbit),                  // 131
      item<std::int32_t, 1>(cororb.hmon_count),                  // 132
      item<std::int32_t, 1>(cororb.hcor_count),                  // 133
      item<std::int32_t, 1>(cororb.vmon_count),                  // 134
      item<std::int32_t, 1>(cororb.vcor_count),                  // 135
      item<std::int32_t, 5000>(cororb.corrector_flag),           // 136
      item<double, 5000>(apert.apert_h),                         // 137
      item<double, 5000>(apert.apert_v),                         // 138
      item<double, 2>(clos.rms_goal),                            // 139
      item<std::int32_t, 1>(clos.correction_switch),             // 140
      item<std::int32_t, 1>(clos.corrector_count),               // 141
      item<std::int32_t, 1>(clos.correction_iterations),         // 142
      item<std::int32_t, 100>(combin.master),                    // 143
      item<std::int32_t, 2000>(combin.partner),                  // 144
      item<double, 2000>(combin.ratio),                          // 145
      item<double, 5000>(combin.element_ratio),                  // 146
      item<std::int32_t, 5000>(combin.element_master),           // 147
      item<std::int32_t, 1>(combin.count),                       // 148
      item<std::int32_t, 1>(seacom.search_switch),               // 149
      item<std::int32_t, 1>(seacom.candidate_count),             // 150
      item<std::int32_t, 1>(seacom.resonance_order),             // 151
      item<std::int32_t, 1>(seacom.ny1),                         // 152
      item<std::int32_t, 1>(seacom.ny2),                         // 153
      item<std::int32_t, 1>(seacom.ny3),                         // 154
      item<std::int32_t, 1>(seacom.p_change1),                   // 155
      item<std::int32_t, 1>(seacom.p_change2),                   // 156
      item<std::int32_t, 1>(seacom.p_change3),                   // 157
      item<std::int32_t, 5000>(seacom.candidate),                // 158
      item<double, 1>(subres.tune_x),                            // 159
      item<double, 1>(subres.tune_y),                            // 160
      item<double, 1>(subres.amplitude_x),                       // 161
      item<double, 1>(subres.amplitude_y),                       // 162
      item<std::int32_t, 1>(subres.subres_switch),               // 163
      item<std::int32_t, 1>(subres.lowest_order),                // 164
      item<std::int32_t, 1>(subres.highest_order),               // 165
      item<std::int32_t, 1>(subres.p_shift),                     // 166
      item<double, 1>(subres.machine_length),                    // 167
      item<double, 8100>(secom.driving_cos),                     // 168
      item<double, 8100>(secom.driving_sin),                     // 169
      item<std::int32_t, 12>(secom.family),                      // 170
      item<std::int32_t, 5>(secom.p_change),                     // 171
      item<std::int32_t, 1>(secom.reso_switch),                  // 172
      item<double, 10>(secom1.driving_term),                     // 173
      item<std::int32_t, 1>(secom1.resonance_count),             // 174
      item<std::int32_t, 1>(secom1.subresonance_count),          // 175
      item<std::int32_t, 1>(secom1.chroma_switch),               // 176
      item<std::int32_t, 1>(secom1.tune_switch),                 // 177
      item<std::int32_t, 1>(secom1.resonance_order),             // 178
      item<std::int32_t, 5>(secom1.ny),                          // 179
      item<std::int32_t, 5>(secom1.subresonance_order),          // 180
      item<double, 1>(postr.dphix),                              // 181
      item<double, 1>(postr.dphiy),                              // 182
      item<double, 1>(postr.qx0),                                // 183
      item<double, 1>(postr.qy0),                                // 184
      item<double, 1>(postr.dres),                               // 185
      item<double, 1>(postr.dfft),                               // 186
      item<double, 1>(postr.cma1),                               // 187
      item<double, 1>(postr.cma2),                               // 188
      item<std::int32_t, 1>(postr.nstart),                       // 189
      item<std::int32_t, 1>(postr.nstop),                        // 190
      item<std::int32_t, 1>(postr.iskip),                        // 191
      item<std::int32_t, 1>(postr.iconv),                        // 192
      item<std::int32_t, 1>(postr.iqod),                         // 193
      item<std::int32_t, 1>(posti1.post_switch),                 // 194
      item<std::int32_t, 1>(posti1.iav),                         // 195
      item<std::int32_t, 1>(posti1.iwg),                         // 196
      item<std::int32_t, 1>(posti1.ivox),                        // 197
      item<std::int32_t, 1>(posti1.ivoy),                        // 198
      item<std::int32_t, 1>(posti1.ires),                        // 199
      item<std::int32_t, 1>(posti1.ifh),                         // 200
      text<80, 5>(posti1.plot_title),                            // 201
      item<std::int32_t, 1>(posti2.plot_device),                 // 202
      item<std::int32_t, 1>(posti2.plot_switch),                 // 203
      item<std::int32_t, 1>(posti2.plot_option),                 // 204
      item<std::int32_t, 1>(posti2.idis),                        // 205
      item<std::int32_t, 1>(posti2.icow),                        // 206
      item<std::int32_t, 1>(posti2.istw),                        // 207
      item<std::int32_t, 1>(posti2.iffw),                        // 208
      item<std::int32_t, 1>(posti2.nprint),                      // 209
      item<std::int32_t, 1>(posti2.ndafi),                       // 210
      item<std::int32_t, 1>(ripp.flag),                          // 211
      item<std::int32_t, 1>(ripp.count),                         // 212
      item<double, 5000>(ripp.amplitude),                        // 213
      item<double, 5000>(ripp.frequency),                        // 214
      item<double, 5000>(ripp.startphase),                       // 215
      item<std::int32_t, 5000>(ripp.element),                    // 216
      item<std::int32_t, 1>(ripp2.initial_turn),                 // 217
      item<double, 2>(skew.target_tune),                         // 218
      item<double, 2>(skew.beta_x),                              // 219
      item<double, 2>(skew.beta_y),                              // 220
      item<double, 2>(skew.alpha_x),                             // 221
      item<double, 2>(skew.alpha_y),                             // 222
      item<std::int32_t, 1>(skew.decoupling_mode),               // 223
      item<std::int32_t, 6>(skew.family),                        // 224
      item<float, 20000>(gwsp.workspace),                        // 225
      text<80, 1>(tit.title),                                    // 226
      text<80, 1>(tit.comment),                                  // 227
      item<std::int32_t, 1>(tit.thick_flag),                     // 228
      item<double, 3>(co6d.orbit_position),                      // 229
      item<double, 3>(co6d.orbit_slope),                         // 230
      item<double, 15000>(dkic.dipole_kick),                     // 231
      item<double, 320>(beam.sigma),                             // 232
      item<double, 320>(beam.sigma_squared),                     // 233
      item<double, 320>(beam.sigma_ratio),                       // 234
      item<double, 960>(beam.slot_orbit),                        // 235
      item<double, 960>(beam.slot_orbit_kick),                   // 236
      item<double, 20000>(beam.element_params),                  // 237
      item<double, 384>(beam.coords_6d),                         // 238
      item<double, 5000>(beam.element_strength_value),           // 239
      item<double, 1>(beam.bunch_length),                        // 240
      item<double, 1>(beam.energy_spread),                       // 241
      item<double, 1>(beam.particle_number),                     // 242
      item<double, 1>(beam.beam_beam_parameter),                 // 243
      item<double, 1>(beam.emittance_x),                         // 244
      item<double, 1>(beam.emittance_y),                         // 245
      item<double, 1>(beam.emittance_s),                         // 246
      item<double, 1>(beam.inverse_gamma),                       // 247
      item<std::int32_t, 1>(beam.beam_beam_on),                  // 248
      item<std::int32_t, 1>(beam.coupled_rotation),              // 249
      item<std::int32_t, 1>(beam.orbit_kick_mode),               // 250
      item<std::int32_t, 1>(beam.fast_kick),                     // 251
      item<std::int32_t, 1>(beam.swap_planes),                   // 252
      item<double, 120>(trom.offset),                            // 253
      item<double, 720>(trom.matrix),                            // 254
      item<std::int32_t, 5000>(trom.element_trombone),           // 255
      item<double, 1920>(bb6d.strong_beam_table),                // 256
      item<std::int32_t, 1>(bb6d.hirata_6d),                     // 257
      item<std::int32_t, 15000>(bb6d.slot_of_position),          // 258
      item<double, 3840000>(syos.path_length_coeffs),            // 259
      item<double, 3840000>(syos.transfer_coeffs),               // 260
      item<double, 6>(syos.orbit_sigma0),                        // 261
      item<double, 6>(syos.orbit_dp0),                           // 262
      DumpItem{&syos.dcx, 2 * sizeof(std::int32_t), 2, false},   // 263
      item<double, 1>(anf.momentum_deviation),                   // 264
      item<std::int32_t, 1>(anf.particle_count),                 // 265
      item<double, 12>(tra.ray_position),                        // 266
      item<double, 12>(tra.ray_slope),                           // 267
      item<double, 2>(tra.bet0),                                 // 268
      item<double, 2>(tra.alf0),                                 // 269
      item<double, 2>(tra.clo),                                  // 270
      item<double, 2>(tra.clop),                                 // 271
      item<double, 2>(chrom.target_chromaticity),                // 272
      item<std::int32_t, 2>(chrom.family),                       // 273
      item<std::int32_t, 1>(chrom.chroma_switch),                // 274
      item<std::int32_t, 64>(postr2.turns_reached),              // 275
      item<double, 15000>(xz.x_displacement),                    // 276
      item<double, 15000>(xz.y_displacement),                    // 277
      item<double, 15000>(xz.strength),                          // 278
      item<double, 165000>(xz.skew_coefficient),                 // 279
      item<double, 165000>(xz.normal_coefficient),               // 280
      item<double, 15000>(rfres.amplitude),                      // 281
      item<double, 15000>(rfres.frequency),                      // 282
      item<double, 15000>(rfres.startphase),                     // 283
      item<double, 1>(damp.spare_value),                         // 284
      item<float, 1>(ttime.spare_value),                         // 285
      item<double, 36>(tasm.matrix),                             // 286
      item<double, 1>(dial.da_epsilon),                          // 287
      item<std::int32_t, 1>(dial.diff_switch),                   // 288
      item<std::int32_t, 1>(dial.nord),                          // 289
      item<std::int32_t, 1>(dial.variable_count),                // 290
      item<std::int32_t, 1>(dial.phase_variables),               // 291
      item<std::int32_t, 1>(dial.map_switch),                    // 292
      item<std::int32_t, 1>(dial.extra_parameter_count),         // 293
      item<std::int32_t, 10>(dial.extra_parameter),              // 294
      item<std::int32_t, 1>(norf.normal_form_order),             // 295
      item<std::int32_t, 1>(norf.normal_form_variables),         // 296
      item<std::int32_t, 1>(norf.map_flag),                      // 297
      item<std::int32_t, 1>(norf.degrees_of_freedom),            // 298
      item<std::int32_t, 1>(norf.norm_option),                   // 299
      item<std::int32_t, 1>(norf.norm_switch),                   // 300
      item<std::int32_t, 1>(norf.order_too_high),                // 301
      item<std::int32_t, 1>(norf.variables_cut),                 // 302
      item<std::int32_t, 1>(tcorr.corr_given),                   // 303
      item<std::int32_t, 1>(tcorr.corr_item1),                   // 304
      item<std::int32_t, 1>(tcorr.amplitude_order),              // 305
      item<std::int32_t, 1>(tcorr.momentum_order),               // 306
      item<std::int32_t, 1>(tcorr.minimum_order),                // 307
      item<std::int32_t, 1>(tcorr.maximum_order),                // 308
      item<double, 1>(tcorr.value1),                             // 309
      item<double, 1>(tcorr.value2),                             // 310
      item<double, 1>(tcorr.value3),                             // 311
      text<16, 10>(tcorr.parameter_names),                       // 312
      item<double, 320000>(main1.particle_element_strength),     // 313
      item<double, 64>(main1.element_strength_scratch),          // 314
      item<double, 165000>(main1.multipole_skew),                // 315
      item<double, 165000>(main1.multipole_normal),              // 316
      item<double, 15000>(main1.position_strength),              // 317
      item<double, 15000>(main1.position_offset_y),              // 318
      item<double, 15000>(main1.position_offset_x),              // 319
      item<double, 64>(main1.spare_particle_array_a),            // 320
      item<double, 64>(main1.spare_particle_array_b),            // 321
      item<double, 2>(main1.start_optics_result),                // 322
      item<double, 3>(main1.tune),                               // 323
      item<double, 2>(main1.orbit_at_dp_step),                   // 324
      item<double, 2>(main1.orbit_slope_at_dp_step),             // 325
      item<double, 2>(main1.zeroed_pair_c),                      // 326
      item<double, 2>(main1.twin_emittance),                     // 327
      item<double, 2>(main1.zeroed_pair_d),                      // 328
      item<double, 11>(main1.zeroed_orders_a),                   // 329
      item<double, 11>(main1.zeroed_orders_b),                   // 330
      item<double, 128>(main1.position),                         // 331
      item<double, 128>(main1.slope),                            // 332
      item<double, 64>(main1.twin_distance),                     // 333
      item<double, 64>(main1.zeroed_slot_e),                     // 334
      item<double, 64>(main1.path_length),                       // 335
      item<double, 64>(main1.momentum_deviation),                // 336
      item<double, 64>(main1.initial_momentum_deviation),        // 337
      item<double, 64>(main1.spare_particle_array_f),            // 338
      item<double, 64>(main1.spare_particle_array_g),            // 339
      item<double, 64>(main1.energy),                            // 340
      item<double, 64>(main1.momentum),                          // 341
      item<double, 64>(main1.local_x),                           // 342
      item<double, 64>(main1.local_y),                           // 343
      logical<bool, 64>(main1.lost_flag),                        // 344
      item<double, 64>(main1.velocity_ratio),                    // 345
      item<double, 64>(main1.momentum_before_kick),              // 346
      item<std::int32_t, 64>(main1.loss_turn),                   // 347
      item<std::int32_t, 64>(main1.seed_multiplier),             // 348
      item<std::int32_t, 64>(main1.original_number),             // 349
      item<double, 64>(main2.one_plus_dp),                       // 350
      item<double, 64>(main2.sqrt_one_plus_dp),                  // 351
      item<double, 64>(main2.thick_work_03),                     // 352
      item<double, 64>(main2.thick_work_04),                     // 353
      item<double, 64>(main2.thick_work_05),                     // 354
      item<double, 64>(main2.thick_work_06),                     // 355
      item<double, 64>(main2.thick_work_07),                     // 356
      item<double, 64>(main2.thick_work_08),                     // 357
      item<double, 64>(main2.thick_work_09),                     // 358
      item<double, 64>(main2.thick_work_10),                     // 359
      item<double, 64>(main2.thick_work_11),                     // 360
      item<double, 64>(main2.thick_work_12),                     // 361
      item<double, 64>(main2.thick_work_13),                     // 362
      item<double, 64>(main2.thick_work_14),                     // 363
      item<double, 64>(main2.thick_work_15),                     // 364
      item<double, 64>(main2.thick_work_16),                     // 365
      item<double, 64>(main2.thick_work_17),                     // 366
      item<double, 64>(main2.thick_work_18),                     // 367
      item<double, 64>(main2.thick_work_19),                     // 368
      item<double, 64>(main2.thick_work_20),                     // 369
      item<double, 64>(main2.thick_work_21),                     // 370
      item<double, 64>(main2.thick_work_22),                     // 371
      item<double, 64>(main2.thick_work_23),                     // 372
      item<double, 64>(main2.thick_work_24),                     // 373
      item<double, 64>(main2.thick_work_25),                     // 374
      item<double, 64>(main2.thick_work_26),                     // 375
      item<double, 64>(main2.thick_work_27),                     // 376
      item<double, 64>(main2.thick_work_28),                     // 377
      item<double, 64>(main2.thick_work_29),                     // 378
      item<double, 64>(main2.thick_work_30),                     // 379
      item<double, 64>(main2.thick_work_31),                     // 380
      item<double, 64>(main2.thick_work_32),                     // 381
      item<double, 128>(main2.lost_position),                    // 382
      item<double, 128>(main2.lost_slope),                       // 383
      item<double, 64>(main2.lost_energy),                       // 384
      item<double, 64>(main2.lost_momentum_deviation),           // 385
      item<double, 64>(main2.inverse_one_plus_dp),               // 386
      item<double, 64>(main2.lost_path_length),                  // 387
      item<std::int32_t, 64>(main2.lost_at_position),            // 388
      item<double, 128>(main2.lost_aperture),                    // 389
      item<std::int32_t, 64>(main2.lost_element),                // 390
      item<double, 128>(main2.start_orbit),                      // 391
      item<double, 128>(main2.start_orbit_slope),                // 392
      item<double, 128>(main2.start_alpha),                      // 393
      item<double, 128>(main2.start_beta),                       // 394
      item<double, 64>(main2.start_amplitude_x),                 // 395
      item<double, 192>(main3.orbit_position),                   // 396
      item<double, 192>(main3.orbit_conjugate),                  // 397
      item<double, 307200>(main3.block_matrix_a),                // 398
      item<double, 307200>(main3.block_matrix_b),                // 399
      item<double, 2304>(main3.linear_map6),                     // 400
      item<double, 192>(main3.particle_tunes),                   // 401
      item<double, 64>(main3.dispersion_x),                      // 402
      item<double, 64>(main3.dispersion_y),                      // 403
      item<double, 64>(main3.dispersion_slope_x),                // 404
      item<double, 64>(main3.dispersion_slope_y),                // 405
      item<double, 12>(main3.pair_coordinates),                  // 406
      item<double, 6>(main3.pair_orbit),                         // 407
      item<double, 4>(main3.pair_dispersion),                    // 408
      item<double, 36>(main3.pair_matrix),                       // 409
      item<double, 2304>(main3.particle_matrix6),                // 410
      item<double, 3>(main3.spare_triple),                       // 411
      item<double, 6>(main3.normalised_start_vector),            // 412
      item<double, 6>(main3.start_offset_vector),                // 413
      item<double, 40>(main3.error_listing_pairs),               // 414
      item<double, 1>(main4.reference_momentum),                 // 415
      item<std::int32_t, 1>(main4.turn_index),                   // 416
      item<double, 120>(trom.offset),                            // 417
      item<double, 720>(trom.matrix),                            // 418
      item<std::int32_t, 5000>(trom.element_trombone),           // 419
  };
  // The array above takes its length from its rows, which makes this comparison meaningful: a
  // forgotten or additional row fails the build. Had the length been given in the declaration,
  // missing rows would have been filled with null addresses and zero sizes without a word. A new
  // member therefore needs both its row and a new dump_item_count.
  static_assert(sizeof list / sizeof list[0] == dump_item_count, "dump item count");
  // Copies the descriptions, not the data: the local list ends with this function, while the
  // addresses in the copies go on pointing at the members of the blocks. No value is read from or
  // written to a block here.
  for (std::size_t k = 0; k < dump_item_count; ++k) it[k] = list[k];
}

// Adds up what the items occupy in the record, with each logical at its size in the file and not
// in memory. dump_write uses the result to reserve its buffer; the function touches no file and
// does not depend on the current values, only on the list.
std::size_t dump_record_bytes() {
  DumpItem it[dump_item_count];
  // The sum is taken from the same table as the dump itself, so it follows a change of the list
  // without a figure to be kept up to date by hand.
  dump_items(it);
  std::size_t n = 0;
  // The first three items give 4 bytes for erro.status, 16 for erro.name and 8 for kons.pi, a
  // running total of 28. For main1.lost_flag, the logical item, the 64 elements count as 4 * 64 =
  // 256 bytes, whereas d.bytes would give only 64 with a bool of one byte. The sum is kept in
  // std::size_t because the two coefficient tables of syos alone add 3840000 * 8 bytes each,
  // 61440000 together.
  for (const DumpItem& d : it) n += d.logical ? 4 * d.count : d.bytes;
  return n;
}

// Tests the counts and indices now in the blocks against the array limits, so that later loops and
// look-ups stay within their arrays. It works on the live members and not on the file, so it says
// something about a dump only after dump_read has filled them; dump_read does not call it itself.
// The order matters: each count is checked before it is used as a loop limit or as the bound for
// other entries.
void dump_check_counts() {
  const auto refuse = [](const std::string& what, long long value) {
    // Joins the fixed words, the name of the quantity and the offending value into one message. No
    // return follows the calls of refuse below, so the checks depend on deck_error not coming
    // back: if it did, the loops would run with the very count that had just been refused.
    deck_error("RESTART FAILED: FILE 32 HOLDS A DUMP WITH " + what +
               " OUT OF RANGE: " + std::to_string(value));
  };
  // Zero and nele itself are both accepted. This count comes first because it is the upper bound
  // for the element entries of the structure and for the block members tested further down; those
  // tests would mean little with an unchecked limit.
  if (str.single_element_count < 0 || str.single_element_count > nele)
    refuse("THE NUMBER OF SINGLE ELEMENTS", str.single_element_count);
  // The count serves below as the range of valid block numbers and as the limit of the loop over
  // the blocks. A value above nblo would let block numbers run into the range of the single
  // elements and lead the loop past the end of str2.member_count.
  if (str.block_count < 0 || str.block_count > nblo) refuse("THE NUMBER OF BLOCKS", str.block_count);
  // Has to precede the loop over the structure, which reads one entry for each position up to this
  // length. A length of zero passes and leaves that loop with nothing to do.
  if (str.structure_length < 0 || str.structure_length > nblz)
    refuse("THE LENGTH OF THE STRUCTURE", str.structure_length);
  for (int i = 1; i <= str.structure_length; ++i) {
    // Blocks 1..400 (negative when mirrored), single elements 401 on.
    const int entry = str.structure(i);
    // Zero lies between the two limits but names no block, so it is excluded explicitly. The limit
    // is the number of blocks in use and not the capacity: with block_count 10 the entries 1 to 10
    // and -1 to -10 pass, while 11 is refused although it is still below the first element number.
    const bool block = entry != 0 && entry >= -str.block_count && entry <= str.block_count;
    // Single elements are stored with nblo added to their number. With nblo at 400 and 50 single
    // elements, 401 to 450 are valid and stand for elements 1 to 50, while 451 is refused. There
    // is no negative form here, since only blocks can be mirrored.
    const bool element = entry > nblo && entry <= nblo + str.single_element_count;
    // An entry has to fit one of the two ranges. They cannot overlap, because block_count has been
    // held to nblo at most and element entries begin above nblo. The message gives the stored
    // entry itself, with its sign and offset, and not its position in the structure.
    if (!block && !element) refuse("A STRUCTURE ENTRY", entry);
  }
  // Only the blocks in use are examined; whatever the dump holds in the rows beyond block_count is
  // left alone. The loop starts at 1, as the accessors of these blocks count from 1.
  for (int b = 1; b <= str.block_count; ++b) {
    const int members = str2.member_count(b);
    // The check stands before the inner loop because members is its limit, and member(b, k) beyond
    // nelb would lie outside the row of block b. An empty block is accepted. The table has 56000
    // entries for 400 blocks, which leaves room for 140 members each.
    if (members < 0 || members > nelb) refuse("THE NUMBER OF ELEMENTS OF A BLOCK", members);
    // Members are plain single element numbers from 1 to single_element_count, without the offset
    // nblo that the structure entries carry. With 50 single elements a member 50 passes, while 0,
    // 51 and 450 are refused. A block can therefore not contain another block, and negative values
    // have no meaning here.
    for (int k = 1; k <= members; ++k)
      if (str2.member(b, k) < 1 || str2.member(b, k) > str.single_element_count)
        refuse("A BLOCK MEMBER", str2.member(b, k));
  }
  // Both counts share one limit and one message, so the report shows the value but not which of
  // the two was wrong. Zero particles pass. The numbers matter because the particle arrays of
  // main1 and main2 are of fixed length, and a larger count would carry a loop over the particles
  // past their end.
  for (const std::int32_t count : {tra1.live_particle_count, tra1.original_particle_count})
    if (count < 0 || count > npart) refuse("THE NUMBER OF PARTICLES", count);
}

// Gathers all items into one record in memory and then writes it to unit 32 in a single call. The
// values are those at the moment of the call, so the blocks have to be in a consistent state by
// then. The order of packing is that of dump_items, which dump_read repeats exactly.
void dump_write() {
  // The table is kept in static storage and off the stack, and is filled afresh at each call.
  // Since it is shared between calls, two calls must not run at the same time.
  static DumpItem it[dump_item_count];
  dump_items(it);
  io::RecordOut rec;
  // The record is tens of megabytes long. Without the reservation the buffer would grow step by
  // step, copying what it already holds each time and for a while needing room for both the old
  // and the new copy. The reserved size affects only the memory use and not the content.
  rec.bytes.reserve(dump_record_bytes());
  for (const DumpItem& d : it) {
    // A logical item is added one bool at a time, so that each value passes through the record's
    // own conversion. Handing over the array as raw bytes would store 64 bytes for main1.lost_flag
    // in place of the 256 allowed for, and all items from 345 on would begin too early.
    if (d.logical) {
      const bool* b = static_cast<const bool*>(d.p);
      for (std::size_t k = 0; k < d.count; ++k) rec.add(b[k]);
    } else {
      // The item goes in as an address and a byte count with no element type, so numbers are
      // stored exactly as they lie in memory. A restart thus gets back every bit of the doubles,
      // but the file can be read only where numbers have the same size and byte order.
      rec.add(io::Raw{d.p, d.bytes});
    }
  }
  // The unit is rewound before the write so that the dump stands at its start, the place where
  // dump_read looks for it. Without this a later dump would follow the earlier one, and a restart
  // would pick up the older state. The buffer is already complete at this point, so the file is
  // not touched until the packing is done.
  io::or_stop(32, io::rewind(32));
  // The status goes straight to or_stop and no report is written first, in contrast to dump_read,
  // which explains a failure before it hands on the status.
  io::or_stop(32, io::write_record(32, rec));
}

// Loads the record at the start of unit 32 into the listed members, in place. The current values
// are not saved beforehand, so once the read has begun there is no way back to the deck's values,
// and a failure has to end the run. The counts that arrive are not checked for their range here;
// that is the task of dump_check_counts.
void dump_read() {
  static DumpItem it[dump_item_count];
  // Taken from the same list as in dump_write, so the n-th piece of the record meets the member it
  // was written from. The items carry addresses, which here are the targets of the read.
  dump_items(it);
  io::RecordIn rec;
  // This loop transfers nothing yet. It tells the record where each piece belongs, and the members
  // receive their values from the later call of read_record; all targets must therefore be added
  // before that call, in the order of writing.
  for (const DumpItem& d : it) {
    if (d.logical) {
      // Each bool is added by itself as in dump_write, so that the stored form is turned back into
      // a bool element by element. A raw copy would take only 64 bytes from the 256 of
      // main1.lost_flag and leave all later items misplaced.
      bool* b = static_cast<bool*>(d.p);
      for (std::size_t k = 0; k < d.count; ++k) rec.add(b[k]);
    } else {
      rec.add(io::RawIn{d.p, d.bytes});
    }
  }
  // The position of the unit is unknown at this point, for instance after an earlier read or
  // write, and the dump is the first record. A failed rewind goes directly to or_stop, without the
  // report below.
  io::or_stop(32, io::rewind(32));
  // The status is kept in a variable and not passed on at once, because the report has to be
  // written while the program is still running.
  const int st = io::read_record(32, rec);
  if (st != 0) {
    // The report says why the restart failed, not only standard error: a missing, empty,
    // short or foreign dump file.
    io::write_line(6, "");
    // The sign of the status selects the wording: -1 gives "END OF FILE, STATUS -1" and a positive
    // value such as 5 gives "ERROR, STATUS 5". The number is printed as well, since the wording
    // alone does not tell one error from another. Writing the lines does not stop the run; that is
    // left to the call after this branch.
    io::write_line(6, "         RESTART FAILED: FILE 32 HOLDS NO COMPLETE DUMP RECORD (I/O " +
                          std::string(st < 0 ? "END OF FILE" : "ERROR") + ", STATUS " + std::to_string(st) +
                          "); THE RUN STOPS WITH EXIT STATUS 2");
  }
  // Called for success and failure alike: a status of zero lets the run go on with the restored
  // members, and any other value ends it here, after the report has gone out. It has to stay
  // behind the report, or the reason for the failed restart would be missing from the output.
  io::or_stop(32, st);
}

}  // namespace zk

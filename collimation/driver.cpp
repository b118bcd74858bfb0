// The collimation run driver and the per-position tables written at the end of every thin-lens
// run.
//
// One halo distribution of up to npart_coll particles is generated (or read) at the first
// structure position, in m and rad about the closed orbit there, and cut into samples of as
// many particles as the run tracks at once. Each sample is loaded into the slots (x 1000, plus
// the closed orbit, so mm and mrad on the absolute orbit), tracked by thin6d, and reported; the
// counters accumulate over the samples, so every report and both rewritten tables hold the
// totals so far.
#include <cmath>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "collimation/blocks.h"
#include "collimation/halo.h"
#include "collimation/ranlux.h"
#include "collimation/run.h"
#include "optics/blocks.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "state/blocks_particles.h"
#include "state/blocks_requests.h"
#include "tracking/blocks.h"

namespace zk {

namespace {

// The same number is used for the log in database.cpp, whose messages reach halosweep.out because
// collrun connects the unit before anything else. The two constants have to change together.
constexpr int log_unit = 54;  // halosweep.out

// Connects a unit to a named file; a file not connected before starts empty, a unit already on
// that file keeps its place.
void connect(int unit, const std::string& file) {
  // Both the unit and the name must agree for the file to be left alone. This lets one unit serve
  // several files in turn, as 99 does for efficiency.dat and orbitchecking.dat. It also means that
  // a file closed after a sample starts empty again at its next connect, while one left open goes
  // on growing.
  if (io::is_open(unit) && io::file_name(unit) == file) return;
  io::open(unit, io::Form::formatted, file);
  io::endfile(unit);
}

void blank(int unit) {
  io::lwrite(unit);
}

// ---- settings echo ----------------------------------------------------------------------------

using EchoValue = std::variant<std::monostate, const double*, const std::int32_t*, const bool*,
                               const FixedText<80>*, const FixedText<24>*, const FixedText<16>*>;

// One line of the settings echo. The value is held as a pointer, so the table can be a constant
// while the echo still prints what the setting holds when echo_settings runs. A setting of another
// type needs its own pointer type in EchoValue.
struct EchoLine {
  const char* label;  // nullptr: a blank line
  EchoValue value;
  const double* second = nullptr;  // a second value on the same line
};

// An integer of static storage, because the table needs an address to point at. It mirrors the
// 64.0 that collrun puts into ralph.rselect and does not follow that variable, so both must be
// changed together.
const std::int32_t rselect_echo = 64;

// The COLL settings in the order of the echo; a label without a value is a blank line.
const EchoLine echo_table[] = {
    {"INFO>  NLOOP     = ", &grd.nloop},
    {"INFO>  DO_THISDIS     = ", &grd.do_thisdis},
    {"INFO>  MYNEX     = ", &grd.mynex},
    {"INFO>  MYDEX     = ", &grd.mydex},
    {"INFO>  MYNEY     = ", &grd.myney},
    {"INFO>  MYDEY     = ", &grd.mydey},
    {"INFO>  FILENAME_DIS     = ", &grd.filename_dis},
    {"INFO>  ENERROR     = ", &grd.enerror},
    {"INFO>  BUNCHLENGTH     = ", &grd.bunchlength},
    {"INFO>  RSELECT   = ", &rselect_echo},
    {"INFO>  DO_COLL   = ", &grd.do_coll},
    {"INFO>  DO_NSIG   = ", &grd.do_nsig},
    {"INFO>  NSIG_QWB3    = ", &grd.nsig_qwb3},
    {"INFO>  NSIG_QWZF3   = ", &grd.nsig_qwzf3},
    {"INFO>  NSIG_QWZN3   = ", &grd.nsig_qwzn3},
    {"INFO>  NSIG_QWKE3   = ", &grd.nsig_qwke3},
    {"INFO>  NSIG_QWB7    = ", &grd.nsig_qwb7},
    {"INFO>  NSIG_QWZF7   = ", &grd.nsig_qwzf7},
    {"INFO>  NSIG_QWZN7   = ", &grd.nsig_qwzn7},
    {"INFO>  NSIG_QWKE7   = ", &grd.nsig_qwke7},
    {"INFO>  NSIG_QWKB    = ", &grd.nsig_qwkb},
    {"INFO>  NSIG_QWKY    = ", &grd.nsig_qwky},
    {"INFO>  NSIG_QWQJ1   = ", &grd.nsig_qwqj1},
    {"INFO>  NSIG_QWQU1   = ", &grd.nsig_qwqu1},
    {"INFO>  NSIG_QWQJ2   = ", &grd.nsig_qwqj2},
    {"INFO>  NSIG_QWQU2   = ", &grd.nsig_qwqu2},
    {"INFO>  NSIG_QWQJ5   = ", &grd.nsig_qwqj5},
    {"INFO>  NSIG_QWQU5   = ", &grd.nsig_qwqu5},
    {"INFO>  NSIG_QWQJ8   = ", &grd.nsig_qwqj8},
    {"INFO>  NSIG_QWQU8   = ", &grd.nsig_qwqu8},
    {"INFO>  NSIG_QWMV    = ", &grd.nsig_qwmv},
    {"INFO>  NSIG_QWZQWMV = ", &grd.nsig_qwzqwmv},
    {"INFO>  NSIG_QMY     = ", &grd.nsig_qmy},
    {"INFO>  NSIG_QWGHB   = ", &grd.nsig_qwghb},
    {"INFO>  NSIG_QWHOB   = ", &grd.nsig_qwhob},
    {nullptr, {}},
    {"INFO> INPUT PARAMETERS FOR THE SLICING:", {}},
    {nullptr, {}},
    {"INFO>  N_SLICES    = ", &grd.n_slices},
    {"INFO>  SMIN_SLICES = ", &grd.smin_slices},
    {"INFO>  SMAX_SLICES = ", &grd.smax_slices},
    {"INFO>  RECENTER1   = ", &grd.recenter1},
    {"INFO>  RECENTER2   = ", &grd.recenter2},
    {nullptr, {}},
    {"INFO>  FIT1_1   = ", &grd.fit1_1},
    {"INFO>  FIT1_2   = ", &grd.fit1_2},
    {"INFO>  FIT1_3   = ", &grd.fit1_3},
    {"INFO>  FIT1_4   = ", &grd.fit1_4},
    {"INFO>  FIT1_5   = ", &grd.fit1_5},
    {"INFO>  FIT1_6   = ", &grd.fit1_6},
    {"INFO>  SCALING1 = ", &grd.scaling1},
    {nullptr, {}},
    {"INFO>  FIT2_1   = ", &grd.fit2_1},
    {"INFO>  FIT2_2   = ", &grd.fit2_2},
    {"INFO>  FIT2_3   = ", &grd.fit2_3},
    {"INFO>  FIT2_4   = ", &grd.fit2_4},
    {"INFO>  FIT2_5   = ", &grd.fit2_5},
    {"INFO>  FIT2_6   = ", &grd.fit2_6},
    {"INFO>  SCALING2 = ", &grd.scaling2},
    {nullptr, {}},
    {"INFO>  EMITX0            = ", &grd.emitx0},
    {"INFO>  EMITY0            = ", &grd.emity0},
    {nullptr, {}},
    {"INFO>  DO_SELECT         = ", &grd.do_select},
    {"INFO>  DO_NOMINAL        = ", &grd.do_nominal},
    {"INFO>  RND_SEED          = ", &grd.rnd_seed},
    {"INFO>  DOWRITE_DIST      = ", &grd.dowrite_dist},
    {"INFO>  NAME_SEL          = ", &grd.name_sel},
    {"INFO>  DO_ONESIDE        = ", &grd.do_oneside},
    {"INFO>  DOWRITE_IMPACT    = ", &grd.dowrite_impact},
    {"INFO>  DOWRITE_SECONDARY = ", &grd.dowrite_secondary},
    {"INFO>  DOWRITE_AMPLITUDE = ", &grd.dowrite_amplitude},
    {nullptr, {}},
    {"INFO>  XBEAT             = ", &grd.xbeat},
    {"INFO>  XBEATPHASE        = ", &grd.xbeatphase},
    {"INFO>  YBEAT             = ", &grd.ybeat},
    {"INFO>  YBEATPHASE        = ", &grd.ybeatphase},
    {nullptr, {}},
    {"INFO>  C_RMSTILT_PRIM     = ", &grd.c_rmstilt_prim},
    {"INFO>  C_RMSTILT_SEC      = ", &grd.c_rmstilt_sec},
    {"INFO>  C_SYSTILT_PRIM     = ", &grd.c_systilt_prim},
    {"INFO>  C_SYSTILT_SEC      = ", &grd.c_systilt_sec},
    {"INFO>  C_RMSOFFSET_PRIM   = ", &grd.c_rmsoffset_prim},
    {"INFO>  C_SYSOFFSET_PRIM   = ", &grd.c_sysoffset_prim},
    {"INFO>  C_RMSOFFSET_SEC    = ", &grd.c_rmsoffset_sec},
    {"INFO>  C_SYSOFFSET_SEC    = ", &grd.c_sysoffset_sec},
    {"INFO>  C_OFFSETTITLT_SEED = ", &grd.c_offsettitlt_seed},
    {"INFO>  C_RMSERROR_GAP     = ", &grd.c_rmserror_gap},
    {"INFO>  DO_MINGAP          = ", &grd.do_mingap},
    {nullptr, {}},
    {"INFO>  RADIAL            = ", &grd.radial},
    {"INFO>  NR                = ", &grd.nr},
    {"INFO>  NDR               = ", &grd.ndr},
    {nullptr, {}},
    {"INFO>  DRIFTSX           = ", &grd.driftsx},
    {"INFO>  DRIFTSY           = ", &grd.driftsy},
    {"INFO>  CUT_INPUT         = ", &cut.redraw_cut},
    {"INFO>  SYSTILT_ANTISYMM  = ", &grd.systilt_antisymm},
    {nullptr, {}},
    {"INFO>  IPENCIL           = ", &pencil.ipencil},
    {"INFO>  PENCIL_OFFSET     = ", &grd.pencil_offset},
    {"INFO>  PENCIL_RMSX       = ", &grd.pencil_rmsx},
    {"INFO>  PENCIL_RMSY       = ", &grd.pencil_rmsy},
    {"INFO>  PENCIL_DISTR      = ", &grd.pencil_distr},
    {nullptr, {}},
    {"INFO>  COLL_DB           = ", &grd.coll_db},
    {"INFO>  IBEAM             = ", &grd.ibeam},
    {nullptr, {}},
    {"INFO>  DOWRITETRACKS     = ", &grd.dowritetracks},
    {nullptr, {}},
    {"INFO>  ORVA              = ", &grd.orva},
    {nullptr, {}},
    {"INFO>  VELMURDIR     = ", &grd.velmurdir},
    {nullptr, {}},
    {"INFO>  JOBNUMBER     = ", &grd.jobnumber},
    {nullptr, {}},
    {"INFO>  CUTS     = ", &grd.cuts_1, &grd.cuts_2},
    {nullptr, {}},
};

void echo_settings() {
  for (const EchoLine& e : echo_table) {
    if (e.label == nullptr) {
      blank(6);
      continue;
    }
    // The visit recovers the pointer type held by the line, so lwrite is called with the setting's
    // own type and prints integers, reals, logicals and texts each in their own form.
    std::visit(
        [&](const auto& v) {
          using V = std::remove_cvref_t<decltype(v)>;
          // A label without a value, such as the heading of the slicing parameters, is printed
          // alone. There is nothing to dereference in this case, so it has to be settled at
          // compile time, before the branches that use *v.
          if constexpr (std::is_same_v<V, std::monostate>)
            io::lwrite(6, e.label);
          else if (e.second != nullptr)
            io::lwrite(6, e.label, *v, *e.second);
          else
            io::lwrite(6, e.label, *v);
        },
        e.value);
  }
}

// ---- set-up -----------------------------------------------------------------------------------

void banner() {
  blank(6);
  io::lwrite(6, "         -------------------------------");
  blank(6);
  io::lwrite(6, "          Program      H A L O S W E E P ");
  for (int k = 0; k < 3; ++k) blank(6);
  io::lwrite(6, "         -------------------------------");
  blank(6);
  blank(6);
  blank(log_unit);
  blank(log_unit);
  io::lwrite(log_unit, "       -------------------------------");
  blank(log_unit);
  io::lwrite(log_unit, "       Program      H A L O S W E E P ");
  for (int k = 0; k < 3; ++k) blank(log_unit);
  io::lwrite(log_unit, "         -------------------------------");
  blank(log_unit);
  blank(log_unit);
}

// Prints the optics in the units of the rest of the program: orbit in mm and mrad, emittances in
// um, energy in MeV. The orbit goes into load_sample in these units, whereas the emittances are
// first converted to m by collrun.
void start_optics_report() {
  blank(6);
  io::lwrite(6, "Collimation version of Zunkelar running... 10/2005");
  blank(6);
  blank(6);
  io::lwrite(6, "Generating particle distribution at FIRST element!");
  io::lwrite(6, "Optical functions obtained from Zunkelar internal!");
  io::lwrite(6, "Emittance and energy obtained from Zunkelar input!");
  blank(6);
  blank(6);
  io::lwrite(6, "Info: Betax0   [m]    ", rtwiss.betax(1));
  io::lwrite(6, "Info: Betay0   [m]    ", rtwiss.betay(1));
  io::lwrite(6, "Info: Alphax0         ", rtwiss.alphax(1));
  io::lwrite(6, "Info: Alphay0         ", rtwiss.alphay(1));
  io::lwrite(6, "Info: Orbitx0  [mm]   ", rtwiss.orbitx(1));
  io::lwrite(6, "Info: Orbitxp0 [mrad] ", rtwiss.orbitxp(1));
  io::lwrite(6, "Info: Orbity0  [mm]   ", rtwiss.orbity(1));
  io::lwrite(6, "Info: Orbitpy0 [mrad] ", rtwiss.orbityp(1));
  io::lwrite(6, "Info: Emitx0   [um]   ", remit.geometric_emittance_x);
  io::lwrite(6, "Info: Emity0   [um]   ", remit.geometric_emittance_y);
  io::lwrite(6, "Info: E0       [MeV]  ", syn.reference_energy);
  blank(6);
  blank(6);
}

// Writes to standard output only; stop_reporting is the variant that also writes the log.
[[noreturn]] void refuse(const std::string& why) {
  io::lwrite(6, "ERR> ", why);
  stop(1);
}

// Runs that cannot be tracked are refused before anything is generated: a total beyond the
// distribution arrays, samples without the collimation switch (their slots would load zero
// energies), and optics missing where the halo is built or measured.
void check_run(std::int64_t total) {
  // The total arrives in 64 bits, so a product too large for 32 bits is still compared at its true
  // size. Only after this test may collrun narrow it to the 32-bit sample_total.
  if (total > npart_coll)
    refuse("the particle total " + std::to_string(total) + " (particles x NLOOP) exceeds the " +
           std::to_string(npart_coll) + " of a collimation run");
  // With NLOOP below 1 the sample count comes out as 0 or negative and the sample loop is never
  // entered, so the remaining conditions do not matter.
  if (grd.nloop < 1) return;
  if (!grd.do_coll) refuse("NLOOP >= 1 needs DO_COLL: without it no distribution is generated");
  const int last = str.structure_length;
  // Written as a negated comparison so that a NaN beta is refused along with zero and negative
  // ones.
  if (!(rtwiss.betax(1) > 0.0) || !(rtwiss.betay(1) > 0.0))
    refuse("no optics at the first structure position (print it with the LINE block)");
  // The test on last comes first because a structure without positions has no element to look up.
  if (last >= 1 && (!(rtwiss.betax(last) > 0.0) || !(rtwiss.betay(last) > 0.0)))
    refuse("no optics at the last structure position (print it with the LINE block)");
}

// A RND_SEED of 0 asks for a seed from mclock_liar; any other setting is used as given. Both go
// through abs_seed. The caller stores the result back in grd.rnd_seed and logs it, so the log
// shows the seed in use even when the input said 0.
std::int32_t choose_seed() {
  return abs_seed(grd.rnd_seed == 0 ? mclock_liar() : grd.rnd_seed);
}

void generate() {
  // Leaves the coordinate arrays as they are. check_run lets a run without DO_COLL get this far
  // only when NLOOP is below 1, so no sample is loaded from them.
  if (!grd.do_coll) return;
  const HaloOptics optics{ralph.alpha_x, ralph.alpha_y, ralph.beta_x,           ralph.beta_y,
                          ralph.emit_x,  ralph.emit_y,  grd.nominal_beam_energy};
  const HaloBand band{grd.mynex, grd.mydex, grd.myney, grd.mydey};
  const HaloParticles particles{coord.x, coord.xp, coord.y, coord.yp, coord.energy, coord.s};
  // RADIAL takes precedence: DO_THISDIS is not looked at when it is set, not even to refuse an
  // unknown number.
  if (grd.radial) {
    makedis_radial(mynp.sample_total, optics, grd.nr, grd.ndr, particles);
    return;
  }
  switch (grd.do_thisdis) {
    case 1:
      makedis(mynp.sample_total, optics, band, particles);
      break;
    case 2:
      makedis_st(mynp.sample_total, optics, band, particles);
      break;
    case 3:
      makedis_de(mynp.sample_total, optics, band, particles, grd.enerror, grd.bunchlength);
      break;
    case 4:
      readdis(grd.filename_dis, mynp.sample_total, particles);
      break;
    default:
      io::lwrite(6, "INFO> review your distribution parameters !!");
      stop(1);
  }
}

void write_dist0() {
  // The file is connected before the switch is tested, so a run without DOWRITE_DIST still leaves
  // an empty dist0.dat in place of an older one. The rows are in m and rad about the closed orbit,
  // before load_sample converts them.
  connect(52, "dist0.dat");
  if (grd.dowrite_dist) {
    for (int k = 1; k <= mynp.sample_total; ++k)
      io::fwrite(52, "(6(1X,E15.7))", coord.x(k), coord.xp(k), coord.y(k), coord.yp(k), coord.s(k),
                 coord.energy(k));
  }
  io::close(52);
}

// ---- per-sample files -------------------------------------------------------------------------

bool selected_is_kobr() {
  return grd.name_sel.view().substr(0, 3) == "WIK";
}

// The per-sample tracks file name: the sample number goes through the scratch file "stuff" as
// list-directed text. Every digit is used, so samples from 1000 on keep names of their own.
std::string tracks_file_name(std::int32_t sample) {
  // Writing the number and reading it back as text yields the digits without the padding of
  // list-directed output: sample 12 gives "12" and so "tracks2.12.dat". The text and the name are
  // also left in samplenumber for other code.
  constexpr int scratch = 41;
  io::open(scratch, io::Form::formatted, "stuff");
  // Empties the scratch file, so that the read below finds this sample's number and not the one
  // left by the sample before.
  io::endfile(scratch);
  io::lwrite(scratch, sample);
  // Closing and opening again puts the unit back at the start of the file, where the number was
  // written.
  io::close(scratch);
  io::open(scratch, io::Form::formatted, "stuff");
  std::string text;
  io::lread(scratch, text);
  io::close(scratch);
  samplenumber.sample_text = text;
  const std::string name = "tracks2." + text + ".dat";
  samplenumber.tracks_file_name = name;
  return name;
}

void open_sample_files(std::int32_t sample) {
  // Headings that depend on this flag belong to files that normally stay connected through the
  // run, where a second heading would fall among the rows. Units 42, 44 and 49 are closed after
  // each sample, so connect empties them and their heading is written every time.
  const bool first = sample == 1;
  connect(42, "beta_beat.dat");
  io::lwrite(42, "# 1=s 2=bx/bx0 3=by/by0 4=sigx0 5=sigy0 6=crot 7=acalc");
  connect(43, "collgaps.dat");
  if (first)
    io::lwrite(43, "# ID name  angle[rad]  betax[m]  betay[m] ",
               "halfgap[m]  Material  Length[m]  sigx[m]  sigy[m] ", "tilt1[rad] tilt2[rad] nsig");
  connect(44, "survival.dat");
  io::lwrite(44, "# 1=turn 2=n_particle");
  connect(40, "collimator-temp.db");
  connect(55, "collsettings.dat");
  if (first)
    io::lwrite(55, "# name  slicenumber  halfgap[m]  gap_offset[m] ",
               "tilt jaw1[rad]  tilt jaw2[rad] length[m] material");
  if (grd.dowrite_impact) {
    connect(49, "impact.dat");
    io::lwrite(49, "# 1=impact 2=divergence");
  }
  if (grd.dowritetracks) {
    // With ORVA each sample gets a tracks file of its own; otherwise the samples follow one
    // another in tracks2.dat.
    connect(38, grd.orva ? tracks_file_name(sample) : std::string("tracks2.dat"));
    if (first) io::lwrite(38, "# 1=name 2=turn 3=s 4=x 5=xp 6=y 7=yp 8=DE/E 9=type");
  }
  connect(9997, "pencilbeam_distr.dat");
  if (first) io::lwrite(9997, "x    xp    y      yp");
  if (grd.do_select) {
    connect(45, "coll_ellipse.dat");
    if (first) io::lwrite(45, "#  1=name 2=x 3=y 4=xp 5=yp 6=E 7=s 8=turn 9=halo ", "10=nabs_type");
  }
  if (grd.dowrite_impact) {
    connect(46, "all_impacts.dat");
    connect(47, "all_absorptions.dat");
    connect(48, "BRENA_impacts.dat");
    connect(39, "FirstImpacts.dat");
    connect(9996, "FirstImpacts_AcceleratorFrame.dat");
    if (first) {
      io::fwrite(46, "(A)", "# 1=name 2=turn 3=s");
      io::fwrite(47, "(A)", "# 1=name 2=turn 3=s");
      io::fwrite(48, "(A)", "# 1=icoll 2=c_rotation 3=s 4=x 5=xp 6=y 7=yp 8=nabs 9=np 10=turn");
      io::lwrite(39, "%1=name,2=iturn, 3=icoll, 4=nabs, 5=s_imp[m], 6=s_out[m], ",
                 "7=x_in(b!)[m], 8=xp_in, 9=y_in, 10=yp_in, ",
                 "11=x_out [m], 12=xp_out, 13=y_out, 14=yp_out");
    }
  }
  if (selected_is_kobr()) {
    connect(555, "KOBRlosses.dat");
    if (first) io::fwrite(555, "(A)", "# 1=name 2=turn 3=s 4=x 5=xp 6=y 7=yp 8=dp/p 9=type");
  }
}

void close_sample_files() {
  io::close(42);
  io::close(44);
  if (grd.dowrite_impact) io::close(49);
  // The next sample connects this unit to another name, so its file is finished here. Without ORVA
  // the unit must stay open, since a fresh connect would empty tracks2.dat.
  if (grd.dowritetracks && grd.orva) io::close(38);
}

void close_run_files() {
  io::close(log_unit);
  io::close(43);
  if (grd.dowritetracks && !grd.orva) io::close(38);
  if (selected_is_kobr() && grd.dowritetracks) io::close(555);
  if (grd.do_select) io::close(45);
  if (grd.dowrite_impact) {
    io::close(46);
    io::close(47);
    io::close(48);
    io::close(39);
  }
}

// Sample s into the slots: every slot gets its own energy and with it its momentum, velocity
// ratio, momentum deviation and chromatic factor; the flags of the slot start clear.
void load_sample(std::int32_t s) {
  const int n = napx00.particles_per_sample;
  const double e0 = syn.reference_energy;
  const double m = syn.particle_mass;
  const double p0 = main4.reference_momentum;
  const double ox = rtwiss.orbitx(1), oxp = rtwiss.orbitxp(1), oy = rtwiss.orbity(1), oyp = rtwiss.orbityp(1);
  for (int j = 1; j <= n; ++j) {
    // Samples are consecutive stretches of the distribution: with n = 64, slot 5 of sample 3 takes
    // particle 2 * 64 + 5 = 133. Both s and j count from 1.
    const int k = (s - 1) * n + j;
    // The distribution is in m about the closed orbit and the slots are in mm on the absolute
    // orbit: 0.0012 m with an orbit of 0.3 mm becomes 1.5 mm. The slopes go from rad to mrad in
    // the same way.
    main1.position(1, j) = 1000.0 * coord.x(k) + ox;
    main1.slope(1, j) = 1000.0 * coord.xp(k) + oxp;
    main1.position(2, j) = 1000.0 * coord.y(k) + oy;
    main1.slope(2, j) = 1000.0 * coord.yp(k) + oyp;
    // Start values of the slots, in mm and mrad with the orbit included. They replace the entries
    // that collrun had filled in m and rad, so the units of beam00 change at the first load.
    beam00.x0(j) = main1.position(1, j);
    beam00.xp0(j) = main1.slope(1, j);
    beam00.y0(j) = main1.position(2, j);
    beam00.yp0(j) = main1.slope(2, j);
    main1.path_length(j) = coord.s(k);
    const double e = coord.energy(k);
    main1.energy(j) = e;
    // Total energy and mass must be in the same unit, and the energy must exceed the mass: a
    // smaller one gives a NaN that spreads to every quantity derived below.
    const double p = std::sqrt(e * e - m * m);
    main1.momentum(j) = p;
    // With velocity p/e in units of c, this is the reference velocity over the particle's own:
    // (p0/e0) / (p/e). It is exactly 1 at the reference energy and falls below 1 for a faster
    // particle.
    main1.velocity_ratio(j) = (e * p0) / (p * e0);
    // Relative momentum deviation. For p = 1.01 p0 it is 0.01, which makes the inverse below
    // 0.990099 and the chromatic factor 9.90099. Multiplying by the reciprocal can differ in the
    // last bit from a plain division by p0, so rewriting it can alter tracking results slightly.
    const double dp = (p - p0) * (1.0 / p0);
    main1.momentum_deviation(j) = dp;
    main2.inverse_one_plus_dp(j) = 1.0 / (1.0 + dp);
    track.chromatic_factor(j) = main2.inverse_one_plus_dp(j) * dp * 1000.0;
    // Only the marks of the slot are cleared here. Totals such as eff.count_r are left untouched,
    // because they have to run on from sample to sample.
    eff.particle_flag(j) = 0;
    counting.particle_flag_1(j) = 0;
    counting.particle_flag_2(j) = 0;
    counting.particle_flag_3(j) = 0;
    for (int r = 1; r <= nthreshold; ++r) {
      counting.counted_r(j, r) = 0;
      counting.counted_x(j, r) = 0;
      counting.counted_y(j, r) = 0;
    }
    // A flag left at 0 by an earlier sample's selection would hide this particle from the
    // efficiency counting.
    part_select.in_beam(j) = 1;
  }
}

// ---- per-sample report and tables ------------------------------------------------------------

void sample_report() {
  const std::int32_t a = n_tot_absorbed.n_tot_absorbed;
  const std::int32_t s = outcoll.n_surviving;
  // The unit is a parameter so that the log and standard output receive the same lines from the
  // same figures.
  const auto counts = [&](int unit) {
    // Impacts are not counted separately here: the figure is the sum of the surviving and the
    // absorbed particles.
    io::lwrite(unit, "INFO>  Number of impacts             : ", s + a);
    io::lwrite(unit, "INFO>  Number of impacts at selected : ", outcoll.n_hits_selected);
    io::lwrite(unit, "INFO>  Number of surviving particles : ", s);
    io::lwrite(unit, "INFO>  Number of absorbed particles  : ", a);
    blank(unit);
  };
  const auto efficiencies = [&](int unit) {
    const double n = double(a);
    // The counts are divided by the number of absorbed particles, not by the particles tracked,
    // and given in units of 1e-4: 3 counts with 60000 absorbed print as 0.5.
    io::lwrite(unit, " INFO>  Eff_r @  8 sigma    [e-4] : ", 1e4 * eff.count_r(5) / n);
    io::lwrite(unit, " INFO>  Eff_r @ 10 sigma    [e-4] : ", 1e4 * eff.count_r(9) / n);
    io::lwrite(unit, " INFO>  Eff_r @ 10-20 sigma [e-4] : ", 1e4 * (eff.count_r(9) - eff.count_r(19)) / n);
    blank(unit);
  };
  counts(log_unit);
  // The efficiencies have the absorbed total as their denominator, so they are left out while it
  // is 0.
  if (a == 0) {
    io::lwrite(6, "NO PARTICLE ABSORBED");
  } else {
    efficiencies(log_unit);
    const double n = double(a);
    // The same three ratios once more, without the factor 1e4 and on a single line that ends in a
    // mark, which makes them easy to pick out of the log.
    io::lwrite(log_unit, eff.count_r(5) / n, eff.count_r(9) / n, (eff.count_r(9) - eff.count_r(19)) / n,
               " !eff");
    blank(log_unit);
  }
  blank(6);
  counts(6);
  if (a == 0)
    io::lwrite(6, "NO PARTICLE ABSORBED");
  else
    efficiencies(6);
}

void write_efficiency() {
  constexpr int unit = 99;
  const std::int32_t a = n_tot_absorbed.n_tot_absorbed;
  connect(unit, "efficiency.dat");
  // connect has already emptied the file at this point, so a run that has absorbed nothing leaves
  // an empty efficiency.dat.
  if (a == 0) {
    io::lwrite(6, "NO PARTICLE ABSORBED");
  } else {
    const double n = double(a);
    io::lwrite(unit, "# 1=rad_sigma 2=frac_x 3=frac_y 4=frac_r");
    // Each row holds seven real fields (the threshold, three fractions and the three counts behind
    // them) and then the absorbed total as an integer. The format and the argument list have to be
    // changed together.
    for (int r = 1; r <= nthreshold; ++r)
      io::fwrite(unit, "(7(1X,E15.7),1X,I5)", eff.rad_sigma(r), efficiency.count_x(r) / n,
                 efficiency.count_y(r) / n, eff.count_r(r) / n, efficiency.count_x(r), efficiency.count_y(r),
                 eff.count_r(r), a);
  }
  io::close(unit);
}

void write_coll_summary() {
  constexpr int unit = 50;
  connect(unit, "coll_summary.dat");
  io::lwrite(unit, "# 1=icoll 2=nimp 3=nabs 4=imp_av 5=imp_sig 6=length");
  // The loop runs on the shared collimator number itself, not on a local. After the table it
  // stands one past the last row, so code that reads icoll later must set it first.
  for (icoll.icoll = 1; icoll.icoll <= colldatabase.db_ncoll; ++icoll.icoll) {
    const int i = icoll.icoll;
    // A row of zero length is accepted by readcollimator but never matches a lattice name in
    // collimator_row_matches, so it has no passages to report.
    if (!(colldatabase.db_length(i) > 0.0)) continue;
    io::fwrite(unit, "(I4,1X,A,2(1X,I5),2(1X,E15.7),3X,F3.1)", i, colldatabase.db_name1(i),
               collsummary.nimp(i), collsummary.nabs(i), collsummary.imp_av(i), collsummary.imp_sig(i),
               colldatabase.db_length(i));
  }
  io::close(unit);
}

}  // namespace

// Runs the whole collimation study. The order matters: the log is connected before the banner, the
// emittances are set before the halo is generated from them, and the generator is seeded before it
// is used. status is passed on to thin6d and is otherwise not written, so it keeps the caller's
// value when there is no sample.
void collrun(std::int32_t& status) {
  connect(log_unit, "halosweep.out");
  banner();
  start_optics_report();

  // From um to m: an input of 5e-4 becomes 5e-10, and with a beta of 80 m the beam size printed
  // below is sqrt(4e-8) = 2e-4 m.
  ralph.emit_x = remit.geometric_emittance_x * 1e-6;
  ralph.emit_y = remit.geometric_emittance_y * 1e-6;
  ralph.alpha_x = rtwiss.alphax(1);
  ralph.alpha_y = rtwiss.alphay(1);
  ralph.beta_x = rtwiss.betax(1);
  ralph.beta_y = rtwiss.betay(1);
  grd.nominal_beam_energy = syn.reference_energy;
  if (ralph.emit_x <= 0.0 || ralph.emit_y <= 0.0) {
    io::lwrite(6, "ERR> Please use BEAM command to define emittances!");
    stop(1);
  }
  ralph.rselect = 64.0;
  // The echo comes before the seed is chosen, so it shows RND_SEED as it was input; the seed in
  // use is written to the log further down.
  echo_settings();

  // Both factors are widened before the product: 20000 particles times 200000 samples is 4e9,
  // which a 32-bit product could not hold.
  const std::int64_t total = std::int64_t(tra1.live_particle_count) * std::int64_t(grd.nloop);
  check_run(total);
  mynp.sample_total = std::int32_t(total);
  // The sample size is fixed here once. load_sample cuts the distribution by this copy and not by
  // the live count, so each sample starts at the right particle whatever the live count is by
  // then.
  napx00.particles_per_sample = tra1.live_particle_count;
  io::lwrite(6, "INFO>  NAPX     = ", tra1.live_particle_count, mynp.sample_total);
  io::lwrite(6, "INFO>  Sigma_x0 = ", std::sqrt(ralph.emit_x * ralph.beta_x));
  io::lwrite(6, "INFO>  Sigma_y0 = ", std::sqrt(ralph.emit_y * ralph.beta_y));

  firstrun.first_run = 1;
  grd.rnd_seed = choose_seed();
  {
    // RANLUX at luxury level 3; the two zeros start it at the beginning of the sequence belonging
    // to the seed. This has to precede generate(), or the halo would not follow from the seed.
    std::int32_t lux = 3, k1 = 0, k2 = 0;
    rluxgo(lux, grd.rnd_seed, k1, k2);
  }
  blank(6);
  io::lwrite(log_unit, "INFO>  rnd_seed: ", grd.rnd_seed);

  generate();
  if (pencil.ipencil > 0) {
    io::lwrite(6, "WARN>  Distributions reset to pencil beam!");
    blank(6);
    io::lwrite(log_unit, "WARN>  Distributions reset to pencil beam!");
    // Only positions and slopes are reset; the generated energy and longitudinal position are
    // kept. Zero here means on the closed orbit, because load_sample adds the orbit. The reset
    // comes before write_dist0, so dist0.dat shows the particles as they are started.
    for (int k = 1; k <= mynp.sample_total; ++k) {
      coord.x(k) = 0.0;
      coord.xp(k) = 0.0;
      coord.y(k) = 0.0;
      coord.yp(k) = 0.0;
    }
  }
  write_dist0();

  // Covers the whole distribution and not just one sample, since these arrays are cleared once,
  // before the sample loop.
  for (int k = 1; k <= mynp.sample_total; ++k) {
    part_select.in_beam(k) = 1;
    stats.last_hit(k) = 0;
    stats.absorbed_at(k) = 0;
    stats.nabs_type(k) = 0;
    beam00.x0(k) = coord.x(k);
    beam00.xp0(k) = coord.xp(k);
    beam00.y0(k) = coord.y(k);
    beam00.yp0(k) = coord.yp(k);
  }
  // The amplitude sums are cleared outside the sample loop, so the averages that writeampl forms
  // from them can extend over all samples.
  for (int i = 1; i <= str.structure_length; ++i) {
    ampl_rev.sum_ax(i) = 0.0;
    ampl_rev.sum_ax2(i) = 0.0;
    ampl_rev.sum_ay(i) = 0.0;
    ampl_rev.sum_ay2(i) = 0.0;
    ampl_rev.s(i) = 0.0;
    ampl_rev.count(i) = 0;
  }
  info.iturn = 1;
  info.ielem = 1;
  n_tot_absorbed.n_tot_absorbed = 0;

  // The total is the sample size times NLOOP, so 640 particles in samples of 64 give 10. The test
  // keeps a run without live particles from dividing by zero.
  const std::int32_t samples =
      napx00.particles_per_sample > 0 ? mynp.sample_total / napx00.particles_per_sample : 0;
  for (std::int32_t s = 1; s <= samples; ++s) {
    io::lwrite(6, "Sample number ", s, samples);
    samplenumber.sample = s;
    open_sample_files(s);
    load_sample(s);
    thin6d(status);
    // Closed before the status is looked at, so the sample's files are complete even when the loop
    // is left early; the break still leads to close_run_files.
    close_sample_files();
    // A turn record that could not be written ends the run without its report.
    if (status != 0) break;
    sample_report();
    write_efficiency();
    write_coll_summary();
  }
  close_run_files();
}

void writeampl() {
  const int n = str.structure_length;
  connect(56, "amplitude.dat");
  connect(51, "amplitude2.dat");
  connect(57, "betafunctions.dat");
  if (grd.dowrite_amplitude) {
    io::lwrite(56, "# 1=ielem 2=name 3=s 4=AX_AV 5=AX_RMS 6=AY_AV 7=AY_RMS",
               "8=alphax 9=alphay 10=betax 11=betay 12=orbitx", "13=orbity 14=tdispx 15=tdispy",
               "16=xbob 17=ybob 18=xpbob 19=ypbob");
    io::lwrite(51, "# 1=ielem 2=name 3=s 4=ORBITX", "5=orbity 6=tdispx 7=tdispy",
               "8=xbob 9=ybob 10=xpbob 11=ypbob");
    io::lwrite(57, "# 1=ielem 2=name 3=s 4=TBETAX 5=TBETAY");
    for (int i = 1; i <= n; ++i) {
      // A position that was never counted has sums of 0, and the divisor 1 then gives averages of
      // 0 instead of NaN.
      const double c = ampl_rev.count(i) < 2 ? 1.0 : double(ampl_rev.count(i));
      const double ax = ampl_rev.sum_ax(i) / c;
      // The spread about the mean, as the root of the mean square less the squared mean:
      // amplitudes 1 and 3 give 10/2 - 4 = 1 and an rms of 1. Rounding can make the difference
      // slightly negative when all amplitudes are nearly equal, and fabs keeps the root from
      // becoming NaN.
      const double ax_rms = std::sqrt(std::fabs(ampl_rev.sum_ax2(i) / c - ax * ax));
      const double ay = ampl_rev.sum_ay(i) / c;
      const double ay_rms = std::sqrt(std::fabs(ampl_rev.sum_ay2(i) / c - ay * ay));
      // Seventeen real fields follow the name, columns 3 to 19 of the heading. A new column needs
      // the heading, the repeat count of the format and the argument list changed together.
      io::fwrite(56, "(I4,1(1X,A16),17(1X,E20.13))", i, ampl_rev.name(i), ampl_rev.s(i), ax, ax_rms, ay,
                 ay_rms, rtwiss.alphax(i), rtwiss.alphay(i), rtwiss.betax(i), rtwiss.betay(i),
                 rtwiss.orbitx(i), rtwiss.orbity(i), rtwiss.tdispx(i), rtwiss.tdispy(i), xcheck.first_x(i),
                 xcheck.first_y(i), xcheck.first_xp(i), xcheck.first_yp(i));
      io::fwrite(51, "(I4,1(1X,A16),9(1X,E15.7))", i, ampl_rev.name(i), ampl_rev.s(i), rtwiss.orbitx(i),
                 rtwiss.orbity(i), rtwiss.tdispx(i), rtwiss.tdispy(i), xcheck.first_x(i), xcheck.first_y(i),
                 xcheck.first_xp(i), xcheck.first_yp(i));
      io::fwrite(57, "(I4,1(1X,A16),3(1X,E15.7))", i, ampl_rev.name(i), ampl_rev.s(i), rtwiss.betax(i),
                 rtwiss.betay(i));
    }
  }
  io::close(56);
  io::close(51);
  io::close(57);
  // Written whether or not DOWRITE_AMPLITUDE is set, unlike the three tables above, which stay
  // empty without it.
  connect(99, "orbitchecking.dat");
  io::lwrite(99, "# 1=s 2=torbitx 3=torbity");
  for (int i = 1; i <= n; ++i)
    io::fwrite(99, "(I4,3(1X,E15.7))", i, ampl_rev.s(i), rtwiss.orbitx(i), rtwiss.orbity(i));
  io::close(99);
}

// Reports a fatal line on standard output and on the log, then stops. It does not connect the log
// itself and relies on collrun having done so.
void stop_reporting(const std::string& line) {
  for (int u : {6, log_unit}) io::lwrite(u, line);
  stop(1);
}

}  // namespace zk

// The deck of a collimation run on a thin FODO ring with one lumped cavity at phase 0, and the
// helpers of the collimation deck tests: the ring, the COLL block and the collimator database
// are given by two small structs whose defaults switch everything off.
#pragma once

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "deck_harness.h"
#include "tests/support/text.h"

namespace zk::test {

// The ring of deck() with the Ring defaults: thin lenses of focal length 10 m between 5 m
// drifts, protons of 7 TeV with a normalised emittance of 3.5 um rad.
inline constexpr double focal = 10.0;     // focal length of the thin lenses, m
inline constexpr double half_cell = 5.0;  // drift between the lenses, m
inline constexpr double mass = 938.272;   // MeV
inline constexpr double energy = 7.0e6;   // MeV
inline constexpr double emit_n = 3.5e-6;  // normalised emittance, m rad

struct Ring {
  double energy = 7000000.0;  // MeV
  double voltage = 1.0;       // MV (0 would make the 6D map singular)
  int ition = 1;
  int harmonic = 10;
  double emittance = 3.5;  // normalised, um rad
  bool beam = true;
  bool line = true;
  int pairs = 2;  // particles = 2 pairs
  int turns = 6;
  std::string elements;                                      // further SING lines (collimators)
  std::string structure = "MK CAV\n5(\nQF DRB QD DRB\n)\n";  // the STRU lines
};

// The COLL block, 17 lines: distribution line and switches as given, everything else off.
struct Coll {
  bool do_coll = true;
  int nloop = 2;
  std::string dist = "1 5.0 0.0 3.0 0.0 'NONE' 0.0 0.0";
  int seed = 7;
  bool write_dist = true;
  bool amplitude = true;
  double driftsx = 0.0;
  double driftsy = 0.0;
  std::string gaps = "F\n0";  // lines 4 and 5: DO_NSIG and the half gaps by family
  std::string slices;         // line 6: N_SLICES, SMIN, SMAX, RECENTER1, RECENTER2
  bool select = false;        // DO_SELECT
  std::string name_sel = "NONE";
  bool write_impact = false;
  bool write_tracks = false;
  bool orva = false;                             // one tracks file per sample
  std::string errors = "0 0 0 0 0 0 0 0 0 0 F";  // line 12: the jaw alignment errors
  std::string pencil = "0";  // line 15: IPENCIL, PENCIL_OFFSET, PENCIL_RMSX, PENCIL_RMSY, PENCIL_DISTR
};

// Thin FODO ring of five 10 m cells (f = 10 m) behind a marker and the lumped cavity. The
// marker makes the optics after position 1 those of the ring start.
inline std::string deck(const Ring& r, const Coll& c, bool with_coll = true) {
  std::ostringstream d;
  d << "FREE        thin FODO ring with a lumped cavity at phase 0\n"
       "SING\n"
       "QF         2  -0.10    0.0   0.0\n"
       "QD         2   0.10    0.0   0.0\n"
       "MK         0   0.0     0.0   0.0\n"
       "DR         0   0.0     0.0   5.0\n"
    << r.elements
    << "NEXT\n"
       "BLOC\n1  1\nDRB  DR\nNEXT\n"
       "STRU\n"
    << r.structure << "NEXT\n";
  if (r.line) d << "LINE\nELEMENT 0 1 1 1.0 1.0\nNEXT\n";
  d << "TRAC\n"
    << r.turns << " 0 " << r.pairs
    << " 0.0 0.0 0 1 1 1\n"
       "1 1 0 0 1\n"
       "0 0 1 1 1 10000 1 0\n"
       "NEXT\n"
       "INIT\n2 0.0 0.0 1.0 0\n";
  for (int k = 0; k < 12; ++k) d << "0.0\n";
  d << r.energy << "\n" << r.energy << "\n" << r.energy << "\nNEXT\n";
  d << "SYNC\n"
    << r.harmonic << " 0.001 " << r.voltage << " 0.0 50.0 938.272 " << r.ition << " 0.0\n1.0 1.0\n";
  if (r.beam) d << "BEAM\n0.0 " << r.emittance << " " << r.emittance << " 0.075 1.1e-4 0 0 1 0\nNEXT\n";
  if (with_coll) {
    d << "COLL\n"
      << (c.do_coll ? "T" : "F") << "\n"
      << c.nloop << " " << r.energy << "\n"
      << c.dist << "\n"
      << c.gaps << "\n"
      << c.slices
      << "\n"
         "0\n0\n0 0\n"
      << (c.select ? "T" : "F") << " F " << c.seed << " " << (c.write_dist ? "T" : "F") << " '" << c.name_sel
      << "' F " << (c.write_impact ? "T" : "F") << " F " << (c.amplitude ? "T" : "F")
      << "\n"
         "0 0 0 0\n"
      << c.errors
      << "\n"
         "F 0 0\n"
      << c.driftsx << " " << c.driftsy << " F F\n"
      << c.pencil
      << "\n"
         "'coll.db' 1\n"
      << (c.write_tracks ? "T" : "F") << (c.orva ? " T" : " F") << " 'x' 0 0.0 0.0\n";
  }
  d << "ENDE\n";
  return d.str();
}

// One row of a collimator database: both names alike, the jaw offset in m, design betas 1 m.
inline std::string db_row(const std::string& name, double nsig, const std::string& material, double length,
                          double rotation, double offset = 0.0) {
  std::ostringstream s;
  s.precision(17);
  s << "# row\n"
    << name << "\n"
    << name << "\n"
    << nsig << "\n'" << material << "'\n"
    << length << "\n"
    << rotation << "\n"
    << offset << "\n1.0\n1.0\n";
  return s.str();
}

// Runs a deck; without a "coll.db" among the files, with an empty collimator database.
inline DeckRun run_deck(const std::string& fort3, std::map<std::string, std::string> files = {}) {
  files["fort.3"] = fort3;
  if (files.count("coll.db") == 0) files["coll.db"] = "# no collimators\n0\n";
  return run_files(files);
}

inline std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (std::string t; in >> t;) v.push_back(std::strtod(t.c_str(), nullptr));
  return v;
}

// Thin FODO cell of length 2L with thin lenses of focal length f: sin(mu/2) = L/(2f); beta at
// the focusing lens Lc (1 + sin(mu/2))/sin(mu), at the defocusing one Lc (1 - sin(mu/2))/sin(mu).
struct FodoBetas {
  double at_focusing, at_defocusing;
};
inline FodoBetas fodo_betas(double half_cell, double f) {
  const double s = half_cell / (2.0 * f);
  const double mu = 2.0 * std::asin(s);
  return {2.0 * half_cell * (1.0 + s) / std::sin(mu), 2.0 * half_cell * (1.0 - s) / std::sin(mu)};
}

// Structure positions: 1 MK, 2 CAV, then per cell QF, DRB, QD, DRB.
inline bool is_qf(int i) {
  return i >= 3 && (i - 3) % 4 == 0;
}
inline bool is_qd(int i) {
  return i >= 3 && (i - 3) % 4 == 2;
}

}  // namespace zk::test

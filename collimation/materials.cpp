// Reference data of the collimator materials and of the proton-nucleus scattering model,
// compiled in as the initial contents of the material blocks. Slots 8-10 are empty; 11 is
// vacuum and 12 the black absorber (they carry a radiation length of 1e12 m so that a routine
// that reads it sees no scattering). Cross sections are the reference values at 450 GeV/c;
// scatin scales them to the beam momentum.
#include <cstring>

#include "collimation/blocks.h"

namespace zk {
namespace {

// One column per material 1..12 (8-10 zero).
struct Row {
  double a, z, rho, emr, x0, dedx, tot, inel, ruth, slope, tcut;
  const char* label;
};
// clang-format off
constexpr Row rows[nmat] = {
    {9.01,   4,  1.848, 0.22,  0.353,  0.55, 0.268, 0.199, 0.000035, 74.7,  0.02, "Be  "},
    {26.98,  13, 2.70,  0.302, 0.089,  0.81, 0.634, 0.421, 0.00034,  120.3, 0.02, "Al  "},
    {63.55,  29, 8.96,  0.366, 0.0143, 2.69, 1.232, 0.782, 0.00153,  217.8, 0.01, "Cu  "},
    {183.85, 74, 19.3,  0.52,  0.0035, 5.79, 2.767, 1.65,  0.00768,  440.3, 0.01, "W   "},
    {207.19, 82, 11.35, 0.542, 0.0056, 3.40, 2.96,  1.77,  0.00907,  455.3, 0.01, "Pb  "},
    {12.01,  6,  2.26,  0.25,  0.188,  0.75, 0.331, 0.231, 0.000076, 70.0,  0.02, "C   "},
    {12.01,  6,  4.52,  0.25,  0.094,  1.5,  0.331, 0.231, 0.000076, 70.0,  0.02, "C2  "},
    {0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0, nullptr},
    {0, 0, 0, 0, 1e12, 0, 0, 0, 0, 0, 0, "vacu"},
    {0, 0, 0, 0, 1e12, 0, 0, 0, 0, 0, 0, "blac"},
};
// clang-format on

Mater make_mater() {
  Mater b{};
  for (int m = 1; m <= nmat; ++m) {
    b.atomic_mass(m) = rows[m - 1].a;
    b.atomic_number(m) = rows[m - 1].z;
    b.density(m) = rows[m - 1].rho;
    b.emr(m) = rows[m - 1].emr;
  }
  b.material_count = 7;
  return b;
}

Scat make_scat() {
  Scat b{};
  for (int m = 1; m <= nmat; ++m) {
    b.cross_section_ref(0, m) = rows[m - 1].tot;
    b.cross_section_ref(1, m) = rows[m - 1].inel;
    b.cross_section_ref(5, m) = rows[m - 1].ruth;
    b.slope_ref(m) = rows[m - 1].slope;
  }
  return b;
}

Scatu make_scatu() {
  Scatu b{};
  for (int m = 1; m <= nmat; ++m) b.cumulative_probability(5, m) = 1.0;
  return b;
}

Scatu2 make_scatu2() {
  Scatu2 b{};
  for (int m = 1; m <= nmat; ++m) {
    b.interaction_length(m) = 0.0;
    b.radiation_length(m) = rows[m - 1].x0;
    if (rows[m - 1].label != nullptr)
      b.material_name(m) = rows[m - 1].label;
    else
      std::memset(b.material_name(m).c, 0, 4);
  }
  return b;
}

Cdpodx make_cdpodx() {
  Cdpodx b{};
  for (int m = 1; m <= nmat; ++m) b.energy_loss(m) = rows[m - 1].dedx;
  return b;
}

Coul make_coul() {
  Coul b{};
  b.t_low = 0.0009982;
  for (int m = 1; m <= nmat; ++m) b.t_high_cut(m) = rows[m - 1].tcut;
  return b;
}

}  // namespace

Mater mater = make_mater();
Scat scat = make_scat();
Scatu scatu = make_scatu();
Scatu2 scatu2 = make_scatu2();
Sppref sppref = {0.04, 0.007, 450.0, 0.05788, 0.04792, 0.00068, 1.618};
Cdpodx cdpodx = make_cdpodx();
Coul coul = make_coul();

}  // namespace zk

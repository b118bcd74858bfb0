// Material table and point interactions of the jaw model: the compiled-in reference data, the
// cross sections at the beam momentum (the process sums, the momentum scaling, the tungsten
// values taken from lead), the process choice at its boundaries, the momentum transfers and
// kick angles, and the random numbers each routine draws.
#include "collimation/scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/ranlux.h"
#include "tests/collimation/draws.h"

namespace zk {
namespace {

using test::count_draws;
using test::TestGenerator;

// The reference columns of every material, as the material table gives them.
TEST(MaterialTable, ReferenceData) {
  struct Row {
    int m;
    const char* label;
    double a, z, rho, x0, dedx, tot, inel, ruth, tcut;
  };
  const Row rows[] = {
      {1, "Be  ", 9.01, 4, 1.848, 0.353, 0.55, 0.268, 0.199, 0.000035, 0.02},
      {2, "Al  ", 26.98, 13, 2.70, 0.089, 0.81, 0.634, 0.421, 0.00034, 0.02},
      {3, "Cu  ", 63.55, 29, 8.96, 0.0143, 2.69, 1.232, 0.782, 0.00153, 0.01},
      {4, "W   ", 183.85, 74, 19.3, 0.0035, 5.79, 2.767, 1.65, 0.00768, 0.01},
      {5, "Pb  ", 207.19, 82, 11.35, 0.0056, 3.40, 2.96, 1.77, 0.00907, 0.01},
      {6, "C   ", 12.01, 6, 2.26, 0.188, 0.75, 0.331, 0.231, 0.000076, 0.02},
      {7, "C2  ", 12.01, 6, 4.52, 0.094, 1.5, 0.331, 0.231, 0.000076, 0.02},
      {8, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {9, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {10, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {11, "vacu", 0, 0, 0, 1e12, 0, 0, 0, 0, 0},
      {12, "blac", 0, 0, 0, 1e12, 0, 0, 0, 0, 0},
  };
  const double emr[] = {0.22, 0.302, 0.366, 0, 0.542, 0.25, 0.25, 0, 0, 0, 0, 0};
  const double slope[] = {74.7, 120.3, 217.8, 0, 455.3, 70.0, 70.0, 0, 0, 0, 0, 0};
  for (const Row& r : rows) {
    SCOPED_TRACE("material " + std::to_string(r.m));
    EXPECT_EQ(mater.atomic_mass(r.m), r.a);
    EXPECT_EQ(mater.atomic_number(r.m), r.z);
    EXPECT_EQ(mater.density(r.m), r.rho);
    EXPECT_EQ(scatu2.radiation_length(r.m), r.x0);
    EXPECT_EQ(cdpodx.energy_loss(r.m), r.dedx);
    EXPECT_EQ(scat.cross_section_ref(0, r.m), r.tot);
    EXPECT_EQ(scat.cross_section_ref(1, r.m), r.inel);
    for (int k = 2; k <= 4; ++k) EXPECT_EQ(scat.cross_section_ref(k, r.m), 0.0);
    EXPECT_EQ(scat.cross_section_ref(5, r.m), r.ruth);
    EXPECT_EQ(coul.t_high_cut(r.m), r.tcut);
    EXPECT_EQ(scatu.cumulative_probability(0, r.m), 0.0);
    EXPECT_EQ(scatu.cumulative_probability(5, r.m), 1.0);
    if (r.m != 4) {  // the tungsten entries are rewritten from lead
      EXPECT_EQ(mater.emr(r.m), emr[r.m - 1]);
      EXPECT_EQ(scat.slope_ref(r.m), slope[r.m - 1]);
    }
    const std::string label(scatu2.material_name(r.m).c, 4);
    EXPECT_EQ(label, r.label ? std::string(r.label) : std::string(4, '\0'));
  }
  EXPECT_EQ(mater.material_count, 7);
  EXPECT_EQ(coul.t_low, 0.0009982);
  EXPECT_EQ(sppref.pp_total_ref, 0.04);
  EXPECT_EQ(sppref.pp_elastic_ref, 0.007);
  EXPECT_EQ(sppref.p_ref, 450.0);
  EXPECT_EQ(sppref.pp_total_exponent, 0.05788);
  EXPECT_EQ(sppref.pp_elastic_exponent, 0.04792);
  EXPECT_EQ(sppref.sd_coefficient, 0.00068);
  EXPECT_EQ(sppref.freep_coefficient, 1.618);
  // Dense carbon: twice the density and the loss, half the radiation length of carbon.
  EXPECT_EQ(mater.density(7), 2 * mater.density(6));
  EXPECT_EQ(cdpodx.energy_loss(7), 2 * cdpodx.energy_loss(6));
  EXPECT_EQ(scatu2.radiation_length(7), scatu2.radiation_length(6) / 2);
}

// At every momentum the processes add up to the total, the probabilities climb to 1 and the
// interaction length follows from the total; at the reference momentum the hadronic total is
// the reference one.
TEST(Scatin, ProcessSumsPerMaterial) {
  for (double p0 : {450.0, 7000.0, 26.0}) {
    scatin(p0);
    for (int m = 1; m <= 7; ++m) {
      SCOPED_TRACE("p0 " + std::to_string(p0) + " material " + std::to_string(m));
      double sum = 0;
      for (int k = 1; k <= 5; ++k) {
        EXPECT_GE(scat.cross_section(k, m), 0.0);
        sum += scat.cross_section(k, m);
      }
      EXPECT_NEAR(sum, scat.cross_section(0, m), 1e-14);
      for (int k = 1; k <= 5; ++k)
        EXPECT_LE(scatu.cumulative_probability(k - 1, m), scatu.cumulative_probability(k, m));
      EXPECT_NEAR(scatu.cumulative_probability(4, m),
                  1.0 - scat.cross_section(5, m) / scat.cross_section(0, m), 1e-14);
      // Inelastic share of the hadronic total kept from the reference data.
      const double had = scat.cross_section(0, m) - scat.cross_section(5, m);
      EXPECT_NEAR(scat.cross_section(1, m) / had, scat.cross_section_ref(1, m) / scat.cross_section_ref(0, m),
                  1e-14);
      const double n = double(6.02e23f) * mater.density(m) / mater.atomic_mass(m);  // nuclei per cm^3
      EXPECT_NEAR(1.0 / (n * scat.cross_section(0, m) * 1e-24) / 100, scatu2.interaction_length(m), 1e-12);
      if (p0 == 450.0) {
        EXPECT_DOUBLE_EQ(scat.cross_section(0, m),
                         scat.cross_section_ref(0, m) + scat.cross_section_ref(5, m));
      }
    }
    EXPECT_EQ(scatu.cumulative_probability(1, 11), 1.0);
    EXPECT_EQ(scatu.cumulative_probability(1, 12), 1.0);
    EXPECT_EQ(scatu2.interaction_length(11), 1e12);
    EXPECT_EQ(scatu2.interaction_length(12), 0.0);
  }
}

// Hand values: the proton-proton cross sections and slope at 7 TeV, the mean free paths of
// beryllium and copper at 450 GeV/c, and tungsten scaled from lead whatever it held before.
TEST(Scatin, GoldValues) {
  mater.emr(4) = 99.0;
  scat.slope_ref(4) = 99.0;
  scatin(7000.0);
  EXPECT_NEAR(scatpp.pp_total, 0.04688633924821, 1e-15);
  EXPECT_NEAR(scatpp.pp_elastic, 0.007983865176860398, 1e-15);
  EXPECT_NEAR(scatpp.pp_single_diffractive, 0.005158470314524584, 1e-15);
  EXPECT_NEAR(scatu.slope_pp, 13.649326417656047, 1e-12);
  EXPECT_NEAR(scat.slope_ref(4), 420.4304986267596, 1e-11);
  EXPECT_NEAR(mater.emr(4), 0.5208318900309039, 1e-14);
  EXPECT_NEAR(scat.freep(3), 1.618 * std::cbrt(63.55), 1e-13);
  // ln(0.15 s) with 0.15 in single precision.
  EXPECT_EQ(scatu.log_015_s, std::log(0.15000000596046448 * 1.87656 * 7000.0));
  scatin(450.0);
  EXPECT_NEAR(scatu2.interaction_length(1), 0.30215849765105934, 1e-13);
  EXPECT_NEAR(scatu2.interaction_length(3), 0.09551274469590991, 1e-13);
  EXPECT_NEAR(scat.slope_ref(4), 420.4304986267596, 1e-11);
  // A second call at the same momentum gives the same numbers.
  const Scat first = scat;
  scatin(450.0);
  EXPECT_EQ(std::memcmp(&first.cross_section, &scat.cross_section, sizeof first.cross_section), 0);
}

// A uniform number equal to a cumulative probability selects that process; one just above it
// the next one.
// The bytes of every table scatin prepares.
std::string scatin_tables() {
  std::string b;
  auto add = [&b](const auto& block) { b.append(reinterpret_cast<const char*>(&block), sizeof block); };
  add(mater), add(scat), add(scatu), add(scatu2), add(coul), add(scatpp);
  return b;
}

// The memo of the jaw passes gives the tables of a fresh preparation, bit for bit, whether it
// prepares them again (another momentum before) or keeps them (the same momentum again).
TEST(Scatin, MemoGivesTheTablesBitForBit) {
  scatin(7000.0);
  const std::string fresh7000 = scatin_tables();
  scatin(450.0);
  const std::string fresh450 = scatin_tables();
  ASSERT_NE(fresh450, fresh7000);
  scatin_once(7000.0);
  EXPECT_EQ(scatin_tables(), fresh7000);
  scatin_once(7000.0);
  EXPECT_EQ(scatin_tables(), fresh7000);
  scatin_once(450.0);
  EXPECT_EQ(scatin_tables(), fresh450);
}

TEST(Ichoix, BoundariesAndDraws) {
  scatin(450.0);
  const Scatu saved = scatu;
  TestGenerator rng(4711);
  for (int k = 1; k <= 4; ++k) {
    const TestGenerator snap = rng;
    const double u = rndm4(rng.g);
    rng = snap;
    for (int j = 1; j <= 4; ++j) scatu.cumulative_probability(j, 3) = j < k ? 0.0 : 1.0;
    scatu.cumulative_probability(k, 3) = u;
    EXPECT_EQ(ichoix(rng.g, 3), k) << "u on the boundary of " << k;
    rng = snap;
    scatu.cumulative_probability(k, 3) = std::nextafter(u, 0.0);
    EXPECT_EQ(ichoix(rng.g, 3), k + 1) << "u just above the boundary of " << k;
    scatu = saved;
  }
  EXPECT_EQ(count_draws(rng, [&] { ichoix(rng.g, 2); }).rndm4, 1);
}

// Each process draws a fixed count of numbers: one rndm4 number for the elastic ones, two for
// single diffraction, one RANLUX number taken directly for Rutherford; an unknown process draws
// nothing and repeats the last transfer.
TEST(Gettran, DrawsPerProcess) {
  scatin(450.0);
  TestGenerator rng(99);
  struct Case {
    int process;
    int rndm4;
    int ranlux;
  };
  for (const Case c : {Case{2, 1, 0}, Case{3, 1, 0}, Case{4, 2, 0}, Case{5, 0, 1}, Case{7, 0, 0}}) {
    for (int rep = 0; rep < 50; ++rep) {
      double p = 450.0, t = 0;
      const double before = gettran(rng.g, 2, 3, p);
      const auto d = count_draws(rng, [&] { t = gettran(rng.g, c.process, 3, p); });
      EXPECT_EQ(d.rndm4, c.rndm4) << "process " << c.process;
      EXPECT_EQ(d.ranlux, c.ranlux) << "process " << c.process;
      EXPECT_TRUE(std::isfinite(t) && t > 0);
      if (c.process == 7) {
        EXPECT_EQ(t, before);
      }
      if (c.process == 5) {
        EXPECT_TRUE(t >= coul.t_low * (1 - 1e-6) && t <= coul.t_high_cut(3) * (1 + 1e-6)) << t;
      }
    }
  }
}

// Elastic transfers are exponential with the slope of the target: the mean of t is 1/b.
// Single diffraction keeps 85 % to 100 % of the momentum and lowers it on average by
// <M^2>/s = (0.15 s - 1)/(s ln(0.15 s)) for the log-uniform mass.
TEST(Gettran, Distributions) {
  scatin(450.0);
  TestGenerator rng(2024);
  const int n = 20000;
  double sum2 = 0, sum3 = 0, loss = 0;
  for (int i = 0; i < n; ++i) {
    double p = 450.0;
    sum2 += gettran(rng.g, 2, 3, p);
    sum3 += gettran(rng.g, 3, 3, p);
    gettran(rng.g, 4, 3, p);
    ASSERT_GE(p, 450.0 * 0.85 * (1 - 1e-12));
    ASSERT_LT(p, 450.0);
    loss += 1 - p / 450.0;
  }
  // The sample mean of an exponential has relative spread 1/sqrt(n); 5 of them.
  const double tol = 5 / std::sqrt(double(n));
  EXPECT_NEAR(sum2 / n * scatu.slope_nuclear(3), 1.0, tol);
  EXPECT_NEAR(sum3 / n * scatu.slope_pp, 1.0, tol);
  const double s = scatu.ecm_squared, ls = scatu.log_015_s;
  const double mean = (std::exp(ls) - 1) / (s * ls);
  // M^2/s ranges over (0, 0.15]; its spread is below its range, 0.15/sqrt(n) per sd.
  EXPECT_NEAR(loss / n, mean, 5 * 0.15 / std::sqrt(double(n)));
}

// Single-diffractive transfers: for the log-uniform mass v = ln M^2 on (0, ln 0.15 s) the mean
// of t is the average of 1/b(M^2) over v (midpoint rule on 10^5 points). The sample mean of a
// mixture of exponentials has relative spread below sqrt(2)/sqrt(n).
TEST(Gettran, SingleDiffractiveSlope) {
  scatin(7000.0);
  TestGenerator rng(555);
  const double bpp = scatu.slope_pp, ls = scatu.log_015_s;
  auto slope = [bpp](double m2) {
    return m2 < 2 ? 2 * bpp : m2 <= 5 ? (106 - 17 * m2) * bpp / 26 : 7 * bpp / 12;
  };
  const int k = 100000;
  double expect = 0;
  for (int i = 0; i < k; ++i) expect += 1 / slope(std::exp((i + 0.5) / k * ls)) / k;
  const int n = 40000;
  double sum = 0;
  for (int i = 0; i < n; ++i) {
    double p = 7000.0;
    sum += gettran(rng.g, 4, 2, p);
  }
  EXPECT_NEAR(sum / n / expect, 1.0, 5 * std::sqrt(2.0 / n));
}

// The two projected angles split theta = sqrt(t)/p with a uniform azimuth; the rejection draws
// pairs until one lies in the half disc.
TEST(Tetat, AnglesAndDraws) {
  TestGenerator rng(31);
  const double t = 0.004, p = 450.0, theta = std::sqrt(t) / p;
  double sxx = 0, syy = 0, sxy = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // Pairs drawn by a replay of the same numbers until one is accepted.
    const TestGenerator snap = rng;
    int pairs = 0;
    for (;;) {
      ++pairs;
      const double a = 2.0 * double(rndm4(rng.g)) - 1.0, b = double(rndm4(rng.g));
      if (a * a + b * b <= 1.0) break;
    }
    rng = snap;
    double tx, ty;
    const auto d = count_draws(rng, [&] { tetat(rng.g, t, p, tx, ty); });
    ASSERT_EQ(d.rndm4, 2 * pairs);
    ASSERT_NEAR(std::hypot(tx, ty), theta, 1e-12 * theta);
    sxx += tx * tx;
    syy += ty * ty;
    sxy += tx * ty;
  }
  // Uniform azimuth: <cos^2> = <sin^2> = 1/2, <sin cos> = 0; each has spread sqrt(1/8 n).
  const double tol = 5 * std::sqrt(1.0 / (8.0 * n));
  EXPECT_NEAR(sxx / n / (theta * theta), 0.5, tol);
  EXPECT_NEAR(syy / n / (theta * theta), 0.5, tol);
  EXPECT_NEAR(sxy / n / (theta * theta), 0.0, tol);
}

}  // namespace
}  // namespace zk

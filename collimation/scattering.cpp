// Proton-nucleus scattering model of the collimator jaws.
//
// Hadronic cross sections scale from 450 GeV/c references: the proton-proton total and elastic
// as power laws of p, single diffraction as ln(0.15 s); a nucleus adds to its reference total the
// pp change for its 1.618 A^(1/3) quasi-free nucleons, and keeps its inelastic/total ratio. The
// Coulomb part is a fixed Rutherford cross section over t_low..t_cut. Neglected: the energy
// dependence of the nuclear slope beyond its ratio to the total, coherent effects in crystals,
// delta rays, and every secondary particle.
#include "collimation/scattering.h"

#include <cmath>
#include <cstring>

#include "collimation/blocks.h"
#include "collimation/random.h"
#include "collimation/sampler.h"

namespace zk {

void scatin(double p0) {
  scatu.ecm_squared = 1.87656 * p0;
  scatu.log_015_s = std::log(double(0.15f) * scatu.ecm_squared);
  const double r = p0 / sppref.p_ref;
  scatpp.pp_total = sppref.pp_total_ref * std::pow(r, sppref.pp_total_exponent);
  scatpp.pp_elastic = sppref.pp_elastic_ref * std::pow(r, sppref.pp_elastic_exponent);
  scatpp.pp_single_diffractive = sppref.sd_coefficient * std::log(0.15 * scatu.ecm_squared);
  scatu.slope_pp = 8.5 + 1.086 * std::log(std::sqrt(scatu.ecm_squared));
  // Tungsten: slope and radius term scaled from lead with A^(2/3) and A^(1/3).
  const double q = mater.atomic_mass(4) / mater.atomic_mass(5);
  scat.slope_ref(4) = scat.slope_ref(5) * std::pow(q, 2.0 / 3.0);
  mater.emr(4) = mater.emr(5) * std::pow(q, 1.0 / 3.0);
  constexpr double avogadro = double(6.02e23f);
  for (int m = 1; m <= mater.material_count; ++m) {
    coul.current_material = m;
    funlxp(ruth, &coul.sampling_table(1, m), float(coul.t_low), float(coul.t_high_cut(m)));
    const double a = mater.atomic_mass(m);
    scat.freep(m) = sppref.freep_coefficient * std::pow(a, 1.0 / 3.0);
    const double freep = scat.freep(m);
    auto cs = [m](int k) -> double& { return scat.cross_section(k, m); };
    auto csref = [m](int k) { return scat.cross_section_ref(k, m); };
    cs(3) = freep * scatpp.pp_elastic;
    cs(4) = freep * scatpp.pp_single_diffractive;
    cs(0) = csref(0) + freep * (scatpp.pp_total - sppref.pp_total_ref);
    scatu.slope_nuclear(m) = scat.slope_ref(m) * cs(0) / csref(0);
    cs(1) = cs(0) * csref(1) / csref(0);
    cs(2) = cs(0) - cs(1) - cs(3) - cs(4);
    cs(5) = csref(5);
    cs(0) = cs(0) + cs(5);
    scatu2.interaction_length(m) = 0.01 * a / (avogadro * mater.density(m) * cs(0) * 1.0e-24);
    for (int k = 1; k <= 4; ++k)
      scatu.cumulative_probability(k, m) = scatu.cumulative_probability(k - 1, m) + cs(k) / cs(0);
  }
  scatu.cumulative_probability(1, 11) = 1.0;
  scatu.cumulative_probability(1, 12) = 1.0;
  scatu2.interaction_length(11) = 1.0e12;
  scatu2.interaction_length(12) = 0.0;
  scatin_memo.valid = true;
  scatin_memo.p0 = p0;
}

void scatin_once(double p0) {
  if (scatin_memo.enabled && scatin_memo.valid && std::memcmp(&scatin_memo.p0, &p0, sizeof p0) == 0) return;
  scatin(p0);
}

std::int32_t ichoix(Generator& rng, std::int32_t m) {
  const double u = rndm4(rng);
  std::int32_t k = 1;
  while (k < 5 && u > scatu.cumulative_probability(k, m)) ++k;
  return k;
}

// Elastic transfers are exponential in t with the slope of the target (nucleus or nucleon).
// Single diffraction draws the diffractive mass M^2 log-uniform between 1 and 0.15 s (the
// 1/M^2 spectrum), takes the momentum fraction M^2/s from the proton and uses a slope falling
// with M^2. Rutherford transfers come from the tabulated density.
double gettran(Generator& rng, std::int32_t i, std::int32_t m, double& p) {
  switch (i) {
    case 2:
      gettran_last.t = -std::log(double(rndm4(rng))) / scatu.slope_nuclear(m);
      break;
    case 3:
      gettran_last.t = -std::log(double(rndm4(rng))) / scatu.slope_pp;
      break;
    case 4: {
      const double xm2 = std::exp(double(rndm4(rng)) * scatu.log_015_s);
      p = p * (1.0 - xm2 / scatu.ecm_squared);
      double bsd;
      if (xm2 < 2.0)
        bsd = 2.0 * scatu.slope_pp;
      else if (xm2 <= 5.0)
        bsd = (106.0 - 17.0 * xm2) * scatu.slope_pp / 26.0;
      else
        bsd = 7.0 * scatu.slope_pp / 12.0;
      gettran_last.t = -std::log(double(rndm4(rng))) / bsd;
      break;
    }
    case 5: {
      float t;
      funlux(rng.lux, &coul.sampling_table(1, m), &t, 1);
      gettran_last.t = double(t);
      break;
    }
    default:
      break;
  }
  return gettran_last.t;
}

// Small-angle kick theta = sqrt(t)/p, split over the two planes with an azimuth drawn by
// rejection in the upper half disc (the angle of (a, b) doubled covers the full circle).
void tetat(Generator& rng, double t, double p, double& tx, double& ty) {
  const double teta = std::sqrt(t) / p;
  double va, vb, va2, vb2, r2;
  do {
    va = 2.0 * double(rndm4(rng)) - 1.0;
    vb = double(rndm4(rng));
    va2 = va * va;
    vb2 = vb * vb;
    r2 = va2 + vb2;
  } while (r2 > 1.0);
  tx = teta * (2.0 * va * vb) / r2;
  ty = teta * (va2 - vb2) / r2;
}

// Coulomb scattering on the nucleus, Z^2/t^2, with an exponential form factor of the nuclear
// radius term emr; screening by the electrons is neglected (t_low keeps clear of it).
float ruth(float& t) {
  const int c = coul.current_material;
  const double z = mater.atomic_number(c);
  const double e = mater.emr(c);
  const double zt = z / double(t);
  return float(0.0002607 * std::exp(-double(t) * 856.1 * (e * e)) * (zt * zt));
}

}  // namespace zk

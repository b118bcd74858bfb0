// Optics rows of the linear-optics walk: betas, alphas and gammas of both eigenmodes in both
// planes from the eigenvector rays, the per-position table rtwiss, the printed six-line row,
// the optics at orbit monitors and correctors, and the coupled-optics record of fort.11.
#include <cmath>
#include <string>

#include "optics/blocks.h"
#include "optics/linopt.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "state/blocks.h"

namespace zk {
namespace {

// Twiss values of one plane (coordinate c = 1 for x, 3 for y) of the mode carried by rays
// k and k + 1 (k = 2 mode I, k = 4 mode II).
struct Twiss {
  double beta, alpha, gamma;
};
Twiss twiss(const OpticsRays& r, int k, int c) {
  const double u1 = r(k, c), p1 = r(k, c + 1), u2 = r(k + 1, c), p2 = r(k + 1, c + 1);
  return {u1 * u1 + u2 * u2, -(u1 * p1 + u2 * p2), p1 * p1 + p2 * p2};
}

// The four: horizontal mode I, horizontal mode II, vertical mode I, vertical mode II.
struct RowOptics {
  Twiss xi, xii, yi, yii;
};
RowOptics row_optics(const OpticsRays& r) {
  return {twiss(r, 2, 1), twiss(r, 4, 1), twiss(r, 2, 3), twiss(r, 4, 3)};
}

// Stores one monitor or corrector value; beyond the table only the count rises.
void collect(int32_t& count, Mat<double, ncor1, 2>& beta, Mat<double, ncor1, 2>& phase, int l, double b,
             double ph, Mat<double, ncor1, 2>* orbit, double u) {
  count += 1;
  if (count > ncor1) return;
  beta(count, l) = b;
  phase(count, l) = ph;
  if (orbit != nullptr) (*orbit)(count, l) = u;
}

void collect_row(int element, const RowOptics& o, const Vec<double, 2>& phase, const OpticsRays& r) {
  if (element < 1 || element > nele) return;
  const double two_pi = 2.0 * kons.pi;
  switch (ell.role(element)) {
    case 3:
      collect(cororb.hmon_count, cororb.monitor_beta, cororb.monitor_phase, 1, o.xi.beta, two_pi * phase(1),
              &cororb.monitor_orbit, r(1, 1));
      break;
    case 4:
      collect(cororb.hcor_count, cororb.corrector_beta, cororb.corrector_phase, 1, o.xi.beta,
              two_pi * phase(1), nullptr, 0.0);
      break;
    case -3:
      collect(cororb.vmon_count, cororb.monitor_beta, cororb.monitor_phase, 2, o.yii.beta, two_pi * phase(2),
              &cororb.monitor_orbit, r(1, 3));
      break;
    case -4:
      collect(cororb.vcor_count, cororb.corrector_beta, cororb.corrector_phase, 2, o.yii.beta,
              two_pi * phase(2), nullptr, 0.0);
      break;
    default:
      break;
  }
}

void print_row(int row, const FixedText<16>& name, double length, const Vec<double, 2>& phase,
               const OpticsRays& r, const RowOptics& o) {
  const std::string_view nm = name.view();
  io::or_stop(6, io::fwrite(6,
                            "('|',I6,'|',A8,'|',F12.5,'|','X','|',F12.7,'|',F12.6,'|',F13.7,'|',F11.6,'|',"
                            "F11.7,'|',F11.7,'|',F11.7,'|',F11.7,'|')",
                            row, nm.substr(0, 8), length, phase(1), o.xi.beta, o.xi.alpha, o.xi.gamma,
                            0.001 * r(6, 1), 0.001 * r(6, 2), r(1, 1), r(1, 2)));
  static constexpr std::string_view second =
      "('|',6X,'|',8X,'|',12X,'|',1X,'|',12X,'|',F12.6,'|',F13.7,'|',F11.6,'|',11X,'|',11X,'|',"
      "11X,'|',11X,'|')";
  io::or_stop(6, io::fwrite(6, second, o.xii.beta, o.xii.alpha, o.xii.gamma));
  io::or_stop(6, io::fwrite(6, "('|',6X,'|',A8,'|',12X,'|',A)", nm.substr(8, 8), std::string(102, '-')));
  io::or_stop(6, io::fwrite(6,
                            "('|',6X,'|',8X,'|',12X,'|','Y','|',F12.7,'|',F12.6,'|',F13.7,'|',F11.6,'|',"
                            "F11.7,'|',F11.7,'|',F11.7,'|',F11.7,'|')",
                            phase(2), o.yii.beta, o.yii.alpha, o.yii.gamma, 0.001 * r(6, 3), 0.001 * r(6, 4),
                            r(1, 3), r(1, 4)));
  io::or_stop(6, io::fwrite(6, second, o.yi.beta, o.yi.alpha, o.yi.gamma));
  io::or_stop(6, io::write_line(6, std::string(132, '-')));
}

// Phase angle atan2(num, den) with the vanishing-reference rules: pi/2, or 0 for a cross-plane
// angle whose mode has no amplitude in that plane (size = its beta or gamma).
double angle(double num, double den, bool cross, double size) {
  if (std::fabs(den) <= pic) return cross && size <= pic ? 0.0 : kons.pi * 0.5;
  return std::atan2(num, den);
}

}  // namespace

bool print_selected(const FixedText<16>& name) {
  if (linop.print_count == 0) return true;
  for (int k = 1; k <= linop.print_count && k <= nele; ++k)
    if (linop.print_name(k) == name) return true;
  return false;
}

void writelin(int row, const FixedText<16>& name, double length, const Vec<double, 2>& phase,
              const OpticsRays& r, int element, int position) {
  if (!print_selected(name)) return;
  const RowOptics o = row_optics(r);
  const int p = position < 1 ? 1 : position;
  rtwiss.betax(p) = o.xi.beta;
  rtwiss.betay(p) = o.yii.beta;
  rtwiss.alphax(p) = o.xi.alpha;
  rtwiss.alphay(p) = o.yii.alpha;
  rtwiss.orbitx(p) = r(1, 1);
  rtwiss.orbitxp(p) = r(1, 2);
  rtwiss.orbity(p) = r(1, 3);
  rtwiss.orbityp(p) = r(1, 4);
  rtwiss.tdispx(p) = 0.001 * r(6, 1);
  rtwiss.tdispy(p) = 0.001 * r(6, 3);
  if (clos.corrector_count == 0) {
    print_row(row, name, length, phase, r, o);
  } else {
    collect_row(element, o, phase, r);
  }
}

void cpltwis(const FixedText<16>& name, const OpticsRays& r, double length, const Vec<double, 2>& phase) {
  if (!print_selected(name)) return;
  const RowOptics o = row_optics(r);
  // Position angles, then slope angles: x mode I, x mode II, y mode I, y mode II.
  const double phxi = angle(r(3, 1), r(2, 1), false, 0.0);
  const double phxii = angle(r(5, 1), r(4, 1), true, o.xii.beta);
  const double phyi = angle(r(3, 3), r(2, 3), true, o.yi.beta);
  const double phyii = angle(r(5, 3), r(4, 3), false, 0.0);
  const double psxi = angle(r(3, 2), r(2, 2), false, 0.0);
  const double psxii = angle(r(5, 2), r(4, 2), true, o.xii.gamma);
  const double psyi = angle(r(3, 4), r(2, 4), true, o.yi.gamma);
  const double psyii = angle(r(5, 4), r(4, 4), false, 0.0);
  // Tilt of the beam cross-section for the mode weights f1, f2.
  const double f1 = linop.cpltwis_factor_1, f2 = linop.cpltwis_factor_2;
  const double v = f1 * (o.xi.beta - o.yi.beta) + f2 * (o.xii.beta - o.yii.beta);
  const double w = f1 * std::cos(phxi - phyi) * std::sqrt(o.xi.beta * o.yi.beta) +
                   f2 * std::cos(phxii - phyii) * std::sqrt(o.xii.beta * o.yii.beta);
  const double theta = std::fabs(v) <= pic ? 0.0 : std::atan(2.0 * w / v) / 2.0;
  io::or_stop(
      11, io::uwrite(11, name, length, phase(1), phase(2), o.xi.beta, o.xii.beta, o.yi.beta, o.yii.beta,
                     o.xi.alpha, o.xii.alpha, o.yi.alpha, o.yii.alpha, o.xi.gamma, o.xii.gamma, o.yi.gamma,
                     o.yii.gamma, phxi, phxii, phyi, phyii, psxi, psxii, psyi, psyii, theta, r(6, 1), r(6, 2),
                     r(6, 3), r(6, 4), r(1, 1), r(1, 2), r(1, 3), r(1, 4)));
}

}  // namespace zk

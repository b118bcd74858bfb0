// Normalisation of tracking records and the twin distance of two-particle records.
#include <cmath>
#include <cstring>

#include "postprocessing/blocks.h"
#include "postprocessing/post_file.h"
#include "tracking/tracking.h"

namespace zk {

void PostFile::clear() {
  // Plain numbers throughout: zero every byte, then the texts back to blanks.
  std::memset(static_cast<void*>(this), 0, sizeof *this);
  h.title.blank();
  h.comment.blank();
  h.date.blank();
  h.time.blank();
  h.program.blank();
}

void post_normalise(const PostFile& f, const Vec<double, 7>& c, const double* ddp_first, NormRecord& o) {
  double x = c(1) - f.orbit(1);
  double xp = c(2) - f.orbit(2);
  double y = c(3) - f.orbit(3);
  double yp = c(4) - f.orbit(4);
  const double sig = c(5) - f.orbit(5);
  const double ddp = c(6) - f.orbit(6);
  const double dd = ddp_first != nullptr ? *ddp_first : ddp;
  const bool synchrotron = corcom.phase_space_code > 3;
  if (synchrotron) {
    x = x - f.disp(1) * dd;
    xp = xp - f.disp(2) * dd;
    y = y - f.disp(3) * dd;
    yp = yp - f.disp(4) * dd;
  }
  // Courant-Snyder invariants with the header optics of each plane.
  const double ux = f.alfa_x * x + f.beta_x * xp;
  o.eps_x = (ux * ux + x * x) / f.beta_x;
  const double uy = f.alfa_y * y + f.beta_y * yp;
  o.eps_y = (uy * uy + y * y) / f.beta_y;
  if (synchrotron && corcom.longitudinal_coupled != 0) {
    x = x + f.disp(1) * dd;
    xp = xp + f.disp(2) * dd;
    y = y + f.disp(3) * dd;
    yp = yp + f.disp(4) * dd;
  }
  Vec<double, 6> v;
  v(1) = x;
  v(2) = xp;
  v(3) = y;
  v(4) = yp;
  v(5) = sig;
  v(6) = ddp;
  if (corcom.longitudinal_coupled == 1) {
    // Slopes to canonical momenta: the coupled matrix works on x'(1 + dp).
    v(2) = v(2) * (1.0 + ddp + f.orbit(6));
    v(4) = v(4) * (1.0 + ddp + f.orbit(6));
  }
  Vec<double, 6> nv;
  for (int r = 1; r <= 6; ++r) {
    double s = 0.0;
    for (int k = 1; k <= 6; ++k) s = s + f.ninv(k, r) * v(k);
    nv(r) = s;
  }
  o.e_x = nv(1) * nv(1) + nv(2) * nv(2);
  o.e_y = nv(3) * nv(3) + nv(4) * nv(4);
  o.e_z = 0.0;
  if (corcom.longitudinal_coupled != 0) {
    const double a = postr.cma1 * nv(6), b = postr.cma2 * nv(5);
    o.e_z = a * a + b * b;
  }
  o.x = nv(1) * f.root_x;
  o.xp = nv(2) * f.root_x;
  o.y = nv(3) * f.root_y;
  o.yp = nv(4) * f.root_y;
  o.s = postr.cma2 * (nv(5) * f.root_s);
  o.p = postr.cma1 * (nv(6) * f.root_s);
}

double post_twin_distance(const PostFile& f, const TurnRecord& r) {
  // The tracking routine overwrites its coordinates: hand it a copy of both particles.
  Mat<double, 2, 6> c;
  for (int k = 1; k <= 6; ++k) {
    c(1, k) = r.c(k);
    c(2, k) = r.c2(k);
  }
  return distance(c, f.orbit, f.disp, f.ninv);
}

}  // namespace zk

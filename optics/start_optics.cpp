// Coupled linear optics at the start of the ring: the two eigenmodes of the 4x4 one-turn
// matrix about the closed orbit, in closed form, normalised symplectically, and the betas,
// alphas and fractional tunes of the modes. Mode I continues the horizontal plane, mode II
// the vertical one.
#include <cmath>

#include "optics/blocks.h"
#include "optics/optics.h"
#include "platform/numbers.h"
#include "runtime/blocks.h"
#include "state/blocks.h"

namespace zk {
namespace {}  // namespace

void betalf(double dp, Vec<double, 2>& q) {
  erro.status = 0;
  Matrix4 m;
  matrix(dp, m);
  const double tra_a = m(1, 1) + m(2, 2);
  const double tra_d = m(3, 3) + m(4, 4);
  const double diff = tra_a - tra_d;
  // (TrA - TrD)^2 + 4 det(B + C-bar), B the upper-right block and C-bar the symplectic
  // conjugate of the lower-left one.
  const double disc = diff * diff + 4.0 * ((m(1, 3) + m(4, 2)) * (m(2, 4) + m(3, 1)) -
                                           (m(1, 4) - m(3, 2)) * (m(2, 3) - m(4, 1)));
  if (disc < 0.0) {
    erro.status = 1;
    return;
  }
  const double r = std::sqrt(disc);
  const double sum = tra_a + tra_d;
  double t1, t2;  // eigen-traces 2 cos mu, mode I on the side of the horizontal trace
  if (diff >= 0.0) {
    t1 = (sum + r) / 2.0;
    t2 = (sum - r) / 2.0;
  } else {
    t1 = (sum - r) / 2.0;
    t2 = (sum + r) / 2.0;
  }
  if (t1 * t1 >= 4.0 || t2 * t2 >= 4.0) {  // integer or half-integer, or unstable
    erro.status = 1;
    return;
  }
  const double c1 = t1 / 2.0, c2 = t2 / 2.0;
  double s1 = std::sqrt(4.0 - t1 * t1) / 2.0;
  double s2 = std::sqrt(4.0 - t2 * t2) / 2.0;

  double re1[5], im1[5], re2[5], im2[5];
  const double d1 = tra_d - t1;
  if (std::fabs(d1) <= pic) {  // no coupling into mode I
    re1[1] = m(1, 2), re1[2] = c1 - m(1, 1), re1[3] = 0.0, re1[4] = 0.0;
    im1[1] = 0.0, im1[2] = s1, im1[3] = 0.0, im1[4] = 0.0;
  } else {
    const double det_b = m(1, 3) * m(2, 4) - m(1, 4) * m(2, 3);
    const double a1 = m(1, 2) - (m(1, 3) * m(3, 2) + m(1, 4) * m(4, 2)) / d1;
    const double a2 = (m(1, 3) * m(3, 1) + m(1, 4) * m(4, 1) + det_b) / d1 - (m(1, 1) - c1);
    const double a3 = -((m(3, 1) + m(2, 4)) * a1 + (m(3, 2) - m(1, 4)) * a2) / d1;
    const double a4 = -((m(4, 1) - m(2, 3)) * a1 + (m(4, 2) + m(1, 3)) * a2) / d1;
    const double b3 = -(m(3, 2) - m(1, 4)) * s1 / d1;
    const double b4 = -(m(4, 2) + m(1, 3)) * s1 / d1;
    re1[1] = a1, re1[2] = a2, re1[3] = a3, re1[4] = a4;
    im1[1] = 0.0, im1[2] = s1, im1[3] = b3, im1[4] = b4;
  }
  const double d2 = tra_a - t2;
  if (std::fabs(d2) <= pic) {  // no coupling into mode II
    re2[1] = 0.0, re2[2] = 0.0, re2[3] = m(3, 4), re2[4] = c2 - m(3, 3);
    im2[1] = 0.0, im2[2] = 0.0, im2[3] = 0.0, im2[4] = s2;
  } else {
    const double det_c = m(3, 1) * m(4, 2) - m(4, 1) * m(3, 2);
    const double e3 = m(3, 4) - (m(3, 1) * m(1, 4) + m(3, 2) * m(2, 4)) / d2;
    const double e4 = (m(1, 3) * m(3, 1) + m(2, 3) * m(3, 2) + det_c) / d2 - (m(3, 3) - c2);
    const double e1 = -((m(1, 3) + m(4, 2)) * e3 + (m(1, 4) - m(3, 2)) * e4) / d2;
    const double e2 = -((m(2, 3) - m(4, 1)) * e3 + (m(2, 4) + m(3, 1)) * e4) / d2;
    const double f1 = -(m(1, 4) - m(3, 2)) * s2 / d2;
    const double f2 = -(m(2, 4) + m(3, 1)) * s2 / d2;
    re2[1] = e1, re2[2] = e2, re2[3] = e3, re2[4] = e4;
    im2[1] = f1, im2[2] = f2, im2[3] = 0.0, im2[4] = s2;
  }
  auto& t = beo.eigenvectors;
  for (int i = 1; i <= 4; ++i) {
    t(i, 1) = re1[i];
    t(i, 2) = im1[i];
    t(i, 3) = re2[i];
    t(i, 4) = im2[i];
  }

  // Symplectic normalisation: the product of real and imaginary part is made +1; a negative
  // product takes the conjugate eigenvector (and the negative phase advance).
  const double sp1 = t(1, 1) * t(2, 2) - t(1, 2) * t(2, 1) + t(3, 1) * t(4, 2) - t(3, 2) * t(4, 1);
  if (std::fabs(sp1) <= pic) {
    erro.status = 1;
    return;
  }
  if (sp1 < 0.0) {
    for (int i = 1; i <= 4; ++i) t(i, 2) = -t(i, 2);
    s1 = -s1;
  }
  const double f1 = 1.0 / std::sqrt(std::fabs(sp1));
  for (int i = 1; i <= 4; ++i) {
    t(i, 1) = t(i, 1) * f1;
    t(i, 2) = t(i, 2) * f1;
  }
  const double sp2 = t(1, 3) * t(2, 4) - t(1, 4) * t(2, 3) + t(3, 3) * t(4, 4) - t(3, 4) * t(4, 3);
  if (std::fabs(sp2) <= pic) {
    erro.status = 1;
    return;
  }
  if (sp2 < 0.0) {
    for (int i = 1; i <= 4; ++i) t(i, 4) = -t(i, 4);
    s2 = -s2;
  }
  const double f2 = 1.0 / std::sqrt(std::fabs(sp2));
  for (int i = 1; i <= 4; ++i) {
    t(i, 3) = t(i, 3) * f2;
    t(i, 4) = t(i, 4) * f2;
  }

  q(1) = std::atan(s1 / (1.0 + c1)) / kons.pi;
  q(2) = std::atan(s2 / (1.0 + c2)) / kons.pi;

  skew.beta_x(1) = t(1, 1) * t(1, 1) + t(1, 2) * t(1, 2);
  skew.alpha_x(1) = -(t(1, 1) * t(2, 1) + t(1, 2) * t(2, 2));
  skew.beta_x(2) = t(1, 3) * t(1, 3) + t(1, 4) * t(1, 4);
  skew.alpha_x(2) = -(t(1, 3) * t(2, 3) + t(1, 4) * t(2, 4));
  skew.beta_y(1) = t(3, 1) * t(3, 1) + t(3, 2) * t(3, 2);
  skew.alpha_y(1) = -(t(3, 1) * t(4, 1) + t(3, 2) * t(4, 2));
  skew.beta_y(2) = t(3, 3) * t(3, 3) + t(3, 4) * t(3, 4);
  skew.alpha_y(2) = -(t(3, 3) * t(4, 3) + t(3, 4) * t(4, 4));
  tra.bet0(1) = skew.beta_x(1);
  tra.bet0(2) = skew.beta_y(2);
  tra.alf0(1) = skew.alpha_x(1);
  tra.alf0(2) = skew.alpha_y(2);

  if (t(1, 1) < -pic) {
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; j <= 4; ++j) t(i, j) = -t(i, j);
  }
}

}  // namespace zk

// First-order amplitude detuning of one normal multipole term of order 2 iv: the phase average
// of its potential, differentiated by the two emittances, gives the tune shifts and their
// coefficients as polynomials in Ex, Ey.
#include <cmath>

#include "corrections/resonance.h"
#include "platform/io.h"

namespace zk {

void detune(int iv, double b, const Vec<double, 2>& emittance, const Vec<double, 2>& beta,
            Mat<double, 2, 5>& shift, DetuneCoeff& coeff, const VecB<double, 0, 9>& fact) {
  if (iv < 2) {
    io::lwrite(6);
    io::lwrite(6, "       ***** ERROR IN DETUNE *****");
    io::lwrite(6);
    io::lwrite(6, "       IV LESS THAN 2, NO DETUNING POSSIBLE");
    io::lwrite(6);
    return;
  }
  if (iv > 5) {  // the coefficient table holds the powers 0..4 only
    io::lwrite(6, "       ***** ERROR IN DETUNE *****");
    io::lwrite(6, "       IV GREATER THAN 5, NO DETUNING POSSIBLE");
    return;
  }
  const double pi = 4.0 * std::atan(1.0);
  double half = 1.0;  // 0.5^(2 iv)
  for (int i = 0; i < 2 * iv; ++i) half = half * 0.5;
  const double c = -(half * b * fact(2 * iv - 1)) / pi;
  auto pw = [](double x, int k) {
    double v = 1.0;
    for (int i = 0; i < k; ++i) v = v * x;
    return v;
  };
  double sx = 0.0, sy = 0.0;
  for (int k = 0; k <= iv; ++k) {
    const int i = k, j = iv - k;
    const double sg = j % 2 == 0 ? 1.0 : -1.0;
    const double f = sg * pw(beta(1), i) * pw(beta(2), j) / (fact(i) * fact(i) * (fact(j) * fact(j)));
    if (i >= 1) {
      sx = sx + double(i) * f * pw(emittance(1), i - 1) * pw(emittance(2), j);
      coeff(1, iv, i - 1, j) = coeff(1, iv, i - 1, j) + c * double(i) * f;
    }
    if (j >= 1) {
      sy = sy + double(j) * f * pw(emittance(1), i) * pw(emittance(2), j - 1);
      coeff(2, iv, i, j - 1) = coeff(2, iv, i, j - 1) + c * double(j) * f;
    }
  }
  shift(1, iv) = shift(1, iv) + c * sx;
  shift(2, iv) = shift(2, iv) + c * sy;
}

}  // namespace zk

// Buffered uniform sources and the Box-Muller Gaussian sources.
#include "collimation/random.h"

#include <cmath>

#include "collimation/ranlux.h"

namespace zk {
namespace {

// Clamp of the radius uniform: keeps ln u1 finite, so |g| <= sqrt(-2 ln 2^-32) = 6.66.
constexpr double u_lo = 2.3283064365386963e-10;  // 2^-32
constexpr double u_hi = 0.9999999997671694;      // 1 - 2^-32

// Serves the next number of a batch, refilling the whole batch from RANLUX when it is used up.
inline float serve(RanluxState& lux, Vec<float, rndm_batch>& buf, std::int32_t& index) {
  float u;
  if (index == 1) {
    ranlux(lux, buf.data(), rndm_batch);
    u = buf(1);
    index = 2;
  } else {
    u = buf(index);
    index = index + 1;
    if (index == rndm_batch + 1) index = 1;
  }
  return u;
}

// Radius of a Box-Muller pair from its first uniform, in double precision.
inline double pair_radius(float u) {
  double u1 = u;
  if (u1 < u_lo) u1 = u_lo;
  if (u1 > u_hi) u1 = u_hi;
  return std::sqrt(-2.0 * std::log(u1));
}

inline double two_pi() {
  return 8.0 * std::atan(1.0);
}

// Box-Muller numbers truncated at |g| <= cut (cut > 0.5): the cosine of a new pair from two
// uniforms of draw(), then the sine of the same pair. The pair state (whether the next value
// starts a new pair, its radius and phase uniform) is the caller's.
template <class Draw>
double box_muller(double cut, bool& new_pair, double& r, float& u2, Draw&& draw) {
  const double twopi = two_pi();
  double g;
  do {
    if (new_pair) {
      r = pair_radius(draw());
      u2 = draw();
      g = r * std::cos(twopi * double(u2));
    } else {
      g = r * std::sin(twopi * double(u2));
    }
    new_pair = !new_pair;
  } while (cut > 0.5 && std::abs(g) > cut);
  return g;
}

}  // namespace

float rndm4() {
  return serve(rlux, rndm.buf4, rndm.i4);
}

float rndm4(Generator& g) {
  return serve(g.lux, g.buf.buf4, g.buf.i4);
}

float rndm5(std::int32_t flag) {
  if (flag == 1) rndm.i5 = 1;
  return serve(rlux, rndm.buf5, rndm.i5);
}

double ran_gauss(double cut) {
  return box_muller(cut, rndm.gauss_new_pair, rndm.gauss_r, rndm.gauss_u2, [] { return rndm4(); });
}

double myran_gauss(double cut) {
  bool new_pair = true;
  double r = 0.0;
  float u2 = 0.0f;
  return box_muller(cut, new_pair, r, u2, [] { return rndm5(0); });
}

}  // namespace zk

// An independent route to the RANLUX sequence for the tests, built on the standard library.
//
// std::ranlux24_base runs the same subtract-with-borrow recurrence x(n) = x(n-10) - x(n-24) - c
// on integers mod 2^24, and the seeding values come from std::linear_congruential_engine
// (40014 x mod 2147483563, low 24 bits). Our lag ring stores x(-1) first, the standard text form
// stores the oldest value first, so the state is loaded in reverse order. The luxury skipping
// (24 used, p - 24 thrown away) and the padding of small numbers with the value 9 raw steps back
// are done here on the raw integers, and the padded value is rounded to float once.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <random>
#include <sstream>

namespace zk::test {

class RanluxReference {
 public:
  RanluxReference(std::uint32_t seed, int p) : p_(p) {
    std::linear_congruential_engine<std::uint32_t, 40014, 0, 2147483563> lcg(seed);
    std::uint32_t x[24];  // x[k] = x(-1-k)
    for (auto& v : x) v = lcg() % 16777216u;
    std::ostringstream text;
    for (int k = 23; k >= 0; --k) text << x[k] << ' ';
    text << (x[23] == 0 ? 1 : 0) << ' ' << 0;
    std::istringstream in(text.str());
    in >> eng_;
    for (int k = 23; k >= 0; --k) hist_.push_back(x[k]);
  }

  float next() {
    std::uint32_t x = raw();
    float out;
    if (x < 4096u) {
      std::uint32_t x9 = hist_[hist_.size() - 1 - 9];
      out = static_cast<float>(std::ldexp(double(x), -24) + std::ldexp(double(x9), -48));
      if (out == 0.0f) out = std::ldexp(1.0f, -48);
      ++padded_;
    } else {
      out = std::ldexp(float(x), -24);
    }
    if (++used_ == 24) {
      used_ = 0;
      for (int k = 0; k < p_ - 24; ++k) raw();
    }
    return out;
  }
  // Outputs below 2^-12, which take the padding path.
  long padded() const { return padded_; }

 private:
  std::uint32_t raw() {
    std::uint32_t x = static_cast<std::uint32_t>(eng_());
    hist_.push_back(x);
    if (hist_.size() > 24) hist_.pop_front();
    return x;
  }
  std::ranlux24_base eng_;
  std::deque<std::uint32_t> hist_;  // the last 24 raw values, oldest first
  int p_;
  int used_ = 0;
  long padded_ = 0;
};

}  // namespace zk::test

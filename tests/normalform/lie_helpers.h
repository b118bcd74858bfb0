// Test helpers for the Lie library: series from term lists, the distance between two series,
// maps from matrices and the check that a call stops the run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <vector>

#include "normalform/normalform.h"
#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk::test {

struct Term {
  double c;
  std::vector<int> e;  // exponents of variables 1, 2, ...
};

inline DaExp exps(const std::vector<int>& e) {
  DaExp j;
  j.fill(0);
  for (std::size_t k = 0; k < e.size(); ++k) j(static_cast<int>(k) + 1) = e[k];
  return j;
}

// h := sum of the terms.
inline void set(int h, std::initializer_list<Term> terms) {
  dacon(h, 0.0);
  for (const auto& t : terms) {
    double c = 0.0;
    dapek(h, exps(t.e), c);
    dapok(h, exps(t.e), c + t.c);
  }
}

inline double coef(int h, const std::vector<int>& e) {
  double c = 0.0;
  dapek(h, exps(e), c);
  return c;
}

// Sum of |a - b| over the coefficients (terms of order <= max_order only, when given).
inline double distance(int a, int b, int max_order = -1) {
  std::int32_t d = 0, t = 0;
  etall(&d, 1);
  etall(&t, 1);
  dasub(a, b, d);
  if (max_order >= 0) {
    int no = 0;
    getdanot(no);
    danot(max_order);
    dacop(d, t);
    danot(no);
  } else {
    dacop(d, t);
  }
  double s = 0.0;
  daabs(t, s);
  dadal(&t, 1);
  dadal(&d, 1);
  return s;
}

// One vector allocated for a test.
inline std::int32_t vec() {
  std::int32_t h = 0;
  etall(&h, 1);
  return h;
}

inline int stop_status(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s.status;
  }
  return -1;
}

}  // namespace zk::test

// Test helpers for the power-series library: a naive polynomial oracle (a map from exponent
// tuples to coefficients) with explicit truncation, conversions to and from library vectors,
// and the check that a call ends the run with a non-zero status.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>

#include "platform/stop.h"
#include "tpsa/tpsa.h"

namespace zk::test {

using Mono = std::array<int, 8>;  // exponents of variables 1..8
using Poly = std::map<Mono, double>;

inline int order_of(const Mono& m) {
  int s = 0;
  for (int e : m) s += e;
  return s;
}

inline DaExp exps(const Mono& m) {
  DaExp j;
  j.fill(0);
  for (int i = 0; i < 8; ++i) j(i + 1) = m[i];
  return j;
}

// Every stored term of a vector, decoded from its codes.
inline Poly to_poly(int h) {
  int no, nv, start, cap, len;
  dainf(h, no, nv, start, cap, len);
  Poly p;
  for (int i = start; i < start + len; ++i) {
    DaExp j;
    dancd(dai.term_code1(i), dai.term_code2(i), j);
    Mono m{};
    for (int k = 0; k < 8; ++k) m[k] = j(k + 1);
    p[m] += da.pool(i);
  }
  return p;
}

// Writes a polynomial into a vector term by term.
inline void from_poly(const Poly& p, int h) {
  dacon(h, 0.0);
  for (const auto& [m, c] : p) dapok(h, exps(m), c);
}

inline Poly truncate(const Poly& p, int order) {
  Poly r;
  for (const auto& [m, c] : p)
    if (order_of(m) <= order) r[m] = c;
  return r;
}

inline Poly mul(const Poly& a, const Poly& b, int order) {
  Poly r;
  for (const auto& [ma, ca] : a)
    for (const auto& [mb, cb] : b) {
      Mono m;
      for (int k = 0; k < 8; ++k) m[k] = ma[k] + mb[k];
      if (order_of(m) <= order) r[m] += ca * cb;
    }
  return r;
}

inline Poly lin(const Poly& a, double x, const Poly& b, double y, int order) {
  Poly r;
  for (const auto& [m, c] : a)
    if (order_of(m) <= order) r[m] += x * c;
  for (const auto& [m, c] : b)
    if (order_of(m) <= order) r[m] += y * c;
  return r;
}

// Random sparse polynomial in nv variables up to total order no; density in (0, 1].
inline Poly random_poly(std::mt19937& g, int nv, int no, double density) {
  Poly p;
  std::uniform_real_distribution<double> u(-1.0, 1.0), pick(0.0, 1.0);
  std::function<void(Mono&, int, int)> rec = [&](Mono& m, int var, int rest) {
    if (var == nv) {
      if (pick(g) < density) p[m] = u(g);
      return;
    }
    for (int e = 0; e <= rest; ++e) {
      m[var] = e;
      rec(m, var + 1, rest - e);
    }
    m[var] = 0;
  };
  Mono m{};
  rec(m, 0, no);
  return p;
}

// Coefficient-wise comparison: |got - want| <= tol * (1 + |want|); absent terms count as 0.
inline ::testing::AssertionResult same_poly(const Poly& got, const Poly& want, double tol) {
  Poly all = got;
  for (const auto& [m, c] : want) all[m] += 0.0;
  for (const auto& [m, c0] : all) {
    (void)c0;
    const double g = got.count(m) ? got.at(m) : 0.0;
    const double w = want.count(m) ? want.at(m) : 0.0;
    if (std::abs(g - w) > tol * (1.0 + std::abs(w))) {
      auto r = ::testing::AssertionFailure() << "monomial (";
      for (int e : m) r << e << ' ';
      return r << ") got " << g << " want " << w;
    }
  }
  return ::testing::AssertionSuccess();
}

// Exit status of a call that must end the run (0 when it returned).
inline int fatal_status(const std::function<void()>& f) {
  try {
    f();
  } catch (const Stop& s) {
    return s.status;
  }
  return 0;
}

// A call that ends the run: its status and what it printed on standard output.
struct Fatal {
  int status;
  std::string out;
};
inline Fatal run_fatal(const std::function<void()>& f) {
  ::testing::internal::CaptureStdout();
  const int st = fatal_status(f);
  std::fflush(stdout);
  return {st, ::testing::internal::GetCapturedStdout()};
}

// True when the text ends with the line of two blanks and the tag.
inline bool ends_with_tag(const std::string& out, const std::string& tag) {
  const std::string line = "  " + tag + "\n";
  return out.size() >= line.size() && out.compare(out.size() - line.size(), line.size(), line) == 0;
}

}  // namespace zk::test

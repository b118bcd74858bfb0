// The small dense solver of the sensitivity corrections and the element combinations.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "corrections/corrections.h"
#include "state/blocks.h"
#include "tests/control/captured_run.h"
#include "tests/optics/lattice_fixture.h"

namespace zk {
namespace {

// a(j, i) at (j-1) + (i-1) ndim: variable j, equation i.
struct System {
  int n, ndim;
  std::vector<double> a;  // filled as coefficient(i = equation, j = variable)
  std::vector<double> x;  // the solution the system was built from
};

System make_system(int n, int ndim, const std::vector<std::vector<double>>& rows,
                   const std::vector<double>& x) {
  System s{n, ndim, std::vector<double>(ndim * n, 0.0), x};
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s.a[(j - 1) + (i - 1) * ndim] = rows[i - 1][j - 1];
  return s;
}

std::vector<double> rhs(const System& s) {
  std::vector<double> b(s.n, 0.0);
  for (int i = 1; i <= s.n; ++i)
    for (int j = 1; j <= s.n; ++j) b[i - 1] += s.a[(j - 1) + (i - 1) * s.ndim] * s.x[j - 1];
  return b;
}

TEST(Loesd, SolvesSystemsStoredVariableFirst) {
  // Each system is built from a known solution; rows are equations. Tolerance: a few ulps of
  // the condition-scaled solution.
  const std::vector<System> cases = {
      make_system(1, 1, {{4.0}}, {0.25}),
      make_system(2, 2, {{0.0, 2.0}, {3.0, 1.0}}, {1.5, -2.0}),  // needs the row exchange
      make_system(3, 10, {{2.0, -1.0, 0.5}, {1.0, 3.0, -2.0}, {-4.0, 0.5, 1.0}}, {0.1, -0.7, 2.0}),
      make_system(4, 4,
                  {{1e-3, 2.0, 0.0, 1.0}, {5.0, 1.0, -1.0, 0.0}, {0.0, 3.0, 7.0, -2.0}, {1.0, 0.0, 2.0, 9.0}},
                  {3.0, -1.0, 0.5, 0.25}),
  };
  for (const System& c : cases) {
    System s = c;
    std::vector<double> b = rhs(s);
    int flag = 7;
    std::string out;
    test::run_captured([&] { loesd(s.a.data(), b.data(), s.n, s.ndim, flag); }, &out);
    EXPECT_EQ(flag, 0) << "n = " << c.n;
    EXPECT_TRUE(out.empty()) << out;
    for (int j = 0; j < c.n; ++j)
      EXPECT_NEAR(b[j], c.x[j], 1e-13 * (1.0 + std::fabs(c.x[j]))) << "n = " << c.n;
  }
}

TEST(Loesd, EquationFirstLayoutSolvesTheTransposedSystem) {
  // The same numbers read the other way are the transposed system: the layout matters.
  std::vector<double> a = {2.0, 1.0, -1.0, 3.0};
  std::vector<double> b = {1.0, 2.0};
  int flag = 1;
  loesd(a.data(), b.data(), 2, 2, flag);
  ASSERT_EQ(flag, 0);
  // a(1,1) = 2, a(2,1) = 1 form equation 1: 2 x1 + x2 = 1; equation 2: -x1 + 3 x2 = 2.
  EXPECT_NEAR(2.0 * b[0] + b[1], 1.0, 1e-15);
  EXPECT_NEAR(-b[0] + 3.0 * b[1], 2.0, 1e-15);
  EXPECT_GT(std::fabs((2.0 * b[0] - b[1]) - 1.0), 1e-3);  // not the system m x = b
}

TEST(Loesd, SingularSystemFailsWithTheMessage) {
  struct Case {
    std::vector<double> a;  // variable first
    int n;
  };
  const std::vector<Case> cases = {
      {{1.0, 2.0, 2.0, 4.0}, 2},  // equation 2 = 2 x equation 1: second pivot 0
      {{0.0}, 1},
      {{1e-21, 0.0, 0.0, 1.0}, 2},
  };
  for (const Case& c : cases) {
    std::vector<double> a = c.a, b(c.n, 1.0);
    int flag = 0;
    std::string out;
    test::run_captured([&] { loesd(a.data(), b.data(), c.n, c.n, flag); }, &out);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(out, "   ****   ERROR IN LOESD   **** \n");
  }
  // A pivot of exactly 1e-20 is accepted.
  std::vector<double> a = {1e-20}, b = {1e-20};
  int flag = 1;
  loesd(a.data(), b.data(), 1, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_DOUBLE_EQ(b[0], 1.0);
  // No variables: nothing to do, success.
  flag = 1;
  loesd(a.data(), b.data(), 0, 1, flag);
  EXPECT_EQ(flag, 0);
}

class Combel : public test::Machine {
 protected:
  void SetUp() override {
    test::Machine::SetUp();
    test::zero_block(combin);
  }
  int line(int master, std::initializer_list<std::pair<int, double>> partners, int first_slot = 1) {
    const int k = ++combin.count;
    combin.master(k) = master;
    int j = first_slot;
    for (auto [p, r] : partners) {
      combin.partner(k, j) = p;
      combin.ratio(k, j) = r;
      ++j;
    }
    return k;
  }
};

TEST_F(Combel, PartnersFollowTheirMasterInTheirOwnSlot) {
  const int thin_m = test::add_element(2, 0.2, 0.0, 0.0);
  const int thick_m = test::add_element(2, 0.0, 0.05, 1.0);
  const int thin_p = test::add_element(2, 9.0, 9.0, 0.0);
  const int thick_p = test::add_element(2, 9.0, 9.0, 0.5);
  const int other = test::add_element(2, 9.0, 9.0, 0.0);
  line(thin_m, {{thin_p, 2.0}, {thick_p, -0.5}});
  line(thick_m, {{other, 3.0}}, 2);  // slot 1 empty, slot 2 filled
  line(thin_m, {{other, 0.0}}, 20);  // a second line of the same master, last slot
  combel(thin_m);
  EXPECT_DOUBLE_EQ(ell.inverse_radius(thin_p), 0.4);
  EXPECT_DOUBLE_EQ(ell.strength(thin_p), 9.0);
  // A thin master drives the focusing strength of a thick partner.
  EXPECT_DOUBLE_EQ(ell.strength(thick_p), -0.1);
  EXPECT_DOUBLE_EQ(ell.inverse_radius(thick_p), 9.0);
  EXPECT_DOUBLE_EQ(ell.inverse_radius(other), 0.0);
  combel(thick_m);
  EXPECT_DOUBLE_EQ(ell.inverse_radius(other), 3.0 * 0.05);
  // An element that masters no line changes nothing.
  const double before = ell.inverse_radius(thin_p);
  combel(thin_p);
  EXPECT_EQ(ell.inverse_radius(thin_p), before);
}

TEST_F(Combel, LinesBeyondTheTwentiethAreServed) {
  const int m = test::add_element(3, 1.5, 0.0, 0.0);
  for (int k = 1; k <= 30; ++k) line(test::add_element(3, 0.0, 0.0, 0.0), {});
  const int p = test::add_element(3, 0.0, 0.0, 0.0);
  line(m, {{p, 2.0}});
  combel(m);
  EXPECT_DOUBLE_EQ(ell.inverse_radius(p), 3.0);
}

TEST_F(Combel, DifferentTypesStopTheRun) {
  const int m = test::add_element(2, 0.2, 0.0, 0.0);
  const int p1 = test::add_element(2, 0.0, 0.0, 0.0);
  const int p2 = test::add_element(3, 0.0, 0.0, 0.0);
  line(m, {{p1, 1.0}, {p2, 1.0}});
  std::string out;
  EXPECT_EQ(test::run_captured([&] { combel(m); }, &out), 14);
  EXPECT_NE(out.find("ELEMENTS OF DIFFERENT TYPES ARE COMBINED"), std::string::npos) << out;
  EXPECT_DOUBLE_EQ(ell.inverse_radius(p1), 0.2);  // served before the mismatch
}

}  // namespace
}  // namespace zk

// Map operations of the Lie library: composition and inversion with parameters, transport of a
// vector field, similarity, homogeneous parts, linear combinations, the complex filter and the
// map file.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "normalform/normalform.h"
#include "platform/io.h"
#include "tests/normalform/lie_helpers.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::coef;
using test::distance;
using test::set;

// Two planes and one parameter x5 at order 3.
class MapOps : public ::testing::Test {
 protected:
  std::int32_t m[4]{}, mi[4]{}, id[4]{}, r[4]{};
  void SetUp() override {
    lieinit(3, 5, 2, 0, 0, 0);
    etall(m, 4);
    etall(mi, 4);
    etall(id, 4);
    etall(r, 4);
    etini(id);
    // A nonlinear map with a well-conditioned linear part, parameter terms and constants.
    set(m[0], {{0.3, {}},
               {1.2, {1}},
               {0.4, {0, 1}},
               {0.1, {0, 0, 1}},
               {0.5, {2}},
               {-0.2, {1, 0, 0, 0, 1}},
               {0.05, {0, 1, 1, 1}}});
    set(m[1], {{-0.5, {1}}, {0.7, {0, 1}}, {0.3, {0, 0, 0, 1}}, {0.8, {1, 1}}, {0.3, {0, 0, 0, 0, 1}}});
    set(m[2],
        {{0.2, {0, 1}}, {0.9, {0, 0, 1}}, {0.6, {0, 0, 0, 1}}, {-0.4, {0, 0, 2}}, {0.1, {0, 0, 1, 0, 2}}});
    set(m[3], {{-0.1, {1}}, {-0.6, {0, 0, 1}}, {1.1, {0, 0, 0, 1}}, {0.25, {3}}});
  }
  double map_distance(const std::int32_t* a, const std::int32_t* b) {
    double s = 0.0;
    for (int i = 0; i < 4; ++i) s += distance(a[i], b[i]);
    return s;
  }
  // nc := m with its constant parts cleared.
  void without_constants(const std::int32_t* nc) {
    dacopd(m, nc);
    DaExp zero;
    zero.fill(0);
    for (int i = 0; i < 4; ++i) dapok(nc[i], zero, 0.0);
  }
};

// Composing with the identity changes nothing; the parameter x5 passes into the components.
TEST_F(MapOps, IdentityIsNeutralInComposition) {
  etcct(m, id, r);
  EXPECT_LT(map_distance(m, r), 1e-15);
  etcct(id, m, r);
  EXPECT_LT(map_distance(m, r), 1e-15);
  EXPECT_EQ(coef(r[1], {0, 0, 0, 0, 1}), 0.3);
}

// The inverse undoes the map on both sides through the truncation order (constants aside), with
// the parameter carried as itself. Tolerance 1e-13: three orders of products of O(1) terms.
TEST_F(MapOps, InverseWithParametersGivesTheIdentity) {
  std::int32_t nc[4];
  etall(nc, 4);
  without_constants(nc);
  etinv(m, mi);
  etcct(nc, mi, r);
  EXPECT_LT(map_distance(r, id), 1e-13);
  etcct(mi, nc, r);
  EXPECT_LT(map_distance(r, id), 1e-13);
  // The map itself is left as it was.
  EXPECT_EQ(coef(m[0], {}), 0.3);
  EXPECT_EQ(coef(m[0], {1}), 1.2);
}

// A function composed with a map equals the substitution done by hand.
TEST_F(MapOps, FunctionComposedWithAMap) {
  const std::int32_t f = test::vec(), g = test::vec(), want = test::vec(), t = test::vec();
  set(f, {{2.0, {}}, {1.0, {1, 0, 1}}, {-3.0, {0, 0, 0, 0, 1}}});
  trx(f, g, m);
  // 2 + m1 m3 - 3 x5
  damul(m[0], m[2], t);
  dacad(t, 2.0, want);
  set(t, {{-3.0, {0, 0, 0, 0, 1}}});
  daadd(want, t, want);
  EXPECT_LT(distance(g, want), 1e-15);
}

// For a linear map Y = L the transported field is L^-1 H(L x).
TEST_F(MapOps, TransportOfAFieldByALinearMap) {
  std::int32_t l[4], h[4], want[4], hl[4];
  etall(l, 4);
  etall(h, 4);
  etall(want, 4);
  etall(hl, 4);
  const double lm[4][4] = {
      {2.0, 1.0, 0.0, 0.0}, {1.0, 1.0, 0.0, 0.5}, {0.0, 0.0, 1.0, 0.0}, {0.5, 0.0, 0.2, 1.0}};
  double lin[16], linv[16];
  for (int i = 0; i < 4; ++i) {
    dacon(l[i], 0.0);
    for (int j = 0; j < 4; ++j) {
      dapok(l[i], test::exps({j == 0, j == 1, j == 2, j == 3}), lm[i][j]);
      lin[i + 4 * j] = lm[i][j];
    }
  }
  int ier = 0;
  matinv(lin, linv, 4, 4, ier);
  ASSERT_EQ(ier, 0);
  set(h[0], {{1.0, {0, 2}}, {0.5, {1, 0, 1}}});
  set(h[1], {{-1.0, {2}}, {0.3, {0, 0, 0, 1, 1}}});
  set(h[2], {{0.7, {1, 1, 1}}});
  set(h[3], {{-0.2, {0, 0, 2}}, {1.0, {0, 1}}});
  etcct(h, l, hl);
  for (int j = 0; j < 4; ++j) {
    dacon(want[j], 0.0);
    for (int k = 0; k < 4; ++k) dacma(want[j], hl[k], linv[j + 4 * k], want[j]);
  }
  trxflo(h, r, l);
  EXPECT_LT(map_distance(r, want), 1e-13);
}

TEST_F(MapOps, SimilarityTransformation) {
  std::int32_t y[4], nc[4];
  etall(y, 4);
  etall(nc, 4);
  without_constants(nc);
  etinv(m, mi);
  simil(mi, id, nc, y);  // mi o id o nc
  EXPECT_LT(map_distance(y, id), 1e-13);
  // The result may be one of the inputs: nc o id o mi.
  dacopd(id, r);
  simil(nc, r, mi, r);
  EXPECT_LT(map_distance(r, id), 1e-13);
}

TEST_F(MapOps, HomogeneousPartsAndTheTruncationOrder) {
  const std::int32_t h = test::vec(), ht = test::vec(), want = test::vec();
  set(h, {{3.0, {}}, {1.0, {1}}, {1.0, {2}}, {2.0, {1, 0, 0, 0, 2}}});
  danot(1);
  take(h, 0, ht);
  set(want, {{3.0, {}}});
  EXPECT_EQ(distance(ht, want), 0.0);
  take(h, 2, ht);
  set(want, {{1.0, {2}}});
  EXPECT_EQ(distance(ht, want), 0.0);
  int no = 0;
  getdanot(no);
  EXPECT_EQ(no, 3);
  take(h, 3, ht);
  set(want, {{2.0, {1, 0, 0, 0, 2}}});
  EXPECT_EQ(distance(ht, want), 0.0);
  take(h, 1, ht);
  set(want, {{1.0, {1}}});
  EXPECT_EQ(distance(ht, want), 0.0);
}

TEST(Take, OrderOnePackage) {
  lieinit(1, 4, 2, 0, 0, 0);
  const std::int32_t h = test::vec(), ht = test::vec();
  set(h, {{3.0, {}}, {2.0, {1}}, {-1.0, {0, 0, 1}}});
  take(h, 1, ht);
  EXPECT_EQ(coef(ht, {}), 0.0);
  EXPECT_EQ(coef(ht, {1}), 2.0);
  EXPECT_EQ(coef(ht, {0, 0, 1}), -1.0);
  take(h, 0, ht);
  EXPECT_EQ(coef(ht, {}), 3.0);
  EXPECT_EQ(coef(ht, {1}), 0.0);
  take(h, 2, ht);
  EXPECT_EQ(coef(ht, {1}), 0.0);
  EXPECT_EQ(coef(ht, {}), 0.0);
}

TEST_F(MapOps, LinearCombinationInPlace) {
  std::int32_t a[4], b[4];
  etall(a, 4);
  etall(b, 4);
  dacopd(m, a);
  dalind(m, 2.0, id, -0.5, b);
  dalind(a, 2.0, id, -0.5, a);
  EXPECT_EQ(map_distance(a, b), 0.0);
  dacmud(m, 2.0, a);
  dalind(id, -0.5, a, 1.0, a);
  EXPECT_LT(map_distance(a, b), 1e-15);
}

double one(const DaExp&) {
  return 1.0;
}
double zero(const DaExp&) {
  return 0.0;
}
double order_weight(const DaExp& j) {
  return 1.0 + j(1) + j(2);
}

// c = b (f1 + i f2): with f1 = 1, f2 = 0 nothing changes; with f2 = 1 the parts mix as by i.
TEST_F(MapOps, ComplexCoefficientFilter) {
  const std::int32_t b[2] = {m[0], m[1]};
  std::int32_t c[2];
  etall(c, 2);
  comcfu(b, one, zero, c);
  EXPECT_EQ(distance(c[0], m[0]), 0.0);
  EXPECT_EQ(distance(c[1], m[1]), 0.0);
  comcfu(b, zero, one, c);  // i (b1 + i b2) = -b2 + i b1
  const std::int32_t t = test::vec();
  dacmu(m[1], -1.0, t);
  EXPECT_EQ(distance(c[0], t), 0.0);
  EXPECT_EQ(distance(c[1], m[0]), 0.0);
  comcfu(b, order_weight, zero, c);
  EXPECT_EQ(coef(c[0], {2}), 0.5 * 3.0);
}

// The map file: written component by component, read back to the same bits, constants scaled.
TEST_F(MapOps, MapFileRoundTrip) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "zk_s3_map.18";
  std::filesystem::remove(path);
  ASSERT_EQ(io::open(43, io::Form::formatted, path.string()), 0);
  daprid(m, 1, 4, 0);  // unit 0: nothing
  daprid(m, 1, 4, 43);
  io::rewind(43);
  std::int32_t back[4];
  etall(back, 4);
  daread(back, 4, 43, 1.0);
  EXPECT_EQ(map_distance(back, m), 0.0);
  io::rewind(43);
  daread(back, 4, 43, 2.0);
  EXPECT_EQ(coef(back[0], {}), 0.6);
  EXPECT_EQ(coef(back[0], {1}), 1.2);
  io::close(43);
  std::filesystem::remove(path);

  // More components than the map holds: stop instead of reading past it.
  testing::internal::CaptureStdout();
  EXPECT_GT(test::stop_status([&] { daprid(m, 1, 5, 43); }), 0);
  EXPECT_GT(test::stop_status([&] { daread(back, 5, 43, 1.0); }), 0);
  testing::internal::GetCapturedStdout();
}

}  // namespace
}  // namespace zk

// Text layout of vectors: the block format character for character, bitwise round trips through
// a real file, the reader's skipping rules and its stop at a cut-short file; the older layout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/io.h"
#include "tests/tpsa/da_oracle.h"
#include "tpsa/tpsa.h"

namespace zk {
namespace {

using test::Mono;
using test::Poly;
using test::same_poly;
using test::to_poly;

// A formatted unit on a fresh temporary file.
class DaText : public ::testing::Test {
 protected:
  static constexpr int unit = 18;
  void SetUp() override {
    path = std::filesystem::temp_directory_path() /
           ("zk_tpsa_text_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove(path);
    ASSERT_EQ(io::open(unit, io::Form::formatted, path.string()), 0);
  }
  void TearDown() override {
    io::close(unit);
    std::filesystem::remove(path);
  }
  std::string contents() {
    io::flush_all();
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  void overwrite(const std::string& text) {
    io::close(unit);
    std::ofstream(path, std::ios::trunc) << text;
    ASSERT_EQ(io::open(unit, io::Form::formatted, path.string()), 0);
  }
  std::filesystem::path path;
};

TEST_F(DaText, ExampleBlockCharacterForCharacter) {
  daini(2, 6, 0);
  std::int32_t fill[112] = {};
  daall(fill, 112, "FILL", 2, 6);  // handles 5..116
  std::int32_t h[2] = {};
  daall(h, 2, "ETALL", 2, 6);
  ASSERT_EQ(h[0], 117);
  test::from_poly({{Mono{}, 2.5}, {Mono{1}, 1.0}, {Mono{1, 0, 0, 1}, -0.25}}, h[0]);
  io::rewind(unit);
  dapri(h[0], unit);
  const std::string want = std::string("\n") + " ETALL    1, NO =    2, NV =    6, INA =  117\n" + " " +
                           std::string(45, '*') + "\n\n" + "    I  COEFFICIENT          ORDER   EXPONENTS\n" +
                           "     1   2.5000000000000        0     0 0  0 0  0 0 \n" + io::lformat(2.5) +
                           "\n" + "     2   1.0000000000000        1     1 0  0 0  0 0 \n" +
                           io::lformat(1.0) + "\n" +
                           "     3  -.25000000000000        2     1 0  0 1  0 0 \n" + io::lformat(-0.25) +
                           "\n" + std::string(38, ' ') + "\n";
  EXPECT_EQ(contents(), want);
  // Read back into another vector of the package.
  io::rewind(unit);
  darea(h[1], unit);
  EXPECT_TRUE(same_poly(to_poly(h[1]), to_poly(h[0]), 0.0));
}

TEST_F(DaText, RoundTripIsBitwise) {
  // Coefficients from 1e-300 to 1e300 of both signs (the tolerance lowered to keep them all),
  // 8 variables at order 4.
  daini(4, 8, 0);
  double e = 1e-307;
  daeps(e);
  std::mt19937 g(31);
  std::uniform_real_distribution<double> expo(-300.0, 300.0), mant(1.0, 10.0);
  std::int32_t a = 0, b = 0;
  daall(a, "A", 4, 8);
  daall(b, "B", 4, 8);
  Poly p = test::random_poly(g, 8, 4, 0.5);
  int k = 0;
  for (auto& [m, c] : p) c = (k++ % 2 ? -1.0 : 1.0) * mant(g) * std::pow(10.0, expo(g));
  test::from_poly(p, a);
  io::rewind(unit);
  dapri(a, unit);
  dapri(a, unit);  // a second block follows; each read takes one
  io::rewind(unit);
  darea(b, unit);
  EXPECT_TRUE(same_poly(to_poly(b), p, 0.0));
  dacon(b, 0.0);
  darea(b, unit);
  EXPECT_TRUE(same_poly(to_poly(b), p, 0.0));
  e = 1e-38;
  daeps(e);
}

TEST_F(DaText, ZeroVectorsAndDenseBlocks) {
  daini(2, 3, 0);
  std::int32_t a = 0, b = 0;
  daall(a, "ZERO", 2, 3);
  daall(b, "B", 2, 3);
  dacon(a, 0.0);
  test::from_poly({{Mono{1}, 9.0}}, b);
  io::rewind(unit);
  dapri(a, unit);
  EXPECT_NE(contents().find("\n   ALL COMPONENTS ZERO \n" + std::string(38, ' ') + "\n"), std::string::npos);
  io::rewind(unit);
  darea(b, unit);
  EXPECT_EQ(dai.idall(b), 0);
  // Terms at the tolerance are not printed, the column header is.
  double e = 1e-10;
  daeps(e);
  test::from_poly({{Mono{1}, 1e-10}}, a);
  io::rewind(unit);
  dapri(a, unit);
  e = 1e-38;
  daeps(e);
  const std::string text = contents();
  EXPECT_NE(text.find("    I  COEFFICIENT          ORDER   EXPONENTS\n" + std::string(38, ' ')),
            std::string::npos)
      << text;

  // A first-order package prints every position, zeros included.
  daini(1, 3, 0);
  a = b = 0;
  daall(a, "D", 1, 3);
  daall(b, "E", 1, 3);
  davar(a, 2.0, 2);
  io::rewind(unit);
  dapri(a, unit);
  io::rewind(unit);
  darea(b, unit);
  for (int v = 0; v <= 3; ++v) EXPECT_EQ(da.pool(dai.vec_start(b) + v), da.pool(dai.vec_start(a) + v));
  const std::string dense = contents();
  EXPECT_NE(dense.find("     4   0.0000000000000        1     0 0  1"), std::string::npos) << dense;
}

TEST_F(DaText, ReaderSkipsInconsistentLinesAndStopsAtACutFile) {
  daini(2, 2, 0);
  std::int32_t a = 0;
  daall(a, "A", 1, 2);  // any vector of the package has the package's order
  const std::string head = "\n NAME      , NO =    2, NV =    2, INA =    5\n *\n\n    I  COEFFICIENT\n";
  // Line 2 claims order 2 for an order-1 monomial; line 3 has order 3 > the vector's order;
  // line 4 has a negative exponent that sums to its order; the blank line ends the block.
  overwrite(head + "     1   1.0000000000000        0     0 0 \n 1.5\n" +
            "     2   1.0000000000000        2     1 0 \n 2.0\n" +
            "     3   1.0000000000000        3     3 0 \n 3.0\n" +
            "     4   1.0000000000000        1    -1 2 \n 4.0\n" +
            "     5   1.0000000000000        1     0 1 \n 5.0\n" + std::string(38, ' ') + "\n");
  io::rewind(unit);
  darea(a, unit);
  EXPECT_TRUE(same_poly(to_poly(a), {{Mono{}, 1.5}, {Mono{0, 1}, 5.0}}, 0.0));

  // A file that ends inside a block stops with a message instead of reading garbage.
  overwrite(head + "     1   1.0000000000000        0     0 0 \n");
  io::rewind(unit);
  const auto f = test::run_fatal([&] { darea(a, unit); });
  EXPECT_NE(f.status, 0);
  EXPECT_NE(f.out.find("UNEXPECTED END OF FILE"), std::string::npos) << f.out;
  EXPECT_TRUE(test::ends_with_tag(f.out, "ERR DAREA ")) << f.out;
  // A bad handle stops without a tag.
  const auto g = test::run_fatal([&] { darea(99, unit); });
  EXPECT_NE(g.status, 0);
  EXPECT_NE(g.out.find("ERROR IN DAREA, INA = "), std::string::npos) << g.out;
  EXPECT_FALSE(test::ends_with_tag(g.out, "ERR DAREA ")) << g.out;
}

TEST_F(DaText, OlderLayoutRoundTrip) {
  daini(3, 4, 0);
  std::mt19937 g(41);
  std::int32_t a = 0, b = 0;
  daall(a, "A", 3, 4);
  daall(b, "B", 3, 4);
  const Poly p = test::random_poly(g, 4, 3, 0.5);
  test::from_poly(p, a);
  io::rewind(unit);
  dapri77(a, unit);
  io::rewind(unit);
  darea77(b, unit);
  // 16 significant digits in the file: the values agree to 1e-15 relative.
  EXPECT_TRUE(same_poly(to_poly(b), p, 1e-15));
  dacon(a, 0.0);
  io::rewind(unit);
  dapri77(a, unit);
  EXPECT_NE(contents().find("    -1"), std::string::npos);
}

TEST(DaShift, DropsAndRenumbersVariables) {
  daini(2, 3, 0);
  std::int32_t a = 0, c = 0;
  daall(a, "A", 2, 3);
  daall(c, "C", 2, 3);
  test::from_poly({{Mono{}, 3.0}, {Mono{0, 1, 1}, 1.0}, {Mono{1}, 1.0}}, a);
  dashift(a, c, 1);
  EXPECT_TRUE(same_poly(to_poly(c), {{Mono{}, 3.0}, {Mono{1, 1}, 1.0}}, 0.0));
}

}  // namespace
}  // namespace zk

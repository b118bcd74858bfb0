// Closed orbit by Newton steps on the power-series one-turn map: each step expands the map
// around the guess and corrects it with the inverse of its linear part minus the unit matrix.
#include <cmath>
#include <string>

#include "damap/blocks.h"
#include "damap/map.h"
#include "normalform/blocks.h"
#include "optics/blocks.h"
#include "optics/matrix/matrix_kernel.h"
#include "platform/io.h"
#include "platform/numbers.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"

namespace zk {

namespace {

constexpr const char* plane_label[3] = {" CLOX ", " CLOY ", " CLOS "};
constexpr const char* deviation_label[3] = {"  D-X ", "  D-Y ", "  D-S "};

void set_start_point(const Vec<double, 6>& z) {
  tra.ray_position(1, 1) = z(1);
  tra.ray_slope(1, 1) = z(2);
  tra.ray_position(1, 2) = z(3);
  tra.ray_slope(1, 2) = z(4);
  syos.orbit_sigma0(1) = z(5);
  syos.orbit_dp0(1) = z(6);
}

// One map evaluation at z: the inverted derivative matrix in w and the deviations |z - zo|.
void evaluate(int n, const Vec<double, 6>& z, std::int32_t* pivots, double* w, Vec<double, 6>& d,
              Vec<double, 6>& ad) {
  set_start_point(z);
  umlauda();
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) w[(j - 1) * n + (i - 1)] = sixdim.matrix_minus_unit(i, j);
  int status = 0;
  dinv(n, w, n, pivots, status);
  if (status != 0) io::lwrite(6, " ATTENTION, MATRIX SINGULAR ");
  Vec<double, 6> zo;
  zo(1) = tra.ray_position(1, 1);
  zo(2) = tra.ray_slope(1, 1);
  zo(3) = tra.ray_position(1, 2);
  zo(4) = tra.ray_slope(1, 2);
  zo(5) = n == 6 ? syos.orbit_sigma0(1) : 0.0;
  zo(6) = n == 6 ? syos.orbit_dp0(1) : 0.0;
  for (int i = 1; i <= 6; ++i) {
    d(i) = z(i) - zo(i);
    ad(i) = std::fabs(d(i));
  }
  ad(5) = ad(5) * 0.01;
}

void print_planes(int n, const Vec<double, 6>& z) {
  for (int k = 1; k <= n / 2; ++k)
    io::fwrite(6, "(5X,A6,1P,2(1X,G16.9))", plane_label[k - 1], z(2 * k - 1), z(2 * k));
}

// The size of the deviation: the positions x, y and, in 6D, both longitudinal coordinates
// (sigma / 100 and delta), so that a residual in delta keeps the search going.
double accuracy_of(int n, const Vec<double, 6>& ad) {
  double s = 0.0;
  for (int k = 1; k <= n / 2; ++k) s = s + ad(2 * k - 1) * ad(2 * k - 1);
  if (n == 6) s = s + ad(6) * ad(6);
  return std::sqrt(s);
}

// Newton step from the deviations; false when it does not improve on the previous accuracy.
bool step(int n, int it, Vec<double, 6>& z, const double* w, const Vec<double, 6>& d,
          const Vec<double, 6>& ad, double& previous) {
  Vec<double, 6> dz;
  dz.fill(0.0);
  for (int i = 1; i <= n; ++i) {
    double s = 0.0;
    for (int j = 1; j <= n; ++j) s = s + w[(j - 1) * n + (i - 1)] * d(j);
    dz(i) = s;
  }
  if (std::fabs(syn.momentum_offset) > pic && n == 6) dz(6) = 0.0;
  io::fwrite(6, "(5X,A)", "---- closed orbit before correction----");
  print_planes(n, z);
  const double accuracy = accuracy_of(n, ad);
  // In 6D an accuracy of 0 after one of 0 is no worsening: the step goes on until the slopes
  // and delta meet their precision too.
  const bool both_zero = n == 6 && accuracy == 0.0 && previous == 0.0;
  if (it > 1 && accuracy >= previous && !both_zero) {
    io::fwrite(6, "(/,5X,A,I1,A,A,I4,/)", "NO IMPROVEMENT OF ", n, "-D DA CLOSED ORBIT ",
               "CALCULATION IN ITERATION: ", it);
    return false;
  }
  for (int i = 1; i <= n; ++i) z(i) = z(i) + dz(i);
  previous = accuracy;
  if (it != clo.itco) {
    io::fwrite(6, "(5X,A)", "---- after DA correction----");
    print_planes(n, z);
    io::fwrite(6, "(5X,A,I3,A,D13.6,/)", " ITERAT.=", it, " ACCURACY=", accuracy);
  }
  return true;
}

bool converged(int n, const Vec<double, 6>& ad) {
  for (int k = 1; k <= n / 2; ++k)
    if (ad(2 * k - 1) > clo.orbit_position_precision || ad(2 * k) > clo.orbit_slope_precision) return false;
  return true;
}

}  // namespace

void clorda(const std::int32_t& n, std::int32_t* pivots, double* w) {
  io::fwrite(6, "(/,A,/,T10,A,I1,A,/)", std::string(131, '-'), "ENTERING ", n,
             "-D DA CLOSED ORBIT CALCULATION");
  Vec<double, 6> z;
  z.fill(0.0);
  if (norf.degrees_of_freedom == 3) {
    z(1) = co6d.orbit_position(1);
    z(2) = co6d.orbit_slope(1);
    z(3) = co6d.orbit_position(2);
    z(4) = co6d.orbit_slope(2);
    z(5) = co6d.orbit_position(3);
    z(6) = co6d.orbit_slope(3);
    if (std::fabs(syn.momentum_offset) > pic) z(6) = syn.momentum_offset;
  } else {
    z(1) = tra.clo(1);
    z(2) = tra.clop(1);
    z(3) = tra.clo(2);
    z(4) = tra.clop(2);
    z(6) = syos.orbit_dp0(1);
  }
  Vec<double, 6> d, ad;
  double previous = 1e38;
  int it = 1;
  bool done = false;  // converged before the last iteration, or no improvement
  bool improving = true;
  for (; it <= clo.itco; ++it) {
    evaluate(n, z, pivots, w, d, ad);
    if (converged(n, ad)) {
      done = true;
      break;
    }
    if (!step(n, it, z, w, d, ad, previous)) {
      improving = false;
      break;
    }
  }
  if (improving && !done) {
    io::fwrite(6, "(T10,A,/,T10,A,2X,I4,/,T10,A)", "DA CLOSED ORBIT CALCULATION",
               "MAXIMUM NUMBER OF ITERATIONS ACHIEVED--->", clo.itco, "PROCEDURE MAY NOT HAVE CONVERGED");
    it = clo.itco;
  }
  if (improving && it < clo.itco) {
    improving = step(n, it, z, w, d, ad, previous);
    if (improving) evaluate(n, z, pivots, w, d, ad);
  }
  if (improving) {
    io::fwrite(6, "(T5,A,I1,A,A,I4,/)", "SUCCESSFULL END OF ", n, "-D DA CLOSED ORBIT ",
               "CALCULATION IN ITERATION: ", it);
    for (int k = 1; k <= n / 2; ++k)
      io::fwrite(6, "(5X,A6,1P,2(1X,G16.9),/,5X,A6,1P,2(1X,G16.9))", plane_label[k - 1], z(2 * k - 1),
                 z(2 * k), deviation_label[k - 1], ad(2 * k - 1), ad(2 * k));
    io::fwrite(6, "(5X,A,I3,A,D13.6,/)", " ITERAT.=", it, " ACCURACY=", accuracy_of(n, ad));
  }
  if (n == 6) {
    co6d.orbit_position(1) = z(1);
    co6d.orbit_position(2) = z(3);
    co6d.orbit_position(3) = z(5);
    co6d.orbit_slope(1) = z(2);
    co6d.orbit_slope(2) = z(4);
    co6d.orbit_slope(3) = z(6);
  } else {
    tra.clo(1) = z(1);
    tra.clop(1) = z(2);
    tra.clo(2) = z(3);
    tra.clop(2) = z(4);
  }
}

}  // namespace zk

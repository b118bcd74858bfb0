// Halo generators: flat amplitude bands, Gaussian planes, energy spread and bunch length, the
// radial band, and the reading of a distribution file.
#include "collimation/halo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "collimation/random.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"
#include "state/blocks_requests.h"

namespace zk {
namespace {

constexpr int log_unit = 54;  // halosweep.out

inline double two_pi() {
  return 8.0 * std::atan(1.0);
}

// The distribution arrays hold npart_coll particles; a larger total would overrun them.
void check_total(std::int32_t n, const char* who) {
  if (n > npart_coll) {
    io::lwrite(6, "ERR> ", who, ": particle total", n, " exceeds the", npart_coll,
               " entries of the distribution");
    stop(1);
  }
}

// One plane on the ellipse of amplitude A, uniform in [c - w, c + w] sigma: invariant
// W = A^2 eps, phase from sin(2 pi u2), and a random sign of the angle root. Three draws.
// Where sin(2 pi u2) = +-1 the root argument W / beta - z^2 / beta^2 is zero but can round below
// it; it is taken as 0 there (the particle at the edge of the ellipse), never as a NaN.
inline void band_plane(double c, double w, double eps, double beta, double alpha, double twopi, double& z,
                       double& zp) {
  const double u1 = rndm4();
  const double a = ((u1 - 0.5) + (u1 - 0.5)) * w + c;
  const double winv = a * a * eps;
  const double u2 = rndm4();
  z = std::sin(twopi * u2) * std::sqrt(winv * beta);
  const double u3 = rndm4();
  const double r = std::sqrt(std::max(0.0, winv / beta - (z * z) / (beta * beta)));
  if (u3 <= 0.5) {
    zp = -r - alpha * z / beta;
  } else {
    zp = r - alpha * z / beta;
  }
}

// One Gaussian plane of rms size sqrt(eps beta): uniform phase, invariant -2 eps ln u with the
// logarithm taken in single precision. Two draws.
inline void gauss_plane(double eps, double beta, double alpha, double twopi, double& z, double& zp) {
  const double phi = twopi * double(rndm4());
  const float lnu = std::log(rndm4());  // single-precision logarithm
  const double winv = -2.0 * eps * double(lnu);
  z = std::sqrt(winv * beta) * std::cos(phi);
  zp = -std::sqrt(winv / beta) * (alpha * std::cos(phi) + std::sin(phi));
}

// Vertical window of the redraw: off the axis by more than 8 um, heading back with at most
// 0.1 mrad.
inline bool in_window(double y, double yp) {
  return (y < -8.0e-6 && 0.0 < yp && yp < 1.0e-4) || (y > 8.0e-6 && -1.0e-4 < yp && yp < 0.0);
}

// Transverse planes of makedis_st and makedis_de for one particle, by the sign of the centres.
// Values that fit no case leave the particle as it was and draw nothing.
void band_or_gauss(std::int32_t i, const HaloOptics& o, const HaloBand& b, double twopi,
                   const HaloParticles& p) {
  const double ax = o.alpha_x, ay = o.alpha_y, bx = o.beta_x, by = o.beta_y, ex = o.emit_x, ey = o.emit_y;
  const double nx = b.nx, dx = b.dx, ny = b.ny, dy = b.dy;
  HaloArray &x = p.x, &xp = p.xp, &y = p.y, &yp = p.yp;
  if (nx > 0.0 && ny == 0.0) {
    band_plane(nx, dx, ex, bx, ax, twopi, x(i), xp(i));
    gauss_plane(ey, by, ay, twopi, y(i), yp(i));
  } else if (nx == 0.0 && ny > 0.0) {
    band_plane(ny, dy, ey, by, ay, twopi, y(i), yp(i));
    gauss_plane(ex, bx, ax, twopi, x(i), xp(i));
  } else if (nx == 0.0 && ny == 0.0) {
    gauss_plane(ex, bx, ax, twopi, x(i), xp(i));
    gauss_plane(ey, by, ay, twopi, y(i), yp(i));
  } else {
    io::lwrite(6, "Error - beam parameters not correctly set!");
  }
}

// The same lines on standard output and on the log.
void both(std::initializer_list<const char*> lines, int extra_log_blank = 0) {
  for (int unit : {6, log_unit}) {
    for (const char* l : lines) {
      if (*l == '\0') {
        io::lwrite(unit);
      } else {
        io::lwrite(unit, l);
      }
    }
  }
  for (int k = 0; k < extra_log_blank; ++k) io::lwrite(log_unit);
}

}  // namespace

void makedis(std::int32_t n, const HaloOptics& o, const HaloBand& b, const HaloParticles& p) {
  const double ax = o.alpha_x, ay = o.alpha_y, bx = o.beta_x, by = o.beta_y, ex = o.emit_x, ey = o.emit_y;
  const double e0 = o.e0;
  const double nx = b.nx, dx = b.dx, ny = b.ny, dy = b.dy;
  HaloArray &x = p.x, &xp = p.xp, &y = p.y, &yp = p.yp, &e = p.e, &s = p.s;
  check_total(n, "makedis");
  const double twopi = two_pi();
  both({"", "Generation of particle distribution Version 1", "",
        "This routine generates particles in phase space", "X/XP and Y/YP ellipses, as defined in the input",
        "parameters. Distribution is flat in the band.", "X and Y are fully uncorrelated.", ""});
  io::lwrite(log_unit, "INFO>  Number of particles   = ", n);
  io::lwrite(log_unit, "INFO>  Av number of x sigmas = ", nx);
  io::lwrite(log_unit, "INFO>  +- spread in x sigmas = ", dx);
  io::lwrite(log_unit, "I0NFO>  Av number of y sigmas = ", ny);
  io::lwrite(log_unit, "INFO>  +- spread in y sigmas = ", dy);
  io::lwrite(log_unit, "INFO>  Nominal beam energy   = ", e0);
  io::lwrite(log_unit, "INFO>  Sigma_x0 = ", std::sqrt(ex * bx));
  io::lwrite(log_unit, "INFO>  Sigma_y0 = ", std::sqrt(ey * by));
  io::lwrite(log_unit, "INFO>  Beta x   = ", bx);
  io::lwrite(log_unit, "INFO>  Beta y   = ", by);
  io::lwrite(log_unit, "INFO>  Alpha x  = ", ax);
  io::lwrite(log_unit, "INFO>  Alpha y  = ", ay);
  for (std::int32_t i = 1; i <= n; ++i) {
    for (std::int32_t attempt = 1;; ++attempt) {
      band_plane(nx, dx, ex, bx, ax, twopi, x(i), xp(i));
      band_plane(ny, dy, ey, by, ay, twopi, y(i), yp(i));
      if (!cut.redraw_cut || in_window(y(i), yp(i))) break;
      // A band that cannot reach the window would redraw for ever.
      if (attempt == makedis_max_redraw) {
        io::lwrite(6, "ERR>  makedis: particle", i, " missed the vertical redraw window in",
                   makedis_max_redraw, " draws; review the vertical band or the cut switch");
        stop(1);
      }
    }
    e(i) = e0;
    s(i) = 0.0;
  }
}

void makedis_st(std::int32_t n, const HaloOptics& o, const HaloBand& b, const HaloParticles& p) {
  check_total(n, "makedis_st");
  const double twopi = two_pi();
  io::lwrite(6, "  New routine to add the finite beam size in the");
  io::lwrite(6, "  other dimension (XN, 08-06-2005).");
  for (std::int32_t i = 1; i <= n; ++i) {
    band_or_gauss(i, o, b, twopi, p);
    p.e(i) = o.e0;
    p.s(i) = 0.0;
  }
}

void makedis_de(std::int32_t n, const HaloOptics& o, const HaloBand& b, const HaloParticles& p,
                double enerror, double bunchlength) {
  check_total(n, "makedis_de");
  const double twopi = two_pi();
  io::lwrite(6, "Generation of bunch with dp/p and length:");
  io::lwrite(6, "  RMS bunch length  = ", bunchlength);
  io::lwrite(6, "  RMS energy spread = ", enerror);
  for (std::int32_t i = 1; i <= n; ++i) band_or_gauss(i, o, b, twopi, p);
  // Longitudinal pair: each value cut at 5 by ran_gauss, the pair cut to the disc of radius 2
  // (acceptance 1 - exp(-2) = 0.86, so the loop ends quickly). g1 is the offset, g2 the energy.
  for (std::int32_t i = 1; i <= n; ++i) {
    double g1, g2;
    do {
      g1 = ran_gauss(5.0);
      g2 = ran_gauss(5.0);
    } while (g1 * g1 + g2 * g2 > 4.0);
    p.e(i) = (enerror * g2 + 1.0) * o.e0;
    p.s(i) = bunchlength * g1;
  }
}

void makedis_radial(std::int32_t n, const HaloOptics& o, double nr, double ndr, const HaloParticles& p) {
  const double ax = o.alpha_x, ay = o.alpha_y, bx = o.beta_x, by = o.beta_y, ex = o.emit_x, ey = o.emit_y;
  const double e0 = o.e0;
  HaloArray &x = p.x, &xp = p.xp, &y = p.y, &yp = p.yp, &e = p.e, &s = p.s;
  check_total(n, "makedis_radial");
  const double twopi = two_pi();
  // The radial amplitude shared equally by the two planes.
  const double c = nr * 0.7071067811865475;
  const double w = ndr * 0.7071067811865475;
  both({"", "Generation of particle distribution Version 2", "",
        "This routine generates particles in that are fully", "correlated between X and Y.", ""},
       1);
  io::lwrite(log_unit, "INFO>  Number of particles   = ", n);
  io::lwrite(log_unit, "INFO>  Av number of x sigmas = ", c);
  io::lwrite(log_unit, "INFO>  +- spread in x sigmas = ", w);
  io::lwrite(log_unit, "INFO>  Av number of y sigmas = ", c);
  io::lwrite(log_unit, "INFO>  +- spread in y sigmas = ", w);
  io::lwrite(log_unit, "INFO>  Nominal beam energy   = ", e0);
  io::lwrite(log_unit, "INFO>  Sigma_x0 = ", std::sqrt(ex * bx));
  io::lwrite(log_unit, "INFO>  Sigma_y0 = ", std::sqrt(ey * by));
  io::lwrite(log_unit);
  for (std::int32_t i = radial_counter.done + 1; i <= n; ++i) {
    band_plane(c, w, ex, bx, ax, twopi, x(i), xp(i));
    band_plane(c, w, ey, by, ay, twopi, y(i), yp(i));
    e(i) = e0;
    s(i) = 0.0;
    radial_counter.done = i;
  }
}

void open_input(int unit, const FixedText<80>& name, const char* what) {
  const std::string file(name.trimmed());
  std::string title(what);
  if (!title.empty() && title[0] >= 'a' && title[0] <= 'z') title[0] = char(title[0] - 'a' + 'A');
  std::error_code ec;
  if (file.empty() || !std::filesystem::is_regular_file(file, ec)) {
    io::lwrite(6, "ERR>  " + title + " not found: ", file);
    stop(1);
  }
  if (int st = io::open(unit, io::Form::formatted, file); st != 0) {
    io::lwrite(6, "ERR>  Cannot open the " + std::string(what) + " ", file, " iostat", st);
    stop(1);
  }
}

void readdis(const FixedText<80>& name, std::int32_t& n, const HaloParticles& p) {
  HaloArray &x = p.x, &xp = p.xp, &y = p.y, &yp = p.yp, &e = p.e, &s = p.s;
  constexpr int unit = 111;
  check_total(n, "readdis");
  io::lwrite(6, "Reading input bunch from ", name);
  // A missing file is an error, not an empty bunch.
  open_input(unit, name, "distribution file");
  const std::string file(name.trimmed());
  static const char* const field[6] = {"x [m]", "xp [rad]", "y [m]", "yp [rad]", "s [mm]", "energy [MeV]"};
  const double mass = syn.particle_mass;
  std::int32_t count = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    // A record may span lines; one cut short by the end of the file is not a particle.
    double v[6] = {0, 0, 0, 0, 0, 0};
    const int st = io::lread(unit, v[0], v[1], v[2], v[3], v[4], v[5]);
    if (st < 0) break;
    // The stop names the particle and the line its record ends in.
    const auto refuse = [&](const std::string& what) {
      const std::string at = "ERR>  Particle " + std::to_string(i) + " of the distribution file " + file +
                             " (ending in line " + std::to_string(io::record_number(unit)) + ")";
      io::close(unit);
      io::lwrite(6, at + what);
      stop(1);
    };
    if (st > 0) refuse(" is not six numbers, iostat " + std::to_string(st));
    // Every value finite and the energy above the rest mass: a record that is one number short
    // shifts the later ones, and the energy is where that shows.
    const auto is = [&](int k) { return std::string(": ") + field[k] + " = " + io::number_text(v[k]); };
    for (int k = 0; k < 6; ++k)
      if (!std::isfinite(v[k])) refuse(is(k) + " is not a finite number");
    if (!(v[5] > mass)) refuse(is(5) + " is not above the rest mass " + io::number_text(mass) + " MeV");
    // The momentum comes from E^2 - m^2.
    if (!std::isfinite(v[5] * v[5])) refuse(is(5) + " overflows its square, the momentum");
    x(i) = v[0];
    xp(i) = v[1];
    y(i) = v[2];
    yp(i) = v[3];
    s(i) = v[4];
    e(i) = v[5];
    count = i;
  }
  n = count;
  io::lwrite(6, "Number of particles in the bunch = ", n);
  io::close(unit);
}

}  // namespace zk

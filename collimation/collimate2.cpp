// Jaw pass of an ordinary collimator.
//
// Each particle is put into the frame of the jaw it approaches: rotated into the jaw plane,
// mirrored so that the jaw lies at positive x, shifted by half gap and offset so that the jaw
// surface is x = 0, and sheared by the jaw tilt so that the surface is flat along s. Outside the
// material it drifts; inside, the jaw Monte Carlo carries it. The jaws are semi-infinite in
// depth and unlimited along the other axis; the tilt is applied as a small-angle shear.
#include "collimation/collimate2.h"

#include <algorithm>
#include <cmath>

#include "collimation/blocks.h"
#include "collimation/jaw.h"
#include "collimation/random.h"
#include "collimation/scattering.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int unit_first_impacts = 39;
constexpr int unit_brena = 48;
constexpr int unit_first_impacts_acc = 9996;
constexpr int unit_pencil = 9997;
// Shared by the two impact files, units 39 and 9996: four integers, two lengths and eight
// coordinates, so both writes must pass exactly 14 values in this order.
constexpr const char* impact_format = "(I5,1X,I7,1X,I2,1X,I1,2(1X,F5.3),8(1X,E17.9))";

}  // namespace

// Holds only in turn 1. The value 999 spreads the beam over database rows 1 to 3 by integer
// division with inclusive ends: for n = 100, row 2 takes j from 33 to 66.
bool pencil_particle(std::int32_t j, std::int32_t n) {
  if (info.iturn != 1) return false;
  const std::int32_t ic = icoll.icoll;
  if (ic == pencil.ipencil) return true;
  return pencil.ipencil == 999 && ic <= 3 && (ic - 1) * n / 3 <= j && j <= ic * n / 3;
}

// A positive tilt pivots at the entrance, so only the angle changes. A negative tilt pivots at the
// exit: with length 1 m and t = -0.001 the surface at the entrance lies 1 mm further back, so x
// drops by about 1 mm and the angle grows by 0.001.
void tilt_jaw(double length, double t) {
  if (t > 0.0) {
    phase.xp = phase.xp - t;
  } else if (t < 0.0) {
    phase.x = phase.x + length * std::sin(t);
    phase.xp = phase.xp - t;
  }
}

// Expects the particle at the exit plane, after the full length. A positive tilt has moved the
// surface by length * t there; for a negative tilt the two x terms nearly cancel, because the
// pivot is at the exit.
void untilt_jaw(double length, double t) {
  if (t > 0.0) {
    phase.x += length * t;
    phase.xp += t;
  } else if (t < 0.0) {
    phase.x += length * t;
    phase.xp += t;
    phase.x -= length * std::sin(t);
  }
}

// Moves the particle through the free space ahead of the material, where z is the length left from
// the entry point on. z equal to length gives no drift; z = 0 crosses the whole collimator.
double drift_to_jaw(double length, double z) {
  const double drift = length - z;
  if (drift > 0.0) {
    phase.x += drift * phase.xp;
    phase.y += drift * phase.yp;
  }
  return drift;
}

// Carries a survivor from its exit point drift + s to the end plane. The 1e-15 bound ignores
// rounding residue. drift grows by the same amount, while the returned rest lets the caller work
// out the path in material.
double drift_after_jaw(double length, double s, double& drift) {
  const double rest = length - (drift + s);
  if (rest > 1e-15) {
    phase.x += rest * phase.xp;
    phase.y += rest * phase.yp;
    drift = drift + rest;
  }
  return rest;
}

// The comparison takes both characters and is case sensitive, so one-letter codes need their
// trailing blank. A result of 0 means no match, on which collimate2 stops the run.
std::int32_t material_index_of(const FixedText<2>& code) {
  static const char* const codes[] = {"BE", "AL", "CU", "W ", "PB", "C ", "C2", "VA", "BL"};
  static const std::int32_t index[] = {1, 2, 3, 4, 5, 6, 7, 11, 12};
  for (int k = 0; k < 9; ++k)
    if (code.c[0] == codes[k][0] && code.c[1] == codes[k][1]) return index[k];
  return 0;
}

// Replaces x and y but adds to xp and yp, so collimate2 must have stored the outgoing angles
// first. With zero offset, a particle leaving at depth pencil_dx with ys = 0 gives u = 0 and lands
// on m times the pencil position.
void leave_on_pencil(const JawSlots& slots, std::int32_t j, double m, double xs, double ys, double cr,
                     double sr) {
  const std::int32_t ic = icoll.icoll;
  // The pencil trajectory already lies pencil_dx beyond the jaw surface, the depth the particle
  // was started at: only its departure from that depth is added to the trajectory.
  const double u = m * (xs - pencil.pencil_dx(ic));
  slots.x(j) = u * cr - ys * sr;
  slots.y(j) = ys * cr + u * sr;
  slots.xp(j) += m * pencil.xp_pencil;
  slots.yp(j) += m * pencil.yp_pencil;
  slots.x(j) += m * pencil2.x_pencil(ic);
  slots.y(j) += m * pencil2.y_pencil(ic);
}

void collimate2(JawPass& pass, const JawSlots& slots) {
  const FixedText<2>& c_material = pass.material;
  const double c_length = pass.length, c_rotation = pass.rotation;
  const double c_aperture = pass.aperture, c_offset = pass.offset;
  Vec<double, 2>& c_tilt = pass.tilt;
  const std::int32_t onesided = pass.onesided, slice_number = pass.slice;
  const std::int32_t n = slots.n;
  const auto &coll_x = slots.x, &coll_xp = slots.xp, &coll_y = slots.y, &coll_yp = slots.yp;
  const auto &coll_p = slots.p, &coll_s = slots.s;
  const auto &last_hit = slots.last_hit, &absorbed_at = slots.absorbed_at, &nabs_type = slots.nabs_type;
  const auto &impact = slots.impact, &impact_divergence = slots.impact_divergence, &jaw_path = slots.jaw_path;
  const auto &particle_name = slots.particle_name, &hit_primary = slots.hit_primary;
  const std::int32_t mat = material_index_of(c_material);
  if (mat == 0) {
    io::lwrite(6, "ERR>  Material not found. STOP (ZR)", c_material);
    stop(1);
  }
  // The shortest array sets the limit, checked before the loop writes to a slot.
  const long room = std::min({coll_x.size, coll_xp.size, coll_y.size, coll_yp.size, coll_p.size, coll_s.size,
                              last_hit.size, absorbed_at.size, nabs_type.size, impact.size,
                              impact_divergence.size, jaw_path.size, particle_name.size, hit_primary.size});
  if (n > room) {
    io::lwrite(6, "ERR>  collimate2: particle count", n, "exceeds the", room, "slots");
    stop(1);
  }
  // jaw is passed only the generator, s and nabs, so material, momentum and available length
  // travel through the shared blocks and must be set before it is called.
  materia.material_index = mat;
  const double len = c_length;
  const double p0 = pass.nominal_momentum;
  cmom.length = len;
  cmom.np = n;
  nommom.p0 = p0;
  scatin_once(nommom.p0);

  const double h = c_aperture / 2.0;
  const double o = c_offset;
  const double cr = std::cos(c_rotation);
  const double sr = std::sin(c_rotation);
  // Position 123 in turn 45 gives 1230045; the two parts stay separable while the turn is below
  // 10000.
  const std::int32_t hit = 10000 * info.ielem + info.iturn;
  const double s_start = double(slice_number - 1) * len;

  for (std::int32_t j = 1; j <= n; ++j) {
    if (absorbed_at(j) != 0) continue;
    // The value -1 marks a particle that did not touch the jaw in this pass; it stays unless the
    // entry cases below overwrite it.
    impact(j) = -1.0;
    impact_divergence(j) = -1.0;
    jaw_path(j) = -1.0;
    phase.momentum_deviation = (coll_p(j) - p0) / p0;
    phase.x = coll_x(j) * cr + coll_y(j) * sr;
    phase.y = coll_y(j) * cr - coll_x(j) * sr;
    phase.xp = coll_xp(j) * cr + coll_yp(j) * sr;
    phase.yp = coll_yp(j) * cr - coll_xp(j) * sr;
    // With one jaw, a particle on the negative side leaves the loop here and keeps its stored
    // coordinates, without even a drift.
    if (onesided != 0 && phase.x < 0.0) continue;

    double m, t;
    if (phase.x < 0.0) {
      m = -1.0;
      t = -c_tilt(2);
    } else {
      m = 1.0;
      t = c_tilt(1);
    }
    phase.x = m * phase.x;
    phase.xp = m * phase.xp;
    // With h = 5 mm and o = 1 mm the surfaces lie at 6 mm and -4 mm. A particle at -4.5 mm is
    // mirrored to 4.5 and becomes 4.5 - 5 + 1 = 0.5 mm, inside the jaw.
    phase.x = phase.x - h - m * o;
    tilt_jaw(len, t);

    const bool pencil_slot = pencil_particle(j, n);
    if (pencil_slot) {
      // c_tilt refers to pass.tilt, so the zeros also hold for the later particles of this loop
      // and reach the caller.
      c_tilt(1) = 0.0;
      c_tilt(2) = 0.0;
      const double rx = grd.pencil_rmsx, ry = grd.pencil_rmsy, d = pencil.pencil_dx(icoll.icoll);
      if (rx == 0.0 && ry == 0.0) {
        phase.x = d;
        phase.xp = 0.0;
        phase.y = 0.0;
        phase.yp = 0.0;
      } else if (grd.pencil_distr == 0) {
        // Each draw gets its own statement, which fixes the order in which random numbers are
        // used; merging them into one expression could change the results.
        const double u1 = rndm4();
        const double u2 = rndm4();
        phase.x = (u1 - 0.5) * rx + d;
        phase.xp = 0.0;
        phase.y = (u2 - 0.5) * ry;
        phase.yp = 0.0;
      } else if (grd.pencil_distr == 1) {
        const double g1 = ran_gauss(2.0);
        const double g2 = ran_gauss(2.0);
        // The absolute value keeps the start at or behind the surface, so the particle begins in
        // the material.
        phase.x = std::fabs(g1 * rx + d);
        phase.xp = 0.0;
        phase.y = g2 * ry;
        phase.yp = 0.0;
      } else if (grd.pencil_distr == 2) {
        const double u1 = rndm4();
        const double g1 = ran_gauss(2.0);
        phase.x = std::fabs((u1 - 0.5) * rx + d);
        phase.xp = 0.0;
        phase.y = g1 * ry;
        phase.yp = 0.0;
      }
      if (onesided != 0) {
        m = 1.0;
        t = c_tilt(1);
      } else if (rndm4() >= 0.5f) {
        m = 1.0;
        t = c_tilt(1);
      } else {
        m = -1.0;
        t = 0.0;
      }
      io::fwrite(unit_pencil, "(F10.8,4(2X,F10.8))", phase.x, phase.xp, phase.y, phase.yp, t);
    }

    const double x0 = phase.x, xp0 = phase.xp, y0 = phase.y, yp0 = phase.yp;
    double s = 0.0;
    double z;
    // Three cases give the material length z. For x = -0.1 mm and xp = 0.001 the surface is met
    // after s = 0.1 m, which leaves z = 0.5 m of a 0.6 m jaw. A particle outside that moves
    // parallel or away, or meets the surface only past the end, gets z = 0.
    if (phase.x >= 0.0) {  // inside the jaw already at the entrance
      z = len;
      impact(j) = phase.x;
      impact_divergence(j) = phase.xp;
    } else if (phase.xp > 0.0) {  // moving towards the surface
      s = -phase.x / phase.xp;
      if (s <= 0.0) {
        io::lwrite(6, "S.LE.0 -> This should not happen");
        stop(1);
      }
      if (s < len) {
        z = len - s;
        impact(j) = 0.0;
        impact_divergence(j) = phase.xp;
      } else {
        z = 0.0;
      }
    } else {
      z = 0.0;
    }
    cjaw1.jaw_length = z;
    double drift = drift_to_jaw(len, z);

    std::int32_t nabs = 0;
    if (z > 0.0) {
      jaw(run_generator, s, nabs);
      nabs_type(j) = nabs;
      if (grd.dowrite_impact && hit_primary(j) == 0)
        io::fwrite(unit_first_impacts, impact_format, particle_name(j), info.iturn, icoll.icoll, nabs,
                   s_start + drift, s_start + drift + s, x0, xp0, y0, yp0, phase.x, phase.xp, phase.y,
                   phase.yp);
      last_hit(j) = hit;
      if (nabs == 1) {
        // Undo the tilt at the absorption point, then shift and mirror.
        if (t > 0.0) {
          // untilt_jaw fits only the end plane, so the shear is undone here at depth drift + s.
          // For a negative tilt the correction shrinks to zero towards the exit, where the jaw
          // pivots.
          phase.x += (drift + s) * t;
          phase.xp += t;
        } else if (t < 0.0) {
          phase.xp += t;
          phase.x -= std::sin(t) * (len - drift - s);
        }
        phase.x = m * (phase.x + h + m * o);
        phase.xp = m * phase.xp;
        if (grd.dowrite_impact) {
          const double ax = phase.x * cr - phase.y * sr, ay = phase.y * cr + phase.x * sr;
          const double axp = phase.xp * cr - phase.yp * sr, ayp = phase.yp * cr + phase.xp * sr;
          io::fwrite(unit_brena, "(I4,1X,F6.3,1X,F8.6,4(1X,E19.10),I2,2(1X,I7))", icoll.icoll, c_rotation,
                     s_start + drift + s, ax * 1000.0, axp * 1000.0, ay * 1000.0, ayp * 1000.0, nabs,
                     particle_name(j), info.iturn);
        }
        // Must stay at or above the 0.099 bound tested below, so that the marker is stored as it
        // is and not transformed back.
        phase.x = 0.09999;
        phase.y = 0.09999;
        absorbed_at(j) = hit;
        jaw_path(j) = z;
      } else {
        // With len = 1, drift = 0.2 and s = 0.3, z is 0.8 and the rest 0.5, leaving 0.3 m crossed
        // in material.
        jaw_path(j) = z - drift_after_jaw(len, s, drift);
      }
    }

    if (phase.x >= 0.099) {  // the absorbed marker range
      coll_x(j) = phase.x;
      coll_y(j) = phase.y;
    } else {
      untilt_jaw(len, t);
      // Taken before the mirroring and without the half gap, because leave_on_pencil applies m
      // itself.
      const double xs = phase.x + m * o;
      phase.x = m * (phase.x + h + m * o);
      phase.xp = m * phase.xp;
      coll_x(j) = phase.x * cr - phase.y * sr;
      coll_y(j) = phase.y * cr + phase.x * sr;
      coll_xp(j) = phase.xp * cr - phase.yp * sr;
      coll_yp(j) = phase.yp * cr + phase.xp * sr;
      if (pencil_slot) leave_on_pencil(slots, j, m, xs, phase.y, cr, sr);
      // Inverts the deviation formed at the start of the loop, so momentum lost in the jaw reaches
      // the slot.
      coll_p(j) = (1.0 + phase.momentum_deviation) * p0;
      coll_s(j) = s_start + drift;
    }
    if (grd.dowrite_impact)
      io::fwrite(unit_first_impacts_acc, impact_format, particle_name(j), info.iturn, icoll.icoll, nabs,
                 coll_s(j), s_start + drift + s, coll_x(j), coll_xp(j), coll_y(j), coll_yp(j), phase.x,
                 phase.xp, phase.y, phase.yp);
  }
}

}  // namespace zk

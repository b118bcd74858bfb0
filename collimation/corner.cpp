// Corner jaws of the KOBR machine: an L-shaped collimator, one jaw limiting the horizontal plane
// on the negative side and one the vertical plane on the positive side; the beam passes in the
// quadrant between them.
//
// The particle is reflected through the closed orbit and shifted by the half gaps, so that the
// horizontal jaw fills x >= 0 and the vertical jaw y <= 0 of the jaw frame. Its approach decides
// which jaw it meets first: already inside one (or both, where the deeper one counts), or by a
// straight line to the nearer surface. The vertical jaw is handed to the jaw Monte Carlo with the
// planes exchanged, so that it sees its own depth as x. Only the horizontal jaw can be tilted.
#include <cmath>
#include <string>

#include "collimation/blocks.h"
#include "collimation/collimate2.h"
#include "collimation/jaw.h"
#include "collimation/random.h"
#include "collimation/scattering.h"
#include "platform/io.h"
#include "platform/stop.h"
#include "state/blocks.h"

namespace zk {
namespace {

constexpr int unit_brena = 48;

// The absorbed marker of this pass: 99.99 mm as it comes out of single precision.
constexpr double corner_marker = 0.09998999786376954;

void surface_stop(int which) {
  io::lwrite(6, "S.LE.0 -> This should not happen (" + std::to_string(which) + ")");
  stop(1);
}

}  // namespace

void collimatekobr(JawPass& pass, double aperture_y, const JawSlots& slots) {
  const std::int32_t mat = material_index_of(pass.material);
  if (mat < 1 || mat > 7) {
    io::lwrite(6, "ERR>  Material not found. STOP (ZR)", pass.material);
    stop(1);
  }
  materia.material_index = mat;
  const double len = pass.length, p0 = pass.nominal_momentum;
  const std::int32_t n = slots.n;
  cmom.length = len;
  cmom.np = n;
  nommom.p0 = p0;
  scatin_once(nommom.p0);
  const double hx = pass.aperture / 2.0, hy = aperture_y / 2.0, o = pass.offset, t = pass.tilt(1);
  const double cr = std::cos(pass.rotation), sr = std::sin(pass.rotation);
  const std::int32_t hit = 10000 * info.ielem + info.iturn;
  const std::int32_t ic = icoll.icoll;
  double m_pencil = 1.0;  // side of the pencil particles, carried from one to the next

  for (std::int32_t j = 1; j <= n; ++j) {
    slots.impact(j) = -1.0;
    slots.impact_divergence(j) = -1.0;
    slots.jaw_path(j) = -1.0;
    // An absorbed particle is parked by the loop, not marked: without this test a second corner
    // collimator in the same turn would take it again.
    if (slots.absorbed_at(j) != 0) continue;
    phase.x = slots.x(j);
    phase.xp = slots.xp(j);
    phase.y = slots.y(j);
    phase.yp = slots.yp(j);
    phase.momentum_deviation = (slots.p(j) - p0) / p0;
    if (phase.x >= 0.099 || phase.y >= 0.099) continue;
    phase.x = -phase.x;
    phase.xp = -phase.xp;
    phase.y = -phase.y;
    phase.yp = -phase.yp;
    if (pass.onesided != 0 && phase.x < 0.0 && phase.y > 0.0) continue;
    const bool pencil_slot = pencil_particle(j, n);
    double m = pencil_slot ? m_pencil : 1.0;
    phase.x = phase.x - hx - m * o;
    phase.y = phase.y + hy + m * o;
    tilt_jaw(len, t);
    if (pencil_slot) {
      phase.x = pencil.pencil_dx(ic);
      phase.xp = phase.y = phase.yp = 0.0;
      phase.momentum_deviation = 0.0;
      if (rndm4() < 0.5f) m = -1.0;
      if (rndm4() >= 0.5f) m = 1.0;
      m_pencil = m;
    }

    // Approach: inside a jaw at the entrance (10 both, 200 horizontal, 100 vertical), moving
    // away from both (20), or on a line to the horizontal (300), the vertical (400) or the nearer
    // of both surfaces (500).
    double s = 0.0, z = 0.0;
    bool vertical = false;
    const double x = phase.x, xp = phase.xp, y = phase.y, yp = phase.yp;
    if (x >= 0.0 && y <= 0.0) {
      z = len;
      vertical = false;
      const bool by_x = x >= -y;
      slots.impact(j) = by_x ? x : -y;
      slots.impact_divergence(j) = by_x ? xp : yp;
    } else if (x >= 0.0) {
      z = len;
      slots.impact(j) = x;
      slots.impact_divergence(j) = xp;
    } else if (y <= 0.0) {
      z = len;
      vertical = true;
      slots.impact(j) = -y;
      slots.impact_divergence(j) = yp;
    } else if (xp > 0.0 || yp < 0.0) {
      int which;
      if (yp >= 0.0) {
        which = 1;
        s = -x / xp;
      } else if (xp <= 0.0) {
        which = 2;
        s = -y / yp;
        vertical = true;
      } else {
        which = 3;
        const double sx = -x / xp, sy = -y / yp;
        // A tie goes to the vertical jaw, which then is the one met.
        vertical = sy <= sx;
        s = vertical ? sy : sx;
      }
      if (s <= 0.0) surface_stop(which);
      if (s < len) {
        z = len - s;
        slots.impact(j) = 0.0;
        slots.impact_divergence(j) = vertical ? yp : xp;
      }
    }
    cjaw1.jaw_length = z;
    double drift = drift_to_jaw(len, z);
    std::int32_t nabs = 0;
    if (z > 0.0) {
      if (vertical) {
        const double ux = phase.x, uxp = phase.xp;
        phase.x = -phase.y;
        phase.xp = -phase.yp;
        phase.y = ux;
        phase.yp = uxp;
      }
      jaw(run_generator, s, nabs);
      if (vertical) {
        const double ux = phase.x, uxp = phase.xp;
        phase.x = phase.y;
        phase.xp = phase.yp;
        phase.y = -ux;
        phase.yp = -uxp;
      }
      slots.last_hit(j) = hit;
      if (nabs == 1) {
        untilt_jaw(len, t);
        phase.x = phase.x + hx + m * o;
        phase.y = phase.y - hy - m * o;
        if (grd.dowrite_impact)
          io::fwrite(unit_brena, "(I4,2X,F5.3,2X,F8.6,4(1X,E16.7),2X,I2,2X,I5)", ic, pass.rotation, drift + s,
                     -phase.x * 1000.0, -phase.xp * 1000.0, -phase.y * 1000.0, -phase.yp * 1000.0, nabs,
                     slots.particle_name(j));
        phase.x = corner_marker;
        phase.y = corner_marker;
        slots.absorbed_at(j) = hit;
        slots.jaw_path(j) = z;
      } else {
        slots.jaw_path(j) = z - drift_after_jaw(len, s, drift);
      }
    }
    if (phase.x >= 0.099 || phase.y >= 0.099) {
      slots.x(j) = phase.x;
      slots.y(j) = phase.y;
      continue;
    }
    untilt_jaw(len, t);
    const double xs = phase.x + m * o, ys = phase.y;
    phase.x = m * (phase.x + hx + m * o);
    phase.y = phase.y - hy - m * o;
    phase.xp = m * phase.xp;
    slots.x(j) = -phase.x;
    slots.y(j) = -phase.y;
    slots.xp(j) = -phase.xp;
    slots.yp(j) = -phase.yp;
    if (pencil_slot) leave_on_pencil(slots, j, m, xs, ys, cr, sr);
    slots.p(j) = (1.0 + phase.momentum_deviation) * p0;
    slots.s(j) = slots.s(j) + drift;
  }
}

}  // namespace zk

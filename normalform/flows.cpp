// Lie operators and flows: the Lie derivative of a function along a vector field, conversion
// between a generator and its vector field, Lie series exp(:H:) applied to functions and maps
// (summed until the terms stop decreasing), products of such flows over the homogeneous orders,
// the commutator, the Poisson bracket, the factorisations of a map into flows and a resonance
// filter of a flow.
#include "normalform/normalform.h"
#include "platform/io.h"

namespace zk {

namespace {

// One scratch vector with a name.
std::int32_t scratch(std::string_view name) {
  std::int32_t h = 0;
  etallnom(&h, 1, name);
  return h;
}

void release(std::int32_t& h) {
  dadal(&h, 1);
}

// Sums the daabs norms over the phase-space components; flofacg divides this by the norm of its
// input map to get a relative size.
double norm_of_map(const std::int32_t* x) {
  double s = 0.0;
  for (int i = 0; i < ii.phase_space_dim; ++i) {
    double a = 0.0;
    daabs(x[i], a);
    s += a;
  }
  return s;
}

}  // namespace

// Sums h_i * dx/dz_i over the phase-space variables. The sum builds up in b1 and reaches y last,
// so y may be x or a component of h. With one plane, h = (z2, -z1) and x = z1^2 give 2 z1 z2.
void daflo(const std::int32_t* h, int x, int y) {
  std::int32_t b1 = scratch("B1"), b2 = scratch("B2"), b3 = scratch("B3");
  dacon(b1, 0.0);
  for (int i = 1; i <= ii.phase_space_dim; ++i) {
    dader(i, x, b2);
    damul(b2, h[i - 1], b3);
    daadd(b1, b3, b1);
  }
  dacop(b1, y);
  release(b3);
  release(b2);
  release(b1);
}

// Both inputs are copied first, so y may overlap h or rh; flofacg passes the same map for both.
void daflod(const std::int32_t* h, const std::int32_t* rh, const std::int32_t* y) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t t[6], r[6];
  etall(t, nd2);
  etall(r, nd2);
  dacopd(h, t);
  dacopd(rh, r);
  for (int i = 0; i < nd2; ++i) daflo(t, r[i], y[i]);
  dadal(r, nd2);
  dadal(t, nd2);
}

// Inverse of difd for the same sca of 1 or -1. For H = x1 x2 and sca = -1, difd gives v = (-x1,
// x2); the products here add up to 2 x1 x2 before weighting, and that factor is the degree the
// dlie weights must take out.
void intd(const std::int32_t* v, int h, double sca) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b1 = scratch("B1"), b2 = scratch("B2"), b3 = scratch("B3"), b4 = scratch("B4");
  std::int32_t x[6];
  etallnom(x, nd2, "X");
  etini(x);
  dacon(b4, 0.0);
  // h is cleared before v is read, so it must not be one of the components of v.
  dacon(h, 0.0);
  for (int k = 1; k <= ii.degrees_of_freedom; ++k) {
    // Euler's relation on each homogeneous order: sum_i x_i dH/dx_i = degree H.
    dacfu(v[2 * k - 2], dlie, b3);
    dacfu(v[2 * k - 1], dlie, b1);
    damul(b1, x[2 * k - 2], b2);
    damul(b3, x[2 * k - 1], b1);
    dalin(b2, 1.0, b1, sca, b3);
    daadd(b4, b3, b4);
  }
  dacop(b4, h);
  dadal(x, nd2);
  release(b4);
  release(b3);
  release(b2);
  release(b1);
}

// With sca = -1, the value both callers here use, daflo along v gives the same result as etpoi(h1,
// f). The components of v are written while h1 is still needed, so h1 must not be among them.
void difd(int h1, const std::int32_t* v, double sca) {
  for (int k = 1; k <= ii.degrees_of_freedom; ++k) {
    dader(2 * k - 1, h1, v[2 * k - 1]);
    dader(2 * k, h1, v[2 * k - 2]);
    dacmu(v[2 * k - 2], sca, v[2 * k - 2]);
  }
}

// eps does not end the sum: it only marks where the test for non-decreasing terms begins. With eps
// = 1e-9 and term norms 1e-3, 1e-10, 1e-17, 1e-17, the second term arms the test, the third passes
// it and the fourth stops the loop, though b3 already includes that fourth term.
void expflo(const std::int32_t* h, int x, int y, double eps, int nrmax) {
  std::int32_t b1 = scratch("B1"), b2 = scratch("B2"), b3 = scratch("B3"), b4 = scratch("B4");
  dacop(x, b4);
  dacop(x, b1);
  bool more = true;
  double xnorm = 1.0e30;
  bool done = false;
  for (int n = 1; n <= nrmax && !done; ++n) {
    // Next term L^n X / n! from the previous one.
    dacmu(b1, 1.0 / n, b2);
    daflo(h, b2, b1);
    daadd(b4, b1, b3);
    double xn = 0.0;
    daabs(b1, xn);
    if (more) {
      if (xn <= eps) more = false;
    } else if (xn >= xnorm) {
      done = true;  // the terms no longer decrease: rounding level reached
      break;
    }
    dacop(b3, b4);
    xnorm = xn;
  }
  // When nrmax runs out, the partial sum is still returned. A level of 0 or more also reads a new
  // level from unit 5; a negative level passes over this silently.
  if (!done && printing.level >= 0) {
    io::lwrite(6, " NORM ", eps, " NEVER REACHED IN EXPFLO ");
    io::lwrite(6, "NEW IDPR ");
    io::lread(5, printing.level);
  }
  dacop(b3, y);
  release(b4);
  release(b3);
  release(b2);
  release(b1);
}

void expflod(const std::int32_t* h, const std::int32_t* x, const std::int32_t* w, double eps, int nrmax) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b0 = scratch("B0");
  std::int32_t v[6];
  etallnom(v, nd2, "V");
  dacopd(x, v);
  for (int i = 0; i < nd2; ++i) {
    expflo(h, v[i], b0, eps, nrmax);
    dacop(b0, v[i]);
  }
  dacopd(v, w);
  dadal(v, nd2);
  release(b0);
}

// Applies one exponential per homogeneous order, each to the result of the one before. For orders
// 2 to 4, ifac = 1 runs 4, 3, 2 and yields exp(f2) exp(f3) exp(f4) x; other values run 2, 3, 4 and
// yield exp(f4) exp(f3) exp(f2) x. An empty range returns x.
void facflo(const std::int32_t* h, int x, int w, int nrmin, int nrmax, double sca, int ifac) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t bm[6], b0[6];
  etallnom(bm, nd2, "BM");
  etallnom(b0, nd2, "B0");
  std::int32_t v = scratch("V");
  dacop(x, v);
  // A negative argument makes daeps return the current tolerance, which then serves as the
  // threshold for expflo.
  double eps = -1.0;
  daeps(eps);
  const int nmax = 100;
  const int first = ifac == 1 ? nrmax : nrmin;
  const int last = ifac == 1 ? nrmin : nrmax;
  const int step = ifac == 1 ? -1 : 1;
  for (int k = first; step > 0 ? k <= last : k >= last; k += step) {
    taked(h, k, b0);
    dacmud(b0, sca, bm);
    expflo(bm, v, b0[0], eps, nmax);
    dacop(b0[0], v);
  }
  dacop(v, w);
  release(v);
  dadal(b0, nd2);
  dadal(bm, nd2);
}

void facflod(const std::int32_t* h, const std::int32_t* x, const std::int32_t* w, int nrmin, int nrmax,
             double sca, int ifac) {
  // Component i reads only x[i], so w may be x, but not h, which every later component reads
  // again.
  for (int i = 0; i < ii.phase_space_dim; ++i) facflo(h, x[i], w[i], nrmin, nrmax, sca, ifac);
}

// Differentiation lowers the degree by one, so generator orders 3 to 4 become vector-field orders
// 2 to 3; hence the shifted limits.
void fexpo(int h, const std::int32_t* x, const std::int32_t* w, int nrmin, int nrmax, double sca, int ifac) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6];
  etall(v, nd2);
  difd(h, v, -1.0);
  facflod(v, x, w, nrmin - 1, nrmax - 1, sca, ifac);
  dadal(v, nd2);
}

// Component i is the sum over j of x_j dy_i/dz_j - y_j dx_i/dz_j. In one plane, x = (z2, 0) and y
// = (0, z1) give (-z1, z2). The result is gathered in t3, so h may be x or y, as flofacg relies
// on.
void etcom(const std::int32_t* x, const std::int32_t* y, const std::int32_t* h) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t t1 = 0, t2 = 0, t3[6];
  etall(&t1, 1);
  etall(&t2, 1);
  etall(t3, nd2);
  for (int i = 0; i < nd2; ++i) dacon(t3[i], 0.0);
  for (int i = 1; i <= nd2; ++i)
    for (int j = 1; j <= nd2; ++j) {
      dader(j, x[i - 1], t1);
      dader(j, y[i - 1], t2);
      damul(x[j - 1], t2, t2);
      damul(y[j - 1], t1, t1);
      dasub(t2, t1, t1);
      daadd(t3[i - 1], t1, t3[i - 1]);
    }
  dacopd(t3, h);
  dadal(t3, nd2);
  dadal(&t2, 1);
  dadal(&t1, 1);
}

// The sign convention is {x1, x2} = +1, with odd variables as positions and even ones as momenta.
void etpoi(int x, int y, int h) {
  std::int32_t t1 = 0, t2 = 0, t3 = 0;
  etall(&t1, 1);
  etall(&t2, 1);
  etall(&t3, 1);
  dacon(t3, 0.0);
  for (int k = 1; k <= ii.degrees_of_freedom; ++k) {
    dader(2 * k - 1, x, t1);
    dader(2 * k, y, t2);
    damul(t1, t2, t1);
    daadd(t3, t1, t3);
    dader(2 * k - 1, y, t1);
    dader(2 * k, x, t2);
    damul(t1, t2, t1);
    dasub(t3, t1, t3);
  }
  dacop(t3, h);
  dadal(&t3, 1);
  dadal(&t2, 1);
  dadal(&t1, 1);
}

void exp1d(int h, int x, int y, double eps, int nrmax) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6];
  etall(v, nd2);
  difd(h, v, -1.0);
  expflo(v, x, y, eps, nrmax);
  dadal(v, nd2);
}

void expnd2(int h, const std::int32_t* x, const std::int32_t* w, double eps, int nrmax) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t b0 = 0, v[6];
  etall(&b0, 1);
  etall(v, nd2);
  dacopd(x, v);
  for (int i = 0; i < nd2; ++i) {
    exp1d(h, v[i], b0, eps, nrmax);
    dacop(b0, v[i]);
  }
  dacopd(v, w);
  dadal(v, nd2);
  dadal(&b0, 1);
}

// Splits xy into its linear part x and a flow h with one exponential per order. Composing the full
// map with its inverted linear part leaves the identity plus terms of order 2 and up, which the
// loop then removes.
void flofac(const std::int32_t* xy, const std::int32_t* x, const std::int32_t* h) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6], w[6];
  etallnom(v, nd2, "V");
  etallnom(w, nd2, "W");
  dacopd(xy, x);
  dacopd(x, v);
  daclrd(w);
  // Inverse of the linear part only.
  danot(1);
  etinv(v, w);
  danot(ii.order);
  etcct(x, w, v);
  // x had to hold the full map for the composition above; copying again at order 1 cuts it down to
  // the linear part.
  danot(1);
  dacopd(xy, x);
  danot(ii.order);
  dacopd(v, w);
  daclrd(h);
  // After step k, w is the identity through order k, so order k + 1 can be read off directly. For
  // a component z + a z^2 depending on z alone, step 2 stores a z^2 and leaves z - a^2 z^3, so
  // step 3 stores -a^2 z^3.
  for (int k = 2; k <= ii.order; ++k) {
    taked(w, k, v);
    dalind(v, 1.0, h, 1.0, h);
    facflod(h, w, v, k, k, -1.0, -1);
    dacopd(v, w);
  }
  dadal(w, nd2);
  dadal(v, nd2);
}

void liefact(const std::int32_t* xy, const std::int32_t* x, int h) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6];
  etall(v, nd2);
  flofac(xy, x, v);
  intd(v, h, -1.0);
  dadal(v, nd2);
}

// Finds one generator h for the whole map by iteration. On entry h must hold a starting guess:
// exp(-h) is applied to xy, and what differs from the identity corrects h.
void flofacg(const std::int32_t* xy, const std::int32_t* h, double epsone) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t v[6], w[6], t[6], x[6], z[6];
  etallnom(v, nd2, "V");
  etallnom(w, nd2, "W");
  etallnom(t, nd2, "T");
  etallnom(x, nd2, "Z");
  etallnom(z, nd2, "Z");
  etini(v);
  daclrd(w);
  const double r = 1.0 / norm_of_map(xy);
  double xn = 1.0e4;
  double xnorm = 1.0e36;
  bool more = false;
  int k = 1;
  for (int iter = 1; iter <= 1000; ++iter) {
    dacmud(h, -1.0, t);
    expflod(t, xy, x, 1.0e-9, 1000);
    dalind(x, 1.0, v, -1.0, t);
    // xn is still the size from the previous pass, so the costlier correction starts once the
    // linear one has come close enough.
    if (xn < epsone) {
      // Quadratic step: second-order correction of the generator.
      if (printing.level >= 0) io::lwrite(6, "xn quadratic", xn);
      daflod(t, t, w);
      // Logarithm of identity plus t to second order: t = a z^2 becomes a z^2 - a^2 z^3.
      dalind(t, 1.0, w, -0.5, t);
      dacopd(t, z);
      dacopd(t, w);
      etcom(h, w, x);
      etcom(x, w, x);
      // w becomes the m-fold commutator of h with t, needed even where its coefficient is zero
      // because the next one builds on it. h must stay unchanged until the loop ends.
      for (int m = 1; m <= 10; ++m) {
        etcom(h, w, w);
        dalind(z, 1.0, w, integratedex.coefficients(m), z);
      }
      dacopd(z, t);
      dalind(h, 1.0, x, 0.08333333333333333, h);
    }
    dalind(t, 1.0, h, 1.0, h);
    xn = r * norm_of_map(t);
    if (xn >= epsone && printing.level >= 0) io::lwrite(6, " xn linear ", xn);
    // Here more turns true once the size has fallen below 1e-9; from then on the first pass
    // without a decrease ends the iteration, after its correction has been added.
    if (xn < 1.0e-9 || more) {
      more = true;
      if (xnorm <= xn) break;
      xnorm = xn;
    }
    ++k;
  }
  io::lwrite(6, " iteration ", k);
  dadal(z, nd2);
  dadal(x, nd2);
  dadal(t, nd2);
  dadal(w, nd2);
  dadal(v, nd2);
}

// Weighs a monomial by odd minus even exponents plus the offset, leaving out a coasting pair. For
// x1^2 x2 the difference is 1: component 1 (offset -1) gets 0 and keeps it. For x1 x2^2 component
// 2 (offset 1) also gets 0, but drops it.
double filtres(const DaExp& j) {
  int s = 0;
  int sign = 1;
  for (int k = 1; k <= ii.phase_space_dim - coast.coasting_dim; ++k) {
    s += sign * j(k);
    sign = -sign;
  }
  s += filtr.offset;
  if (s < 0) return 0.0;
  if (s == 0 && filtr.offset == 1) return 0.0;
  return 1.0;
}

void prresflo(const std::int32_t* h, double eps) {
  const int nd2 = ii.phase_space_dim;
  std::int32_t a[6], b[6];
  etall(a, nd2);
  etall(b, nd2);
  dacopd(h, b);
  for (int i = 1; i <= nd2; ++i) {
    // filtres takes only exponents, so the component's parity must reach it through this shared
    // offset before dacfu runs.
    filtr.offset = i % 2 == 1 ? -1 : 1;
    dacfu(b[i - 1], filtres, a[i - 1]);
  }
  // The filtered flow is the result (not the copy taken at entry), copied under the tolerance eps.
  double saved = -1.0;
  daeps(saved);
  double e = eps;
  daeps(e);
  dacopd(a, h);
  // The tolerance is global to the power-series package, so the caller's value is put back.
  daeps(saved);
  dadal(b, nd2);
  dadal(a, nd2);
}

}  // namespace zk

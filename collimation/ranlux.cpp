// RANLUX generator: initialisation, raw steps, luxury skipping and the state save and restore.
#include "collimation/ranlux.h"

#include <cstdint>

#include "platform/io.h"
#include "platform/stop.h"

namespace zk {
namespace {

constexpr std::int32_t igiga = 1000000000;  // the count wraps into mkount at 10^9
constexpr std::int32_t maxlev = 4;
constexpr std::int32_t ranlux_modulus = 2147483563;  // of the seeding congruential generator
// Raw numbers thrown away after every 24 delivered, per standard luxury level.
constexpr std::int32_t ndskip[maxlev + 1] = {0, 24, 73, 199, 365};

// 2^-24 and 2^-12 built by halving, so they are exact.
void set_constants(RanluxState& g) {
  float t = 1.0f;
  for (int i = 1; i <= 24; ++i) t = t * 0.5f;
  g.twom24 = t;
  g.twom12 = g.twom24 * 4096.0f;
}

void set_next(RanluxState& g) {
  for (int i = 2; i <= 24; ++i) g.next(i) = i - 1;
  g.next(1) = 24;
}

// Fills the lag ring from a seed through the multiplicative congruential generator
// 40014 x mod 2147483563 (Schrage's split keeps every product inside 32 bits), taking the low
// 24 bits of each value.
void seed_ring(RanluxState& g, std::int32_t jseed) {
  g.inseed = jseed;
  for (int i = 1; i <= 24; ++i) {
    std::int32_t k = jseed / 53668;
    jseed = 40014 * (jseed - k * 53668) - k * 12211;
    if (jseed < 0) jseed = jseed + ranlux_modulus;
    g.iseeds(i) = jseed % 16777216;
  }
  set_constants(g);
  for (int i = 1; i <= 24; ++i) g.seeds(i) = float(g.iseeds(i)) * g.twom24;
  set_next(g);
  g.i24 = 24;
  g.j24 = 10;
  g.carry = 0.0f;
  if (g.seeds(24) == 0.0f) g.carry = g.twom24;
}

// One step of the recurrence; every operation is exact in single precision.
inline float raw_step(RanluxState& g) {
  float uni = g.seeds(g.j24) - g.seeds(g.i24) - g.carry;
  if (uni < 0.0f) {
    uni = uni + 1.0f;
    g.carry = g.twom24;
  } else {
    g.carry = 0.0f;
  }
  g.seeds(g.i24) = uni;
  g.i24 = g.next(g.i24);
  g.j24 = g.next(g.j24);
  return uni;
}

}  // namespace

void ranlux(float* rvec, std::int32_t lenv) {
  ranlux(rlux, rvec, lenv);
}

void ranlux(RanluxState& g, float* rvec, std::int32_t lenv) {
  if (g.notyet) {
    g.notyet = false;
    io::fwrite(6, "(A,I12)", " RANLUX DEFAULT INITIALIZATION: ", ranlux_default_seed);
    g.luxlev = ranlux_default_level;
    g.nskip = ndskip[g.luxlev];
    g.in24 = 0;
    g.kount = 0;
    g.mkount = 0;
    seed_ring(g, ranlux_default_seed);
  }
  // The count is accumulated in 64 bits so that one long call cannot overflow it.
  std::int64_t kount = g.kount;
  for (std::int32_t ivec = 0; ivec < lenv; ++ivec) {
    float uni = raw_step(g);
    float out = uni;
    // Small numbers: pad the low bits from the short-lag value (already advanced).
    if (uni < g.twom12) {
      out = out + g.twom24 * g.seeds(g.j24);
      if (out == 0.0f) out = g.twom24 * g.twom24;
    }
    rvec[ivec] = out;
    g.in24 = g.in24 + 1;
    if (g.in24 == 24) {
      g.in24 = 0;
      kount = kount + g.nskip;
      for (std::int32_t isk = 1; isk <= g.nskip; ++isk) raw_step(g);
    }
  }
  kount = kount + lenv;
  while (kount >= igiga) {
    g.mkount = g.mkount + 1;
    kount = kount - igiga;
  }
  g.kount = static_cast<std::int32_t>(kount);
}

std::int32_t abs_seed(std::int32_t s) {
  return s < 0 && s != INT32_MIN ? -s : s;
}

void rluxgo(std::int32_t& lux, std::int32_t& ins, std::int32_t& k1, std::int32_t& k2) {
  rluxgo(rlux, lux, ins, k1, k2);
}

void rluxgo(RanluxState& g, std::int32_t& lux, std::int32_t& ins, std::int32_t& k1, std::int32_t& k2) {
  if (lux < 0) {
    g.luxlev = ranlux_default_level;
  } else if (lux <= maxlev) {
    g.luxlev = lux;
  } else if (lux < 24 || lux > 2000) {
    g.luxlev = maxlev;
    io::fwrite(6, "(A,I7)", " RANLUX ILLEGAL LUXURY RLUXGO: ", lux);
  } else {
    // A p-value; one equal to a standard level's p becomes that level.
    g.luxlev = lux;
    for (std::int32_t ilx = 0; ilx <= maxlev; ++ilx) {
      if (lux == ndskip[ilx] + 24) g.luxlev = ilx;
    }
  }
  if (g.luxlev <= maxlev) {
    g.nskip = ndskip[g.luxlev];
    io::fwrite(6, "(A,I2,A,I4)", " RANLUX LUXURY LEVEL SET BY RLUXGO :", g.luxlev, "     P=", g.nskip + 24);
  } else {
    g.nskip = g.luxlev - 24;
    io::fwrite(6, "(A,I5)", " RANLUX P-VALUE SET BY RLUXGO TO:", g.luxlev);
  }
  g.in24 = 0;
  if (ins < 0) io::lwrite(6, " Illegal initialization by RLUXGO, negative input seed");
  std::int32_t jseed;
  if (ins > 0) {
    jseed = ins;
    io::fwrite(6, "(A,3I12)", " RANLUX INITIALIZED BY RLUXGO FROM SEEDS", jseed, k1, k2);
  } else {
    jseed = ranlux_default_seed;
    io::lwrite(6, " RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED");
  }
  // The seeding chain is x -> 40014 x mod 2147483563: a seed equal to the modulus gives 0 and
  // every lag 0, and the generator would deliver nothing but its padding of 2^-48.
  if (jseed == ranlux_modulus) {
    io::fwrite(6, "(A,I12,A)", " RANLUX SEED", jseed, " GIVES ALL-ZERO LAGS: CHOOSE ANOTHER SEED");
    stop(1);
  }
  seed_ring(g, jseed);
  g.notyet = false;
  // Skip to the requested position: k2 passes of 10^9 raw steps and a last pass of k1.
  g.kount = k1;
  g.mkount = k2;
  if (k1 + k2 != 0) {
    for (std::int32_t iouter = 1; iouter <= k2 + 1; ++iouter) {
      std::int32_t inner = iouter == k2 + 1 ? k1 : igiga;
      for (std::int32_t isk = 1; isk <= inner; ++isk) raw_step(g);
    }
    const std::int64_t p = g.nskip + 24;
    std::int64_t in24 = k1 % p;
    if (g.mkount > 0) in24 = (std::int64_t(g.mkount) * (igiga % p) + in24) % p;
    g.in24 = static_cast<std::int32_t>(in24);
    if (g.in24 > 23) {
      io::fwrite(6, "(A,/,A,3I11,A,I5)", "  Error in RESTARTING with RLUXGO:", "  The values", ins, k1, k2,
                 " cannot occur at luxury level", g.luxlev);
      g.in24 = 0;
    }
  }
}

void rluxut(Vec<std::int32_t, 25>& isdext) {
  const RanluxState& g = rlux;
  for (int i = 1; i <= 24; ++i) isdext(i) = static_cast<std::int32_t>(g.seeds(i) * 4096.0f * 4096.0f);
  isdext(25) = g.i24 + 100 * g.j24 + 10000 * g.in24 + 1000000 * g.luxlev;
  if (g.carry > 0.0f) isdext(25) = -isdext(25);
}

void rluxin(Vec<std::int32_t, 25>& isdext) {
  RanluxState& g = rlux;
  g.notyet = false;
  set_constants(g);
  set_next(g);
  io::lwrite(6, " FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:");
  io::fwrite(6, "(5X,5I12)", io::items(isdext.data(), 25));
  for (int i = 1; i <= 24; ++i) g.seeds(i) = float(isdext(i)) * g.twom24;
  g.carry = 0.0f;
  if (isdext(25) < 0) g.carry = g.twom24;
  // |isdext(25)| without the overflow of negating the most negative integer.
  const std::int64_t d = isdext(25) < 0 ? -std::int64_t(isdext(25)) : std::int64_t(isdext(25));
  g.i24 = static_cast<std::int32_t>(d % 100);
  g.j24 = static_cast<std::int32_t>((d / 100) % 100);
  g.in24 = static_cast<std::int32_t>((d / 10000) % 100);
  g.luxlev = static_cast<std::int32_t>(d / 1000000);
  // A vector that rluxut cannot have written would index outside the lag ring.
  if (g.i24 < 1 || g.i24 > 24 || g.j24 < 1 || g.j24 > 24 || g.in24 > 23) {
    io::lwrite(6, " RANLUX ERROR: RLUXIN state vector holds lag indices outside 1..24:", g.i24, g.j24,
               g.in24);
    stop(1);
  }
  if (g.luxlev <= maxlev) {
    g.nskip = ndskip[g.luxlev];
    io::fwrite(6, "(A,I2)", " RANLUX LUXURY LEVEL SET BY RLUXIN TO: ", g.luxlev);
  } else if (g.luxlev >= 24) {
    g.nskip = g.luxlev - 24;
    io::fwrite(6, "(A,I5)", " RANLUX P-VALUE SET BY RLUXIN TO:", g.luxlev);
  } else {
    g.nskip = ndskip[maxlev];
    io::fwrite(6, "(A,I5)", " RANLUX ILLEGAL LUXURY RLUXIN: ", g.luxlev);
    g.luxlev = maxlev;
  }
  g.inseed = -1;
}

void rluxat(std::int32_t& lout, std::int32_t& inout, std::int32_t& k1, std::int32_t& k2) {
  lout = rlux.luxlev;
  inout = rlux.inseed;
  k1 = rlux.kount;
  k2 = rlux.mkount;
}

}  // namespace zk

// Search for resonance correctors: the driving terms of three resonances of one order, and how
// much one small strength step of each candidate element changes them. Nothing is kept.
#include <string>

#include "corrections/corrections.h"
#include "corrections/print.h"
#include "corrections/resonance.h"
#include "platform/io.h"
#include "state/blocks.h"

namespace zk {
namespace {

using corr_print::put;
void dashes() {
  put("(1X,131('-'))");
}

// Main term (order N by order N, level 1, term 1) of the three resonances.
void measure(double dp, int nn, const int ny[3], const int shift[3], double out[6]) {
  for (int k = 0; k < 3; ++k) {
    subres.p_shift = shift[k];
    subsea(dp);
    out[2 * k] = secom.driving_cos(nn, nn + ny[k], nn, 1);
    out[2 * k + 1] = secom.driving_sin(nn, nn + ny[k], nn, 1);
  }
}

void step_strength(int e, double d) {
  ell.inverse_radius(e) = ell.inverse_radius(e) + d;
  if (ell.role(e) == 5) combel(e);
}

}  // namespace

void search(double dp) {
  const int lo = subres.lowest_order, hi = subres.highest_order;
  const int nn = seacom.resonance_order;
  subres.lowest_order = nn;
  subres.highest_order = nn;
  const int ny[3] = {seacom.ny1, seacom.ny2, seacom.ny3};
  const int shift[3] = {seacom.p_change1, seacom.p_change2, seacom.p_change3};

  dashes();
  put("(T5,'---- ENTRY SEARCH ----')");
  dashes();
  put("(10X/ / /'RESONANCES OF ORDER',I4,'  ARE CONSIDERED'/ /)", nn);
  dashes();
  put("(24X,'|',3(6X,'NY =',I4,';D-P= ',I4,7X,'|'))", ny[0], shift[0], ny[1], shift[1], ny[2], shift[2]);
  dashes();
  put("(1X,'ELEMENT          | POS |',3(6X,'COS',13X,'SIN',6X,'|'))");
  dashes();

  double ref[6];
  measure(dp, nn, ny, shift, ref);
  put("(1X,A16,1X,'|',I3,'  |',6(G15.5,'|'))", "REFERENCE       ", 0, ref[0], ref[1], ref[2], ref[3], ref[4],
      ref[5]);

  for (int i = 1; i <= seacom.candidate_count; ++i) {
    const int e = seacom.candidate(i);
    step_strength(e, clo.sext_strength_step);
    double v[6];
    measure(dp, nn, ny, shift, v);
    for (int k = 0; k < 6; ++k) v[k] = v[k] - ref[k];
    put("(1X,A16,1X,'|',I3,'  |',6(G15.5,'|'))", linop.name(e), i, v[0], v[1], v[2], v[3], v[4], v[5]);
    step_strength(e, -clo.sext_strength_step);
  }
  subres.lowest_order = lo;
  subres.highest_order = hi;
}

}  // namespace zk

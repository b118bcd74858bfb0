// STAND-INS: do-nothing definitions of routines that are not built yet, one line each. They
// are weak and live in their own library, linked after every subsystem, so the real routine
// replaces its stand-in as soon as it exists. Remove a line once its routine has landed.
#include "control/deck.h"
#include "control/services.h"

#define ZK_STANDIN [[gnu::weak]]

namespace zk {

// clang-format off

ZK_STANDIN void linopt(double) {}                                     // optics/
ZK_STANDIN void rmod(double) {}                                       // corrections/
ZK_STANDIN void qmod0() {}                                            // corrections/
ZK_STANDIN void chroma() {}                                           // corrections/
ZK_STANDIN void decoup() {}                                           // corrections/
ZK_STANDIN void subre(double) {}                                      // corrections/
ZK_STANDIN void search(double) {}                                     // corrections/
ZK_STANDIN void trauthck(std::int32_t&) {}                            // tracking/
ZK_STANDIN void writebin(std::int32_t&) {}                            // tracking/
ZK_STANDIN void distance(Mat<double, 2, 6>&, const Vec<double, 6>&, const Vec<double, 4>&,
                         const Mat<double, 6, 6>&, double&) {}        // tracking/
ZK_STANDIN void envarsv(const Vec<double, npart>&, const Vec<double, npart>&,
                        const Vec<double, npart>&, const Mat<double, npart, nele>&) {}  // optics/
ZK_STANDIN void dump_write() {}                                       // control/, restart dump
ZK_STANDIN void dump_read() {}                                        // control/, restart dump

// Deck blocks not read yet (control/): each stops with a clear line.
ZK_STANDIN void deck_tune() { deck_not_supported("TUNE"); }
ZK_STANDIN void deck_iter() { deck_not_supported("ITER"); }
ZK_STANDIN void deck_chro() { deck_not_supported("CHRO"); }
ZK_STANDIN void deck_diff() { deck_not_supported("DIFF"); }
ZK_STANDIN void deck_line() { deck_not_supported("LINE"); }
ZK_STANDIN void deck_limi() { deck_not_supported("LIMI"); }
ZK_STANDIN void deck_orbi() { deck_not_supported("ORBI"); }
ZK_STANDIN void deck_comb() { deck_not_supported("COMB"); }
ZK_STANDIN void deck_subr() { deck_not_supported("SUBR"); }
ZK_STANDIN void deck_reso() { deck_not_supported("RESO"); }
ZK_STANDIN void deck_sear() { deck_not_supported("SEAR"); }
ZK_STANDIN void deck_post() { deck_not_supported("POST"); }
ZK_STANDIN void deck_ripp() { deck_not_supported("RIPP"); }
ZK_STANDIN void deck_deco() { deck_not_supported("DECO"); }
ZK_STANDIN void deck_comm() { deck_not_supported("COMM"); }
ZK_STANDIN void deck_norm() { deck_not_supported("NORM"); }
ZK_STANDIN void deck_corr() { deck_not_supported("CORR"); }
ZK_STANDIN void deck_beam() { deck_not_supported("BEAM"); }
ZK_STANDIN void deck_trom() { deck_not_supported("TROM"); }
ZK_STANDIN void deck_coll() { deck_not_supported("COLL"); }
// clang-format on

}  // namespace zk

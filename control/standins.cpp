// STAND-INS: do-nothing definitions of routines that are not built yet, one line each. They
// are weak and live in their own library, linked after every subsystem, so the real routine
// replaces its stand-in as soon as it exists. Remove a line once its routine has landed.
#include "control/services.h"

#define ZK_STANDIN [[gnu::weak]]

namespace zk {

ZK_STANDIN void postpr(std::int32_t) {}                               // postprocessing/
ZK_STANDIN void sumpos() {}                                           // postprocessing/
ZK_STANDIN void clorb(double) {}                                      // optics/
ZK_STANDIN void linopt(double) {}                                     // optics/
ZK_STANDIN void corrorb() {}                                          // corrections/
ZK_STANDIN void rmod(double) {}                                       // corrections/
ZK_STANDIN void qmod0() {}                                            // corrections/
ZK_STANDIN void chroma() {}                                           // corrections/
ZK_STANDIN void decoup() {}                                           // corrections/
ZK_STANDIN void subre(double) {}                                      // corrections/
ZK_STANDIN void search(double) {}                                     // corrections/
ZK_STANDIN void chromda() {}                                          // damap/
ZK_STANDIN void trauthin(std::int32_t&) {}                            // tracking/
ZK_STANDIN void trauthck(std::int32_t&) {}                            // tracking/
ZK_STANDIN void ord() {}                                              // control/, structure expansion
ZK_STANDIN void position_errors() {}                                  // control/, errors per position
ZK_STANDIN void copy_family_strengths(std::int32_t, std::int32_t) {}  // control/
ZK_STANDIN bool optics_per_deviation() {
  return true;
}  // control/, optics per dp
ZK_STANDIN bool particle_start() {
  return true;
}  // control/, particle start
ZK_STANDIN void tracking_energy_setup() {}                       // control/, energy check
ZK_STANDIN void end_of_tracking(std::int32_t, std::int32_t&) {}  // control/, end report
ZK_STANDIN void dump_write() {}                                  // control/, restart dump
ZK_STANDIN void dump_read() {}                                   // control/, restart dump

}  // namespace zk

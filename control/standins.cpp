// STAND-INS: do-nothing definitions of routines that are not built yet, one line each. They
// are weak and live in their own library, linked after every subsystem, so the real routine
// replaces its stand-in as soon as it exists. Remove a line once its routine has landed.
#include "control/deck.h"
#include "control/services.h"

#define ZK_STANDIN [[gnu::weak]]

namespace zk {

// clang-format off

// clang-format on

}  // namespace zk

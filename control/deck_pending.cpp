// Block handlers not read yet by this version.
#include <string>

#include "control/deck.h"

namespace zk {

// Answers six deck blocks, SING to SYNC, with a deck_error call that names the block, without
// reading its lines.
void deck_sing(int) {
  deck_error("DECK BLOCK SING IS NOT SUPPORTED BY THIS VERSION");
}
void deck_bloc(int) {
  deck_error("DECK BLOCK BLOC IS NOT SUPPORTED BY THIS VERSION");
}
void deck_stru(int) {
  deck_error("DECK BLOCK STRU IS NOT SUPPORTED BY THIS VERSION");
}
void deck_trac() {
  deck_error("DECK BLOCK TRAC IS NOT SUPPORTED BY THIS VERSION");
}
void deck_init() {
  deck_error("DECK BLOCK INIT IS NOT SUPPORTED BY THIS VERSION");
}
void deck_sync() {
  deck_error("DECK BLOCK SYNC IS NOT SUPPORTED BY THIS VERSION");
}
// Unlike the handlers above, ENDE raises no error; it reads nothing and changes no state.
void deck_ende() {}

}  // namespace zk

// Optics corrections of the machine preparation.
#pragma once

namespace zk {

// Closed-orbit step of every preparation: the orbits at the dispersion step and at zero
// deviation (messages 4 and 5 when a search fails) give the start dispersion in beo; the orbit
// is left at zero deviation in tra. The correction with the ORBI correctors follows when the
// deck asked for it.
void corrorb();

}  // namespace zk

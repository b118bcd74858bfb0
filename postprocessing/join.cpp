// Joining of lattice-design-program files into twin files.
#include "postprocessing/postprocessing.h"

namespace zk {

// Stand-in until the join of lattice-design-program files is built: leaves the files as they
// are, so they are analysed with the x1000 scaling of unconverted files.
void join() {}

}  // namespace zk

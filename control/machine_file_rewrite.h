// Machine-file rewrite: fort.4, a copy of the GEOM machine file fort.2 in which every
// single-element line carries the strengths the run uses after its corrections.
#pragma once

namespace zk {

// Copies fort.2 to fort.4 with the single-element lines rewritten (units 2 and 4 open).
void write4();

}  // namespace zk

// Steps of the optics per momentum deviation that the particle start relies on.
#pragma once

namespace zk {

// Inverse of the transpose of the normalising matrix main3.linear_map6 of slot m into
// main3.particle_matrix6 (applied transposed, as the twin distance does, it is the inverse map);
// a plane without motion (both of its diagonal entries zero) gets a unit block first. Sets
// corcom.longitudinal_coupled. A singular matrix stops the run.
void normalisation_inverse(int m);

}  // namespace zk

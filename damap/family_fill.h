// Per-position strengths of two correction families after a change of their strengths.
#pragma once

namespace zk {

// Every position of family element f1 (or of a COMB partner of it) gets ratio x s1 plus its
// own random error; the same for f2 with s2.
void fill_family_positions(int f1, int f2, double s1, double s2);

}  // namespace zk

// Run control: the driver of the whole job.
#pragma once

namespace zk {

// Runs the job: start-up, deck, preparation, tracking, post-processing, end; ends with a stop.
void MAIN();

}  // namespace zk

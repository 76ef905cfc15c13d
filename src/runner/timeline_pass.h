// The timeline pass of the frame step: every live instance with a running
// timeline advances its position by its speed and runs the moments it passes.
//
// Invariants:
// - A forward step runs the moments with old <= time < new in ascending
//   order, a backward step those with new < time <= old in descending order;
//   a standing step runs those between the previous position and the position.
// - Instances created during the pass are not stepped by it.
// - Main thread only, inside the frame step.
#pragma once

void Timeline_Events();

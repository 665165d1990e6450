#pragma once
// Whether a process does file work through an io_uring. Requests queued in
// a ring run on in the kernel's own workers after the process is stopped:
// stopping such a culprit is not enough, its opens must be held too.

#include <sys/types.h>

namespace guard {

// True when the process holds a ring's descriptor or has ring workers
// (threads named iou-wrk-/iou-sqp-). Reads only /proc.
bool usesIoRings(pid_t pid);

}  // namespace guard

#pragma once
// The process's limit on open descriptors. The system hands out the lowest
// free number, so a new descriptor's number tells how close to it the
// process has come.

namespace net {

// The current (soft) limit; a very large number when there is none.
int descriptorLimit();

}  // namespace net

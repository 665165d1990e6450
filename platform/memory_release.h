#pragma once
// Hands freed heap memory back to the system. A rebuild of a long watch list
// frees the old list and the listing it was made from at once; without this
// the process would keep that peak for the rest of its life.

namespace platform {

void releaseFreedMemory();

}  // namespace platform

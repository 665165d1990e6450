/*
 * Asks glibc to give all the free heap it can to the kernel, keeping no padding.
 */
#include "platform/memory_release.h"

#include <malloc.h>

namespace platform {

void releaseFreedMemory() { malloc_trim(0); }

}  // namespace platform

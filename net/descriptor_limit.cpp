/*
 * Reads the soft descriptor limit with getrlimit and turns failure, infinity and values beyond int
 * into INT_MAX.
 */
#include "net/descriptor_limit.h"

#include <climits>
#include <sys/resource.h>

namespace net {

int descriptorLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > INT_MAX)
        return INT_MAX;
    return static_cast<int>(limit.rlim_cur);
}

}  // namespace net

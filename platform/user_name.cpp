/*
 * Looks a uid up with the reentrant getpwuid_r, so concurrent calls share no buffer.
 */
#include "platform/user_name.h"

#include <pwd.h>
#include <sys/types.h>

namespace platform {

std::string userName(long uid)
{
    if (uid < 0) return std::string();
    passwd entry {};
    passwd* found = nullptr;
    char buffer[4096];
    // An unknown uid also returns 0, but leaves found null.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

}  // namespace platform

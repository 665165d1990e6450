#pragma once
// A user's name from the user database, for the reports that name who owns
// a process. Looking it up may open files (NSS), so a caller that holds the
// opens of a file system must not call it.

#include <string>

namespace platform {

// The name of user uid; the number as text when the database has none, ""
// for a negative uid.
std::string userName(long uid);

}  // namespace platform

/*
 * Searches a process's /proc folders, first its open descriptors and then, if those show no ring,
 * the names of its threads; the first match ends the search.
 */
#include "guard/io_rings.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace guard {
namespace {

// Calls seen(name) for every entry of a /proc folder until it says true.
template <typename Seen>
bool anyEntry(const std::string& folder, Seen&& seen)
{
    DIR* listing = ::opendir(folder.c_str());
    // A folder that cannot be opened, for instance because the process has ended, counts as no
    // match.
    if (!listing) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(listing))
        if (entry->d_name[0] != '.' && (found = seen(entry->d_name))) break;
    ::closedir(listing);
    return found;
}

}  // namespace

bool usesIoRings(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid);
    const bool ringDescriptor = anyEntry(base + "/fd", [&](const char* name) {
        // readlink writes no terminator, so the zeroed buffer keeps its last byte back for one.
        char target[64] = {};
        const std::string link = base + "/fd/" + name;
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
        return length > 0 && std::strcmp(target, "anon_inode:[io_uring]") == 0;
    });
    if (ringDescriptor) return true;
    return anyEntry(base + "/task", [&](const char* name) {
        char comm[32] = {};
        const std::string path = base + "/task/" + name + "/comm";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const ssize_t length = ::read(fd, comm, sizeof comm - 1);
        ::close(fd);
        // Only the eight characters of the prefix are compared, since a number follows them:
        // iou-wrk-4321 matches.
        return length > 0 && (std::strncmp(comm, "iou-wrk-", 8) == 0 || std::strncmp(comm, "iou-sqp-", 8) == 0);
    });
}

}  // namespace guard

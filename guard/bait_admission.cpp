/*
 * Decides whether a path may become a bait, by cheap text checks first and a look at the file
 * itself after. The text checks refuse odd spellings and system trees; then the path is looked up
 * under the peer's file-system identity, and the descriptor from that one lookup answers the
 * questions about type, owner and real path. Because they all go to the same descriptor, a name
 * that changes hands in between cannot mix two files.
 */
#include "guard/bait_admission.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sstream>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace guard {
namespace {

const char* const kSystemTrees[] = {"/etc", "/usr", "/boot", "/proc", "/sys", "/dev", "/run", "/bin", "/sbin",
                                    "/lib", "/lib32", "/lib64", "/libx32", "/var/lib/quenvard-monitor"};

// Goes from slash to slash and checks the part after each: "/a/b" yields "a" and "b", while
// "/a//b" yields an empty part and is refused. The root alone and a trailing slash fail before the
// loop.
bool normal(const std::string& path)
{
    if (path.size() < 2 || path[0] != '/' || path.size() >= PATH_MAX || path.back() == '/') return false;
    for (size_t at = 0; at != std::string::npos; at = path.find('/', at + 1)) {
        const size_t next = path.find('/', at + 1);
        const std::string part = path.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        if (part.empty() || part == "." || part == "..") return false;
    }
    return true;
}

// The peer's file-system rights on this thread for as long as it lives:
// setfsuid and the raw setgroups act on the calling thread only, and root's
// file capabilities fall away while the file-system user is not root.
class PeerFileRights {
public:
    explicit PeerFileRights(const PeerRights& peer) : active_(peer.uid != 0)
    {
        if (!active_) return;
        ::syscall(SYS_setgroups, peer.groups.size(), peer.groups.data());
        ::setfsgid(peer.gid);
        ::setfsuid(peer.uid);
        // setfsuid reports no failure; it returns the previous id. The second call passes an
        // invalid id, which changes nothing, and so reads back what is in force: 1000 for a peer
        // 1000 when the switch took.
        active_ = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == peer.uid;
        failed_ = !active_;
    }
    ~PeerFileRights()
    {
        ::setfsuid(::geteuid());
        ::setfsgid(::getegid());
        ::syscall(SYS_setgroups, 0, nullptr);
    }
    bool failed() const { return failed_; }

private:
    bool active_ = false;
    bool failed_ = false;
};

}  // namespace

PeerRights peerRights(pid_t pid, uid_t uid, gid_t gid)
{
    PeerRights rights{pid, uid, gid, {}};
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    // When the status cannot be read the group list stays empty, which leaves the peer fewer
    // rights, not more.
    if (fd < 0) return rights;
    std::string status;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) status.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    // The leading newline ties the match to the start of a line; it and "Groups:" are the 8
    // characters skipped below.
    const size_t at = status.find("\nGroups:");
    if (at == std::string::npos) return rights;
    std::istringstream ids(status.substr(at + 8, status.find('\n', at + 8) - at - 8));
    for (long id = 0; ids >> id;) rights.groups.push_back(static_cast<gid_t>(id));
    return rights;
}

bool inSystemTree(const std::string& path)
{
    // The next character must end the path or be a slash: "/usr" covers "/usr/x" but not
    // "/usrdata". This compares text only, so admitBait refuses ".." parts first.
    for (const std::string tree : kSystemTrees)
        if (path.compare(0, tree.size(), tree) == 0 && (path.size() == tree.size() || path[tree.size()] == '/'))
            return true;
    return false;
}

Admission admitBait(const std::string& path, const PeerRights& peer)
{
    Admission admission;
    if (!normal(path)) {
        admission.reason = "not an absolute, normal path";
        return admission;
    }
    if (inSystemTree(path)) {
        admission.reason = "a file of the system";
        return admission;
    }
    int fd = -1;
    int error = 0;
    {
        const PeerFileRights rights(peer);
        if (rights.failed()) {
            admission.reason = "the user's rights cannot be taken on";
            return admission;
        }
        // O_PATH: a lookup, never an open a mark of ours could hold.
        fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // Saved inside the block, since the system calls that restore the rights on leaving it may
        // overwrite errno.
        error = errno;
    }
    if (fd < 0) {
        admission.reason = error == ENOENT   ? "no such file"
                           : error == EACCES ? "this user cannot reach it"
                           : error == ELOOP  ? "a symbolic link"
                                             : "cannot be looked up";
        return admission;
    }
    struct stat status {};
    char real[PATH_MAX];
    // readlink adds no terminator, so the length counts. A result cut at PATH_MAX bytes can never
    // equal the path, which normal() keeps shorter than that.
    const ssize_t length = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), real, sizeof real);
    const bool stated = ::fstat(fd, &status) == 0;
    ::close(fd);
    if (stated && S_ISLNK(status.st_mode))  // O_PATH with O_NOFOLLOW names the link itself
        admission.reason = "a symbolic link";
    else if (!stated || !S_ISREG(status.st_mode))
        admission.reason = "not a regular file";
    else if (peer.uid != 0 && status.st_uid != peer.uid)
        admission.reason = "another user's file";
    else if (length <= 0 || std::string(real, static_cast<size_t>(length)) != path)
        admission.reason = "reached through a link";
    else {
        admission.owner = status.st_uid;
        admission.device = status.st_dev;
        admission.inode = status.st_ino;
    }
    return admission;
}

}  // namespace guard

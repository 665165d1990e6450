#pragma once
// Which paths a monitor may have the service watch: only files its own user
// could open, outside the system's own trees. The service runs as root and
// holds whoever takes a watched file away, so a bait is a promise by the
// listing user about the user's own files; it never names another user's
// file, a system file, or one reached through a link.

#include <string>
#include <sys/types.h>
#include <vector>

namespace guard {

// The rights of a connected peer, read once when it connects.
struct PeerRights {
    pid_t pid = 0;
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups;  // supplementary
};
PeerRights peerRights(pid_t pid, uid_t uid, gid_t gid);

struct Admission {
    std::string reason;  // empty when admitted
    uid_t owner = static_cast<uid_t>(-1);
    // The file admitted: a later open by name must find this one.
    dev_t device = 0;
    ino_t inode = 0;
};

// Looks the path up with the peer's own file-system rights. Admitted: an
// absolute, normal path without links on the way, naming a regular file
// outside the system's trees, owned by the peer (any owner for root).
Admission admitBait(const std::string& path, const PeerRights& peer);

// A path of the system's own (/etc, /usr, /boot, /proc, /sys, /dev, /run,
// the store's folder, …) and what lies below it.
bool inSystemTree(const std::string& path);

}  // namespace guard

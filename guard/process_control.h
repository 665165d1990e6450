#pragma once
// What the guard service reads about a process from /proc, and the ways it
// holds one: freezing its cgroup (cgroup v2 "cgroup.freeze", or the v1
// freezer), stopping its process group, or stopping the process alone
// (SIGSTOP), and letting it go again.

#include <string>
#include <sys/types.h>
#include <vector>

namespace guard {

struct ProcessFacts {
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;    // process group
    pid_t session = 0;  // a session leader has session == pid
    char state = '?';   // as in /proc/PID/stat: 'T' stopped, 't' traced…
    long uid = -1;      // the owner of its /proc entry: its effective user (root for one that may not be dumped)
    std::string cgroup;        // path in the cgroup v2 hierarchy ("" when unknown)
    std::string freezerCgroup;  // path in the cgroup v1 freezer hierarchy ("" when there is none)
    bool alive() const { return pid > 0; }
};

// The few facts the stop needs, cheap enough to read while an open waits
// for the guard. A pid 0 result when the process is gone.
ProcessFacts readProcessFacts(pid_t pid);

// Who it is, for the report. Empty texts where the process is gone or hides
// it. The user name is left to platform/user_name.h: looking it up opens
// files, which must wait while the guard holds the opens of a file system.
struct ProcessIdentity {
    long uid = -1;
    std::string user;
    std::string exe;
    std::string commandLine;  // arguments joined by blanks
};
ProcessIdentity readProcessIdentity(pid_t pid);
// Whether the process has the group as its own or as a supplementary one.
bool processInGroup(pid_t pid, gid_t group);

// The hierarchies mounted on this machine: the v2 one ("" when none), the
// v1 freezer ("" when none).
struct CgroupMounts {
    std::string unified;
    std::string freezer;
    static const CgroupMounts& system();
};

// The processes in a cgroup (v2 path, or v1 freezer path with freezer=true).
std::vector<pid_t> cgroupMembers(const std::string& cgroup, bool freezer);

enum class StopKind { None, CgroupV2, FreezerV1, ProcessGroup, Process };

struct StopTarget {
    StopKind kind = StopKind::None;
    std::string cgroup;  // for the cgroup kinds
    pid_t id = 0;        // the group or the process
    std::string why;     // for None: why nothing is held

    std::string text() const;  // "cgroup /app-x.scope", "process group 123", "process 123", "not stopped: …"
    bool holds(const ProcessFacts& process) const;
    bool operator==(const StopTarget&) const = default;
};

// Holds or releases the target; false when the kernel refused.
bool stop(const StopTarget& target);
bool release(const StopTarget& target);
// For the cgroup kinds: whether the freeze holds every member now. A held
// cgroup's members are stopped by signal first (the freezer works in the
// background); once the freeze holds, continuing them leaves them frozen
// only, so a thaw through the cgroup alone lets them run again.
bool freezeHolds(const StopTarget& target);
void continueFrozenMembers(const StopTarget& target);

// Nanoseconds of CLOCK_MONOTONIC.
long long monotonicNanoseconds();

}  // namespace guard

#pragma once
// Whom to hold when a process takes a bait away: the whole app scope (its
// cgroup) when it runs in one of a user session, else its process group,
// else the process alone. The process that took the bait is held whatever
// it is (a monitor of its own, a session leader), but never PID 1, the
// service or what started it, and never a process of another user than the
// bait's (for a bait only a non-root monitor listed). A group or cgroup is
// held whole only when none of its members is one of those, a session
// leader (a terminal's shell) or a connected monitor; never a system slice.

#include <functional>
#include <string>
#include <vector>

#include "guard/process_control.h"

namespace guard {

// How the policy sees the machine; the service passes the real readers,
// tests a table.
struct ProcessView {
    std::function<ProcessFacts(pid_t)> facts;
    std::function<std::vector<pid_t>(const std::string& cgroup, bool freezer)> cgroupMembers;
    bool unifiedHierarchy = false;  // cgroup v2 freezing is there
    bool freezerHierarchy = false;  // the v1 freezer is there
};

struct Spared {
    std::vector<pid_t> never;     // the service and the processes it was started from
    std::vector<pid_t> monitors;  // connected monitors: held only when they took the bait themselves
};

// Any user's process may be held for a bait a root monitor listed.
inline constexpr long kAnyUser = -1;

// A cgroup that is one application of a user session ("app-….scope" and
// the like), not a login session, a system service or a slice.
bool isAppScope(const std::string& cgroup);

// Why the process itself may not be held, or "" when it may.
std::string mayNotBeHeldBecause(const ProcessFacts& process, const Spared& spared, long allowedUid);

StopTarget chooseStopTarget(const ProcessFacts& culprit, const Spared& spared, long allowedUid,
                                      const ProcessView& view);

}  // namespace guard

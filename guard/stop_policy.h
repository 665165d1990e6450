#pragma once
// Whom to hold when a process takes a bait away: the whole app scope (its
// cgroup) when it runs in one of a user session, else its process group,
// else the process alone. Never PID 1, the guard, the processes it was
// started from, a connected monitor or a session leader, and never a
// cgroup or group that holds one of them; never a system slice.

#include <functional>
#include <string>
#include <vector>

#include "platform/process_control.h"

namespace guard {

// How the policy sees the machine; the service passes the real readers,
// tests a table.
struct ProcessView {
    std::function<platform::ProcessFacts(pid_t)> facts;
    std::function<std::vector<pid_t>(const std::string& cgroup, bool freezer)> cgroupMembers;
    bool unifiedHierarchy = false;  // cgroup v2 freezing is there
    bool freezerHierarchy = false;  // the v1 freezer is there
};

// A cgroup that is one application of a user session ("app-….scope" and
// the like), not a login session, a system service or a slice.
bool isAppScope(const std::string& cgroup);

// Whether the process itself may be held at all.
bool mayBeHeld(const platform::ProcessFacts& process, const std::vector<pid_t>& untouchable);

platform::StopTarget chooseStopTarget(const platform::ProcessFacts& culprit, const std::vector<pid_t>& untouchable,
                                      const ProcessView& view);

}  // namespace guard

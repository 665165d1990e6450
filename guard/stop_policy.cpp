#include "guard/stop_policy.h"

#include <algorithm>

namespace guard {
namespace {

using platform::ProcessFacts;
using platform::StopKind;
using platform::StopTarget;

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Why a process must never be held, or "" when it may be.
std::string untouchableBecause(const ProcessFacts& process, const std::vector<pid_t>& untouchable)
{
    if (process.pid == 1) return "PID 1";
    if (std::find(untouchable.begin(), untouchable.end(), process.pid) != untouchable.end())
        return "the guard, its starter or a monitor";
    if (process.session == process.pid) return "a session leader";
    return std::string();
}

bool cgroupMayBeFrozen(const std::string& cgroup, bool freezer, const std::vector<pid_t>& untouchable,
                       const ProcessView& view)
{
    const std::vector<pid_t> members = view.cgroupMembers(cgroup, freezer);
    if (members.empty()) return false;
    return std::none_of(members.begin(), members.end(), [&](pid_t member) {
        const ProcessFacts facts = view.facts(member);
        return facts.alive() && !untouchableBecause(facts, untouchable).empty();
    });
}

bool groupMayBeStopped(pid_t group, const std::vector<pid_t>& untouchable, const ProcessView& view)
{
    if (group <= 1) return false;
    // A session leader always leads its own group, so the group's leader
    // tells whether one is in it.
    const ProcessFacts leader = view.facts(group);
    if (leader.alive() && leader.session == leader.pid) return false;
    return std::none_of(untouchable.begin(), untouchable.end(),
                        [&](pid_t pid) { return view.facts(pid).group == group; });
}

}  // namespace

bool mayBeHeld(const ProcessFacts& process, const std::vector<pid_t>& untouchable)
{
    return process.alive() && untouchableBecause(process, untouchable).empty();
}

bool isAppScope(const std::string& cgroup)
{
    if (cgroup.empty() || cgroup == "/" || cgroup.rfind("/system.slice", 0) == 0) return false;
    const std::string last = cgroup.substr(cgroup.rfind('/') + 1);
    return endsWith(last, ".scope") && last.rfind("session-", 0) != 0 && last != "init.scope";
}

StopTarget chooseStopTarget(const ProcessFacts& culprit, const std::vector<pid_t>& untouchable, const ProcessView& view)
{
    StopTarget target;
    if (!culprit.alive()) {
        target.why = "the process is gone";
        return target;
    }
    const std::string refusal = untouchableBecause(culprit, untouchable);
    if (!refusal.empty()) {
        target.why = refusal;
        return target;
    }
    if (view.unifiedHierarchy && isAppScope(culprit.cgroup) &&
        cgroupMayBeFrozen(culprit.cgroup, false, untouchable, view)) {
        target.kind = StopKind::CgroupV2;
        target.cgroup = culprit.cgroup;
    } else if (view.freezerHierarchy && isAppScope(culprit.freezerCgroup) &&
               cgroupMayBeFrozen(culprit.freezerCgroup, true, untouchable, view)) {
        target.kind = StopKind::FreezerV1;
        target.cgroup = culprit.freezerCgroup;
    } else if (groupMayBeStopped(culprit.group, untouchable, view)) {
        target.kind = StopKind::ProcessGroup;
        target.id = culprit.group;
    } else {
        target.kind = StopKind::Process;
        target.id = culprit.pid;
    }
    return target;
}

}  // namespace guard

/*
 * Turns facts about one process into the one target to hold. chooseStopTarget first asks
 * mayNotBeHeldBecause whether the culprit may be held at all, then tries its v2 cgroup, its v1
 * freezer cgroup, its process group and last the process alone, and takes the first that passes.
 * What it knows of the machine comes through the ProcessView; the choice itself stops nothing.
 */
#include "guard/stop_policy.h"

#include <algorithm>

namespace guard {
namespace {

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool listed(const std::vector<pid_t>& pids, pid_t pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// Whether a process may be held along with the culprit, as a member of its
// group or cgroup.
bool mayBeHeldAlong(const ProcessFacts& process, const Spared& spared, long allowedUid)
{
    // Two conditions more than for the culprit: a session leader or a monitor that is the culprit
    // is still held, alone, but neither may be caught up in someone else's hold.
    return mayNotBeHeldBecause(process, spared, allowedUid).empty() && process.session != process.pid &&
           !listed(spared.monitors, process.pid);
}

bool cgroupMayBeFrozen(const std::string& cgroup, bool freezer, const Spared& spared, long allowedUid,
                       const ProcessView& view)
{
    const std::vector<pid_t> members = view.cgroupMembers(cgroup, freezer);
    // all_of is true for an empty list, so without this a cgroup with no listed members would
    // count as fit to freeze.
    if (members.empty()) return false;
    return std::all_of(members.begin(), members.end(), [&](pid_t member) {
        const ProcessFacts facts = view.facts(member);
        // A member that ended after the listing reads as pid 0 and has no say.
        return !facts.alive() || mayBeHeldAlong(facts, spared, allowedUid);
    });
}

bool groupMayBeStopped(pid_t group, const Spared& spared, const ProcessView& view)
{
    // To kill(), pid 0 means the caller's own group and -1 every process it may signal, so neither
    // 0 nor 1 can name a group to stop.
    if (group <= 1) return false;
    // A session leader always leads its own group, so the group's leader
    // tells whether one is in it.
    const ProcessFacts leader = view.facts(group);
    if (leader.alive() && leader.session == leader.pid) return false;
    // A spared process that has gone reads as group 0, which never equals a group above 1.
    const auto inGroup = [&](pid_t pid) { return view.facts(pid).group == group; };
    return std::none_of(spared.never.begin(), spared.never.end(), inGroup) &&
           std::none_of(spared.monitors.begin(), spared.monitors.end(), inGroup);
}

}  // namespace

std::string mayNotBeHeldBecause(const ProcessFacts& process, const Spared& spared, long allowedUid)
{
    if (!process.alive()) return "the process is gone";
    if (process.pid == 1) return "PID 1";
    if (listed(spared.never, process.pid)) return "the guard service or what started it";
    if (allowedUid != kAnyUser && process.uid != allowedUid) return "a process of another user";
    return std::string();
}

bool isAppScope(const std::string& cgroup)
{
    if (cgroup.empty() || cgroup == "/" || cgroup.rfind("/system.slice", 0) == 0) return false;
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole text is kept.
    const std::string last = cgroup.substr(cgroup.rfind('/') + 1);
    // "/user.slice/app-x.scope" passes, "/user.slice/session-2.scope" does not.
    return endsWith(last, ".scope") && last.rfind("session-", 0) != 0 && last != "init.scope";
}

StopTarget chooseStopTarget(const ProcessFacts& culprit, const Spared& spared, long allowedUid, const ProcessView& view)
{
    StopTarget target;
    target.why = mayNotBeHeldBecause(culprit, spared, allowedUid);
    // The kind is still None here, and why carries the reason to the caller.
    if (!target.why.empty()) return target;
    // The culprit alone when it is itself what a group or cgroup must not
    // hold: a monitor of its own or a session leader.
    const bool alone = culprit.session == culprit.pid || listed(spared.monitors, culprit.pid);
    if (!alone && view.unifiedHierarchy && isAppScope(culprit.cgroup) &&
        cgroupMayBeFrozen(culprit.cgroup, false, spared, allowedUid, view)) {
        target.kind = StopKind::CgroupV2;
        target.cgroup = culprit.cgroup;
    } else if (!alone && view.freezerHierarchy && isAppScope(culprit.freezerCgroup) &&
               cgroupMayBeFrozen(culprit.freezerCgroup, true, spared, allowedUid, view)) {
        target.kind = StopKind::FreezerV1;
        target.cgroup = culprit.freezerCgroup;
    } else if (!alone && groupMayBeStopped(culprit.group, spared, view)) {
        target.kind = StopKind::ProcessGroup;
        target.id = culprit.group;
    } else {
        // Needs no further test: the culprit itself passed mayNotBeHeldBecause above.
        target.kind = StopKind::Process;
        target.id = culprit.pid;
    }
    return target;
}

}  // namespace guard

// Whom the guard service holds, on a table of made-up processes: the taker
// itself whatever it is, but never PID 1, the service or its starter, nor
// another user's process for a non-root monitor's bait; never a group or
// cgroup holding one of them, a monitor or a session leader; an app scope
// whole where the hierarchy allows it.

#include <gtest/gtest.h>
#include <map>

#include "guard/stop_policy.h"

namespace guard {
namespace {

using guard::ProcessFacts;
using guard::StopKind;
using guard::StopTarget;

constexpr pid_t kGuard = 500;
constexpr pid_t kMonitor = 600;
constexpr long kUser = 1000;

// Each process made here runs as kUser and is a child of PID 1; a case that needs another uid or
// cgroup changes the field afterwards. A pid equal to its session is a session leader, so
// process(700, 700, 100) leads only its group, while process(700, 700, 700) leads its session too.
ProcessFacts process(pid_t pid, pid_t group, pid_t session, std::string cgroup = "/", std::string freezer = "/")
{
    ProcessFacts facts;
    facts.pid = pid;
    facts.parent = 1;
    facts.group = group;
    facts.session = session;
    facts.state = 'R';
    facts.uid = kUser;
    facts.cgroup = std::move(cgroup);
    facts.freezerCgroup = std::move(freezer);
    return facts;
}

// The scopes stand above kCases because globals in one file are initialised from top to bottom,
// and the expected targets in the table copy kAppScope.
const std::string kAppScope = "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-files-42.scope";
const std::string kLoginScope = "/user.slice/user-1000.slice/session-3.scope";

struct Machine {
    std::map<pid_t, ProcessFacts> processes;
    bool unified = true;
    bool freezer = false;

    ProcessView view() const
    {
        ProcessView seen;
        // Both lambdas hold a pointer to this Machine, not a copy, so a view must not outlive it.
        // A pid missing from the map gives default ProcessFacts, which is how pid 999 plays a
        // process that is gone.
        seen.facts = [this](pid_t pid) {
            const auto found = processes.find(pid);
            return found == processes.end() ? ProcessFacts() : found->second;
        };
        // Only an exact path counts as membership: a process in a sub-cgroup is not listed for the
        // cgroup above it.
        seen.cgroupMembers = [this](const std::string& cgroup, bool inFreezer) {
            std::vector<pid_t> members;
            for (const auto& [pid, facts] : processes)
                if ((inFreezer ? facts.freezerCgroup : facts.cgroup) == cgroup) members.push_back(pid);
            return members;
        };
        seen.unifiedHierarchy = unified;
        seen.freezerHierarchy = freezer;
        return seen;
    }
    void add(const ProcessFacts& facts) { processes[facts.pid] = facts; }
};

// The machine every case starts from: PID 1, the guard, a login shell
// (session leader of session 100) and a monitor started from it.
Machine baseMachine()
{
    // The monitor shares group 100 with the shell that leads session 100, so a case that expects a
    // group stop puts its culprit in a separate group, 700.
    Machine machine;
    machine.add(process(1, 1, 1, "/init.scope"));
    machine.add(process(kGuard, kGuard, kGuard, "/system.slice/quenvard-guardd.service"));
    machine.add(process(100, 100, 100, kLoginScope));
    machine.add(process(kMonitor, 100, 100, kLoginScope));
    return machine;
}

struct PolicyCase {
    const char* name;
    std::function<void(Machine&)> setUp;
    pid_t culprit;
    StopTarget expected;
    // Left out, the bait belongs to kUser, which is also the uid process() gives.
    long allowedUid = kUser;  // the bait's user; kAnyUser for a root monitor's bait
};

StopTarget none(const char* why) { return StopTarget{StopKind::None, "", 0, why}; }
StopTarget group(pid_t id) { return StopTarget{StopKind::ProcessGroup, "", id, ""}; }
StopTarget alone(pid_t id) { return StopTarget{StopKind::Process, "", id, ""}; }

// Each case runs on its own base machine. For example,
// GroupLedByASessionLeaderStopsTheProcessAlone puts 700 in group 100; pid 100 leads that group and
// session 100 as well, so the group is ruled out and 700 is stopped alone.
const std::vector<PolicyCase> kCases = {
    {"Pid1", [](Machine&) {}, 1, none("PID 1")},
    {"TheGuard", [](Machine&) {}, kGuard, none("the guard service or what started it")},
    {"AMonitorThatTookTheBaitItselfAlone", [](Machine&) {}, kMonitor, alone(kMonitor)},
    {"ASessionLeaderThatTookTheBaitItselfAlone", [](Machine&) {}, 100, alone(100)},
    {"ASetsidWorkerAlone", [](Machine& m) { m.add(process(700, 700, 700, kAppScope)); }, 700, alone(700)},
    {"AnotherUsersProcessForAUsersBait",
     [](Machine& m) {
         m.add(process(700, 700, 100, kAppScope));
         m.processes[700].uid = 1001;
     },
     700, none("a process of another user")},
    {"AnyUsersProcessForARootMonitorsBait",
     [](Machine& m) {
         m.add(process(700, 700, 100, kLoginScope));
         m.processes[700].uid = 1001;
     },
     700, group(700), kAnyUser},
    {"AppScopeWithAnotherUsersMemberFallsBackToTheGroup",
     [](Machine& m) {
         m.add(process(700, 700, 100, kAppScope));
         // 701 has a group of its own, so its foreign uid spoils the scope but leaves group 700
         // usable.
         m.add(process(701, 701, 100, kAppScope));
         m.processes[701].uid = 0;
     },
     700, group(700)},
    {"GoneWithNothingKnown", [](Machine&) {}, 999, none("the process is gone")},
    {"AppScopeFrozenWhole",
     [](Machine& m) {
         m.add(process(700, 700, 100, kAppScope));
         // The culprit is 701, which does not lead its group. A cgroup target is told by its path,
         // so its id stays 0.
         m.add(process(701, 700, 100, kAppScope));
     },
     701, StopTarget{StopKind::CgroupV2, kAppScope, 0, ""}},
    {"AppScopeHoldingTheMonitorFallsBackToTheGroup",
     [](Machine& m) {
         m.add(process(700, 700, 100, kAppScope));
         // Only the cgroup changes; the monitor stays in group 100, so group 700 still holds
         // nobody who is spared.
         m.processes[kMonitor].cgroup = kAppScope;
     },
     700, group(700)},
    {"AppScopeHoldingASessionLeaderFallsBackToTheGroup",
     [](Machine& m) {
         m.add(process(200, 200, 200, kAppScope));  // a terminal's shell
         m.add(process(700, 700, 200, kAppScope));
     },
     700, group(700)},
    {"AppScopeWithoutAV2HierarchyIsStoppedAsAGroup",
     [](Machine& m) {
         m.unified = false;
         m.add(process(700, 700, 100, kAppScope));
     },
     700, group(700)},
    {"V1FreezerAppScope",
     [](Machine& m) {
         m.unified = false;
         m.freezer = true;
         // The scope appears in the freezer path alone, with "/" as the other cgroup, so the
         // expected target can only come from freezerCgroup.
         m.add(process(700, 700, 100, "/", "/app-encryptor.scope"));
     },
     700, StopTarget{StopKind::FreezerV1, "/app-encryptor.scope", 0, ""}},
    {"LoginSessionScopeIsNeverFrozen", [](Machine& m) { m.add(process(700, 700, 100, kLoginScope)); }, 700,
     group(700)},
    {"SystemServiceScopeIsNeverFrozen",
     [](Machine& m) { m.add(process(700, 700, 700 + 1, "/system.slice/cron.service/app-x.scope")); }, 700,
     group(700)},
    {"GroupLedByASessionLeaderStopsTheProcessAlone", [](Machine& m) { m.add(process(700, 100, 100, kLoginScope)); },
     700, alone(700)},
    {"GroupHoldingTheGuardStopsTheProcessAlone",
     [](Machine& m) { m.add(process(700, kGuard, kGuard + 1, "/system.slice/x.service")); }, 700, alone(700)},
    {"GroupOfPid1StopsTheProcessAlone", [](Machine& m) { m.add(process(700, 1, 1, "/")); }, 700, alone(700)},
};

// googletest finds this overload by argument-dependent lookup and shows the case name where it
// would otherwise dump the parameter's bytes.
void PrintTo(const PolicyCase& policyCase, std::ostream* out) { *out << policyCase.name; }

class StopPolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(StopPolicyTest, ChoosesTheTarget)
{
    Machine machine = baseMachine();
    GetParam().setUp(machine);
    const ProcessFacts culprit = machine.view().facts(GetParam().culprit);
    // PID 1 is in neither spared list, so the Pid1 case passes only if the policy rules it out by
    // itself.
    const StopTarget chosen = chooseStopTarget(culprit, Spared{{kGuard}, {kMonitor}}, GetParam().allowedUid, machine.view());
    EXPECT_EQ(chosen, GetParam().expected) << chosen.text();
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StopPolicyTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StopPolicy, AppScopesAreApplicationsOfUserSessions)
{
    for (const char* scope : {"/app-quenvard-test-1.scope", kAppScope.c_str(),
                              "/user.slice/user-1000.slice/user@1000.service/app.slice/app-org.gnome.Terminal.slice/vte-spawn-1.scope"})
        EXPECT_TRUE(isAppScope(scope)) << scope;
    // The login scope also ends in ".scope" and "/app.slice" also starts with "app": neither sign
    // is enough alone.
    for (const char* other : {"", "/", "/init.scope", kLoginScope.c_str(), "/system.slice/ssh.service",
                              "/system.slice/run-r1.scope", "/user.slice/user-1000.slice", "/app.slice"})
        EXPECT_FALSE(isAppScope(other)) << other;
}

TEST(StopPolicy, TargetHoldsItsMembersOnly)
{
    // The process sits one level below the scope, so holding it means that a cgroup target covers
    // its sub-cgroups too.
    const ProcessFacts inScope = process(700, 700, 100, kAppScope + "/sub");
    EXPECT_TRUE((StopTarget{StopKind::CgroupV2, kAppScope, 0, ""}).holds(inScope));
    // Cutting 7 characters removes "2.scope" and leaves a path ending in "app-gnome-files-4". That
    // is a prefix of the text but not a parent cgroup, so a plain prefix comparison would fail
    // here.
    EXPECT_FALSE((StopTarget{StopKind::CgroupV2, kAppScope.substr(0, kAppScope.size() - 7), 0, ""}).holds(inScope));
    EXPECT_TRUE(group(700).holds(inScope));
    EXPECT_FALSE(group(701).holds(inScope));
    // A lone target also holds its direct child, known by the parent field. Pid 801 below has the
    // same group but parent 1, and is not held.
    ProcessFacts child = process(800, 700, 100);
    child.parent = 700;
    EXPECT_TRUE(alone(700).holds(child));
    EXPECT_FALSE(alone(700).holds(process(801, 700, 100)));
    EXPECT_FALSE(group(700).holds(ProcessFacts()));
}

}  // namespace
}  // namespace guard

/*
 * Reads what /proc tells of a process, and stops or releases processes through a cgroup freezer or
 * plain signals. readProcessFacts supplies the ids and cgroup paths that StopTarget::holds
 * compares with a target; stop and release act on such a target. For the two cgroup kinds a stop
 * is signals followed by a freeze that takes effect later: freezeHolds tells when it has, and
 * continueFrozenMembers belongs after that. The only state kept is the mount points found at first
 * use; the rest is read anew on each call.
 */
#include "guard/process_control.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace guard {
namespace {

// Plain reads: these run while an open of another process waits for the
// guard, so no buffering layer and no allocation beyond the text itself.
std::string readSmallFile(const std::string& path, long* owner = nullptr)
{
    // An empty result can mean a missing file as well as an empty one. The loop reads to the end
    // because /proc files report no useful size; a failing read keeps the text gathered so far.
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    struct stat status {};
    // Asked of the open descriptor, so that owner and text come from the same file.
    if (owner && ::fstat(fd, &status) == 0) *owner = static_cast<long>(status.st_uid);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

bool writeSmallFile(const std::string& path, const std::string& text)
{
    // Without O_CREAT a missing control file is a failure, never a new file. The value must go out
    // in one write; a short write or a failing close returns false too.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && written;
}

std::string procPath(pid_t pid, const char* entry) { return "/proc/" + std::to_string(pid) + "/" + entry; }

bool exists(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

bool within(const std::string& path, const std::string& cgroup)
{
    if (cgroup.empty() || path.size() < cgroup.size() || path.compare(0, cgroup.size(), cgroup) != 0) return false;
    // The character after the prefix must end a path component: /a/b lies within /a, /ab does not.
    // The root needs its own case because it already ends in the slash.
    return path.size() == cgroup.size() || path[cgroup.size()] == '/' || cgroup == "/";
}

// "N:controllers:/path" lines: the v2 line has N 0 and no controllers.
void readCgroups(pid_t pid, ProcessFacts& facts)
{
    const std::string text = readSmallFile(procPath(pid, "cgroup"));
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers == ",,")
            facts.cgroup = path;
        else if (controllers.find(",freezer,") != std::string::npos)
            facts.freezerCgroup = path;
    }
}

}  // namespace

ProcessFacts readProcessFacts(pid_t pid)
{
    ProcessFacts facts;
    if (pid <= 0) return facts;
    long owner = -1;
    const std::string stat = readSmallFile(procPath(pid, "stat"), &owner);
    // "PID (COMM) S PPID PGRP SESSION …": the name may hold blanks and ")".
    const size_t close = stat.rfind(')');
    // With "42 (a) b) S 1 42 42" the last bracket is at index 8, so parsing starts at 10, on the
    // state letter. Searching from the front would stop inside the name.
    if (close == std::string::npos || close + 2 >= stat.size()) return facts;
    char state = '?';
    long parent = 0, group = 0, session = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %ld %ld %ld", &state, &parent, &group, &session) != 4) return facts;
    // Nothing is filled in until all four fields have parsed, so a process that is gone leaves the
    // defaults untouched.
    facts.pid = pid;
    facts.uid = owner;
    facts.state = state;
    facts.parent = static_cast<pid_t>(parent);
    facts.group = static_cast<pid_t>(group);
    facts.session = static_cast<pid_t>(session);
    readCgroups(pid, facts);
    return facts;
}

ProcessIdentity readProcessIdentity(pid_t pid)
{
    ProcessIdentity identity;
    const std::string status = readSmallFile(procPath(pid, "status"));
    const size_t uidLine = status.find("\nUid:");
    // The offset passes the newline and "Uid:". strtol then skips the tab and stops after the
    // first number, the real user id, while readProcessFacts takes the owner of the stat file.
    if (uidLine != std::string::npos) identity.uid = std::strtol(status.c_str() + uidLine + 5, nullptr, 10);
    char exe[4096];
    const ssize_t length = ::readlink(procPath(pid, "exe").c_str(), exe, sizeof exe);
    if (length > 0) identity.exe.assign(exe, static_cast<size_t>(length));
    // The kernel ends each argument with a zero byte. Those at the end are dropped and the inner
    // ones become blanks, so a blank inside an argument can no longer be told from a separator.
    std::string arguments = readSmallFile(procPath(pid, "cmdline"));
    while (!arguments.empty() && arguments.back() == '\0') arguments.pop_back();
    for (char& c : arguments)
        if (c == '\0') c = ' ';
    identity.commandLine = arguments;
    return identity;
}

bool processInGroup(pid_t pid, gid_t group)
{
    const std::string status = readSmallFile(procPath(pid, "status"));
    // Both lines are needed: Gid holds the process's own group ids, Groups the supplementary ones.
    // An unreadable status file matches no group.
    for (const std::string field : {"\nGid:", "\nGroups:"}) {
        const size_t at = status.find(field);
        if (at == std::string::npos) continue;
        const size_t end = status.find('\n', at + field.size());
        std::istringstream ids(status.substr(at + field.size(), end - at - field.size()));
        for (long id = 0; ids >> id;)
            if (static_cast<gid_t>(id) == group) return true;
    }
    return false;
}

const CgroupMounts& CgroupMounts::system()
{
    // Looked up once, on the first call; a hierarchy mounted later is not noticed. A root that was
    // not found stays as CgroupMounts initialises it.
    static const CgroupMounts mounts = [] {
        CgroupMounts found;
        // A pure v2 machine mounts it at /sys/fs/cgroup, a hybrid one below it.
        for (const char* place : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"})
            if (exists(std::string(place) + "/cgroup.controllers")) {
                found.unified = place;
                break;
            }
        if (exists("/sys/fs/cgroup/freezer/tasks")) found.freezer = "/sys/fs/cgroup/freezer";
        return found;
    }();
    return mounts;
}

// Lists the processes directly in the cgroup, not those in cgroups below it. An unknown mount or
// an unreadable file gives an empty list.
std::vector<pid_t> cgroupMembers(const std::string& cgroup, bool freezer)
{
    const CgroupMounts& mounts = CgroupMounts::system();
    const std::string root = freezer ? mounts.freezer : mounts.unified;
    std::vector<pid_t> members;
    if (root.empty()) return members;
    const std::string text = readSmallFile(root + cgroup + "/cgroup.procs");
    const char* at = text.c_str();
    char* end = nullptr;
    // strtol leaves end at its start when no number is left, which ends the loop: "12\n40\n" gives
    // 12, then 40, then stops at the last newline.
    for (long pid = std::strtol(at, &end, 10); end != at; pid = std::strtol(at, &end, 10)) {
        members.push_back(static_cast<pid_t>(pid));
        at = end;
    }
    return members;
}

std::string StopTarget::text() const
{
    switch (kind) {
    case StopKind::CgroupV2: return "cgroup " + cgroup;
    case StopKind::FreezerV1: return "freezer cgroup " + cgroup;
    case StopKind::ProcessGroup: return "process group " + std::to_string(id);
    case StopKind::Process: return "process " + std::to_string(id);
    case StopKind::None: break;
    }
    return "not stopped: " + why;
}

// Judges by the facts handed in, so it is only as fresh as they are. The cgroup kinds also match
// processes in cgroups further down.
bool StopTarget::holds(const ProcessFacts& process) const
{
    if (!process.alive()) return false;
    switch (kind) {
    case StopKind::CgroupV2: return within(process.cgroup, cgroup);
    case StopKind::FreezerV1: return within(process.freezerCgroup, cgroup);
    case StopKind::ProcessGroup: return process.group == id;
    // Direct children count as held too, grandchildren do not.
    case StopKind::Process: return process.pid == id || process.parent == id;
    case StopKind::None: break;
    }
    return false;
}

namespace {

// A freezer works in the background: the members run on until it catches
// them, and on a busy machine an encryptor finished well over a hundred files
// meanwhile. So every member is stopped by signal first, at once; the
// freezer then holds them, and whatever they fork, until released.
void signalMembers(const StopTarget& target, int signal)
{
    // The result of kill is ignored, because a member may exit between the listing and its signal.
    for (const pid_t pid : cgroupMembers(target.cgroup, target.kind == StopKind::FreezerV1)) ::kill(pid, signal);
}

}  // namespace

bool stop(const StopTarget& target)
{
    // For the cgroup kinds the result tells only whether the freeze request was written; the
    // members may not be frozen yet.
    switch (target.kind) {
    case StopKind::CgroupV2:
        signalMembers(target, SIGSTOP);
        return writeSmallFile(CgroupMounts::system().unified + target.cgroup + "/cgroup.freeze", "1");
    case StopKind::FreezerV1:
        signalMembers(target, SIGSTOP);
        return writeSmallFile(CgroupMounts::system().freezer + target.cgroup + "/freezer.state", "FROZEN");
    // A negative id addresses the whole process group. The id must be above 1, since kill takes 0
    // as the caller's own group and -1 as nearly every process.
    case StopKind::ProcessGroup: return ::kill(-target.id, SIGSTOP) == 0;
    case StopKind::Process: return ::kill(target.id, SIGSTOP) == 0;
    case StopKind::None: break;
    }
    return false;
}

bool release(const StopTarget& target)
{
    switch (target.kind) {
    case StopKind::CgroupV2: {
        const bool thawed = writeSmallFile(CgroupMounts::system().unified + target.cgroup + "/cgroup.freeze", "0");
        // Sent even when the thaw could not be written. Thawing does not undo the earlier SIGSTOP,
        // so without this the members would stay stopped.
        signalMembers(target, SIGCONT);
        return thawed;
    }
    case StopKind::FreezerV1: {
        const bool thawed = writeSmallFile(CgroupMounts::system().freezer + target.cgroup + "/freezer.state", "THAWED");
        signalMembers(target, SIGCONT);
        return thawed;
    }
    case StopKind::ProcessGroup: return ::kill(-target.id, SIGCONT) == 0;
    case StopKind::Process: return ::kill(target.id, SIGCONT) == 0;
    case StopKind::None: break;
    }
    return false;
}

bool freezeHolds(const StopTarget& target)
{
    // False for targets stopped by signal alone, and when the state cannot be read. The v1 freezer
    // passes through FREEZING first, which does not match.
    if (target.kind == StopKind::CgroupV2)
        return readSmallFile(CgroupMounts::system().unified + target.cgroup + "/cgroup.events").find("frozen 1") !=
               std::string::npos;
    if (target.kind == StopKind::FreezerV1)
        return readSmallFile(CgroupMounts::system().freezer + target.cgroup + "/freezer.state").rfind("FROZEN", 0) == 0;
    return false;
}

void continueFrozenMembers(const StopTarget& target)
{
    // Lifts the signal stop so that the freezer alone holds the members. Called before freezeHolds
    // is true, it would let them run on.
    if (target.kind == StopKind::CgroupV2 || target.kind == StopKind::FreezerV1) signalMembers(target, SIGCONT);
}

long long monotonicNanoseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened before multiplying, so that seconds times a billion fits: 2 s and 5 ns give
    // 2000000005. Setting the wall clock does not move this value.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace guard

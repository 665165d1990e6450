#include "guard/guard_service.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "guard/fallback_response.h"
#include "guard/stop_policy.h"

namespace guard {
namespace {

using platform::GuardMessage;
using platform::ProcessFacts;
using platform::StopKind;

// Enough to know the openers of the last moments, for a process that lives
// for one file.
constexpr size_t kRememberedOpeners = 256;

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

const ProcessView& realView()
{
    static const ProcessView view = [] {
        ProcessView real;
        real.facts = platform::readProcessFacts;
        real.cgroupMembers = platform::cgroupMembers;
        real.unifiedHierarchy = !platform::CgroupMounts::system().unified.empty();
        real.freezerHierarchy = !platform::CgroupMounts::system().freezer.empty();
        return real;
    }();
    return view;
}

void writeNote(const std::string& text)
{
    std::fprintf(stderr, "quenvard-guardd: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace

void GuardService::note(const std::string& text)
{
    pendingNotes_.push_back(text);
    writeNotesWhenFree();
}

void GuardService::writeNotesWhenFree()
{
    if (events_.holdingFileSystemOpens()) return;
    for (const std::string& pending : pendingNotes_) writeNote(pending);
    pendingNotes_.clear();
}

GuardService::GuardService(GuardSettings settings) : settings_(std::move(settings))
{
    group_ = platform::groupId(settings_.groupName);
    listener_ = platform::listenLocal(settings_.socketPath, group_ == static_cast<gid_t>(-1) ? 0600 : 0660, group_);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signalFd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);
    // Holding the process that started us would hold its wait for us (a
    // test runner, a shell): never any of them.
    for (pid_t pid = ::getpid(); pid > 1; pid = platform::readProcessFacts(pid).parent) starters_.push_back(pid);
}

GuardService::~GuardService()
{
    if (signalFd_ >= 0) ::close(signalFd_);
    ::unlink(settings_.socketPath.c_str());
}

void GuardService::run()
{
    note("listening on " + settings_.socketPath);
    for (;;) {
        std::vector<pollfd> watched = {{signalFd_, POLLIN, 0},
                                       {events_.openDescriptor(), POLLIN, 0},
                                       {events_.entryDescriptor(), POLLIN, 0},
                                       {listener_.fd(), POLLIN, 0}};
        for (const auto& client : clients_)
            watched.push_back({client->connection.fd(),
                               static_cast<short>(POLLIN | (client->connection.hasUnsent() ? POLLOUT : 0)), 0});
        if (::poll(watched.data(), watched.size(), pollTimeoutMs()) < 0 && errno != EINTR) {
            note(std::string("poll failed: ") + platform::systemErrorText(errno));
            return;
        }
        if (watched[0].revents) {
            note("stopping");
            return;
        }
        if (watched[2].revents) onEntryEvents();
        if (watched[1].revents) onOpenRequests();
        onTimers();
        if (watched[3].revents) acceptClients();
        for (size_t i = 0; i < clients_.size(); ++i) {
            const auto found = std::find_if(watched.begin() + 4, watched.end(),
                                            [&](const pollfd& entry) { return entry.fd == clients_[i]->connection.fd(); });
            if (found != watched.end() && found->revents) serveClient(*clients_[i]);
            if (!clients_[i]->connection.isOpen()) dropClient(i--);
        }
    }
}

// ----- the monitors

bool GuardService::isMember(const platform::PeerCredentials& peer) const
{
    if (peer.uid == 0) return true;
    return group_ != static_cast<gid_t>(-1) && (peer.gid == group_ || platform::processInGroup(peer.pid, group_));
}

void GuardService::acceptClients()
{
    for (platform::Socket socket = platform::acceptLocal(listener_.fd()); socket.valid();
         socket = platform::acceptLocal(listener_.fd())) {
        auto client = std::make_unique<Client>();
        client->peer = platform::peerCredentials(socket.fd());
        if (!isMember(client->peer)) {
            note("refused a client of uid " + std::to_string(client->peer.uid) + ": not in group " + settings_.groupName);
            continue;
        }
        client->id = nextClientId_++;
        client->connection = platform::GuardConnection(std::move(socket));
        clients_.push_back(std::move(client));
    }
}

void GuardService::serveClient(Client& client)
{
    client.connection.flush();
    std::vector<GuardMessage> messages;
    const bool open = client.connection.receive(messages);
    for (const GuardMessage& message : messages) {
        if (message.empty()) continue;
        if (message[0] == "baits") {
            client.baits = std::set<std::string>(message.begin() + 1, message.end());
            orphanBaits_.erase(client.peer.uid);  // the user's new monitor takes over
            const size_t covered = [&] {
                rewatch();
                return static_cast<size_t>(std::count_if(client.baits.begin(), client.baits.end(), [&](const std::string& bait) {
                    const auto folder = baitNames_.find(platform::FileAccessEvents::folderOf(bait));
                    return folder != baitNames_.end();
                }));
            }();
            client.connection.send({"watching", std::to_string(covered)});
        } else if (message[0] == "ack" && message.size() == 2) {
            for (Case& open : cases_)
                if (open.stage == Stage::Reported && std::to_string(open.id) == message[1]) {
                    open.stage = Stage::Closed;
                    note("case " + message[1] + ": the monitor runs the response");
                }
        } else if (message[0] == "bye") {
            client.saidBye = true;
            client.connection.close();
            return;
        }
    }
    if (!open) client.connection.close();
}

void GuardService::dropClient(size_t index)
{
    Client& client = *clients_[index];
    // A monitor that vanished without a goodbye was killed or crashed: its
    // baits stay guarded, and a case then ends in the guard's own response.
    if (!client.saidBye && !client.baits.empty()) orphanBaits_[client.peer.uid].insert(client.baits.begin(), client.baits.end());
    const bool hadBaits = !client.baits.empty();
    clients_.erase(clients_.begin() + static_cast<long>(index));
    if (hadBaits) rewatch();
}

void GuardService::rewatch()
{
    std::set<std::string> all;
    for (const auto& client : clients_) all.insert(client->baits.begin(), client->baits.end());
    for (const auto& [uid, baits] : orphanBaits_) all.insert(baits.begin(), baits.end());
    baitNames_.clear();
    for (const std::string& bait : all) {
        const std::string folder = platform::FileAccessEvents::folderOf(bait);
        baitNames_[folder].insert(bait.substr(folder == "/" ? 1 : folder.size() + 1));
    }
    const size_t covered = events_.watch(std::vector<std::string>(all.begin(), all.end()));
    note("watching " + std::to_string(covered) + " of " + std::to_string(all.size()) + " bait files");
}

std::vector<pid_t> GuardService::untouchable() const
{
    std::vector<pid_t> pids = starters_;
    for (const auto& client : clients_) pids.push_back(client->peer.pid);
    return pids;
}

// ----- the baits

void GuardService::onEntryEvents()
{
    for (const platform::EntryEvent& event : events_.readEntryEvents()) {
        const auto folder = baitNames_.find(event.folder);
        if (folder == baitNames_.end() || !folder->second.count(event.name)) continue;
        const std::string path = (event.folder == "/" ? "" : event.folder) + "/" + event.name;
        if (event.gone)
            baitGone(path, event.pid);
        else
            baitCame(path);
    }
}

void GuardService::baitGone(const std::string& path, pid_t pid)
{
    for (const Case& open : cases_)
        if (open.stage != Stage::Closed && open.baitPath == path) return;
    Case culprit;
    const std::vector<pid_t> spared = untouchable();
    // The process itself at once, before anything is read of it: an
    // encryptor finishes a file in a few microseconds. The same rules as
    // below, from what costs no read of /proc. A process already in a case
    // (on its leash) is left to that case.
    const bool inNoCase =
        std::all_of(cases_.begin(), cases_.end(), [](const Case& open) { return open.stage == Stage::Closed; });
    const pid_t session = pid > 1 ? ::getsid(pid) : -1;
    if (inNoCase && session > 0 && session != pid && std::find(spared.begin(), spared.end(), pid) == spared.end() &&
        platform::stop(platform::StopTarget{StopKind::Process, "", pid, ""}))
        culprit.stoppedAtNs = platform::monotonicNanoseconds();

    ProcessFacts facts = platform::readProcessFacts(pid);
    // A process that lived for one file may be gone (or a zombie) by now;
    // what it was while it opened the bait still tells whom to hold.
    const Opener* opener = rememberedOpener(pid);
    if ((!facts.alive() || facts.state == 'Z') && opener) facts = opener->facts;
    // Another bait taken by a culprit already held belongs to its case.
    for (const Case& open : cases_)
        if (open.stage != Stage::Closed && open.target.kind != StopKind::None && open.target.holds(facts)) return;

    culprit.id = nextCaseId_++;
    culprit.baitPath = path;
    if (!culprit.stoppedAtNs && facts.pid == pid && mayBeHeld(facts, spared) &&
        platform::stop(platform::StopTarget{StopKind::Process, "", pid, ""}))
        culprit.stoppedAtNs = platform::monotonicNanoseconds();
    culprit.target = chooseStopTarget(facts, spared, realView());
    if (platform::stop(culprit.target) && !culprit.stoppedAtNs) culprit.stoppedAtNs = platform::monotonicNanoseconds();
    // A frozen cgroup holds the process now; the signal stop would outlast
    // every thaw.
    if (culprit.target.kind == StopKind::CgroupV2 || culprit.target.kind == StopKind::FreezerV1)
        platform::release(platform::StopTarget{StopKind::Process, "", pid, ""});
    culprit.culprit = facts;
    culprit.identity = platform::readProcessIdentity(pid);
    if (culprit.identity.exe.empty() && opener) culprit.identity = opener->identity;
    culprit.secondLook = Clock::now() + settings_.secondLook;
    culprit.stage = Stage::Held;
    // The leash: it may go on for a few opens, each of them held until we
    // answer, so a save can bring the name back; an encryptor gets no
    // further than those few.
    if (culprit.stoppedAtNs && events_.holdFileSystemOpens(platform::FileAccessEvents::folderOf(path))) {
        culprit.opensLeft = settings_.leashOpens;
        culprit.stage = Stage::Leashed;
        platform::release(culprit.target);
    }
    note("case " + std::to_string(culprit.id) + ": " + path + " taken by pid " + std::to_string(pid) + ", " +
         culprit.target.text());
    cases_.push_back(std::move(culprit));
}

void GuardService::baitCame(const std::string& path)
{
    for (Case& open : cases_)
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && open.baitPath == path && exists(path))
            goFree(open);
}

void GuardService::goFree(Case& culprit)
{
    if (culprit.stage == Stage::Held) platform::release(culprit.target);
    culprit.stage = Stage::Closed;
    events_.holdOpensOf(culprit.baitPath);  // the saved file is a new one
    note("case " + std::to_string(culprit.id) + ": " + culprit.baitPath + " is back, a save: " + culprit.target.text() +
         " goes free");
    releaseOpensWhenIdle();
}

void GuardService::onOpenRequests()
{
    std::vector<platform::OpenRequest> requests = events_.readOpenRequests();
    if (requests.empty()) return;
    // A name taken away before one of these opens was asked for is in the
    // kernel's queue by now: its taker is held before its open is answered.
    onEntryEvents();
    for (platform::OpenRequest& request : requests) {
        bool allow = true;
        if (leashActive()) {
            const ProcessFacts opener = platform::readProcessFacts(request.pid);
            for (Case& open : cases_) {
                if (open.stage != Stage::Leashed || !open.target.holds(opener)) continue;
                if (exists(open.baitPath)) {
                    goFree(open);
                } else if (--open.opensLeft < 0) {
                    platform::stop(open.target);
                    open.stage = Stage::Held;
                    allow = false;
                }
                break;
            }
        }
        // Whoever opens a bait is known while it still waits here.
        const std::string path = platform::FileAccessEvents::pathOf(request);
        const auto folder = baitNames_.find(platform::FileAccessEvents::folderOf(path));
        if (folder != baitNames_.end() && folder->second.count(path.substr(path.rfind('/') + 1))) {
            rememberOpener(request.pid);
            if (settings_.watchAfterBaitOpen.count() > 0 && events_.holdFileSystemOpens(folder->first))
                openWatchUntil_ = Clock::now() + settings_.watchAfterBaitOpen;
        }
        events_.answer(request, allow);
    }
    releaseOpensWhenIdle();
}

void GuardService::rememberOpener(pid_t pid)
{
    Opener opener{platform::readProcessFacts(pid), platform::readProcessIdentity(pid)};
    if (!opener.facts.alive()) return;
    openers_.emplace_back(pid, std::move(opener));
    if (openers_.size() > kRememberedOpeners) openers_.pop_front();
}

const GuardService::Opener* GuardService::rememberedOpener(pid_t pid) const
{
    for (auto it = openers_.rbegin(); it != openers_.rend(); ++it)
        if (it->first == pid) return &it->second;
    return nullptr;
}

// ----- the second look and the answer

bool GuardService::leashActive() const
{
    return std::any_of(cases_.begin(), cases_.end(), [](const Case& open) { return open.stage == Stage::Leashed; });
}

bool GuardService::holdingOpens() const
{
    return leashActive() || (openWatchUntil_ && Clock::now() < *openWatchUntil_);
}

void GuardService::releaseOpensWhenIdle()
{
    if (holdingOpens()) return;
    openWatchUntil_.reset();
    events_.releaseFileSystemOpens();
    writeNotesWhenFree();
}

void GuardService::confirm(Case& culprit)
{
    if (culprit.stage == Stage::Leashed) platform::stop(culprit.target);
    culprit.stage = Stage::Confirmed;
}

void GuardService::onTimers()
{
    const Clock::time_point now = Clock::now();
    for (Case& open : cases_) {
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && now >= open.secondLook) {
            if (exists(open.baitPath))
                goFree(open);
            else
                confirm(open);
        }
    }
    if (leashActive()) return;
    // Reports and the fallback open files (the user name, the store, the
    // bus): only once no file system's opens are held by us. The culprit is
    // held by then, so a report due ends the watch after a bait's open.
    const bool due = std::any_of(cases_.begin(), cases_.end(), [&](const Case& open) {
        return open.stage == Stage::Confirmed || (open.stage == Stage::Reported && now >= open.answerBy);
    });
    if (due) openWatchUntil_.reset();
    releaseOpensWhenIdle();
    if (events_.holdingFileSystemOpens()) return;
    for (Case& open : cases_) {
        if (open.stage == Stage::Confirmed)
            report(open);
        else if (open.stage == Stage::Reported && now >= open.answerBy)
            fallBack(open);
    }
    std::erase_if(cases_, [](const Case& open) { return open.stage == Stage::Closed; });
}

platform::GuardCulprit GuardService::culpritOf(Case& culprit)
{
    if (culprit.identity.user.empty()) culprit.identity.user = platform::userName(culprit.identity.uid);
    platform::GuardCulprit report;
    report.id = std::to_string(culprit.id);
    report.baitPath = culprit.baitPath;
    report.pid = culprit.culprit.pid;
    report.uid = culprit.identity.uid;
    report.user = culprit.identity.user;
    report.exe = culprit.identity.exe;
    report.commandLine = culprit.identity.commandLine;
    report.stopped = culprit.target.text();
    report.stoppedAtNs = culprit.stoppedAtNs;
    return report;
}

void GuardService::report(Case& culprit)
{
    const platform::GuardCulprit report = culpritOf(culprit);
    note("case " + report.id + ": " + report.baitPath + " is gone; " + report.description());
    bool told = false;
    for (const auto& client : clients_)
        if (client->baits.count(culprit.baitPath)) {
            client->connection.send(report.message());
            told = told || client->connection.isOpen();
        }
    if (!told) {
        fallBack(culprit);
        return;
    }
    culprit.stage = Stage::Reported;
    culprit.answerBy = Clock::now() + settings_.answerWait;
}

void GuardService::fallBack(Case& culprit)
{
    culprit.stage = Stage::Closed;
    note("case " + std::to_string(culprit.id) + ": no monitor answered; writing the infected flag and powering off");
    const std::string failures = respondWithoutMonitor(culpritOf(culprit));
    if (!failures.empty()) note(failures);
}

int GuardService::pollTimeoutMs() const
{
    std::optional<Clock::time_point> next;
    for (const Case& open : cases_) {
        std::optional<Clock::time_point> at;
        if (open.stage == Stage::Leashed || open.stage == Stage::Held) at = open.secondLook;
        if (open.stage == Stage::Reported) at = open.answerBy;
        if (open.stage == Stage::Confirmed) at = Clock::now();
        if (at && (!next || *at < *next)) next = at;
    }
    if (openWatchUntil_ && (!next || *openWatchUntil_ < *next)) next = openWatchUntil_;
    if (!next) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace guard

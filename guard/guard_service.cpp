#include "guard/guard_service.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include "guard/fallback_response.h"
#include "guard/io_rings.h"
#include "guard/stop_policy.h"

namespace guard {
namespace {

using guardlink::Verb;

// Enough to know the openers of the last moments, for a process that lives
// for one file.
constexpr size_t kRememberedOpeners = 256;
// Client work between two looks at held opens: a few hundred paths
// admitted or marked take well under a millisecond.
constexpr size_t kPathsPerTurn = 256;
// What one client may send in one turn and in one second, and leave unread
// of our replies. The service runs at real-time priority: a client that
// kept it reading without end would have the kernel throttle it, held opens
// and all, for tens of milliseconds a second. The largest list a monitor
// may hand fits in one second.
constexpr size_t kBytesPerTurn = 64 * 1024;
constexpr size_t kBytesPerSecond = 2u << 20;
constexpr size_t kMaxUnsentBytes = 1u << 20;

bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// The user a process runs as, from its /proc entry alone: cheap enough for
// the moment a bait goes, before anything else is read.
long processUid(pid_t pid)
{
    struct stat status {};
    if (pid <= 0 || ::stat(("/proc/" + std::to_string(pid)).c_str(), &status) != 0) return -2;
    return static_cast<long>(status.st_uid);
}

const ProcessView& realView()
{
    static const ProcessView view = [] {
        ProcessView real;
        real.facts = readProcessFacts;
        real.cgroupMembers = cgroupMembers;
        real.unifiedHierarchy = !CgroupMounts::system().unified.empty();
        real.freezerHierarchy = !CgroupMounts::system().freezer.empty();
        return real;
    }();
    return view;
}

std::string joined(const std::string& folder, const std::string& name)
{
    return (folder == "/" ? "" : folder) + "/" + name;
}

// A loss in the log's words.
std::string lossText(const content::Loss& loss)
{
    char entropyText[16];
    std::snprintf(entropyText, sizeof entropyText, "%.2f", loss.entropy);
    return std::string(loss.verdict == content::Verdict::Wiped ? "content wiped" : "content encrypted") +
           " in place (type " + escapedForLog(loss.typeBefore) + " -> " + escapedForLog(loss.typeAfter) + ", entropy " +
           entropyText + " bits/byte)";
}

}  // namespace

void GuardService::note(const std::string& text)
{
    log_.note(text);
    log_.writeWhenFree(events_.holdingFileSystemOpens());
}

GuardService::GuardService(GuardSettings settings) : settings_(std::move(settings))
{
    group_ = net::groupId(settings_.groupName);
    listener_ = net::listenLocal(settings_.socketPath, group_ == static_cast<gid_t>(-1) ? 0600 : 0660, group_);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    signalFd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    std::signal(SIGPIPE, SIG_IGN);
    // The response helpers are nobody's to wait for.
    std::signal(SIGCHLD, SIG_IGN);
    // Holding the process that started us would hold its wait for us (a
    // test runner, a shell): never any of them.
    for (pid_t pid = ::getpid(); pid > 1; pid = readProcessFacts(pid).parent) starters_.push_back(pid);
}

GuardService::~GuardService()
{
    if (signalFd_ >= 0) ::close(signalFd_);
    ::unlink(settings_.socketPath.c_str());
}

void GuardService::run()
{
    note("listening on " + settings_.socketPath);
    // Loaded now, not at the first write of a bait, whose judging must be
    // quick: the held opens wait meanwhile.
    if (!content::warmUp())
        note("no file type database: a bait's content counts as destroyed only when it is wiped");
    ::sd_notify(0, "READY=1");
    for (;;) {
        std::vector<pollfd> watched = {{signalFd_, POLLIN, 0},
                                       {events_.openDescriptor(), POLLIN, 0},
                                       {events_.entryDescriptor(), POLLIN, 0},
                                       {listener_.fd(), POLLIN, 0},
                                       {prints_.wakeDescriptor(), POLLIN, 0}};
        const Clock::time_point now = Clock::now();
        for (const auto& client : clients_)
            watched.push_back({client->connection.fd(),
                               static_cast<short>((client->mayRead(now) ? POLLIN : 0) |
                                                  (client->connection.hasUnsent() ? POLLOUT : 0)),
                               0});
        if (::poll(watched.data(), watched.size(), pollTimeoutMs()) < 0 && errno != EINTR) {
            note(std::string("poll failed: ") + std::string(std::strerror(errno)));
            break;
        }
        tellWatchdog();
        if (watched[0].revents) {
            note("stopping");
            break;
        }
        // Held opens first: nothing a client sends may delay them.
        if (watched[2].revents) onEntryEvents();
        if (watched[1].revents) onOpenRequests();
        if (watched[4].revents) onFingerprints();
        onTimers();
        if (watched[3].revents) acceptClients();
        for (size_t i = 0; i < clients_.size(); ++i) {
            const auto found = std::find_if(watched.begin() + 5, watched.end(),
                                            [&](const pollfd& entry) { return entry.fd == clients_[i]->connection.fd(); });
            // A client past its budget that hung up is not waited for: its
            // hang-up would wake the loop again and again.
            if (found != watched.end() && (found->revents & (POLLHUP | POLLERR)) && !clients_[i]->mayRead(now))
                clients_[i]->connection.close();
            else if (found != watched.end() && found->revents)
                serveClient(*clients_[i]);
            if (!clients_[i]->connection.isOpen()) dropClient(i--);
        }
        doClientWork();
    }
    // Nothing stays held by a service that is gone, but what a monitor's
    // response answers (the power-off is on its way).
    for (Case& open : cases_)
        if (open.stage != Stage::Closed && open.stage != Stage::Answered) release(open, "the service stops");
    events_.releaseFileSystemOpens();
    log_.writeWhenFree(false);
}

void GuardService::tellWatchdog()
{
    const Clock::time_point now = Clock::now();
    if (lastWatchdog_ && now - *lastWatchdog_ < std::chrono::seconds(1)) return;
    lastWatchdog_ = now;
    ::sd_notify(0, "WATCHDOG=1");
}

// ----- the monitors

bool GuardService::isMember(const net::PeerCredentials& peer) const
{
    if (peer.uid == 0) return true;
    return group_ != static_cast<gid_t>(-1) && (peer.gid == group_ || processInGroup(peer.pid, group_));
}

void GuardService::acceptClients()
{
    for (net::Socket socket = net::acceptLocal(listener_.fd()); socket.valid();
         socket = net::acceptLocal(listener_.fd())) {
        const net::PeerCredentials peer = net::peerCredentials(socket.fd());
        if (!isMember(peer)) {
            note("refused a client of uid " + std::to_string(peer.uid) + ": not in group " + settings_.groupName);
            continue;
        }
        if (clients_.size() >= settings_.maxClients) {
            if (!refusedBurst_) note("refused a client of uid " + std::to_string(peer.uid) + ": too many clients");
            refusedBurst_ = true;
            continue;
        }
        refusedBurst_ = false;
        auto client = std::make_unique<Client>();
        client->peer = peerRights(peer.pid, peer.uid, peer.gid);
        client->id = nextClientId_++;
        client->connection = guardlink::Connection(std::move(socket));
        clients_.push_back(std::move(client));
    }
}

void GuardService::serveClient(Client& client)
{
    client.connection.flush();
    if (client.connection.unsentBytes() > kMaxUnsentBytes) {
        note("dropped client " + std::to_string(client.id) + " (uid " + std::to_string(client.peer.uid) +
             "): it reads none of its replies");
        client.connection.close();
        return;
    }
    if (!client.mayRead(Clock::now())) return;
    std::vector<guardlink::Message> messages;
    const bool open = client.connection.receive(
        messages, std::min(kBytesPerTurn, kBytesPerSecond - client.bytesThisSecond), &client.bytesThisSecond);
    for (guardlink::Message& message : messages) {
        switch (guardlink::verbOf(message)) {
        case Verb::Baits:
            takeList(client, std::move(guardlink::Baits::read(message)->paths));
            break;
        case Verb::Ack:
            if (const auto ack = guardlink::Ack::read(message))
                for (Case& told : cases_)
                    if (told.stage == Stage::Reported && std::to_string(told.id) == ack->caseId &&
                        client.toldCases.count(told.id)) {
                        told.stage = Stage::Answered;
                        told.answeredBy = client.id;
                        note("case " + ack->caseId + ": the monitor runs the response");
                    }
            break;
        case Verb::Bye:
            client.saidBye = true;
            client.connection.close();
            return;
        default:
            break;  // a verb of a later version, or nonsense: nothing to do
        }
    }
    if (!open) client.connection.close();
}

bool GuardService::Client::mayRead(Clock::time_point now)
{
    if (now - secondStarted >= std::chrono::seconds(1)) {
        secondStarted = now;
        bytesThisSecond = 0;
    }
    return bytesThisSecond < kBytesPerSecond;
}

void GuardService::takeList(Client& client, std::vector<std::string> paths)
{
    // The same list again changes nothing: the answer it had still holds.
    if (!client.job && !client.queuedList && client.lastList && *client.lastList == paths && !client.awaitingMarks) {
        client.connection.send(client.lastReply.message());
        return;
    }
    client.queuedList = std::move(paths);
}

void GuardService::doClientWork()
{
    const Clock::time_point now = Clock::now();
    size_t budget = kPathsPerTurn;
    for (const auto& owned : clients_) {
        Client& client = *owned;
        if (!client.job && client.queuedList && mayTakeList(client, now, true)) {
            client.job.emplace();
            client.job->paths = std::move(*client.queuedList);
            client.queuedList.reset();
            if (client.job->paths.size() > guardlink::kMaxBaits) {
                for (size_t i = guardlink::kMaxBaits; i < client.job->paths.size(); ++i)
                    client.job->refused.push_back({client.job->paths[i], "more bait files than one monitor may list"});
            }
        }
        if (!client.job) continue;
        ListJob& job = *client.job;
        const size_t admissible = std::min(job.paths.size(), guardlink::kMaxBaits);
        for (; budget > 0 && job.next < admissible; --budget, ++job.next) {
            const std::string& path = job.paths[job.next];
            const Admission admission = admitBait(path, client.peer);
            if (admission.reason.empty()) {
                job.accepted[path] = admission.owner;
                job.admitted.push_back({path, admission.device, admission.inode});
            } else
                job.refused.push_back({path, admission.reason});
        }
        if (job.next >= admissible) applyList(client);
        if (budget == 0) break;
    }
    if (budget > 0) events_.markSome(budget);
    if (events_.marking()) return;
    for (const auto& owned : clients_) {
        Client& client = *owned;
        if (!client.awaitingMarks) continue;
        client.awaitingMarks = false;
        client.lastReply.count = static_cast<size_t>(std::count_if(
            client.baits.begin(), client.baits.end(), [&](const auto& bait) { return events_.covers(bait.first); }));
        for (const auto& [path, owner] : client.baits)
            if (!events_.covers(path)) client.lastReply.refused.push_back({path, "the kernel did not take the mark"});
        client.connection.send(client.lastReply.message());
        note("client " + std::to_string(client.id) + " (uid " + std::to_string(client.peer.uid) + "): watching " +
             std::to_string(client.lastReply.count) + " of " + std::to_string(client.lastList->size()) +
             " bait files");
    }
}

bool GuardService::mayTakeList(Client& client, Clock::time_point now, bool take)
{
    if (!client.tokensAt) client.listTokens = settings_.listBurst;
    else
        client.listTokens = std::min<double>(
            settings_.listBurst, client.listTokens + std::chrono::duration<double>(now - *client.tokensAt) /
                                                         std::chrono::duration<double>(settings_.listInterval));
    client.tokensAt = now;
    if (client.listTokens < 1) return false;
    if (take) client.listTokens -= 1;
    return true;
}

void GuardService::applyList(Client& client)
{
    ListJob job = std::move(*client.job);
    client.job.reset();
    // The user's new monitor takes over from one that vanished.
    if (const auto orphans = orphanBaits_.find(client.peer.uid); orphans != orphanBaits_.end()) {
        setBaits(orphans->second, {}, client.peer.uid);
        orphanBaits_.erase(orphans);
    }
    setBaits(client.baits, job.accepted, client.peer.uid);
    // Each new bait's content as it is now: what its writes are judged
    // against.
    std::erase_if(job.admitted, [&](const AdmittedFile& file) { return baits_.at(file.path).print.has_value(); });
    printsAwaited_ += job.admitted.size();
    prints_.take(std::move(job.admitted));
    client.lastList = std::move(job.paths);
    client.lastReply = guardlink::Watching{0, std::move(job.refused)};
    client.awaitingMarks = true;
    releaseCasesOf(client, "its monitor no longer lists the bait", false);
}

void GuardService::setBaits(std::map<std::string, uid_t>& current, const std::map<std::string, uid_t>& wanted,
                            uid_t lister)
{
    for (const auto& [path, owner] : current) {
        if (wanted.count(path)) continue;
        const auto known = baits_.find(path);
        if (known == baits_.end()) continue;
        if (--known->second.listers[lister] <= 0) known->second.listers.erase(lister);
        if (known->second.listers.empty()) {
            baits_.erase(known);
            events_.unwatchFile(path);
        }
    }
    for (const auto& [path, owner] : wanted) {
        if (current.count(path)) continue;
        Bait& bait = baits_[path];
        if (bait.listers.empty()) events_.watchFile(path);
        ++bait.listers[lister];
        bait.owner = owner;
    }
    current = wanted;
}

// Cases whose bait nobody lists any more end here. One the client took
// over (its response runs, and may rebuild its list meanwhile) ends only
// with the client's goodbye: a monitor whose response powered nothing off.
void GuardService::releaseCasesOf(const Client& client, const std::string& why, bool goodbye)
{
    for (Case& open : cases_) {
        if (open.stage == Stage::Closed) continue;
        const bool answeredHere = goodbye && open.stage == Stage::Answered && open.answeredBy == client.id;
        const bool unlisted = open.stage != Stage::Answered && !baits_.count(open.baitPath);
        if (answeredHere || unlisted) release(open, why);
    }
}

void GuardService::dropClient(size_t index)
{
    Client& client = *clients_[index];
    // A monitor that vanished without a goodbye was killed or crashed: its
    // baits stay guarded for its user alone until that user's next monitor
    // hands its list, and a case then ends in the service's own response.
    if (!client.saidBye && !client.baits.empty()) {
        std::map<std::string, uid_t>& orphans = orphanBaits_[client.peer.uid];
        std::map<std::string, uid_t> kept = orphans;
        kept.insert(client.baits.begin(), client.baits.end());
        setBaits(orphans, kept, client.peer.uid);
    }
    setBaits(client.baits, {}, client.peer.uid);
    if (client.saidBye) releaseCasesOf(client, "its monitor said goodbye", true);
    clients_.erase(clients_.begin() + static_cast<long>(index));
}

// ----- the baits

long GuardService::allowedUidFor(const std::string& bait) const
{
    const auto known = baits_.find(bait);
    if (known == baits_.end()) return static_cast<long>(static_cast<uid_t>(-1));
    if (known->second.listers.count(0)) return kAnyUser;
    return static_cast<long>(known->second.owner);
}

void GuardService::onEntryEvents()
{
    for (const EntryEvent& event : events_.readEntryEvents()) {
        const std::string path = joined(event.folder, event.name);
        if (baits_.count(path)) {
            if (event.gone)
                baitGone(path, event.pid, event.sequence, false);
            else
                baitCame(path);
            continue;
        }
        if (!event.gone) {
            newNameBy(event.pid, event.sequence);
            continue;
        }
        // A folder above baits renamed or removed: every bait below it is
        // gone at once.
        const std::string below = path + "/";
        std::vector<std::string> taken;
        for (auto it = baits_.lower_bound(below); it != baits_.end() && it->first.compare(0, below.size(), below) == 0; ++it)
            taken.push_back(it->first);
        for (size_t i = 0; i < taken.size(); ++i) baitGone(taken[i], event.pid, event.sequence, taken.size() > 1);
    }
}

GuardService::Case* GuardService::caseHolding(const ProcessFacts& process)
{
    for (Case& open : cases_)
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held || open.stage == Stage::Confirmed) &&
            (open.culprit.pid == process.pid || (open.target.kind != StopKind::None && open.target.holds(process))))
            return &open;
    return nullptr;
}

void GuardService::baitGone(const std::string& path, pid_t pid, unsigned long long sequence, bool more,
                            std::optional<ContentLoss> loss, std::shared_ptr<OwnedFd> content)
{
    for (const Case& open : cases_)
        if (open.stage != Stage::Closed && open.baitPath == path) return;
    const long allowed = allowedUidFor(path);
    const Spared spared{starters_, [&] {
                            std::vector<pid_t> monitors;
                            for (const auto& client : clients_) monitors.push_back(client->peer.pid);
                            return monitors;
                        }()};
    Case culprit;
    // The process itself at once, before anything else is read of it: an
    // encryptor finishes a file in a few microseconds. The same rules as
    // below, from what costs no read of /proc. A process already in a case
    // (on its leash) is left to that case.
    const bool inNoCase = std::all_of(cases_.begin(), cases_.end(), [](const Case& open) {
        return open.stage == Stage::Closed || open.stage == Stage::Answered || open.stage == Stage::Reported;
    });
    if (inNoCase && pid > 1 && std::find(starters_.begin(), starters_.end(), pid) == starters_.end() &&
        (allowed == kAnyUser || processUid(pid) == allowed) &&
        guard::stop(StopTarget{StopKind::Process, "", pid, ""}))
        culprit.stoppedAtNs = monotonicNanoseconds();

    ProcessFacts facts = readProcessFacts(pid);
    // A process that lived for one file may be gone (or a zombie) by now;
    // what it was while it opened the bait still tells whom to hold.
    const Opener* opener = rememberedOpener(pid);
    if ((!facts.alive() || facts.state == 'Z') && opener) facts = opener->facts;
    // A second bait taken by a culprit already in a case: an encryptor
    // walking the folder, held at once.
    if (Case* earlier = caseHolding(facts)) {
        if (earlier->stage != Stage::Confirmed) {
            note("case " + std::to_string(earlier->id) + ": " + escapedForLog(path) + " taken too");
            confirm(*earlier);
        }
        return;
    }

    culprit.id = nextCaseId_++;
    culprit.baitPath = path;
    culprit.openingSequence = sequence;
    culprit.loss = std::move(loss);
    culprit.content = std::move(content);
    culprit.target = chooseStopTarget(facts, spared, allowed, realView());
    if (culprit.target.kind == StopKind::None) {
        if (culprit.stoppedAtNs) guard::release(StopTarget{StopKind::Process, "", pid, ""});
        culprit.stoppedAtNs = 0;
    } else if (guard::stop(culprit.target) && !culprit.stoppedAtNs) {
        culprit.stoppedAtNs = monotonicNanoseconds();
    }
    // A frozen cgroup holds its members once the freeze holds; their signal
    // stop is lifted then, so that a thaw through the cgroup alone lets them
    // run.
    culprit.continueWhenFrozen =
        culprit.target.kind == StopKind::CgroupV2 || culprit.target.kind == StopKind::FreezerV1;
    culprit.culprit = facts;
    culprit.throughRing = culprit.target.kind != StopKind::None && usesIoRings(pid);
    culprit.identity = readProcessIdentity(pid);
    if (culprit.identity.exe.empty() && opener) culprit.identity = opener->identity;
    culprit.confirmBy = Clock::now() + settings_.confirmWindow;
    culprit.stage = culprit.target.kind == StopKind::None ? Stage::Confirmed : Stage::Held;
    // The leash: it may go on, each of its opens held until we answer, so a
    // save can bring the name back; an encryptor gets no further than its
    // budget.
    if (culprit.stage == Stage::Held && !more && culprit.stoppedAtNs &&
        events_.holdFileSystemOpens(FileAccessEvents::folderOf(path))) {
        // A save goes through plain calls, not a ring: a ring's culprit
        // gets no budget, its first open of another file confirms it.
        culprit.budget = culprit.throughRing ? 0 : settings_.leashBudget;
        culprit.stage = Stage::Leashed;
        culprit.continueWhenFrozen = false;
        guard::release(culprit.target);
    }
    if (more) culprit.stage = Stage::Confirmed;
    note("case " + std::to_string(culprit.id) + ": " + escapedForLog(path) +
         (culprit.loss ? ", its " + lossText(*culprit.loss) + ", by pid " : " taken by pid ") + std::to_string(pid) + ", " +
         culprit.target.text() + (culprit.throughRing ? ", its io_uring opens held" : ""));
    cases_.push_back(std::move(culprit));
}

void GuardService::baitCame(const std::string& path)
{
    // A bait saved anew is a new file: its opens are held again.
    events_.holdOpensOf(path);
    for (Case& open : cases_)
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && open.baitPath == path && exists(path))
            goFree(open);
}

// ----- the baits' content

GuardService::OwnedFd& GuardService::OwnedFd::operator=(OwnedFd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

GuardService::OwnedFd::~OwnedFd()
{
    if (fd_ >= 0) ::close(fd_);
}

void GuardService::onFingerprints()
{
    for (auto& [path, print] : prints_.results()) {
        printsAwaited_ -= std::min<size_t>(printsAwaited_, 1);
        ++(print ? printsTaken_ : printsMissed_);
        const auto bait = baits_.find(path);
        if (bait != baits_.end() && print && !bait->second.print) bait->second.print = std::move(print);
    }
    if (printsAwaited_ > 0 || printsTaken_ + printsMissed_ == 0) return;
    note("content fingerprinted of " + std::to_string(printsTaken_) + " bait files" +
         (printsMissed_ ? "; " + std::to_string(printsMissed_) + " could not be read and are watched for their names alone"
                        : std::string()));
    printsTaken_ = printsMissed_ = 0;
}

// Writes are judged before the opens read with them are answered: the
// writer of a bait that asks to open its next file is held before that
// open returns.
void GuardService::onWrites(std::vector<WriteEvent>& writes)
{
    for (WriteEvent& write : writes) {
        auto content = std::make_shared<OwnedFd>(write.fd);
        const std::string path = FileAccessEvents::pathOf(OpenRequest{write.fd, write.pid});
        const auto bait = baits_.find(path);
        if (bait == baits_.end() || !bait->second.print) continue;
        const auto pending = pendingWrites_.find(write.pid);
        if (!write.closed) {
            // Judged when it closes the file, or asks to open another one;
            // its further writes tell nothing more until then.
            events_.muteWrites(write.fd);
            if (pending == pendingWrites_.end() || pending->second.bait != path) {
                if (pendingWrites_.size() >= kRememberedOpeners) pendingWrites_.clear();
                pendingWrites_[write.pid] = PendingWrite{path, std::move(content)};
            }
            continue;
        }
        events_.unmuteWrites(write.fd);
        if (pending != pendingWrites_.end() && pending->second.bait == path) pendingWrites_.erase(pending);
        judgeWrite(path, write.pid, content);
    }
}

void GuardService::judgePendingWriteOf(pid_t pid, const std::string& opening)
{
    const auto pending = pendingWrites_.find(pid);
    if (pending == pendingWrites_.end() || pending->second.bait == opening) return;
    const PendingWrite write = std::move(pending->second);
    pendingWrites_.erase(pending);
    judgeWrite(write.bait, pid, write.content);
}

void GuardService::judgeWrite(const std::string& bait, pid_t writer, const std::shared_ptr<OwnedFd>& content)
{
    Bait& known = baits_.at(bait);
    if (!known.print || readsMayWaitOnAUser(content->get())) return;
    // A later step of a writer already in a case: a file that ends whole
    // lets it go.
    for (Case& open : cases_)
        if (open.loss && open.baitPath == bait && open.stage != Stage::Closed) {
            if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && restored(open)) goFree(open);
            return;
        }
    const content::Judgement judgement = content::judgeOpenFile(content->get(), *known.print);
    if (!judgement.now) return;
    if (!content::destroyed(judgement.verdict)) {
        // An ordinary write: the new content is the one to keep.
        known.print = judgement.now;
        return;
    }
    // The fingerprint stays what it was: the loss is judged against it
    // until the case ends.
    ContentLoss loss{content::lossOf(*known.print, judgement), judgement.now->stamp};
    baitGone(bait, writer, 0, false, std::move(loss), content);
}

// A bait saved anew (a new file under its name, by rename or a new
// create) has a new content: it is taken from the first open of the new
// file, through the kernel's descriptor, before the opener can write.
void GuardService::refreshPrint(const std::string& bait, int fd)
{
    Bait& known = baits_.at(bait);
    if (!known.print) return;
    struct stat status {};
    if (::fstat(fd, &status) != 0 ||
        (status.st_dev == known.print->stamp.device && status.st_ino == known.print->stamp.inode))
        return;
    if (readsMayWaitOnAUser(fd)) return;
    for (const Case& open : cases_)
        if (open.loss && open.baitPath == bait && open.stage != Stage::Closed) return;
    if (std::optional<content::Fingerprint> print = content::takeFingerprintOf(fd)) known.print = std::move(print);
}

// Whether a case's bait is whole again: its name back, or for a bait
// destroyed in place, a content that is no longer judged destroyed.
bool GuardService::restored(Case& culprit)
{
    if (!culprit.loss) return exists(culprit.baitPath);
    const auto known = baits_.find(culprit.baitPath);
    if (known == baits_.end() || !known->second.print || !culprit.content) return false;
    struct stat status {};
    if (::fstat(culprit.content->get(), &status) != 0 || content::stampOf(status) == culprit.loss->stamp) return false;
    const content::Judgement judgement = content::judgeOpenFile(culprit.content->get(), *known->second.print);
    if (!judgement.now) return false;
    culprit.loss->stamp = judgement.now->stamp;
    if (content::destroyed(judgement.verdict)) return false;
    known->second.print = judgement.now;
    return true;
}

void GuardService::newNameBy(pid_t pid, unsigned long long sequence)
{
    if (!leashActive()) return;
    const ProcessFacts writer = readProcessFacts(pid);
    for (Case& open : cases_)
        if (open.stage == Stage::Leashed && open.target.holds(writer)) {
            // The bait's own new name (bait~, bait.locked) is part of taking it.
            if (sequence != open.openingSequence) spend(open, 1);
            return;
        }
}

void GuardService::spend(Case& culprit, int cost)
{
    culprit.budget -= cost;
    if (culprit.budget >= 0) return;
    note("case " + std::to_string(culprit.id) + ": the taker goes on to other files");
    confirm(culprit);
}

void GuardService::onOpenRequests()
{
    std::vector<WriteEvent> writes;
    std::vector<OpenRequest> requests = events_.readOpenRequests(writes);
    if (requests.empty() && writes.empty()) return;
    // A name taken away before one of these opens was asked for is in the
    // kernel's queue by now: its taker is held before its open is answered.
    // So is the writer of a bait that closed it.
    onEntryEvents();
    onWrites(writes);
    for (OpenRequest& request : requests) {
        // The fingerprint taker's own: nothing to learn, and nobody else
        // would answer it.
        if (request.pid == ::getpid()) {
            events_.answer(request, true);
            continue;
        }
        const std::string path = FileAccessEvents::pathOf(request);
        // A writer that keeps a bait open and goes on to another file.
        judgePendingWriteOf(request.pid, path);
        if (leashActive()) {
            const ProcessFacts opener = readProcessFacts(request.pid);
            for (Case& open : cases_) {
                if (open.stage != Stage::Leashed || !open.target.holds(opener)) continue;
                if (restored(open))
                    goFree(open);
                else if (path != open.baitPath && !inSystemTree(path))
                    // Held before its open returns when the budget is spent;
                    // never refused. An encryptor that writes in place opens
                    // each file once where one that renames opens it and
                    // writes a new name: its open costs both.
                    spend(open, open.loss ? 2 : 1);
                break;
            }
        }
        if (heldThroughRing(request)) continue;
        // Whoever opens a bait is known while it still waits here.
        if (baits_.count(path)) {
            refreshPrint(path, request.fd);
            rememberOpener(request.pid);
            if (settings_.watchAfterBaitOpen.count() > 0 && mayStartOpenWatch(request.pid, path) &&
                events_.holdFileSystemOpens(FileAccessEvents::folderOf(path)))
                openWatchUntil_ = Clock::now() + settings_.watchAfterBaitOpen;
        }
        events_.answer(request, true);
    }
    releaseOpensWhenIdle();
}

// The watch after a bait's open costs every open of its file system: only
// a process that may be held for the bait starts it, a monitor seldom, and the
// same process not again and again.
bool GuardService::mayStartOpenWatch(pid_t pid, const std::string& bait)
{
    // A monitor reads its own baits (their content is watched too): its
    // reads start the watch seldom, or a list build would hold the file
    // system again and again. Seldom, not never: any program may connect and
    // list the baits it means to take.
    std::chrono::milliseconds gap = settings_.watchRestartGap;
    for (const auto& client : clients_)
        if (client->peer.pid == pid && client->baits.count(bait)) gap = settings_.watchRestartGapOfMonitor;
    const long allowed = allowedUidFor(bait);
    const long uid = processUid(pid);
    if (allowed != kAnyUser && uid != allowed) return false;
    if (allowed == kAnyUser && uid != 0 && uid != static_cast<long>(baits_.at(bait).owner)) return false;
    const Clock::time_point now = Clock::now();
    const auto last = watchStarts_.find(pid);
    if (last != watchStarts_.end() && now - last->second < gap) return false;
    if (watchStarts_.size() > kRememberedOpeners) watchStarts_.clear();
    watchStarts_[pid] = now;
    return true;
}

void GuardService::rememberOpener(pid_t pid)
{
    Opener opener{readProcessFacts(pid), readProcessIdentity(pid)};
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

// ----- the confirmation and the answer

// An open by a ring's culprit whose case is not over waits for the case
// (it is answered by answerWaitingOpens), or is refused once the case is
// confirmed: the ring's queued work gets no further file.
bool GuardService::heldThroughRing(OpenRequest& request)
{
    constexpr size_t kMostWaiting = 1024;
    for (Case& open : cases_) {
        if (!open.throughRing || open.stage == Stage::Closed || open.culprit.pid != request.pid) continue;
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && open.waitingOpens.size() < kMostWaiting)
            open.waitingOpens.push_back(request);
        else
            events_.answer(request, false);
        return true;
    }
    return false;
}

void GuardService::answerWaitingOpens(Case& culprit, bool allow)
{
    for (OpenRequest& request : culprit.waitingOpens) events_.answer(request, allow);
    culprit.waitingOpens.clear();
}

void GuardService::goFree(Case& culprit)
{
    answerWaitingOpens(culprit, true);
    if (culprit.stage == Stage::Held) guard::release(culprit.target);
    culprit.stage = Stage::Closed;
    note("case " + std::to_string(culprit.id) + ": " + escapedForLog(culprit.baitPath) +
         (culprit.loss ? " is whole again, an ordinary write: " : " is back, a save: ") +
         culprit.target.text() + " goes free");
    releaseOpensWhenIdle();
}

void GuardService::confirm(Case& culprit)
{
    answerWaitingOpens(culprit, false);
    if (culprit.stage == Stage::Leashed) guard::stop(culprit.target);
    if (culprit.target.kind == StopKind::CgroupV2 || culprit.target.kind == StopKind::FreezerV1)
        culprit.continueWhenFrozen = true;
    culprit.stage = Stage::Confirmed;
}

void GuardService::release(Case& culprit, const std::string& why)
{
    answerWaitingOpens(culprit, true);
    if (culprit.target.kind != StopKind::None && culprit.stage != Stage::Leashed) guard::release(culprit.target);
    culprit.stage = Stage::Closed;
    note("case " + std::to_string(culprit.id) + ": " + why + "; " + culprit.target.text() + " released");
}

bool GuardService::leashActive() const
{
    return std::any_of(cases_.begin(), cases_.end(), [](const Case& open) { return open.stage == Stage::Leashed; });
}

bool GuardService::holdingOpens() const
{
    const bool ringUndecided = std::any_of(cases_.begin(), cases_.end(), [](const Case& open) {
        return open.throughRing && open.stage == Stage::Held;
    });
    return leashActive() || ringUndecided || (openWatchUntil_ && Clock::now() < *openWatchUntil_);
}

void GuardService::releaseOpensWhenIdle()
{
    if (holdingOpens()) return;
    openWatchUntil_.reset();
    events_.releaseFileSystemOpens();
    log_.writeWhenFree(false);
}

void GuardService::onTimers()
{
    const Clock::time_point now = Clock::now();
    for (Case& open : cases_) {
        if ((open.stage == Stage::Leashed || open.stage == Stage::Held) && now >= open.confirmBy) {
            if (restored(open))
                goFree(open);
            else
                confirm(open);
        }
        if (open.continueWhenFrozen && open.stage != Stage::Closed && freezeHolds(open.target)) {
            continueFrozenMembers(open.target);
            open.continueWhenFrozen = false;
        }
    }
    for (Case& open : cases_) {
        if (open.stage == Stage::Confirmed)
            report(open);
        else if (open.stage == Stage::Reported && now >= open.answerBy)
            fallBack(open);
    }
    std::erase_if(cases_, [](const Case& open) { return open.stage == Stage::Closed; });
    releaseOpensWhenIdle();
}

guardlink::Culprit GuardService::culpritOf(const Case& culprit) const
{
    guardlink::Culprit report;
    report.id = std::to_string(culprit.id);
    report.baitPath = culprit.baitPath;
    report.pid = culprit.culprit.pid;
    report.uid = culprit.identity.uid;
    report.exe = culprit.identity.exe;
    report.commandLine = culprit.identity.commandLine;
    report.stopped = culprit.target.text();
    report.stoppedAtNs = culprit.stoppedAtNs;
    if (culprit.loss) report.setContentLoss(*culprit.loss);
    return report;
}

void GuardService::report(Case& culprit)
{
    const guardlink::Culprit report = culpritOf(culprit);
    note("case " + report.id + ": " + escapedForLog(report.baitPath) +
         (culprit.loss ? ": " + lossText(*culprit.loss) : std::string(" is gone")) + "; " +
         escapedForLog(report.description()));
    bool told = false;
    for (const auto& client : clients_)
        if (client->baits.count(culprit.baitPath)) {
            client->connection.send(report.message());
            client->toldCases.insert(culprit.id);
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
    culprit.stage = Stage::Answered;
    culprit.answeredBy = 0;
    note("case " + std::to_string(culprit.id) + ": no monitor answered; writing the infected flag and powering off");
    const std::string failure = startFallbackResponse(culpritOf(culprit));
    if (!failure.empty()) note(failure);
}

bool GuardService::workWaiting() const
{
    if (events_.marking()) return true;
    return std::any_of(clients_.begin(), clients_.end(), [&](const auto& client) {
        return client->job || client->awaitingMarks || (client->queuedList && client->listTokens >= 1);
    });
}

int GuardService::pollTimeoutMs() const
{
    if (workWaiting()) return 0;
    // The watchdog hears from us at least every second.
    std::optional<Clock::time_point> next = Clock::now() + std::chrono::seconds(1);
    const auto sooner = [&](Clock::time_point at) {
        if (at < *next) next = at;
    };
    for (const Case& open : cases_) {
        if (open.stage == Stage::Leashed || open.stage == Stage::Held) sooner(open.confirmBy);
        if (open.stage == Stage::Reported) sooner(open.answerBy);
        if (open.stage == Stage::Confirmed) sooner(Clock::now());
        if (open.continueWhenFrozen) sooner(Clock::now() + std::chrono::milliseconds(2));
    }
    for (const auto& client : clients_)
        if (client->bytesThisSecond >= kBytesPerSecond) sooner(client->secondStarted + std::chrono::seconds(1));
    for (const auto& client : clients_)
        if (client->queuedList && client->tokensAt)
            sooner(*client->tokensAt + std::chrono::duration_cast<Clock::duration>(
                                           settings_.listInterval * std::max(0.0, 1 - client->listTokens)));
    if (openWatchUntil_) sooner(*openWatchUntil_);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, left));
}

}  // namespace guard

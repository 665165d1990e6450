#pragma once
// quenvard-guardd's work: it marks the bait files the monitors hand it, and
// when a process takes one away it holds that process at once, lets it go
// on a short leash (its opens watched, each held until the service answers)
// and confirms the case as the monitor does: a single bait whose name comes
// back within 500 ms was a save, and its saver goes free; a culprit that
// takes a second bait, or goes on to open other files or write new names
// beyond a small budget, is held at once. An encryptor stays held and the
// monitor that owns the bait is told who it is. For a moment after a bait
// is opened by its own user, every open on its file system is held as well,
// so one that takes the bait away is held at its next open even before the
// kernel's news of the rename arrives.
// A bait whose content is destroyed in place (encrypted, or wiped) while
// its name stays is taken as surely: the service reads what a writer left
// through the kernel's own descriptor of the file and judges it by the
// monitor's rule (watch/content_fingerprint.h) against the fingerprint
// taken when the bait was listed. The writer is held as a taker is; one
// whose file ends whole (a text stays text, a zip a zip) goes free, and the
// new content is what the next write is judged against.
// When no monitor answers within 2 s, a helper process writes the infected
// flag and powers the machine off.
//
// Every client is a desktop user, and any program running as one: the
// service takes nothing from it on trust. A bait must be the listing user's
// own file (guard/bait_admission.h), only that user's processes are held
// for it, each client's list, rate, memory and replies are bounded, and no
// client's input can delay the answer to a held open.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "guard/bait_admission.h"
#include "guard/file_access_events.h"
#include "guard/fingerprint_taker.h"
#include "guard/process_control.h"
#include "guard/service_log.h"
#include "guardlink/connection.h"
#include "guardlink/verbs.h"
#include "watch/content_fingerprint.h"

namespace guard {

struct GuardSettings {
    std::string socketPath;
    std::string groupName = "quenvard";  // who may connect besides root
    // Opens of other files, and new names, a leashed culprit may make before
    // it is held for good: a save reads a file or two before it writes the
    // bait anew; an encryptor opens and renames a file for every one it
    // takes.
    int leashBudget = 2;
    // A single bait gone is confirmed this long, as the monitor confirms it.
    std::chrono::milliseconds confirmWindow{500};
    // After a bait is opened by its user, every open on its file system
    // waits for our answer this long: whoever then takes the bait away is
    // held at its next open, before it can go on to another file, however
    // late the kernel's news of the rename wakes us.
    std::chrono::milliseconds watchAfterBaitOpen{200};
    // The same process starts that watch at most once in this time.
    std::chrono::milliseconds watchRestartGap{1000};
    // ... and a monitor reading the baits it listed, once in this time.
    std::chrono::milliseconds watchRestartGapOfMonitor{10000};
    std::chrono::milliseconds answerWait{2000};
    size_t maxClients = 32;
    // A client's lists are taken at once up to a burst, then one in this
    // time; later ones wait (the newest replacing the one before it). A
    // monitor rebuilds its list on the user's clicks; a flood is a client
    // that means harm.
    std::chrono::milliseconds listInterval{1000};
    int listBurst = 5;
};

class GuardService {
public:
    // FileAccessError or net::NetworkError when it cannot serve.
    explicit GuardService(GuardSettings settings);
    ~GuardService();
    // Serves until SIGTERM or SIGINT; releases whatever it holds on the way
    // out.
    void run();

private:
    using Clock = std::chrono::steady_clock;

    // A list being admitted a few paths a turn.
    struct ListJob {
        std::vector<std::string> paths;
        size_t next = 0;
        std::map<std::string, uid_t> accepted;  // path -> owner
        std::vector<AdmittedFile> admitted;      // the files found, for their fingerprints
        std::vector<guardlink::Refusal> refused;
    };

    struct Client {
        int id = 0;
        guardlink::Connection connection;
        PeerRights peer;
        std::map<std::string, uid_t> baits;  // admitted and marked: path -> owner
        std::optional<std::vector<std::string>> lastList;
        std::optional<std::vector<std::string>> queuedList;
        double listTokens = 0;  // lists it may hand now; refilled one per listInterval
        std::optional<Clock::time_point> tokensAt;
        std::optional<ListJob> job;
        bool awaitingMarks = false;
        guardlink::Watching lastReply;
        std::set<int> toldCases;
        bool saidBye = false;
        // Bytes read from it in the current second: a client that sends more
        // is not read until the next one.
        size_t bytesThisSecond = 0;
        Clock::time_point secondStarted;
        bool mayRead(Clock::time_point now);
    };

    // What is known of a watched bait: who listed it, whose file it is.
    struct Bait {
        std::map<uid_t, int> listers;  // uid -> lists naming it
        uid_t owner = 0;
        // What its content was when listed, or after its last ordinary
        // write; none yet (its writes are then not judged).
        std::optional<content::Fingerprint> print;
    };

    // A bait's content destroyed with its name kept.
    struct ContentLoss : content::Loss {
        content::FileStamp stamp;  // the file as it was judged
    };

    // A descriptor of the service's own, closed with its owner.
    class OwnedFd {
    public:
        OwnedFd() = default;
        explicit OwnedFd(int fd) : fd_(fd) {}
        OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
        OwnedFd& operator=(OwnedFd&& other) noexcept;
        ~OwnedFd();
        int get() const { return fd_; }

    private:
        int fd_ = -1;
    };

    enum class Stage { Leashed, Held, Confirmed, Reported, Answered, Closed };

    struct Case {
        int id = 0;
        std::string baitPath;
        ProcessFacts culprit;
        ProcessIdentity identity;
        StopTarget target;
        long long stoppedAtNs = 0;
        int budget = 0;
        unsigned long long openingSequence = 0;  // the kernel event that took the bait
        Stage stage = Stage::Leashed;
        bool continueWhenFrozen = false;
        // A culprit working through an io_uring: its queued requests run on
        // while it is stopped, so its opens wait here until the case is
        // decided, refused once it is confirmed.
        bool throughRing = false;
        std::vector<OpenRequest> waitingOpens;
        int answeredBy = 0;  // the client that runs the response
        Clock::time_point confirmBy;
        Clock::time_point answerBy;
        // A case of a bait destroyed in place: what was found, and the
        // kernel's descriptor of the file to look at it again through.
        std::optional<ContentLoss> loss;
        std::shared_ptr<OwnedFd> content;
    };

    // A bait being written by a process that has not closed it yet.
    struct PendingWrite {
        std::string bait;
        std::shared_ptr<OwnedFd> content;
    };

    // What is known of a process that opened a bait: a process that lives
    // for one file is gone before its delete is read.
    struct Opener {
        ProcessFacts facts;
        ProcessIdentity identity;
    };

    // ----- the monitors
    void acceptClients();
    void serveClient(Client& client);
    void dropClient(size_t index);
    bool isMember(const net::PeerCredentials& peer) const;
    void takeList(Client& client, std::vector<std::string> paths);
    void doClientWork();
    bool mayTakeList(Client& client, Clock::time_point now, bool take);
    void applyList(Client& client);
    void setBaits(std::map<std::string, uid_t>& current, const std::map<std::string, uid_t>& wanted, uid_t lister);
    void releaseCasesOf(const Client& client, const std::string& why, bool goodbye);

    // ----- the baits
    void onEntryEvents();
    void onOpenRequests();
    long allowedUidFor(const std::string& bait) const;
    bool mayStartOpenWatch(pid_t pid, const std::string& bait);
    void baitGone(const std::string& path, pid_t pid, unsigned long long sequence, bool more,
                  std::optional<ContentLoss> loss = std::nullopt, std::shared_ptr<OwnedFd> content = nullptr);
    void onFingerprints();
    void onWrites(std::vector<WriteEvent>& writes);
    void judgeWrite(const std::string& bait, pid_t writer, const std::shared_ptr<OwnedFd>& content);
    void judgePendingWriteOf(pid_t pid, const std::string& opening);
    void refreshPrint(const std::string& bait, int fd);
    bool restored(Case& culprit);
    void baitCame(const std::string& path);
    void newNameBy(pid_t pid, unsigned long long sequence);
    Case* caseHolding(const ProcessFacts& process);
    void spend(Case& culprit, int cost);
    void goFree(Case& culprit);
    void confirm(Case& culprit);
    void release(Case& culprit, const std::string& why);
    bool heldThroughRing(OpenRequest& request);
    void answerWaitingOpens(Case& culprit, bool allow);

    // ----- the answer
    void onTimers();
    void report(Case& culprit);
    guardlink::Culprit culpritOf(const Case& culprit) const;
    void fallBack(Case& culprit);
    bool leashActive() const;
    bool holdingOpens() const;
    void releaseOpensWhenIdle();
    void note(const std::string& text);
    int pollTimeoutMs() const;
    bool workWaiting() const;
    const Opener* rememberedOpener(pid_t pid) const;
    void rememberOpener(pid_t pid);
    void tellWatchdog();

    GuardSettings settings_;
    // Before the events: the group closes first at the end, letting go an
    // open of the taker's it may hold, so that the taker can end.
    FingerprintTaker prints_;
    FileAccessEvents events_;
    net::Socket listener_;
    int signalFd_ = -1;
    gid_t group_ = static_cast<gid_t>(-1);
    std::vector<pid_t> starters_;  // this process and those it was started from
    std::vector<std::unique_ptr<Client>> clients_;
    int nextClientId_ = 1;
    bool refusedBurst_ = false;
    std::map<uid_t, std::map<std::string, uid_t>> orphanBaits_;  // of monitors gone without a goodbye
    std::map<std::string, Bait> baits_;  // path -> what is known, in path order
    std::vector<Case> cases_;
    int nextCaseId_ = 1;
    std::deque<std::pair<pid_t, Opener>> openers_;
    std::map<pid_t, PendingWrite> pendingWrites_;
    size_t printsAwaited_ = 0;  // fingerprints asked of the taker and not yet back
    size_t printsTaken_ = 0;    // of those back since it was last idle
    size_t printsMissed_ = 0;
    std::map<pid_t, Clock::time_point> watchStarts_;
    std::optional<Clock::time_point> openWatchUntil_;
    std::optional<Clock::time_point> lastWatchdog_;
    ServiceLog log_;
};

}  // namespace guard

#pragma once
// quenvard-guardd's work: it marks the bait files the monitors hand it, and
// when a process takes one away it holds that process at once, lets it go
// on a short leash (a few more opens, each held until the guard answers),
// and looks again 20 ms later. A save (the name is back) goes free; an
// encryptor stays held and the monitor that owns the bait is told who it is.
// For a moment after a bait is opened, every open on its file system is
// held as well, so one that takes the bait away is held at its next open
// even before the kernel's news of the rename arrives.
// When no monitor answers within 2 s, the guard writes the infected flag
// and powers the machine off itself.

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_access_events.h"
#include "platform/guard_connection.h"
#include "platform/process_control.h"

namespace guard {

struct GuardSettings {
    std::string socketPath;
    std::string groupName = "quenvard";  // who may connect besides root
    int leashOpens = 1;                   // opens of other files the culprit may make before it is held again
    std::chrono::milliseconds secondLook{20};
    // After a bait is opened, every open on its file system waits for our
    // answer this long: whoever then takes the bait away is held at its next
    // open, before it can go on to another file, however late the kernel's
    // news of the rename wakes us.
    std::chrono::milliseconds watchAfterBaitOpen{200};
    std::chrono::milliseconds answerWait{2000};
};

class GuardService {
public:
    // platform::FileAccessError or platform::NetworkError when it cannot serve.
    explicit GuardService(GuardSettings settings);
    ~GuardService();
    // Serves until SIGTERM or SIGINT.
    void run();

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        int id = 0;
        platform::GuardConnection connection;
        platform::PeerCredentials peer;
        std::set<std::string> baits;
        bool saidBye = false;
    };

    enum class Stage { Leashed, Held, Confirmed, Reported, Closed };

    struct Case {
        int id = 0;
        std::string baitPath;
        platform::ProcessFacts culprit;
        platform::ProcessIdentity identity;
        platform::StopTarget target;
        long long stoppedAtNs = 0;
        int opensLeft = 0;
        Stage stage = Stage::Leashed;
        Clock::time_point secondLook;
        Clock::time_point answerBy;
    };

    // What is known of a process that opened a file while a bait was
    // marked: a process that lives for one file is gone before its delete
    // is read.
    struct Opener {
        platform::ProcessFacts facts;
        platform::ProcessIdentity identity;
    };

    void acceptClients();
    void serveClient(Client& client);
    void dropClient(size_t index);
    void rewatch();
    bool isMember(const platform::PeerCredentials& peer) const;
    std::vector<pid_t> untouchable() const;

    void onEntryEvents();
    void onOpenRequests();
    void baitGone(const std::string& path, pid_t pid);
    void baitCame(const std::string& path);
    void goFree(Case& culprit);
    void confirm(Case& culprit);
    void report(Case& culprit);
    platform::GuardCulprit culpritOf(Case& culprit);
    void fallBack(Case& culprit);
    void onTimers();
    bool leashActive() const;
    bool holdingOpens() const;
    void releaseOpensWhenIdle();
    void note(const std::string& text);
    void writeNotesWhenFree();
    int pollTimeoutMs() const;
    const Opener* rememberedOpener(pid_t pid) const;
    void rememberOpener(pid_t pid);

    GuardSettings settings_;
    platform::FileAccessEvents events_;
    platform::Socket listener_;
    int signalFd_ = -1;
    gid_t group_ = static_cast<gid_t>(-1);
    std::vector<pid_t> starters_;  // this process and those it was started from
    std::vector<std::unique_ptr<Client>> clients_;
    int nextClientId_ = 1;
    std::map<uid_t, std::set<std::string>> orphanBaits_;  // of monitors gone without a goodbye
    std::map<std::string, std::set<std::string>> baitNames_;  // folder -> names
    std::vector<Case> cases_;
    int nextCaseId_ = 1;
    std::deque<std::pair<pid_t, Opener>> openers_;
    std::optional<Clock::time_point> openWatchUntil_;
    // Written once no open is held: the log may be a file on a held file
    // system, or a journal that opens one.
    std::vector<std::string> pendingNotes_;
};

}  // namespace guard

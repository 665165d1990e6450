#pragma once
// The watch cycle: the 3 s cycle, the early check and the decision to answer a
// missing file, on a thread of their own. Nothing the window does (a network
// tool waiting on a peer, a flood of console lines, a message box, a busy
// store during start-up) can hold a check back or delay the response: the
// window's parts of the response are handed to it, the rest runs here.
//
// A watched file is lost when its name is gone, or when its content was
// destroyed in place (watch/bait_content.h): the 3 s cycle compares each
// bait's stamp with its fingerprint and reads only a changed one, and the
// early check also wakes when a bait was written and closed. A new list is
// watched by name at once; its fingerprints come from a low-priority pass
// (watch/print_taker.h), and a bait whose fingerprint is pending is judged by
// its name alone until it comes.
//
// The decision: two or more watched files lost at the same look (an
// encryptor walking a bait folder) are answered at once. A single lost
// file is confirmed for up to kConfirmationTime while its folder is watched:
// programs that save by renaming the old file away, or by deleting and
// writing it anew, leave the name empty for a moment, and those that write
// in several steps leave a half-written file; a false power-off with the
// latch that follows is far worse than half a second. Its name coming back
// with content that is not destroyed (judged again) ends the wait at once
// and nothing is logged; a second file lost meanwhile is answered at once.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "watch/bait_content.h"
#include "watch/print_taker.h"
#include "watch/watch_check.h"
#include "watch/watch_list.h"

class QTimer;

namespace platform { class FileEventWatcher; }

namespace watch {

inline constexpr std::chrono::milliseconds kCycleInterval{3000};
inline constexpr std::chrono::milliseconds kConfirmationTime{500};

// What a finished check saw, for those who report on the watch from outside.
struct CheckFacts {
    int baitFiles = 0;                 // files on the watch list
    bool monitoring = false;           // the cycle runs (off once a response started)
    bool earlyCheckCoversAll = false;  // kernel events reach every watched folder
};

// What the watch cycle asks of the program. Every hook runs on the watch's thread.
struct WatchCycleHooks {
    // A cycle found every file present; summary is the list's summary text.
    std::function<void(const QString& summary)> allPresent;
    // A lost file is answered: the response, in its order. Monitoring is
    // off when it is called. culprit: the process the guard service holds
    // for it, as the service names it; empty when our own look answers.
    // loss: what destroyed its content; null when its name is gone.
    std::function<void(const QString& path, const QString& culprit, const content::Loss* loss)> respond;
    // The guard service named a culprit after the response ran, or while
    // monitoring is off: the name alone is told.
    std::function<void(const QString& path, const QString& culprit)> culpritNamed;
    // The kernel cannot watch every folder; the 3 s cycle carries on alone.
    std::function<void()> eventWatchShort;
    // A line for the activity log: a watched file this user has no right to
    // look up (it is not missing, and the rest are watched on), or baits of
    // no known type (their content cannot be judged).
    std::function<void(const QString& line)> note;
    // After every check, a response included.
    std::function<void(const CheckFacts& facts)> checkDone;
};

class WatchCycle : public QObject {
    Q_OBJECT
public:
    // earlyCheck: kernel events start a check at once between the cycles.
    WatchCycle(WatchCycleHooks hooks, bool earlyCheck);
    ~WatchCycle() override;

    // The rest is safe to call from any thread.

    // The list to watch, with the folders of the folder slots (their own
    // renames are events too) and the summary text for the all-present line.
    // Returns once the cycle watches it (the cycle never waits for its
    // caller, so this wait is short).
    void setList(std::vector<WatchEntry> entries, std::vector<QByteArray> folders, QString summary);

    // Monitoring on or off, with a timer's semantics: enabling a disabled
    // cycle starts a new full interval, enabling an enabled one changes
    // nothing; disabling also ends a confirmation that waits.
    bool enabled() const { return enabled_.load(); }
    void setEnabled(bool on);
    int interval() const { return intervalMs_.load(); }
    void setInterval(int ms);  // for tests that cannot wait 3 s
    void setConfirmationTime(std::chrono::milliseconds time) { confirmationMs_ = static_cast<int>(time.count()); }

    // One cycle now, whatever the timer's state: the all-present line and a
    // new interval, or the decision on what is missing.
    void checkNow();

    // The guard service looked twice, holds the culprit and the file is gone
    // for good, or its content destroyed (loss): answered at once with the
    // culprit's name (no confirmation to wait for), unless monitoring is off
    // or the response already ran.
    void answerHeld(QString path, QString culprit, std::optional<content::Loss> loss = std::nullopt);

    // The number of cycles and event checks finished so far, each one's
    // report (checkDone) included, for tests that wait for one.
    int checksDone() const { return checksDone_.load(); }
    // Whether the print pass of the current list has settled every bait:
    // until then a bait without its fingerprint counts only by its name.
    bool printsTaken() const { return printsTaken_.load(); }

signals:
    void checkFinished();

private:
    enum class Look { Cycle, ByHand, Event, Confirmation };
    // A lost file: its name gone (no loss) or its content destroyed.
    struct Lost {
        size_t index;
        std::optional<content::Loss> loss;
    };
    void startInThread();
    void look(Look kind);
    std::vector<Lost> lostOf(const CheckResult& result);
    bool stillLost(size_t index);
    void startConfirmation(size_t index);
    void endConfirmation();
    void pollConfirmation();
    void answer(const Lost& lost);
    void answerPath(const QString& path, const QString& culprit, const content::Loss* loss);
    void takePrints(uint64_t list, std::vector<TakenPrint> taken);
    void printsComplete();
    void noteUnrecognised();
    void restartCycle();
    void nextCycle(Look kind);
    void rewatch();
    void reportCheck();

    QThread thread_;
    QObject* worker_ = nullptr;  // lives in thread_; what it owns is touched there only
    WatchCycleHooks hooks_;
    const bool earlyCheck_;
    std::atomic<bool> enabled_{false};
    std::atomic<int> intervalMs_{static_cast<int>(kCycleInterval.count())};
    std::atomic<int> confirmationMs_{static_cast<int>(kConfirmationTime.count())};
    std::atomic<int> checksDone_{0};
    std::atomic<bool> printsTaken_{true};

    // Owned by the watch's thread.
    std::vector<WatchEntry> entries_;
    std::vector<QByteArray> folders_;
    QString summary_;
    QTimer* cycle_ = nullptr;
    QTimer* confirmPoll_ = nullptr;
    BaitContent content_;
    std::unique_ptr<PrintTaker> printTaker_;
    QString unrecognisedTold_;
    platform::FileEventWatcher* events_ = nullptr;
    bool eventWatchShortTold_ = false;
    CannotTellNotes cannotTellNotes_;
    bool eventsCoverAll_ = false;
    struct Confirmation {
        size_t index;
        std::chrono::steady_clock::time_point deadline;
    };
    std::optional<Confirmation> confirming_;
};

}  // namespace watch

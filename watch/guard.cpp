#include "watch/guard.h"

#include <QTimer>

#include "platform/file_event_watcher.h"
#include "platform/file_exists.h"

namespace watch {
namespace {

// How often a single missing file is looked at while it is confirmed, besides
// the kernel's events: a save puts its name back within milliseconds.
constexpr int kConfirmationPollMs = 5;

}  // namespace

Guard::Guard(GuardHooks hooks, bool earlyCheck) : hooks_(std::move(hooks)), earlyCheck_(earlyCheck)
{
    thread_.setObjectName(QStringLiteral("guard"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(worker_, [this] { startInThread(); }, Qt::BlockingQueuedConnection);
}

Guard::~Guard()
{
    // A response under way finishes first: it is the kill switch.
    QMetaObject::invokeMethod(worker_, [this] {
        delete events_;
        delete cycle_;
        delete confirmPoll_;
    }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
    delete worker_;
}

void Guard::startInThread()
{
    cycle_ = new QTimer(worker_);
    cycle_->setSingleShot(true);
    QObject::connect(cycle_, &QTimer::timeout, worker_, [this] {
        if (enabled_) look(Look::Cycle);
    });
    confirmPoll_ = new QTimer(worker_);
    confirmPoll_->setInterval(kConfirmationPollMs);
    QObject::connect(confirmPoll_, &QTimer::timeout, worker_, [this] { pollConfirmation(); });
    if (!earlyCheck_) return;
    events_ = new platform::FileEventWatcher(worker_);
    // Events start nothing while monitoring is off or the response runs.
    QObject::connect(events_, &platform::FileEventWatcher::fileMayBeGone, worker_, [this] {
        if (enabled_) look(Look::Event);
    });
}

void Guard::setList(std::vector<WatchEntry> entries, std::vector<QByteArray> folders, QString summary)
{
    QMetaObject::invokeMethod(worker_, [this, entries = std::move(entries), folders = std::move(folders),
                                        summary = std::move(summary)]() mutable {
        entries_ = std::move(entries);
        folders_ = std::move(folders);
        summary_ = std::move(summary);
        endConfirmation();  // its row may be gone
        rewatch();
    }, Qt::BlockingQueuedConnection);
}

void Guard::setEnabled(bool on)
{
    if (enabled_.exchange(on) == on) return;
    QMetaObject::invokeMethod(worker_, [this, on] {
        if (on) {
            restartCycle();
        } else {
            cycle_->stop();
            endConfirmation();
        }
    });
}

void Guard::setInterval(int ms)
{
    intervalMs_ = ms;
    QMetaObject::invokeMethod(worker_, [this] {
        if (cycle_->isActive()) restartCycle();
    });
}

void Guard::checkNow()
{
    QMetaObject::invokeMethod(worker_, [this] { look(Look::ByHand); });
}

void Guard::answerHeld(QString path, QString culprit)
{
    QMetaObject::invokeMethod(worker_, [this, path = std::move(path), culprit = std::move(culprit)] {
        if (enabled_)
            answerPath(path, culprit);
        else if (hooks_.culpritNamed)
            hooks_.culpritNamed(path, culprit);
    });
}

void Guard::restartCycle() { cycle_->start(intervalMs_.load()); }

// The next cycle starts a full interval after this one ended. A check run by
// hand switches monitoring on, as the timer's own handler does.
void Guard::nextCycle(Look kind)
{
    if (kind == Look::ByHand) enabled_ = true;
    if ((kind == Look::Cycle || kind == Look::ByHand) && enabled_) restartCycle();
}

void Guard::look(Look kind)
{
    const CheckResult result = checkEntries(entries_);
    for (const QString& line : cannotTellNotes_.update(result, entries_))
        if (hooks_.note) hooks_.note(line);
    const std::vector<size_t>& missing = result.missing;
    if (missing.size() >= 2) {
        answer(missing.front());
    } else if (missing.size() == 1) {
        // A cycle that finds one file missing keeps its interval: the
        // confirmation decides, and the watch goes on meanwhile.
        if (!confirming_ || confirming_->index != missing.front()) startConfirmation(missing.front());
        nextCycle(kind);
    } else {
        endConfirmation();  // a save put the name back: nothing is logged
        if (kind == Look::Cycle || kind == Look::ByHand) {
            if (hooks_.allPresent) hooks_.allPresent(summary_);
        }
        nextCycle(kind);
    }
    // Reported before it counts as done: whoever waits for the count finds
    // the report of this check.
    reportCheck();
    ++checksDone_;
    emit checkFinished();
}

void Guard::reportCheck()
{
    if (!hooks_.checkDone) return;
    hooks_.checkDone(CheckFacts{static_cast<int>(entries_.size()), enabled_.load(), eventsCoverAll_});
}

void Guard::startConfirmation(size_t index)
{
    confirming_ = Confirmation{index, std::chrono::steady_clock::now() + std::chrono::milliseconds(confirmationMs_.load())};
    confirmPoll_->start();
}

void Guard::endConfirmation()
{
    confirming_.reset();
    if (confirmPoll_) confirmPoll_->stop();
}

void Guard::pollConfirmation()
{
    if (!confirming_ || !enabled_) return endConfirmation();
    const size_t index = confirming_->index;
    if (platform::fileExists(entries_[index].nativePath)) {
        // Its name is back, but the look that put it on hold may not have
        // been the only change: the whole list is looked at once more.
        endConfirmation();
        look(Look::Confirmation);
        return;
    }
    if (std::chrono::steady_clock::now() < confirming_->deadline) return;
    endConfirmation();
    const std::vector<size_t> missing = checkEntries(entries_).missing;
    if (missing.size() >= 2 || (missing.size() == 1 && missing.front() == index)) {
        answer(missing.front());
        reportCheck();
    } else if (missing.size() == 1) startConfirmation(missing.front());  // another one, just gone
}

void Guard::answer(size_t index)
{
    const QString path = entries_[index].path;  // a copy: the response may rebuild the list
    answerPath(path, QString());
}

void Guard::answerPath(const QString& path, const QString& culprit)
{
    enabled_ = false;
    cycle_->stop();
    endConfirmation();
    if (hooks_.respond) hooks_.respond(path, culprit);
}

void Guard::rewatch()
{
    if (!events_) return;
    std::vector<QByteArray> files;
    files.reserve(entries_.size());
    for (const WatchEntry& entry : entries_) files.push_back(entry.nativePath);
    eventsCoverAll_ = events_->watch(files, folders_) == platform::FileEventWatcher::Coverage::Complete;
    if (!eventsCoverAll_ && !eventWatchShortTold_) {
        eventWatchShortTold_ = true;
        if (hooks_.eventWatchShort) hooks_.eventWatchShort();
    }
}

}  // namespace watch

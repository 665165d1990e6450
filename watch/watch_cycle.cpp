#include "watch/watch_cycle.h"

#include <QStringList>
#include <QTimer>
#include <algorithm>

#include "platform/file_event_watcher.h"
#include "platform/file_exists.h"

namespace watch {
namespace {

// How often a single lost file is looked at while it is confirmed, besides
// the kernel's events: a save puts its name back within milliseconds.
constexpr int kConfirmationPollMs = 5;

}  // namespace

WatchCycle::WatchCycle(WatchCycleHooks hooks, bool earlyCheck) : hooks_(std::move(hooks)), earlyCheck_(earlyCheck)
{
    thread_.setObjectName(QStringLiteral("watch"));
    worker_ = new QObject;
    worker_->moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(worker_, [this] { startInThread(); }, Qt::BlockingQueuedConnection);
    // Not waited for: the database is loaded before the first list comes.
    QMetaObject::invokeMethod(worker_, [] { content::warmUp(); });
}

WatchCycle::~WatchCycle()
{
    printTaker_.reset();  // its last rows, handed over meanwhile, go with the worker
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

void WatchCycle::startInThread()
{
    cycle_ = new QTimer(worker_);
    cycle_->setSingleShot(true);
    QObject::connect(cycle_, &QTimer::timeout, worker_, [this] {
        if (enabled_) look(Look::Cycle);
    });
    confirmPoll_ = new QTimer(worker_);
    confirmPoll_->setInterval(kConfirmationPollMs);
    QObject::connect(confirmPoll_, &QTimer::timeout, worker_, [this] { pollConfirmation(); });
    printTaker_ = std::make_unique<PrintTaker>([this](uint64_t list, std::vector<TakenPrint> taken) {
        QMetaObject::invokeMethod(worker_, [this, list, taken = std::move(taken)]() mutable { takePrints(list, std::move(taken)); });
    });
    if (!earlyCheck_) return;
    events_ = new platform::FileEventWatcher(worker_);
    // Events start nothing while monitoring is off or the response runs.
    QObject::connect(events_, &platform::FileEventWatcher::fileMayBeGone, worker_, [this] {
        if (enabled_) look(Look::Event);
    });
}

void WatchCycle::setList(std::vector<WatchEntry> entries, std::vector<QByteArray> folders, QString summary)
{
    QMetaObject::invokeMethod(worker_, [this, entries = std::move(entries), folders = std::move(folders),
                                        summary = std::move(summary)]() mutable {
        entries_ = std::move(entries);
        folders_ = std::move(folders);
        summary_ = std::move(summary);
        endConfirmation();  // its row may be gone
        rewatch();
        // Every rebuild settles the fingerprints anew: what the baits hold
        // now is what a later change is judged against. The pass runs beside
        // the checks; this list is watched by name meanwhile.
        printsTaken_ = false;
        printTaker_->start(content_.reset(entries_));
        if (content_.complete()) printsComplete();
    }, Qt::BlockingQueuedConnection);
}

void WatchCycle::setEnabled(bool on)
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

void WatchCycle::setInterval(int ms)
{
    intervalMs_ = ms;
    QMetaObject::invokeMethod(worker_, [this] {
        if (cycle_->isActive()) restartCycle();
    });
}

void WatchCycle::checkNow()
{
    QMetaObject::invokeMethod(worker_, [this] { look(Look::ByHand); });
}

void WatchCycle::answerHeld(QString path, QString culprit, std::optional<content::Loss> loss)
{
    QMetaObject::invokeMethod(worker_, [this, path = std::move(path), culprit = std::move(culprit), loss = std::move(loss)] {
        if (enabled_)
            answerPath(path, culprit, loss ? &*loss : nullptr);
        else if (hooks_.culpritNamed)
            hooks_.culpritNamed(path, culprit);
    });
}

void WatchCycle::restartCycle() { cycle_->start(intervalMs_.load()); }

// The next cycle starts a full interval after this one ended. A check run by
// hand switches monitoring on, as the timer's own handler does.
void WatchCycle::nextCycle(Look kind)
{
    if (kind == Look::ByHand) enabled_ = true;
    if ((kind == Look::Cycle || kind == Look::ByHand) && enabled_) restartCycle();
}

void WatchCycle::look(Look kind)
{
    const CheckResult result = checkEntries(entries_, &content_.prints());
    for (const QString& line : cannotTellNotes_.update(result, entries_))
        if (hooks_.note) hooks_.note(line);
    const std::vector<Lost> lost = lostOf(result);
    if (lost.size() >= 2) {
        answer(lost.front());
    } else if (lost.size() == 1) {
        // A cycle that finds one file lost keeps its interval: the
        // confirmation decides, and the watch goes on meanwhile.
        if (!confirming_ || confirming_->index != lost.front().index) startConfirmation(lost.front().index);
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

// The missing files and the changed ones whose content was destroyed, in
// row order. A changed bait edited in an ordinary way has its fingerprint
// refreshed on the way.
std::vector<WatchCycle::Lost> WatchCycle::lostOf(const CheckResult& result)
{
    std::vector<Lost> lost;
    for (const size_t index : result.missing) lost.push_back({index, std::nullopt});
    for (const size_t index : result.changed)
        if (std::optional<content::Loss> loss = content_.judge(index, entries_[index].nativePath)) lost.push_back({index, loss});
    std::sort(lost.begin(), lost.end(), [](const Lost& a, const Lost& b) { return a.index < b.index; });
    return lost;
}

// Its name gone, or its content destroyed, judged afresh: a program that
// writes in several steps and ends with a valid file goes free.
bool WatchCycle::stillLost(size_t index)
{
    const QByteArray& path = entries_[index].nativePath;
    return !platform::fileExists(path) || content_.judge(index, path).has_value();
}

void WatchCycle::reportCheck()
{
    if (!hooks_.checkDone) return;
    hooks_.checkDone(CheckFacts{static_cast<int>(entries_.size()), enabled_.load(), eventsCoverAll_});
}

void WatchCycle::startConfirmation(size_t index)
{
    confirming_ = Confirmation{index, std::chrono::steady_clock::now() + std::chrono::milliseconds(confirmationMs_.load())};
    confirmPoll_->start();
}

void WatchCycle::endConfirmation()
{
    confirming_.reset();
    if (confirmPoll_) confirmPoll_->stop();
}

void WatchCycle::pollConfirmation()
{
    if (!confirming_ || !enabled_) return endConfirmation();
    const size_t index = confirming_->index;
    if (!stillLost(index)) {
        // It is back, but the look that put it on hold may not have been
        // the only change: the whole list is looked at once more.
        endConfirmation();
        look(Look::Confirmation);
        return;
    }
    if (std::chrono::steady_clock::now() < confirming_->deadline) return;
    endConfirmation();
    const std::vector<Lost> lost = lostOf(checkEntries(entries_, &content_.prints()));
    if (lost.size() >= 2 || (lost.size() == 1 && lost.front().index == index)) {
        answer(lost.front());
        reportCheck();
    } else if (lost.size() == 1) startConfirmation(lost.front().index);  // another one, just lost
}

void WatchCycle::answer(const Lost& lost)
{
    const QString path = entries_[lost.index].path;  // a copy: the response may rebuild the list
    answerPath(path, QString(), lost.loss ? &*lost.loss : nullptr);
}

// The fingerprints stay as they are: a later look finds the same loss.
void WatchCycle::answerPath(const QString& path, const QString& culprit, const content::Loss* loss)
{
    enabled_ = false;
    cycle_->stop();
    endConfirmation();
    if (hooks_.respond) hooks_.respond(path, culprit, loss);
}

void WatchCycle::takePrints(uint64_t list, std::vector<TakenPrint> taken)
{
    if (content_.apply(list, std::move(taken)) && content_.complete()) printsComplete();
}

void WatchCycle::printsComplete()
{
    noteUnrecognised();
    printsTaken_ = true;
}

// Said once for a set of such baits, not at every rebuild that keeps it.
void WatchCycle::noteUnrecognised()
{
    QStringList paths;
    for (const size_t index : content_.unrecognised()) paths << entries_[index].path;
    const QString line = paths.isEmpty() ? QString() : unrecognisedBaitsLine(paths);
    if (!line.isEmpty() && line != unrecognisedTold_ && hooks_.note) hooks_.note(line);
    unrecognisedTold_ = line;
}

void WatchCycle::rewatch()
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

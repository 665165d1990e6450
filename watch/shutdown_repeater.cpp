/*
 * Feeds every shutdown result, from force(), a late answer or the repeating thread, into handle(),
 * which decides whether to start the thread and whether to report. mutex_ guards the thread
 * handle, the stop flag and the last reason. The shared Owner outlives the object, so a late
 * answer can tell that it is gone.
 */
#include "watch/shutdown_repeater.h"

#include <exception>

namespace watch {

ShutdownRepeater::ShutdownRepeater(Requests requests, Report report, std::chrono::milliseconds interval)
    : requests_(std::move(requests)), report_(std::move(report)), interval_(interval)
{
    owner_->repeater = this;
}

ShutdownRepeater::~ShutdownRepeater()
{
    {
        // Waits for a late answer still inside handle() and turns away later ones, before any
        // member goes.
        std::lock_guard lock(owner_->mutex);
        owner_->repeater = nullptr;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    if (repeater_.joinable()) repeater_.join();
}

void ShutdownRepeater::force() { handle(requests_(), false); }

platform::LateShutdownAnswer ShutdownRepeater::lateAnswers()
{
    return [owner = owner_](const platform::ShutdownResult& result) {
        std::lock_guard lock(owner->mutex);
        if (owner->repeater) owner->repeater->handle(result, false);
    };
}

bool ShutdownRepeater::repeating() const
{
    std::lock_guard lock(mutex_);
    return repeater_.joinable();
}

void ShutdownRepeater::handle(const platform::ShutdownResult& result, bool repeated)
{
    bool newReason = false;
    {
        std::lock_guard lock(mutex_);
        if (result.accepted) {
            lastReported_.clear();  // a later refusal is news again
            return;
        }
        if (!repeater_.joinable() && !stopping_) repeater_ = std::thread([this] { repeatUntilStopped(); });
        // An answer still to come is reported when it comes.
        if (!result.answered && !repeated) return;
        // Refusals A, A, B report A and B; an acceptance between the two A's makes the second one
        // news.
        newReason = result.reason != lastReported_;
        lastReported_ = result.reason;
    }
    if (newReason) report_(result.reason);
}

void ShutdownRepeater::repeatUntilStopped()
{
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, interval_, [this] { return stopping_; })) {
        // handle() locks mutex_ itself, and the destructor needs it to set stopping_ while a
        // request runs.
        lock.unlock();
        platform::ShutdownResult result;
        try {
            result = requests_();
        } catch (const std::exception& error) {
            result = {false, QString::fromUtf8(error.what())};
        }
        handle(result, true);
        lock.lock();
    }
}

}  // namespace watch

#pragma once
// A forced shutdown that the system refuses must neither go unnoticed nor be
// given up. force() makes both requests at once; when request 1 is refused
// or fails, the reason is reported, and from then on both requests are made
// again every interval (3 s) for as long as this object lives. A reason is
// reported when it first appears, not at every repetition, so the log and
// the system log are not flooded while the machine stays up. When force()'s
// request has no answer yet (polkit starting on demand), nothing is
// reported until the answer comes through lateAnswers(): an accepted one is
// never logged as refused; the repetition starts anyway, in case none ever
// comes.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shutdown.h"

namespace watch {

class ShutdownRepeater {
public:
    using Requests = std::function<platform::ShutdownResult()>;
    // Called on the thread that made the refused requests (force()'s caller,
    // or the repeater's own thread).
    using Report = std::function<void(const QString& reason)>;

    static constexpr std::chrono::milliseconds kInterval{3000};

    ShutdownRepeater(Requests requests, Report report, std::chrono::milliseconds interval = kInterval);
    ~ShutdownRepeater();  // stops repeating
    ShutdownRepeater(const ShutdownRepeater&) = delete;
    ShutdownRepeater& operator=(const ShutdownRepeater&) = delete;

    // Makes the requests now and returns once they are made. An error of the
    // requests themselves (a wrong setting) reaches the caller; the
    // repetition reports it as the reason instead.
    void force();
    bool repeating() const;
    // Where the late answer to a request goes (platform::forceShutdown's
    // late); safe to call after this object is gone, then it does nothing.
    platform::LateShutdownAnswer lateAnswers();

private:
    struct Owner {
        std::mutex mutex;
        ShutdownRepeater* repeater = nullptr;
    };
    // repeated: made by the repetition, whose unanswered requests count as
    // refused (the first one's answer has had its time by then).
    void handle(const platform::ShutdownResult& result, bool repeated);
    void repeatUntilStopped();

    Requests requests_;
    Report report_;
    std::chrono::milliseconds interval_;
    mutable std::mutex mutex_;
    std::condition_variable stop_;
    bool stopping_ = false;
    QString lastReported_;
    std::shared_ptr<Owner> owner_ = std::make_shared<Owner>();
    std::thread repeater_;
};

}  // namespace watch

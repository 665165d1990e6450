#pragma once
// How many received bytes one connection may put into the activity log: a
// peer that floods the console would otherwise fill the log, the hand-over
// queue and memory faster than the window can show them. Bytes past the
// budget of the current second are dropped and counted; the count goes to
// the log as one line once that second is over.

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "net/socket.h"

namespace tcp {

// Bytes per connection and per second that reach the log.
inline constexpr size_t kLogBytesPerSecond = 64 * 1024;

class LogBudget {
public:
    using Clock = std::chrono::steady_clock;

    explicit LogBudget(size_t bytesPerSecond = kLogBytesPerSecond) : bytesPerSecond_(bytesPerSecond) {}

    // Whether a whole line of `size` bytes fits this second's budget; when it
    // does not, all of it is dropped and counted.
    bool admitWhole(size_t size);
    // How many of `size` bytes fit this second's budget, from their start;
    // the rest are dropped and counted.
    size_t admitPart(size_t size);

    // Bytes dropped in a second that is over now, once: 0 while none are
    // waiting to be told or their second still runs. Ask before admitting
    // the next bytes, so the count reaches the log ahead of them.
    uint64_t takeDroppedReport();
    // Every dropped byte not yet told, second over or not (the connection
    // ends).
    uint64_t takeAllDropped();
    // When takeDroppedReport will have something to tell; never while
    // nothing was dropped.
    net::Deadline reportDue() const;

private:
    void openWindowIfOver(Clock::time_point now);

    size_t bytesPerSecond_;
    Clock::time_point windowStart_{};
    bool windowOpen_ = false;
    size_t used_ = 0;
    uint64_t dropped_ = 0;
};

}  // namespace tcp

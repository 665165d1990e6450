/*
 * Meters bytes in windows of one second, each opened by the first admit call after the last one
 * ran out. A new window resets used_ but not dropped_, which stays until a take call collects it.
 */
#include "tcp/log_budget.h"

#include <algorithm>
#include <utility>

namespace tcp {

using namespace std::chrono_literals;

void LogBudget::openWindowIfOver(Clock::time_point now)
{
    if (windowOpen_ && now - windowStart_ < 1s) return;
    windowOpen_ = true;
    windowStart_ = now;
    used_ = 0;
}

bool LogBudget::admitWhole(size_t size)
{
    openWindowIfOver(Clock::now());
    // used_ never exceeds bytesPerSecond_, so the subtraction cannot wrap. A refused line uses no
    // budget, so a shorter one may still fit.
    if (size <= bytesPerSecond_ - used_) {
        used_ += size;
        return true;
    }
    dropped_ += size;
    return false;
}

size_t LogBudget::admitPart(size_t size)
{
    openWindowIfOver(Clock::now());
    const size_t admitted = std::min(size, bytesPerSecond_ - used_);
    used_ += admitted;
    dropped_ += size - admitted;
    return admitted;
}

uint64_t LogBudget::takeDroppedReport()
{
    if (dropped_ == 0 || Clock::now() - windowStart_ < 1s) return 0;
    return takeAllDropped();
}

uint64_t LogBudget::takeAllDropped() { return std::exchange(dropped_, 0); }

net::Deadline LogBudget::reportDue() const
{
    if (dropped_ == 0) return net::Deadline::never();
    // Rounded up, as waking a fraction of a millisecond early would find no report yet.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(windowStart_ + 1s - Clock::now());
    return net::Deadline::after(std::max(left, 0ms));
}

}  // namespace tcp

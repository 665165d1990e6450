#include "watch/print_taker.h"

#include <chrono>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace watch {
namespace {

// Rows handed over at once, or after this long, whichever comes first.
constexpr size_t kBatchRows = 256;
constexpr std::chrono::milliseconds kBatchTime{20};

}  // namespace

PrintTaker::PrintTaker(Deliver deliver) : deliver_(std::move(deliver)), thread_([this] { run(); }) {}

PrintTaker::~PrintTaker()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
        next_.reset();
    }
    wake_.notify_one();
    thread_.join();
}

void PrintTaker::start(PrintPass pass)
{
    {
        const std::lock_guard lock(mutex_);
        next_ = std::move(pass);
    }
    wake_.notify_one();
}

void PrintTaker::run()
{
    // Nice is per thread on Linux: only this one yields. Named for top -H.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
    (void)::pthread_setname_np(::pthread_self(), "prints");
    for (;;) {
        PrintPass pass;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || next_.has_value(); });
            if (ending_) return;
            pass = std::move(*next_);
            next_.reset();
        }
        settle(pass);
    }
}

// A pass superseded by a newer one (or by the end) stops where it is.
bool PrintTaker::superseded()
{
    const std::lock_guard lock(mutex_);
    return ending_ || next_.has_value();
}

// The kept fingerprints first, a stat() each, so an unchanged list counts
// in full soon; then the reads of the rest.
void PrintTaker::settle(const PrintPass& pass)
{
    std::vector<TakenPrint> batch;
    auto batchStart = std::chrono::steady_clock::now();
    const auto handOver = [&] {
        if (!batch.empty()) deliver_(pass.list, std::move(batch));
        batch.clear();
        batchStart = std::chrono::steady_clock::now();
    };
    for (const bool kept : {true, false}) {
        for (size_t row = 0; row < pass.kept.size(); ++row) {
            if (pass.kept[row].has_value() != kept) continue;
            if (superseded()) return;
            batch.push_back(settleRow(pass, row));
            if (batch.size() >= kBatchRows || std::chrono::steady_clock::now() - batchStart >= kBatchTime) handOver();
        }
    }
    handOver();
}

}  // namespace watch

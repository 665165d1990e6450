#pragma once
// The pass that takes a new list's fingerprints (watch/bait_content.h), on a
// thread of its own at the lowest CPU priority (nice 19): the list is watched
// by name at once, and neither the watch cycle's checks nor the window's rebuild
// of a long list wait for, or share a core with, thousands of reads and
// libmagic looks. A new pass replaces the one under way.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "watch/bait_content.h"

namespace watch {

class PrintTaker {
public:
    // Runs on the taker's thread with the rows settled since its last call,
    // a few at a time, so the receiver can use them before the pass ends.
    using Deliver = std::function<void(uint64_t list, std::vector<TakenPrint> taken)>;

    explicit PrintTaker(Deliver deliver);
    // Drops the pass under way; returns once the thread has ended.
    ~PrintTaker();
    PrintTaker(const PrintTaker&) = delete;
    PrintTaker& operator=(const PrintTaker&) = delete;

    void start(PrintPass pass);

private:
    void run();
    void settle(const PrintPass& pass);
    bool superseded();

    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PrintPass> next_;  // guarded by mutex_
    bool ending_ = false;            // guarded by mutex_
    std::thread thread_;
};

}  // namespace watch

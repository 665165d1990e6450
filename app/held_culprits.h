#pragma once
// The processes the guard service holds, by bait path: they arrive on the
// window's thread and the response that names them runs on the watch's
// thread, which gives the journal entry the culprit's own fields.

#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "guardlink/verbs.h"

namespace app {

class HeldCulprits {
public:
    void put(const QString& path, const guardlink::Culprit& culprit)
    {
        std::lock_guard lock(mutex_);
        byPath_.insert_or_assign(path, culprit);
        arrived_.notify_all();
    }
    std::optional<guardlink::Culprit> take(const QString& path)
    {
        std::unique_lock lock(mutex_);
        return takeLocked(path);
    }
    // The baits the service has marked for us: only their takers can be
    // held and named.
    void setCovered(std::set<QString> paths)
    {
        std::lock_guard lock(mutex_);
        covered_ = std::move(paths);
    }
    // The culprit of a bait the service covers, waiting up to `wait` for
    // its word when it has not come yet: the response then names it in the
    // same mail and journal entry. An attack that took two baits at once is
    // one case for the service, reported under the first bait it took,
    // which may not be the one the response answers: a culprit of another
    // covered bait that is gone as well (alsoGone) is the same taker.
    std::optional<guardlink::Culprit> takeAwaited(const QString& path, std::chrono::milliseconds wait,
                                                  const std::function<bool(const QString&)>& alsoGone)
    {
        std::unique_lock lock(mutex_);
        if (!covered_.count(path)) return takeLocked(path);
        const auto known = [&]() -> std::optional<QString> {
            if (byPath_.count(path)) return path;
            for (const auto& [other, culprit] : byPath_)
                if (alsoGone(other)) return other;
            return std::nullopt;
        };
        std::optional<QString> found;
        arrived_.wait_for(lock, wait, [&] { return (found = known()).has_value(); });
        return found ? takeLocked(*found) : std::nullopt;
    }

private:
    std::optional<guardlink::Culprit> takeLocked(const QString& path)
    {
        const auto found = byPath_.find(path);
        if (found == byPath_.end()) return std::nullopt;
        guardlink::Culprit culprit = std::move(found->second);
        byPath_.erase(found);
        return culprit;
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<QString, guardlink::Culprit> byPath_;
    std::set<QString> covered_;
};

}  // namespace app

#pragma once
// The processes the guard service holds, by bait path: they arrive on the
// window's thread and the response that names them runs on the guard's
// thread, which gives the journal entry the culprit's own fields.

#include <QString>
#include <map>
#include <mutex>
#include <optional>

#include "platform/guard_messages.h"

namespace app {

class HeldCulprits {
public:
    void put(const QString& path, const platform::GuardCulprit& culprit)
    {
        std::lock_guard lock(mutex_);
        byPath_.insert_or_assign(path, culprit);
    }
    std::optional<platform::GuardCulprit> take(const QString& path)
    {
        std::lock_guard lock(mutex_);
        const auto found = byPath_.find(path);
        if (found == byPath_.end()) return std::nullopt;
        platform::GuardCulprit culprit = std::move(found->second);
        byPath_.erase(found);
        return culprit;
    }

private:
    std::mutex mutex_;
    std::map<QString, platform::GuardCulprit> byPath_;
};

}  // namespace app

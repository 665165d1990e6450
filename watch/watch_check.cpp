#include "watch/watch_check.h"

#include "platform/file_exists.h"

namespace watch {

std::optional<size_t> firstMissingEntry(const std::vector<WatchEntry>& entries)
{
    platform::ExistenceTester tester;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!tester.exists(entries[i].nativePath)) return i;
    return std::nullopt;
}

}  // namespace watch

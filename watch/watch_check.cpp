#include "watch/watch_check.h"

#include "platform/file_exists.h"

namespace watch {

std::optional<size_t> firstMissingEntry(const std::vector<WatchEntry>& entries)
{
    for (size_t i = 0; i < entries.size(); ++i)
        if (!platform::fileExists(entries[i].nativePath)) return i;
    return std::nullopt;
}

}  // namespace watch

#pragma once
// One check of the watch list: every listed file tested in row order, no
// result kept between checks.

#include <optional>
#include <vector>

#include "watch/watch_list.h"

namespace watch {

// The index of the first entry whose file is missing; nothing when every
// file is present (also for an empty list). The entries after the first
// missing one are not tested.
std::optional<size_t> firstMissingEntry(const std::vector<WatchEntry>& entries);

}  // namespace watch

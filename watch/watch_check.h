#pragma once
// One check of the watch list: every listed file tested in row order. The
// only thing kept between checks is each bait's content fingerprint, to
// compare its stamp with.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <set>
#include <vector>

#include "watch/content_fingerprint.h"
#include "watch/watch_list.h"

namespace watch {

// The fingerprints of the list's baits, by row; empty where none is taken
// (yet, or the file could not be read).
using BaitPrints = std::vector<std::optional<content::Fingerprint>>;

struct CheckResult {
    std::vector<size_t> missing;     // in row order
    std::vector<size_t> cannotTell;  // no right to look them up: not missing
    std::vector<size_t> changed = {};  // present, with another stamp than their fingerprint's
};

// Every entry tested once, in row order; one with a fingerprint also has its
// stamp compared (one stat, nothing read).
CheckResult checkEntries(const std::vector<WatchEntry>& entries, const BaitPrints* prints = nullptr);

// The activity-log lines for files whose existence cannot be told: each is
// named once while it stays so, and again should it come back after being
// told meanwhile.
class CannotTellNotes {
public:
    QStringList update(const CheckResult& result, const std::vector<WatchEntry>& entries);

private:
    std::set<QByteArray> told_;
};

// "無權查看 PATH，無法判斷檔案是否還在；其餘檔案照常監控。"
QString cannotTellLine(const QString& path);

}  // namespace watch

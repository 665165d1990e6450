#pragma once
// One check of the watch list: every listed file tested in row order, no
// result kept between checks.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <set>
#include <vector>

#include "watch/watch_list.h"

namespace watch {

struct CheckResult {
    std::vector<size_t> missing;     // in row order
    std::vector<size_t> cannotTell;  // no right to look them up: not missing
};

// Every entry tested once, in row order.
CheckResult checkEntries(const std::vector<WatchEntry>& entries);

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

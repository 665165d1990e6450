/*
 * Sorts the rows of a watch list by one look at each file, and turns those that could not be
 * looked up into log lines. The results are row indices, so update() must get the same entries
 * that checkEntries() saw.
 */
#include "watch/watch_check.h"

#include <sys/stat.h>

#include "platform/file_exists.h"

namespace watch {

CheckResult checkEntries(const std::vector<WatchEntry>& entries, const BaitPrints* prints)
{
    CheckResult result;
    platform::ExistenceTester tester;
    struct stat info;
    for (size_t i = 0; i < entries.size(); ++i) {
        // prints may be null or shorter than the list; such rows are tested by name alone.
        const std::optional<content::Fingerprint>* print = prints && i < prints->size() ? &(*prints)[i] : nullptr;
        const bool stamped = print && print->has_value();
        switch (stamped ? tester.existence(entries[i].nativePath, info) : tester.existence(entries[i].nativePath)) {
        case platform::Existence::Present:
            if (stamped && info.st_mode != 0 && content::stampOf(info) != (*print)->stamp) result.changed.push_back(i);
            break;
        case platform::Existence::Missing: result.missing.push_back(i); break;
        case platform::Existence::CannotTell: result.cannotTell.push_back(i); break;
        }
    }
    return result;
}

QStringList CannotTellNotes::update(const CheckResult& result, const std::vector<WatchEntry>& entries)
{
    QStringList lines;
    std::set<QByteArray> now;
    for (const size_t index : result.cannotTell) {
        const WatchEntry& entry = entries[index];
        now.insert(entry.nativePath);
        if (!told_.count(entry.nativePath)) lines << cannotTellLine(entry.path);
    }
    // Replaced, not added to: a path untellable in checks 1, 2 and 4 is named in 1 and 4.
    told_ = std::move(now);
    return lines;
}

QString cannotTellLine(const QString& path)
{
    return QStringLiteral("無權查看 ") + path + QStringLiteral("，無法判斷檔案是否還在；其餘檔案照常監控。");
}

}  // namespace watch

#include "watch/watch_check.h"

#include "platform/file_exists.h"

namespace watch {

CheckResult checkEntries(const std::vector<WatchEntry>& entries)
{
    CheckResult result;
    platform::ExistenceTester tester;
    for (size_t i = 0; i < entries.size(); ++i) {
        switch (tester.existence(entries[i].nativePath)) {
        case platform::Existence::Present: break;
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
    told_ = std::move(now);
    return lines;
}

QString cannotTellLine(const QString& path)
{
    return QStringLiteral("無權查看 ") + path + QStringLiteral("，無法判斷檔案是否還在；其餘檔案照常監控。");
}

}  // namespace watch

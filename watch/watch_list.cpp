#include "watch/watch_list.h"


#include "platform/folder_listing.h"
#include "platform/native_text.h"

namespace watch {

std::vector<WatchEntry> buildWatchList(const FolderSlots& folders, const FileSlots& files)
{
    std::vector<WatchEntry> entries;
    for (const QString& folder : folders) {
        if (folder.isEmpty()) continue;
        const auto listed = platform::listWatchableFiles(folder);
        if (!listed) continue;
        entries.reserve(entries.size() + listed->size());
        // The folder text and the name are joined as they stand: the root
        // folder "/" gives "//name", which names the same file.
        const QString prefix = folder + QLatin1Char('/');
        const QByteArray nativePrefix = platform::nativeFromText(prefix);
        for (const platform::FolderFile& file : *listed)
            entries.push_back({prefix + platform::textFromNative(file.nativeName), nativePrefix + file.nativeName, file.size});
    }
    for (const QString& file : files) {
        if (file.isEmpty()) continue;
        entries.push_back({file, platform::nativeFromText(file), -1});
    }
    return entries;
}

QString watchListSummary(qsizetype count)
{
    return QStringLiteral("檔案清單共 ") + QString::number(count) + QStringLiteral(" 個檔案");
}

}  // namespace watch

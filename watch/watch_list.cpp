/*
 * Flattens the folder and file slots into one list of entries and words the status lines about it.
 * Folders are read at the moment of the call, so files added later appear only after another
 * build. The slot numbers collected on the way are what emptyFolderSlotsLine() turns into text.
 */
#include "watch/watch_list.h"

#include <QStringList>

#include "platform/folder_listing.h"
#include "platform/native_text.h"

namespace watch {

std::vector<WatchEntry> buildWatchList(const FolderSlots& folders, const FileSlots& files,
                                       std::vector<int>* emptyFolderSlots)
{
    std::vector<WatchEntry> entries;
    for (size_t slot = 0; slot < folders.size(); ++slot) {
        const QString& folder = folders[slot];
        if (folder.isEmpty()) continue;
        const auto listed = platform::listWatchableFiles(folder);
        // A failed listing and an empty one are both noted; index 0 is noted as slot 1.
        if ((!listed || listed->empty()) && emptyFolderSlots) emptyFolderSlots->push_back(int(slot) + 1);
        if (!listed) continue;
        entries.reserve(entries.size() + listed->size());
        // The folder text and the name are joined as they stand: the root
        // folder "/" gives "//name", which names the same file.
        const QString prefix = folder + QLatin1Char('/');
        const QByteArray nativePrefix = platform::nativeFromText(prefix);
        // The native path keeps the name's own bytes, so it does not depend on the text conversion
        // being reversible.
        for (const platform::FolderFile& file : *listed)
            entries.push_back({prefix + platform::textFromNative(file.nativeName), nativePrefix + file.nativeName, file.size});
    }
    for (const QString& file : files) {
        if (file.isEmpty()) continue;
        // Added without a look at the disk, so a file that does not exist still gets its row.
        entries.push_back({file, platform::nativeFromText(file), -1});
    }
    return entries;
}

QString emptyFolderSlotsLine(const FolderSlots& folders, const std::vector<int>& emptyFolderSlots)
{
    if (emptyFolderSlots.empty()) return QString();
    QStringList named;
    // Slot 3 reads folders[2], so folders must be the array the numbers came from.
    for (const int slot : emptyFolderSlots) named << settings::folderSlotValueName(slot) + QLatin1Char(' ') + folders[slot - 1];
    return QStringLiteral("下列資料夾欄位沒有可監控的檔案（資料夾不存在、無法讀取，或只有隱藏檔與子資料夾）：") +
           named.join(QStringLiteral("、"));
}

QString nothingWatchedLine() { return QStringLiteral("監控清單是空的：目前沒有監控任何檔案！"); }

QString watchListSummary(qsizetype count)
{
    return QStringLiteral("檔案清單共 ") + QString::number(count) + QStringLiteral(" 個檔案");
}

}  // namespace watch

#pragma once
// The watch list: the flat list of bait files built from the folder and file
// slots, folder files first.

#include <QByteArray>
#include <QString>
#include <array>
#include <vector>

#include "settings/registry_layout.h"

namespace watch {

struct WatchEntry {
    QString path;
    QByteArray nativePath;  // the path as the file system takes it
    qint64 size = -1;       // a folder file's size; -1 for a file slot
};

using FolderSlots = std::array<QString, settings::kFolderSlots>;
using FileSlots = std::array<QString, settings::kFileSlots>;

// Folder slots 1 to 10, each folder's plain visible files in listing order,
// then the non-empty file slots 1 to 8 as they stand. A folder that cannot be
// listed adds nothing.
std::vector<WatchEntry> buildWatchList(const FolderSlots& folders, const FileSlots& files);

// "檔案清單共 N 個檔案"
QString watchListSummary(qsizetype count);

}  // namespace watch

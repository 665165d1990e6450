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
// listed adds nothing. The numbers (from 1) of the folder slots that name a
// folder yet give no file go to emptyFolderSlots.
std::vector<WatchEntry> buildWatchList(const FolderSlots& folders, const FileSlots& files,
                                       std::vector<int>* emptyFolderSlots = nullptr);

// The line of a rebuild that names every folder slot giving no file (a
// folder that does not exist, cannot be read, or holds only hidden files
// and subfolders); empty when there is none.
QString emptyFolderSlotsLine(const FolderSlots& folders, const std::vector<int>& emptyFolderSlots);
// The status line of a rebuild that leaves nothing to watch.
QString nothingWatchedLine();

// "檔案清單共 N 個檔案"
QString watchListSummary(qsizetype count);

}  // namespace watch

#pragma once
// The directory listing the watch list is built from: the plain files of one
// folder in the order the file system gives them, with their sizes.

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace platform {

struct FolderFile {
    QByteArray nativeName;  // the name as the file system gives it
    qint64 size = 0;
};

// Skipped, as no bait: names starting with a dot (hidden), directories and
// links to them, and everything that is not a regular file after following
// links (devices, sockets, pipes, dangling links). Links to
// files are listed with their target's size. Nothing when the folder cannot
// be listed.
std::optional<std::vector<FolderFile>> listWatchableFiles(const QString& folder);

}  // namespace platform

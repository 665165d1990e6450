/*
 * Walks a folder once and keeps the name and size of each entry that resolves to a non-hidden
 * regular file, in readdir order.
 */
#include "platform/folder_listing.h"

#include "platform/native_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

std::optional<std::vector<FolderFile>> listWatchableFiles(const QString& folder)
{
    DIR* dir = opendir(nativeFromText(folder).constData());
    if (!dir) return std::nullopt;
    const int dirFd = dirfd(dir);
    std::vector<FolderFile> files;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // hidden, and "." and ".."
        // This only spares the stat of plain directories; a link to a directory or an entry of
        // unknown type falls through to the S_ISREG test.
        if (entry->d_type == DT_DIR) continue;
        struct stat info;
        if (fstatat(dirFd, name, &info, 0) != 0) continue;  // dangling link or gone meanwhile
        if (!S_ISREG(info.st_mode)) continue;
        files.push_back({QByteArray(name), static_cast<qint64>(info.st_size)});
    }
    closedir(dir);
    return files;
}

}  // namespace platform

#include "platform/file_exists.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

bool listedAsNonDirectory(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const std::string folder = slash < 0 ? std::string(".") : slash == 0 ? std::string("/") : path.left(slash).toStdString();
    const std::string name = path.mid(slash + 1).toStdString();
    if (name.empty()) return false;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        if (name != entry->d_name) continue;
        if (entry->d_type == DT_DIR) break;
        struct stat info;
        if (entry->d_type == DT_UNKNOWN && ::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(info.st_mode))
            break;
        found = true;
        break;
    }
    ::closedir(dir);
    return found;
}

}  // namespace

bool fileExists(const QByteArray& nativePath)
{
    if (nativePath.isEmpty() || nativePath.contains('\0')) return false;
    struct stat info;
    if (::stat(nativePath.constData(), &info) == 0) return !S_ISDIR(info.st_mode);
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL:
        return false;
    default:
        return listedAsNonDirectory(nativePath);
    }
}

}  // namespace platform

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

// The answer for a stat() result and the errno it left.
static bool existenceFrom(int statResult, const struct stat& info, int error, const QByteArray& nativePath)
{
    if (statResult == 0) return !S_ISDIR(info.st_mode);
    switch (error) {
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

bool fileExists(const QByteArray& nativePath)
{
    if (nativePath.isEmpty() || nativePath.contains('\0')) return false;
    struct stat info;
    const int result = ::stat(nativePath.constData(), &info);
    return existenceFrom(result, info, errno, nativePath);
}

ExistenceTester::~ExistenceTester()
{
    if (folderFd_ >= 0) ::close(folderFd_);
}

bool ExistenceTester::exists(const QByteArray& nativePath)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    if (slash < 0 || slash == nativePath.size() - 1 || nativePath.contains('\0')) return fileExists(nativePath);
    const QByteArrayView folder(nativePath.constData(), slash + 1);
    if (folder != QByteArrayView(folder_)) {
        if (folderFd_ >= 0) ::close(folderFd_);
        folder_ = folder.toByteArray();
        folderFd_ = ::open(folder_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (folderFd_ < 0) return fileExists(nativePath);  // the full path tells the reason
    struct stat info;
    const int result = ::fstatat(folderFd_, nativePath.constData() + slash + 1, &info, 0);
    return existenceFrom(result, info, errno, nativePath);
}

}  // namespace platform

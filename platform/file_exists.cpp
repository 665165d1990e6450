#include "platform/file_exists.h"

#include <cerrno>
#include <cstring>
#include <vector>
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

ExistenceTester::ExistenceTester() = default;

ExistenceTester::~ExistenceTester()
{
    if (folderFd_ >= 0) ::close(folderFd_);
}

void ExistenceTester::readListing()
{
    listingTried_ = true;
    const int fd = ::openat(folderFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    struct Name {
        size_t offset, length;
        unsigned char type;
    };
    std::vector<Name> names;
    auto listing = std::make_unique<Listing>();
    while (const dirent* entry = ::readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        names.push_back({listing->names.size(), length, entry->d_type});
        listing->names.append(entry->d_name, length);
    }
    ::closedir(dir);
    listing->types.reserve(names.size());
    for (const Name& n : names) listing->types.emplace(std::string_view(listing->names).substr(n.offset, n.length), n.type);
    listing_ = std::move(listing);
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
        testsInFolder_ = 0;
        listing_.reset();
        listingTried_ = false;
    }
    if (folderFd_ < 0) return fileExists(nativePath);  // the full path tells the reason
    const char* name = nativePath.constData() + slash + 1;

    // A long run of files in one folder is cheaper to look up in one listing
    // of the folder than one by one. The listing only ever says "present"
    // for a plain entry it holds; anything else is asked of the name itself.
    if (++testsInFolder_ > kTestsBeforeListing && !listingTried_) readListing();
    if (listing_) {
        const auto found = listing_->types.find(std::string_view(name));
        if (found != listing_->types.end()) {
            if (found->second == DT_DIR) return false;
            if (found->second != DT_LNK && found->second != DT_UNKNOWN) return true;
        }
    }
    struct stat info;
    const int result = ::fstatat(folderFd_, name, &info, 0);
    return existenceFrom(result, info, errno, nativePath);
}

}  // namespace platform

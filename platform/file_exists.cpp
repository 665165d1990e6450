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

bool isPlainType(unsigned char type) { return type == DT_REG; }
// Types the listing names without doubt that are not a plain file.
bool isOtherKnownType(unsigned char type)
{
    return type == DT_DIR || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK;
}

// Where the name itself cannot be looked up (no right to search a folder on
// the way, a loop of links): a listing of its folder, when this user may
// read it, still tells a plain file, another kind of entry, or no entry.
Existence fromFolderListing(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
    const QByteArray name = path.mid(slash + 1);
    if (name.isEmpty()) return Existence::CannotTell;
    DIR* dir = ::opendir(folder.constData());
    if (!dir) return Existence::CannotTell;
    Existence found = Existence::Missing;
    while (const dirent* entry = ::readdir(dir)) {
        if (name != entry->d_name) continue;
        found = isPlainType(entry->d_type)       ? Existence::Present
                : isOtherKnownType(entry->d_type) ? Existence::Missing
                                                  : Existence::CannotTell;  // a link it cannot follow
        break;
    }
    ::closedir(dir);
    return found;
}

// The answer for a stat() result and the errno it left.
Existence existenceFrom(int statResult, const struct stat& info, int error, const QByteArray& nativePath)
{
    if (statResult == 0) return S_ISREG(info.st_mode) ? Existence::Present : Existence::Missing;
    if (error == ENOENT || error == ENOTDIR) return Existence::Missing;
    return fromFolderListing(nativePath);
}

Existence existenceOfPath(const QByteArray& nativePath, struct stat& info)
{
    if (nativePath.contains('\0')) return Existence::CannotTell;
    const int result = ::stat(nativePath.constData(), &info);
    const int error = errno;
    if (result != 0) info.st_mode = 0;
    return existenceFrom(result, info, error, nativePath);
}

}  // namespace

Existence fileExistence(const QByteArray& nativePath)
{
    struct stat info;
    return existenceOfPath(nativePath, info);
}

bool fileExists(const QByteArray& nativePath) { return fileExistence(nativePath) != Existence::Missing; }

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

bool ExistenceTester::exists(const QByteArray& nativePath) { return existence(nativePath) != Existence::Missing; }

Existence ExistenceTester::existence(const QByteArray& nativePath)
{
    struct stat info;
    return look(nativePath, info, true);
}

Existence ExistenceTester::existence(const QByteArray& nativePath, struct stat& info)
{
    return look(nativePath, info, false);
}

Existence ExistenceTester::look(const QByteArray& nativePath, struct stat& info, bool mayList)
{
    const qsizetype slash = nativePath.lastIndexOf('/');
    if (slash < 0 || slash == nativePath.size() - 1 || nativePath.contains('\0')) return existenceOfPath(nativePath, info);
    const QByteArrayView folder(nativePath.constData(), slash + 1);
    if (folder != QByteArrayView(folder_)) {
        if (folderFd_ >= 0) ::close(folderFd_);
        folder_ = folder.toByteArray();
        folderFd_ = ::open(folder_.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        testsInFolder_ = 0;
        listing_.reset();
        listingTried_ = false;
    }
    if (folderFd_ < 0) return existenceOfPath(nativePath, info);  // the full path tells the reason
    const char* name = nativePath.constData() + slash + 1;

    // A long run of files in one folder is cheaper to look up in one listing
    // of the folder than one by one. The listing only ever says "present"
    // for a plain entry it holds; anything else is asked of the name itself.
    if (mayList && ++testsInFolder_ > kTestsBeforeListing && !listingTried_) readListing();
    if (mayList && listing_) {
        const auto found = listing_->types.find(std::string_view(name));
        if (found != listing_->types.end()) {
            if (isPlainType(found->second)) return Existence::Present;
            if (isOtherKnownType(found->second)) return Existence::Missing;
        }
    }
    const int result = ::fstatat(folderFd_, name, &info, 0);
    const int error = errno;
    if (result != 0) info.st_mode = 0;
    return existenceFrom(result, info, error, nativePath);
}

}  // namespace platform

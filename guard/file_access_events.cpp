/*
 * Keeps two fanotify groups and turns their raw events into the guard's own records. The entry
 * group watches folders and reports names that come and go; the open group watches files, or whole
 * file systems, and holds opens until answer() writes a verdict. watchFile only queues a file;
 * markSome later counts it in every folder above and sets the marks, and unwatchFile undoes
 * whichever of these was done. Kernel events name a folder by handle, so folderByHandle_ leads
 * back to the path that was given.
 */
#include "guard/file_access_events.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace guard {
namespace {

// FAN_ONDIR: a folder renamed or removed is an entry event too (a bait
// folder's parent renamed away takes every bait below it).
constexpr uint64_t kEntryEvents = FAN_RENAME | FAN_DELETE | FAN_CREATE | FAN_ONDIR;
// On a bait file itself: its opens held, its writes reported (each write,
// so a writer that keeps it open is known as well as one that closes it).
constexpr uint64_t kFileEvents = FAN_OPEN_PERM | FAN_MODIFY | FAN_CLOSE_WRITE;

std::string systemText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The folder's identity as the kernel reports it in events: file system id
// and file handle.
std::string handleKey(const char* fsid, const file_handle& handle)
{
    // The parts are raw bytes and may contain zeros, hence a string built by length. An 8-byte
    // handle gives a key of 8 + 4 + 8 = 20 bytes.
    std::string key(fsid, sizeof(__kernel_fsid_t));
    key.append(reinterpret_cast<const char*>(&handle.handle_type), sizeof handle.handle_type);
    key.append(reinterpret_cast<const char*>(handle.f_handle), handle.handle_bytes);
    return key;
}

bool folderKey(const std::string& folder, std::string& key)
{
    struct statfs fileSystem {};
    if (::statfs(folder.c_str(), &fileSystem) != 0) return false;
    alignas(file_handle) char storage[sizeof(file_handle) + MAX_HANDLE_SZ];
    auto* handle = reinterpret_cast<file_handle*>(storage);
    // Holds the room available on the way in and the length used on the way out, so the key later
    // covers only bytes the kernel filled.
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (::name_to_handle_at(AT_FDCWD, folder.c_str(), handle, &mountId, 0) != 0) return false;
    key = handleKey(reinterpret_cast<const char*>(&fileSystem.f_fsid), *handle);
    return true;
}

template <typename Handle>
void readEvents(int fd, Handle handle)
{
    alignas(fanotify_event_metadata) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Both groups are non-blocking: an empty queue gives EAGAIN and ends the loop, so a caller
        // gets all that is queued and never waits here.
        if (got <= 0) return;
        auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        ssize_t left = got;
        for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            if (event->vers != FANOTIFY_METADATA_VERSION) continue;
            handle(*event);
        }
    }
}

}  // namespace

FileAccessEvents::FileAccessEvents()
{
    entryFd_ = ::fanotify_init(FAN_CLASS_NOTIF | FAN_CLOEXEC | FAN_NONBLOCK | FAN_REPORT_DFID_NAME | FAN_UNLIMITED_QUEUE,
                               O_RDONLY);
    if (entryFd_ < 0) throw FileAccessError(systemText("fanotify for folder entries"));
    // Permission events cannot be reported by file handle: a second group.
    // Unlimited marks: the service caps each monitor's list itself
    // (guardlink::kMaxBaits), so no member can use up the kernel's quota for
    // the others.
    openFd_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK | FAN_UNLIMITED_QUEUE | FAN_UNLIMITED_MARKS,
                              O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (openFd_ < 0) {
        // The text is taken before close can change errno. A constructor that throws gets no
        // destructor call, so the first group is closed by hand.
        const std::string error = systemText("fanotify for held opens");
        ::close(entryFd_);
        throw FileAccessError(error);
    }
}

FileAccessEvents::~FileAccessEvents()
{
    releaseFileSystemOpens();
    // Closing the group lets every open it still holds go on.
    ::close(openFd_);
    ::close(entryFd_);
}

// Adds files, 1 or -1, to the count of each folder from the file's own up to the root: for
// "/home/a/x" these are "/home/a", "/home" and "/". A folder is marked when its count goes from 0
// to 1 and unmarked when it returns to 0, so folders shared by many baits carry one mark.
void FileAccessEvents::addFolders(const std::string& file, int files)
{
    for (std::string folder = folderOf(file);; folder = folderOf(folder)) {
        Folder& known = folders_[folder];
        known.files += files;
        if (files > 0 && known.files == files) {
            known.marked = folderKey(folder, known.key) &&
                           ::fanotify_mark(entryFd_, FAN_MARK_ADD | FAN_MARK_ONLYDIR, kEntryEvents, AT_FDCWD,
                                           folder.c_str()) == 0;
            if (known.marked) folderByHandle_[known.key] = folder;
        } else if (known.files <= 0) {
            if (known.marked)
                ::fanotify_mark(entryFd_, FAN_MARK_REMOVE | FAN_MARK_ONLYDIR, kEntryEvents, AT_FDCWD, folder.c_str());
            folderByHandle_.erase(known.key);
            // The reference known is dead from here on; the loop goes on with its own copy of the
            // folder name.
            folders_.erase(folder);
        }
        if (folder == "/" || folder == ".") break;
    }
}

void FileAccessEvents::watchFile(const std::string& file)
{
    // A file already watched is left as it is, so it is neither queued nor counted in its folders
    // a second time.
    if (fileMarked_.try_emplace(file, false).second) toMark_.insert(file);
}

void FileAccessEvents::unwatchFile(const std::string& file)
{
    const auto found = fileMarked_.find(file);
    if (found == fileMarked_.end()) return;
    // A file still in the queue has not been counted in its folders yet, so taking it out is
    // enough. One whose own mark failed was counted all the same and must be taken off again.
    if (toMark_.erase(file) == 0) {
        if (found->second) {
            // A write still muted would keep the mark alive on its own.
            ::fanotify_mark(openFd_, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, FAN_MODIFY, AT_FDCWD, file.c_str());
            ::fanotify_mark(openFd_, FAN_MARK_REMOVE, kFileEvents, AT_FDCWD, file.c_str());
        }
        addFolders(file, -1);
    }
    fileMarked_.erase(found);
}

bool FileAccessEvents::markSome(size_t limit)
{
    for (; limit > 0 && !toMark_.empty(); --limit) {
        // Taken out before it is marked, so a file whose mark fails is not tried again here; it
        // stays in fileMarked_ as false and covers() says so.
        const std::string file = std::move(toMark_.extract(toMark_.begin()).value());
        addFolders(file, 1);
        fileMarked_[file] = holdOpensOf(file);
    }
    return toMark_.empty();
}

bool FileAccessEvents::covers(const std::string& file) const
{
    const auto marked = fileMarked_.find(file);
    const auto folder = folders_.find(folderOf(file));
    return marked != fileMarked_.end() && marked->second && folder != folders_.end() && folder->second.marked;
}

bool FileAccessEvents::holdOpensOf(const std::string& file)
{
    return ::fanotify_mark(openFd_, FAN_MARK_ADD, kFileEvents, AT_FDCWD, file.c_str()) == 0;
}

bool FileAccessEvents::holdFileSystemOpens(const std::string& path)
{
    // A folder: our marks hold the opens of files only (no FAN_ONDIR), so
    // this open never waits for us. (A mark cannot be set through an O_PATH
    // descriptor.)
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0) return false;
    if (::fstat(fd, &status) != 0) {
        ::close(fd);
        return false;
    }
    // One mark serves a whole device. A second path on it succeeds without another entry, and
    // since holds are not counted, one release ends it for both.
    for (const auto& [device, held] : heldFileSystems_)
        if (device == status.st_dev) {
            ::close(fd);
            return true;
        }
    if (::fanotify_mark(openFd_, FAN_MARK_ADD | FAN_MARK_FILESYSTEM, FAN_OPEN_PERM, fd, nullptr) != 0) {
        ::close(fd);
        return false;
    }
    // The descriptor now belongs to the list and stays open until releaseFileSystemOpens, which
    // needs it to remove the mark.
    heldFileSystems_.emplace_back(status.st_dev, fd);
    return true;
}

void FileAccessEvents::releaseFileSystemOpens()
{
    for (const auto& [device, fd] : heldFileSystems_) {
        ::fanotify_mark(openFd_, FAN_MARK_REMOVE | FAN_MARK_FILESYSTEM, FAN_OPEN_PERM, fd, nullptr);
        ::close(fd);
    }
    heldFileSystems_.clear();
}

// The kernel drops an ignore mask at the file's next modification unless told to let it survive,
// which would bring the write events straight back. FAN_CLOSE_WRITE is not ignored, so the close
// of a writer is still reported.
void FileAccessEvents::muteWrites(int fd)
{
    ::fanotify_mark(openFd_, FAN_MARK_ADD | FAN_MARK_IGNORED_MASK | FAN_MARK_IGNORED_SURV_MODIFY, FAN_MODIFY, fd, nullptr);
}

void FileAccessEvents::unmuteWrites(int fd)
{
    ::fanotify_mark(openFd_, FAN_MARK_REMOVE | FAN_MARK_IGNORED_MASK, FAN_MODIFY, fd, nullptr);
}

std::vector<EntryEvent> FileAccessEvents::readEntryEvents()
{
    std::vector<EntryEvent> events;
    readEvents(entryFd_, [&](const fanotify_event_metadata& event) {
        // Counted once per event, not per record. A rename from x in one watched folder to y in
        // another gives two entries with the same number: x gone, y come.
        ++sequence_;
        const char* at = reinterpret_cast<const char*>(&event) + event.metadata_len;
        const char* end = reinterpret_cast<const char*>(&event) + event.event_len;
        while (at + sizeof(fanotify_event_info_header) <= end) {
            const auto* header = reinterpret_cast<const fanotify_event_info_header*>(at);
            // A record shorter than its header would stall the walk or send it backwards, and one
            // past the event's end would read foreign memory.
            if (header->len < sizeof *header || at + header->len > end) break;
            const bool named = header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME ||
                               header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                               header->info_type == FAN_EVENT_INFO_TYPE_NEW_DFID_NAME;
            if (named) {
                const auto* info = reinterpret_cast<const fanotify_event_info_fid*>(at);
                const auto* handle = reinterpret_cast<const file_handle*>(info->handle);
                const auto folder = folderByHandle_.find(handleKey(reinterpret_cast<const char*>(&info->fsid), *handle));
                if (folder != folderByHandle_.end()) {
                    EntryEvent entry;
                    entry.sequence = sequence_;
                    entry.pid = event.pid;
                    entry.folder = folder->second;
                    // The name follows the variable-length handle directly and ends with a zero
                    // byte.
                    entry.name = reinterpret_cast<const char*>(handle->f_handle) + handle->handle_bytes;
                    entry.gone = header->info_type == FAN_EVENT_INFO_TYPE_OLD_DFID_NAME ||
                                 (header->info_type == FAN_EVENT_INFO_TYPE_DFID_NAME && (event.mask & FAN_DELETE));
                    events.push_back(std::move(entry));
                }
            }
            at += header->len;
        }
    });
    return events;
}

std::vector<OpenRequest> FileAccessEvents::readOpenRequests(std::vector<WriteEvent>& writes)
{
    std::vector<OpenRequest> requests;
    readEvents(openFd_, [&](const fanotify_event_metadata& event) {
        // From here on the descriptor passes to the caller in a request or a write event; an event
        // of neither kind is closed at once so that it does not leak.
        if (event.fd < 0) return;  // the queue overflowed: nothing waits on this one
        if (event.mask & FAN_OPEN_PERM)
            requests.push_back(OpenRequest{event.fd, event.pid});
        else if (event.mask & (FAN_MODIFY | FAN_CLOSE_WRITE))
            writes.push_back(WriteEvent{event.fd, event.pid, (event.mask & FAN_CLOSE_WRITE) != 0});
        else
            ::close(event.fd);
    });
    return requests;
}

// The kernel finds the waiting open by its descriptor number, so the verdict is written before the
// descriptor is closed. Setting it to -1 makes a second answer do nothing.
void FileAccessEvents::answer(OpenRequest& request, bool allow)
{
    if (request.fd < 0) return;
    const fanotify_response response{request.fd, static_cast<__u32>(allow ? FAN_ALLOW : FAN_DENY)};
    while (::write(openFd_, &response, sizeof response) < 0 && errno == EINTR) {
    }
    ::close(request.fd);
    request.fd = -1;
}

// Works only until the request is answered, as the descriptor is closed then; a failed lookup
// gives an empty string.
std::string FileAccessEvents::pathOf(const OpenRequest& request)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(request.fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof path);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".". Both "/" and "." give themselves
// back, so a walk upwards has to stop at them.
std::string FileAccessEvents::folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace guard

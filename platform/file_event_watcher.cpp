#include "platform/file_event_watcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

// A listed name that goes (moved away, deleted), changes its attributes, is
// written and closed (its content may be encrypted in place), or comes back
// (created, moved in: a save ending, or a link or folder put in its place);
// the watched folder itself renamed or deleted. Not every write: a look in
// the middle of one would judge a half-written file, and a long write would
// set off a look per block.
constexpr uint32_t kFolderEvents = IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE |
                                   IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

// "/a/b/c.doc" -> {"/a/b", "c.doc"}; "//c.doc" -> {"/", "c.doc"}; "c.doc" -> {".", "c.doc"}.
std::pair<QByteArray, QByteArray> splitPath(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return {".", path};
    QByteArray folder = path.left(slash);
    while (folder.endsWith('/')) folder.chop(1);
    if (folder.isEmpty()) folder = "/";
    return {folder, path.mid(slash + 1)};
}

}  // namespace

FileEventWatcher::FileEventWatcher(QObject* parent) : QObject(parent)
{
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &FileEventWatcher::readEvents);
}

FileEventWatcher::~FileEventWatcher()
{
    if (fd_ >= 0) ::close(fd_);
}

FileEventWatcher::Coverage FileEventWatcher::watch(const std::vector<QByteArray>& files,
                                                   const std::vector<QByteArray>& folders)
{
    if (fd_ < 0) return Coverage::Unavailable;
    // Gather first, so that a folder with many listed files costs one watch.
    // Every folder above a watched one is watched too, for the one name on
    // the way down: an encryptor renaming a whole tree renames one of them.
    wanted_.clear();
    std::set<QByteArray> climbed;
    const auto wantAbove = [&](QByteArray folder) {
        while (folder != "/" && folder != "." && climbed.insert(folder).second) {
            auto [parent, child] = splitPath(folder);
            wanted_[parent].insert(qHash(child));
            folder = parent;
        }
    };
    for (const QByteArray& file : files) {
        auto [folder, name] = splitPath(file);
        wanted_[folder].insert(qHash(name));
        wantAbove(folder);
    }
    for (QByteArray folder : folders) {
        while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
        wanted_[folder];
        wantAbove(folder);
    }
    return refresh();
}

// The watches follow paths, not folders: each wanted path is watched anew,
// so a folder replaced under its name is watched in its new form and the old
// one is let go. The kernel keeps the descriptor of a folder watched before,
// so nothing is unwatched on the way.
FileEventWatcher::Coverage FileEventWatcher::refresh()
{
    std::unordered_map<int, WatchedFolder> watched;
    Coverage coverage = Coverage::Complete;
    for (const auto& [path, names] : wanted_) {
        const int wd = inotify_add_watch(fd_, path.constData(), kFolderEvents);
        if (wd < 0) {
            if (errno == ENOSPC) coverage = Coverage::OutOfWatches;
            continue;  // a folder that does not exist has nothing to lose
        }
        // Two spellings of one folder share a descriptor: keep both sets.
        WatchedFolder& slot = watched[wd];
        slot.path = path;
        slot.names.insert(names.begin(), names.end());
    }
    for (const auto& [wd, folder] : folders_)
        if (!watched.count(wd)) inotify_rm_watch(fd_, wd);
    folders_ = std::move(watched);
    return coverage;
}

void FileEventWatcher::readEvents()
{
    alignas(inotify_event) char buffer[64 * 1024];
    bool touched = false;
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;  // EAGAIN: all read
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                touched = true;  // events were lost: look at everything
                continue;
            }
            const auto found = folders_.find(event->wd);
            if (found == folders_.end()) continue;
            if (event->mask & IN_IGNORED) {  // the folder is gone, and its watch with it
                folders_.erase(found);
                touched = true;
                continue;
            }
            if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF)) {
                touched = true;
                continue;
            }
            if (event->len > 0 && found->second.names.count(qHash(QByteArray(event->name)))) touched = true;
        }
    }
    if (!touched) return;
    refresh();
    emit fileMayBeGone();
}

}  // namespace platform

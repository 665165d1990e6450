#include "platform/file_event_watcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <map>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr uint32_t kFolderEvents =
    IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR;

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

void FileEventWatcher::unwatchAll()
{
    for (const auto& [wd, folder] : folders_) inotify_rm_watch(fd_, wd);
    folders_.clear();
}

FileEventWatcher::Coverage FileEventWatcher::watch(const std::vector<QByteArray>& files,
                                                   const std::vector<QByteArray>& folders)
{
    if (fd_ < 0) return Coverage::Unavailable;
    // Gather first, so that a folder with many listed files costs one watch.
    std::map<QByteArray, WatchedFolder> wanted;
    for (const QByteArray& file : files) {
        auto [folder, name] = splitPath(file);
        WatchedFolder& entry = wanted[folder];
        entry.path = folder;
        entry.names.insert(qHash(name));
    }
    for (QByteArray folder : folders) {
        while (folder.size() > 1 && folder.endsWith('/')) folder.chop(1);
        WatchedFolder& entry = wanted[folder];
        entry.path = folder;
    }

    unwatchAll();
    Coverage coverage = Coverage::Complete;
    for (auto& [path, entry] : wanted) {
        const int wd = inotify_add_watch(fd_, path.constData(), kFolderEvents);
        if (wd < 0) {
            if (errno == ENOSPC) coverage = Coverage::OutOfWatches;
            continue;  // a folder that does not exist has nothing to lose
        }
        // Two spellings of one folder share a descriptor: keep both sets.
        WatchedFolder& slot = folders_[wd];
        slot.path = entry.path;
        slot.names.insert(entry.names.begin(), entry.names.end());
    }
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
    if (touched) emit fileMayBeGone();
}

}  // namespace platform

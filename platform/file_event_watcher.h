#pragma once
// Kernel events (inotify) that a watched file may have gone: it was renamed
// or moved away, deleted, written and closed, or its attributes changed, or
// its folder itself was renamed or deleted. One watch per folder, whatever the number of files in
// it, so long lists stay well inside the kernel's limits.

#include <QByteArray>
#include <QObject>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QSocketNotifier;

namespace platform {

class FileEventWatcher : public QObject {
    Q_OBJECT
public:
    enum class Coverage {
        Complete,      // every folder is watched
        OutOfWatches,  // the kernel's watch limit was reached; some folders are not watched
        Unavailable,   // no inotify instance (or another refusal): nothing is watched
    };

    explicit FileEventWatcher(QObject* parent = nullptr);
    ~FileEventWatcher() override;

    // Replaces everything watched: the given files (through their folders)
    // and the given folders themselves, and the folders above them. Folders
    // no longer needed lose their watches. After every batch of events that
    // touch them, the paths are watched anew.
    Coverage watch(const std::vector<QByteArray>& files, const std::vector<QByteArray>& folders);
    int watchCount() const { return static_cast<int>(folders_.size()); }

signals:
    // Once per batch of events that touch a watched file or folder.
    void fileMayBeGone();

private:
    struct WatchedFolder {
        QByteArray path;
        // Hashes of the watched files' names: a long list costs a few bytes a
        // file, and a rare collision only costs one extra check.
        std::unordered_set<size_t> names;
    };

    void readEvents();
    Coverage refresh();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    std::unordered_map<int, WatchedFolder> folders_;  // by watch descriptor
    // The paths to watch and the name hashes wanted in each.
    std::map<QByteArray, std::unordered_set<size_t>> wanted_;
};

}  // namespace platform

#pragma once
// The kernel's file access notification (fanotify) as the guard service uses
// it: which process made a name come or go in a bait folder, which process
// wrote a bait file, and opens of bait files (or, for a while, of a whole
// file system) held until the guard answers, so that the opener is known
// while it still runs. Needs CAP_SYS_ADMIN.

#include <stdexcept>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace guard {

class FileAccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct EntryEvent {
    pid_t pid = 0;       // 0 when the kernel cannot say (another pid namespace)
    std::string folder;  // as it was given to watch
    std::string name;
    bool gone = false;   // the name left the folder (deleted, renamed, moved away); else it came
    unsigned long long sequence = 0;  // the same for both names of one rename
};

// An open that waits until answer() is called.
struct OpenRequest {
    int fd = -1;
    pid_t pid = 0;
};

// A bait file written (each write) or closed after writing. fd is the
// kernel's own descriptor of the file, open for reading: the content can be
// read through it without an open that a mark could hold. The receiver
// closes it.
struct WriteEvent {
    int fd = -1;
    pid_t pid = 0;
    bool closed = false;
};

class FileAccessEvents {
public:
    // FileAccessError when the kernel has no fanotify of this kind or the
    // caller lacks the right.
    FileAccessEvents();
    ~FileAccessEvents();
    FileAccessEvents(const FileAccessEvents&) = delete;
    FileAccessEvents& operator=(const FileAccessEvents&) = delete;

    int entryDescriptor() const { return entryFd_; }
    int openDescriptor() const { return openFd_; }

    // Starts or ends the watch of one file: entries coming and going in its
    // folder and in every folder above it (renaming a parent takes the file
    // away too), and opens and writes of the file itself. A file to watch is marked by
    // markSome(), a few at a time, so that the caller can answer held opens
    // in between.
    void watchFile(const std::string& file);
    void unwatchFile(const std::string& file);
    // Marks up to limit files that wait; true once none waits.
    bool markSome(size_t limit);
    bool marking() const { return !toMark_.empty(); }
    // Whether a watched file is marked both ways.
    bool covers(const std::string& file) const;
    // Holds the opens, and reports the writes, of one more file (a bait
    // saved anew is a new file).
    bool holdOpensOf(const std::string& file);
    // Holds every open on the file system that holds path, until released.
    bool holdFileSystemOpens(const std::string& path);
    void releaseFileSystemOpens();
    // While true, an open of our own on a held file system would wait for
    // our own answer.
    bool holdingFileSystemOpens() const { return !heldFileSystems_.empty(); }

    // After a file's first write is reported (its event's descriptor), its
    // further writes are not until one is closed: a writer in a loop cannot
    // keep the guard busy with an event a write.
    void muteWrites(int fd);
    void unmuteWrites(int fd);

    std::vector<EntryEvent> readEntryEvents();
    // The held opens; the writes of watched files read with them go to
    // writes (each write of one queued before the opens it is read with).
    std::vector<OpenRequest> readOpenRequests(std::vector<WriteEvent>& writes);
    // Lets the open go on (allow) or fail with EPERM, and frees the request.
    void answer(OpenRequest& request, bool allow);
    // The path of the file a request opens.
    static std::string pathOf(const OpenRequest& request);
    // The folder part of a path ("/" for a file in the root).
    static std::string folderOf(const std::string& path);

private:
    struct Folder {
        int files = 0;  // watched files at or below it
        bool marked = false;
        std::string key;
    };
    void addFolders(const std::string& file, int files);

    int entryFd_ = -1;
    int openFd_ = -1;
    std::unordered_map<std::string, std::string> folderByHandle_;
    std::unordered_map<std::string, Folder> folders_;
    std::unordered_map<std::string, bool> fileMarked_;  // every watched file; false until marked
    std::set<std::string> toMark_;
    unsigned long long sequence_ = 0;
    // Each held file system by its device, with a descriptor of the folder
    // it was held through: the hold is ended through that descriptor, since
    // the folder's path may be gone by then (renamed or removed).
    std::vector<std::pair<dev_t, int>> heldFileSystems_;
};

}  // namespace guard

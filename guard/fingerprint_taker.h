#pragma once
// The fingerprints of newly admitted baits (watch/content_fingerprint.h),
// taken on a thread of their own. Taking one opens the file by name, and
// such an open may wait for the service's own answer: the file may be
// marked already (listed by another monitor, or under another name of the
// same file), or its file system held for a moment. The service's loop
// answers that open like any other and never waits for this thread; this
// thread answers no held open. So the service never waits on itself.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <utility>
#include <vector>

#include "watch/content_fingerprint.h"

namespace guard {

// The file an admission found under a path: an open by name must find the
// same one (a link put in its place meanwhile is not followed).
struct AdmittedFile {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
};

class FingerprintTaker {
public:
    FingerprintTaker();
    ~FingerprintTaker();
    FingerprintTaker(const FingerprintTaker&) = delete;
    FingerprintTaker& operator=(const FingerprintTaker&) = delete;

    void take(std::vector<AdmittedFile> files);
    // Readable when results wait.
    int wakeDescriptor() const { return wakeFd_; }
    // What was taken since the last call: path -> fingerprint, none where
    // the file could not be read (gone, replaced, or on a file system whose
    // reads a user's program answers).
    std::vector<std::pair<std::string, std::optional<content::Fingerprint>>> results();

private:
    void work();

    int wakeFd_ = -1;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::deque<AdmittedFile> queue_;
    std::vector<std::pair<std::string, std::optional<content::Fingerprint>>> done_;
    bool stopping_ = false;
    std::thread thread_;
};

// Whether reading the open file could wait on a program of a user's (a FUSE
// file system): such a file is never read by the service.
bool readsMayWaitOnAUser(int fd);

}  // namespace guard

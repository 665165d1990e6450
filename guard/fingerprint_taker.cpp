#include "guard/fingerprint_taker.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace guard {
namespace {

constexpr long kFuseMagic = 0x65735546;

std::optional<content::Fingerprint> fingerprintOf(const AdmittedFile& file)
{
    // A lookup that opens nothing, then the file it found opened through
    // it: never a device or a link put under the name since the admission.
    const int found = ::open(file.path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (found < 0) return std::nullopt;
    struct stat status {};
    std::optional<content::Fingerprint> print;
    if (::fstat(found, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == file.device &&
        status.st_ino == file.inode && !readsMayWaitOnAUser(found)) {
        const int fd = ::open(("/proc/self/fd/" + std::to_string(found)).c_str(),
                              O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            print = content::takeFingerprintOf(fd);
            ::close(fd);
        }
    }
    ::close(found);
    return print;
}

}  // namespace

bool readsMayWaitOnAUser(int fd)
{
    struct statfs fileSystem {};
    return ::fstatfs(fd, &fileSystem) != 0 || static_cast<long>(fileSystem.f_type) == kFuseMagic;
}

FingerprintTaker::FingerprintTaker()
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { work(); });
}

FingerprintTaker::~FingerprintTaker()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wanted_.notify_one();
    // An open of ours the service held is let go with its group (the
    // service's events close before this taker).
    thread_.join();
    ::close(wakeFd_);
}

void FingerprintTaker::take(std::vector<AdmittedFile> files)
{
    if (files.empty()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (AdmittedFile& file : files) queue_.push_back(std::move(file));
    }
    wanted_.notify_one();
}

std::vector<std::pair<std::string, std::optional<content::Fingerprint>>> FingerprintTaker::results()
{
    uint64_t count = 0;
    while (::read(wakeFd_, &count, sizeof count) < 0 && errno == EINTR) {
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(done_, {});
}

void FingerprintTaker::work()
{
    // Signals are the service's loop's to take (SIGTERM through its
    // signalfd): delivered here, one would end the process unheard.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    content::warmUp();
    for (;;) {
        AdmittedFile file;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wanted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            file = std::move(queue_.front());
            queue_.pop_front();
        }
        std::optional<content::Fingerprint> print = fingerprintOf(file);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.emplace_back(std::move(file.path), std::move(print));
        }
        const uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace guard

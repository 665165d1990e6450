/*
 * Holds the base of the socket layer: deadlines, address texts, name lookup, descriptor ownership
 * and waiting with poll. A Deadline is a fixed point on the steady clock, so it can pass through
 * several calls and retries without growing. resolveHost shares a Lookup with a helper thread, and
 * that state settles which side frees the result.
 */
#include "net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace net {

using std::chrono::steady_clock;

Deadline Deadline::after(std::chrono::milliseconds span)
{
    Deadline d;
    d.never_ = false;
    d.at_ = steady_clock::now() + span;
    return d;
}

bool Deadline::expired() const { return !never_ && steady_clock::now() >= at_; }

int Deadline::pollTimeout() const
{
    if (never_) return -1;
    // Rounded up: with 0.4 ms left, rounding down would give 0 and report a timeout too early. The
    // cap of 86,400,000 ms keeps the value within int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at_ - steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 24LL * 3600 * 1000));
}

Deadline Deadline::earlierOf(const Deadline& other) const
{
    // A deadline that never comes loses to the other one; two such give one that never comes.
    if (never_) return other;
    if (other.never_) return *this;
    return at_ <= other.at_ ? *this : other;
}

std::string systemErrorText(int error) { return std::strerror(error); }

uint16_t SocketAddress::port() const
{
    if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
    if (family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port);
    return 0;
}

std::string SocketAddress::text() const
{
    char buffer[INET6_ADDRSTRLEN] = {};
    if (family() == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&storage)->sin_addr, buffer, sizeof buffer);
    else if (family() == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_addr, buffer, sizeof buffer);
    // Still empty for families other than IPv4 and IPv6.
    return buffer;
}

namespace {

// Shared by the waiting caller and the helper thread, every field guarded by mutex. Whichever of
// finished and abandoned is set first decides who frees list: the caller after finished, the
// helper after abandoned.
struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool abandoned = false;
    int result = 0;
    addrinfo* list = nullptr;
};

std::vector<SocketAddress> toAddresses(const addrinfo* list)
{
    std::vector<SocketAddress> out;
    for (const addrinfo* ai = list; ai; ai = ai->ai_next) {
        SocketAddress a;
        std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
        a.length = ai->ai_addrlen;
        out.push_back(a);
    }
    return out;
}

int familyOf(AddressFamily family)
{
    switch (family) {
    case AddressFamily::IPv4: return AF_INET;
    case AddressFamily::IPv6: return AF_INET6;
    case AddressFamily::Any: break;
    }
    return AF_UNSPEC;
}

}  // namespace

std::vector<SocketAddress> resolveHost(const std::string& host, uint16_t port, AddressFamily family,
                                       Deadline deadline, int socketType, std::string* officialName)
{
    addrinfo hints{};
    hints.ai_family = familyOf(family);
    hints.ai_socktype = socketType;
    const std::string service = std::to_string(port);
    const int nameFlag = officialName ? AI_CANONNAME : 0;
    const auto takeOfficialName = [officialName](const addrinfo* list) {
        // The resolver puts the canonical name in the first entry only. Without one the caller's
        // string is emptied, not left as it was.
        if (officialName) *officialName = list && list->ai_canonname ? list->ai_canonname : "";
    };

    // Address texts need no lookup and no thread.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | nameFlag;
    addrinfo* numeric = nullptr;
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &numeric) == 0) {
        takeOfficialName(numeric);
        auto out = toAddresses(numeric);
        freeaddrinfo(numeric);
        return out;
    }
    hints.ai_flags = AI_NUMERICSERV | nameFlag;

    // getaddrinfo cannot be bounded; it runs on a helper thread that is left
    // to finish on its own when the deadline passes first.
    auto lookup = std::make_shared<Lookup>();
    // Everything is captured by value, since the caller may have returned long before getaddrinfo
    // does. officialName stays out of the thread for the same reason.
    std::thread([lookup, host, service, hints] {
        addrinfo* list = nullptr;
        const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (list) freeaddrinfo(list);
            return;
        }
        lookup->result = rc;
        lookup->list = list;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    // Tested before the first sleep and after each wake-up, so a helper that finished early is not
    // missed and a spurious wake-up does no harm.
    const auto ready = [&] { return lookup->finished; };
    if (deadline.isNever()) {
        lookup->done.wait(lock, ready);
    } else if (!lookup->done.wait_for(lock, std::chrono::milliseconds(deadline.pollTimeout()), ready)) {
        // Set while the lock is held, so the helper either finished before this or sees the flag
        // and frees its own list.
        lookup->abandoned = true;
        throw TimeoutError("Name lookup of " + host + " timed out");
    }
    if (lookup->result != 0) {
        const std::string text = lookup->result == EAI_SYSTEM ? systemErrorText(errno) : gai_strerror(lookup->result);
        throw NetworkError(text + " (" + host + ")");
    }
    takeOfficialName(lookup->list);
    auto out = toAddresses(lookup->list);
    freeaddrinfo(lookup->list);
    lookup->list = nullptr;
    return out;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        // The descriptor held so far is closed first, or it would leak. The self-check above keeps
        // a self-move from closing the one to be kept.
        close();
        fd_ = other.release();
    }
    return *this;
}

int Socket::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close()
{
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close, or the destructor after it, harmless; otherwise a reused descriptor
    // number could be closed.
    fd_ = -1;
}

namespace {

// Any event counts as ready, including an error or hang-up that was not asked for; the caller's
// next read or write then reports it. After EINTR the time left is computed anew.
bool waitFor(int fd, short events, Deadline deadline)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int rc = ::poll(&p, 1, deadline.pollTimeout());
        if (rc > 0) return true;
        if (rc == 0) return false;
        if (errno != EINTR) throw NetworkError(systemErrorText(errno));
    }
}

}  // namespace

bool waitForReadable(int fd, Deadline deadline) { return waitFor(fd, POLLIN, deadline); }
bool waitForWritable(int fd, Deadline deadline) { return waitFor(fd, POLLOUT, deadline); }

}  // namespace net

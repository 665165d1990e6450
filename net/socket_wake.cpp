// Waiting on a socket together with a wake signal, and the never-waiting
// takes that go with it: threads that must not spin sleep here until bytes,
// a hang-up or their stop request arrive.

#include "net/socket.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace net {

WakeSignal::WakeSignal() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!event_.valid()) throw NetworkError(systemErrorText(errno));
}

void WakeSignal::set()
{
    const uint64_t one = 1;
    // A full counter is still set; nothing else can fail on a valid eventfd.
    [[maybe_unused]] const ssize_t n = ::write(event_.fd(), &one, sizeof one);
}

void WakeSignal::clear()
{
    uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(event_.fd(), &value, sizeof value);
}

bool WakeSignal::isSet() const
{
    pollfd p{event_.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

namespace {

WaitResult waitForEventsOr(int fd, short events, const WakeSignal& signal, Deadline deadline)
{
    pollfd p[2] = {{signal.fd(), POLLIN, 0}, {fd, events, 0}};
    for (;;) {
        const int rc = ::poll(p, 2, deadline.pollTimeout());
        if (rc < 0) {
            if (errno == EINTR) continue;
            throw NetworkError(systemErrorText(errno));
        }
        if (rc == 0) return WaitResult::TimedOut;
        if (p[0].revents) return WaitResult::Signalled;
        return WaitResult::Ready;
    }
}

}  // namespace

WaitResult waitForReadableOr(int fd, const WakeSignal& signal, Deadline deadline)
{
    return waitForEventsOr(fd, POLLIN, signal, deadline);
}

WaitResult waitForHangUpOr(int fd, const WakeSignal& signal, Deadline deadline)
{
    // POLLRDHUP alone: bytes that arrive do not end the wait, the peer's
    // close does (POLLHUP and POLLERR are always reported).
    return waitForEventsOr(fd, POLLRDHUP, signal, deadline);
}

size_t TcpConnection::available() const
{
    int queued = 0;
    if (socket_.valid() && ::ioctl(socket_.fd(), FIONREAD, &queued) != 0) queued = 0;
    return buffer_.size() + static_cast<size_t>(queued);
}

std::string TcpConnection::takeArrived(size_t count)
{
    std::string out = buffer_.substr(0, count);
    buffer_.erase(0, out.size());
    while (out.size() < count && socket_.valid()) {
        const size_t before = out.size();
        out.resize(count);
        const ssize_t n = ::recv(socket_.fd(), out.data() + before, count - before, MSG_DONTWAIT);
        out.resize(before + (n > 0 ? static_cast<size_t>(n) : 0));
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;  // nothing more has arrived, the peer closed, or the connection broke
    }
    return out;
}

bool TcpConnection::peerHungUp() const
{
    if (!socket_.valid()) return true;
    pollfd p{socket_.fd(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

void TcpConnection::abort()
{
    if (socket_.valid()) {
        const linger reset{1, 0};
        setsockopt(socket_.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    close();
}

std::optional<TcpConnection> TcpListener::accept(const WakeSignal& stop)
{
    for (;;) {
        if (waitForReadableOr(socket_.fd(), stop) == WaitResult::Signalled) return std::nullopt;
        const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            // Accepted without blocking, so a client that gave up after the
            // wake cannot hold this thread. The connection's mode does not
            // matter: its sends and receives never wait, its waits are polls.
            return TcpConnection(Socket(fd));
        }
        // The client may have given up between the wake and the accept.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNABORTED || errno == EINTR) continue;
        throw NetworkError(systemErrorText(errno));
    }
}

}  // namespace net

// TCP connections and listeners, with STARTTLS (net/tls_session.h),
// apart from the rest of the socket layer: a program that uses only local
// sockets (the guard service) links no TLS library.

#include "net/socket.h"
#include "net/tls_session.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace net {

TcpConnection::TcpConnection() = default;
TcpConnection::TcpConnection(Socket socket) : socket_(std::move(socket)) {}
TcpConnection::~TcpConnection() { close(); }
TcpConnection::TcpConnection(TcpConnection&& other) noexcept = default;

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept
{
    // Without this check, assigning a connection to itself would close the very connection it is
    // to keep.
    if (this != &other) {
        // The old session's goodbye needs the old socket, so this runs before either is replaced.
        close();
        socket_ = std::move(other.socket_);
        buffer_ = std::move(other.buffer_);
        tls_ = std::move(other.tls_);
    }
    return *this;
}

// Turns the open connection into a TLS one in place: once tls_ is set, sendAll and receiveSome go
// through it, and readLine with them. A certificate that does not verify throws nothing, so the
// caller must read the returned check before sending anything private. When the handshake throws,
// tls_ stays empty and the socket stays open, though handshake bytes may already have gone out.
TlsPeerCheck TcpConnection::startTls(const TlsClientOptions& options, Deadline deadline)
{
    if (!socket_.valid()) throw NetworkError("Not connected.");
    if (tls_) throw NetworkError("TLS is already on.");
    // These bytes arrived unencrypted; left in buffer_, readLine would later hand them out as if
    // they had come through TLS.
    if (!buffer_.empty()) throw NetworkError("The peer sent data ahead of the TLS handshake.");
    tls_ = TlsSession::handshake(socket_.fd(), options, deadline);
    return tls_->peerCheck();
}

TcpConnection TcpConnection::connect(const std::string& host, uint16_t port, Deadline deadline, AddressFamily family)
{
    return connectToAny(resolveHost(host, port, family, deadline), host, deadline);
}

namespace {

// The order of RFC 8305: the family of the first address, then the other
// one, taking turns, each family's own order kept.
std::vector<SocketAddress> familiesTakingTurns(const std::vector<SocketAddress>& addresses)
{
    if (addresses.empty()) return {};
    std::vector<SocketAddress> first, other, out;
    for (const SocketAddress& address : addresses)
        (address.family() == addresses.front().family() ? first : other).push_back(address);
    // With A, B and D of the first family and C of the other, the result is A, C, B, D: once one
    // family runs out, the rest of the other follows.
    for (size_t i = 0; i < first.size() || i < other.size(); ++i) {
        if (i < first.size()) out.push_back(first[i]);
        if (i < other.size()) out.push_back(other[i]);
    }
    return out;
}

}  // namespace

// Lets connection attempts race. One starts at once, another joins whenever kNextAttemptDelay
// passes without a result or an attempt fails, and the first to connect is returned. An attempt
// that is merely slow is not given up; it stays in pending until it fails, another wins or the
// deadline passes.
TcpConnection TcpConnection::connectToAny(const std::vector<SocketAddress>& addresses, const std::string& name,
                                          Deadline deadline)
{
    const std::vector<SocketAddress> order = familiesTakingTurns(addresses);
    std::string lastError = "No address for " + name;
    std::vector<Socket> pending;
    std::optional<Socket> connected;
    size_t next = 0;
    // Starts the attempt on the next address that can be tried at all.
    const auto startNext = [&] {
        while (next < order.size()) {
            // Moving next on before the attempt means no address is tried twice, whatever becomes
            // of it.
            const SocketAddress& address = order[next++];
            Socket socket(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (!socket.valid()) {
                lastError = systemErrorText(errno);
                continue;
            }
            if (::connect(socket.fd(), address.get(), address.length) == 0) {
                connected = std::move(socket);
                return;
            }
            // EINPROGRESS means the attempt is under way and poll will report its end; any other
            // error rules this address out.
            if (errno != EINPROGRESS) {
                lastError = systemErrorText(errno);
                continue;
            }
            pending.push_back(std::move(socket));
            return;
        }
    };
    startNext();
    for (;;) {
        // Every send and receive asks not to wait and every wait goes through
        // poll with a deadline, so the socket's own mode does not matter.
        if (connected) return TcpConnection(std::move(*connected));
        if (pending.empty()) {
            // The last error recorded speaks for all the attempts; with an empty address list it
            // is still the "No address" text.
            if (next == order.size()) throw NetworkError(lastError);
            startNext();
            continue;
        }
        std::vector<pollfd> polls;
        // Entry i here belongs to pending[i]; the loop over the results relies on that.
        for (const Socket& socket : pending) polls.push_back({socket.fd(), POLLOUT, 0});
        int timeout = deadline.pollTimeout();
        if (next < order.size()) {
            const int delay = static_cast<int>(kNextAttemptDelay.count());
            // A negative timeout means no limit, and std::min would pick it over the delay. Were
            // the delay 250 ms, no limit would give 250, 1000 ms left also 250, and 100 ms left
            // 100.
            timeout = timeout < 0 ? delay : std::min(timeout, delay);
        }
        const int rc = ::poll(polls.data(), polls.size(), timeout);
        if (rc < 0) {
            if (errno == EINTR) continue;
            throw NetworkError(systemErrorText(errno));
        }
        if (rc == 0) {
            // poll returns 0 both at the deadline and when only the delay before the next attempt
            // is over, so the deadline is asked.
            if (deadline.expired()) throw TimeoutError("Connect to " + name + " timed out");
            startNext();  // the earlier attempts go on beside the new one
            continue;
        }
        bool failed = false;
        // Goes backwards because erasing entry i shifts those after it: the entries still to be
        // visited keep matching their polls.
        for (size_t i = polls.size(); i-- > 0;) {
            if (polls[i].revents == 0) continue;
            int error = 0;
            socklen_t length = sizeof error;
            // A socket is reported when its attempt fails as well as when it succeeds; SO_ERROR
            // tells which, with 0 for connected.
            getsockopt(pending[i].fd(), SOL_SOCKET, SO_ERROR, &error, &length);
            if (error == 0) return TcpConnection(std::move(pending[i]));
            lastError = systemErrorText(error);
            pending.erase(pending.begin() + static_cast<long>(i));
            failed = true;
        }
        // A failed attempt hands its turn to the next address at once.
        if (failed) startNext();
    }
}

void TcpConnection::close()
{
    // The goodbye must go out while the socket is still open.
    if (tls_ && socket_.valid()) tls_->closeNotify();
    tls_.reset();
    socket_.close();
    buffer_.clear();
}

// Ends both directions but keeps the descriptor, so a wait on this socket wakes up while its
// number cannot yet be given to another file. It sends no TLS goodbye and releases nothing;
// close() is still needed.
void TcpConnection::shutdown()
{
    if (socket_.valid()) ::shutdown(socket_.fd(), SHUT_RDWR);
}

// Returns once the system has taken all the bytes. After an exception some of them may already be
// sent, so repeating the call could send them twice.
void TcpConnection::sendAll(std::string_view bytes, Deadline deadline)
{
    if (!socket_.valid()) throw NetworkError("Not connected.");
    if (tls_) return tls_->sendAll(bytes, deadline);
    size_t sent = 0;
    while (sent < bytes.size()) {
        if (!waitForWritable(socket_.fd(), deadline)) throw TimeoutError("Write timed out.");
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // could end the process. MSG_DONTWAIT keeps a blocking socket from holding the thread past
        // the deadline when there is room for only part of the bytes.
        const ssize_t n = ::send(socket_.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw NetworkError(systemErrorText(errno));
        }
        sent += static_cast<size_t>(n);
    }
}

// Returns 0 when the peer has closed. It does not look into buffer_, so bytes that readLine
// fetched beyond its line are not returned here.
size_t TcpConnection::receiveSome(char* buffer, size_t size, Deadline deadline)
{
    if (!socket_.valid()) throw NetworkError("Not connected.");
    if (tls_) return tls_->receiveSome(buffer, size, deadline);
    for (;;) {
        if (!waitForReadable(socket_.fd(), deadline)) throw TimeoutError("Read timed out.");
        const ssize_t n = ::recv(socket_.fd(), buffer, size, MSG_DONTWAIT);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        throw NetworkError(systemErrorText(errno));
    }
}

// Serves lines from buffer_ and reads more only when it holds no line break. If "a\r\nb\n" arrives
// at once, this call returns "a" and the next returns "b" without touching the socket. When the
// peer closes in mid-line the result is nullopt, and the unfinished part stays in buffer_.
std::optional<std::string> TcpConnection::readLine(Deadline deadline, size_t maxBytes)
{
    for (;;) {
        const size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            // The limit counts a carriage return but not the newline: with maxBytes 5, "abcde\n"
            // passes and "abcde\r\n" does not.
            if (end > maxBytes) throw NetworkError("Line too long.");
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Stops a peer that never sends a newline; buffer_ cannot grow beyond maxBytes plus one
        // chunk.
        if (buffer_.size() > maxBytes) throw NetworkError("Line too long.");
        char chunk[4096];
        const size_t n = receiveSome(chunk, sizeof chunk, deadline);
        if (n == 0) return std::nullopt;
        buffer_.append(chunk, n);
    }
}

SocketAddress TcpConnection::peer() const
{
    SocketAddress a;
    a.length = sizeof a.storage;
    // A length of 0 marks an address that could not be read; nothing is thrown.
    if (getpeername(socket_.fd(), reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) a.length = 0;
    return a;
}

SocketAddress TcpConnection::local() const { return localAddressOf(socket_.fd()); }

SocketAddress localAddressOf(int fd)
{
    SocketAddress a;
    a.length = sizeof a.storage;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a.storage), &a.length) != 0) a.length = 0;
    return a;
}

TcpListener TcpListener::listen(AddressFamily family, uint16_t port, int backlog)
{
    const int af = family == AddressFamily::IPv6 ? AF_INET6 : AF_INET;
    Socket socket(::socket(af, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) throw NetworkError(systemErrorText(errno));
    const int one = 1;
    // Lets a restarted program bind the port while connections of its earlier run are still in
    // TIME_WAIT.
    setsockopt(socket.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    SocketAddress any;
    if (af == AF_INET6) {
        // The IPv4 listener on the same port takes the IPv4 clients.
        if (setsockopt(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one) != 0)
            throw NetworkError("Cannot listen on IPv6 alone: " + systemErrorText(errno));
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&any.storage);
        a6->sin6_family = AF_INET6;
        a6->sin6_addr = in6addr_any;
        a6->sin6_port = htons(port);
        any.length = sizeof(sockaddr_in6);
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&any.storage);
        a4->sin_family = AF_INET;
        a4->sin_addr.s_addr = htonl(INADDR_ANY);
        a4->sin_port = htons(port);
        any.length = sizeof(sockaddr_in);
    }
    if (::bind(socket.fd(), any.get(), any.length) != 0) {
        if (errno == EADDRINUSE) throw NetworkError("Could not bind socket. Address and port are already in use.");
        throw NetworkError(systemErrorText(errno));
    }
    if (::listen(socket.fd(), backlog) != 0) throw NetworkError(systemErrorText(errno));
    TcpListener listener;
    listener.socket_ = std::move(socket);
    return listener;
}

TcpConnection TcpListener::accept(Deadline deadline)
{
    if (!waitForReadable(socket_.fd(), deadline)) throw TimeoutError("Accept timed out.");
    const int fd = ::accept4(socket_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) throw NetworkError(systemErrorText(errno));
    return TcpConnection(Socket(fd));
}

// Asks the system rather than remembering listen's argument, so a listener opened on port 0
// reports the port it was really given.
uint16_t TcpListener::port() const
{
    SocketAddress a;
    a.length = sizeof a.storage;
    getsockname(socket_.fd(), reinterpret_cast<sockaddr*>(&a.storage), &a.length);
    return a.port();
}

}  // namespace net

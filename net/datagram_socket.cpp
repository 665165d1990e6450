/*
 * Sends and receives single UDP datagrams over non-blocking sockets. A socket from bind names its
 * peer in each sendTo and learns senders through receive, while one from connectTo has a fixed
 * peer, so send needs no address. Failed system calls end as NetworkError with the system's text.
 */
#include "net/datagram_socket.h"

#include <cerrno>
#include <sys/socket.h>

namespace net {

namespace {

// The largest UDP payload over IPv4 or IPv6 fits in this.
constexpr size_t kMaxDatagram = 65536;

// Non-blocking because poll may announce a datagram that the kernel then drops, for instance for a
// bad checksum; recvfrom must then return EAGAIN instead of hanging past the deadline.
Socket openUdp(int family)
{
    Socket socket(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid()) throw NetworkError(systemErrorText(errno));
    return socket;
}

void checkSent(ssize_t sent, size_t size)
{
    // The sign is tested first: -1 cast to size_t would become a huge number and lose the system's
    // error.
    if (sent < 0) throw NetworkError(systemErrorText(errno));
    if (static_cast<size_t>(sent) != size) throw NetworkError("Datagram sent only in part.");
}

}  // namespace

DatagramSocket DatagramSocket::bind(const std::string& address, uint16_t port)
{
    // An address text resolves at once; a host name would be looked up with no time limit. Only
    // the first result is tried.
    const auto addresses = resolveHost(address, port, AddressFamily::Any, Deadline::never(), SOCK_DGRAM);
    if (addresses.empty()) throw NetworkError("No address for " + address);
    const SocketAddress& where = addresses.front();
    Socket socket = openUdp(where.family());
    if (::bind(socket.fd(), where.get(), where.length) != 0) throw NetworkError(systemErrorText(errno));
    return DatagramSocket(std::move(socket));
}

DatagramSocket DatagramSocket::connectTo(const SocketAddress& peer)
{
    Socket socket = openUdp(peer.family());
    if (::connect(socket.fd(), peer.get(), peer.length) != 0) throw NetworkError(systemErrorText(errno));
    return DatagramSocket(std::move(socket));
}

void DatagramSocket::send(std::string_view bytes)
{
    checkSent(::send(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), bytes.size());
}

void DatagramSocket::sendTo(const SocketAddress& peer, std::string_view bytes)
{
    checkSent(::sendto(socket_.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL, peer.get(), peer.length),
              bytes.size());
}

std::string DatagramSocket::receive(Deadline deadline, SocketAddress* from)
{
    std::string buffer(kMaxDatagram, '\0');
    for (;;) {
        if (!waitForReadable(socket_.fd(), deadline)) throw TimeoutError("No datagram in time.");
        SocketAddress sender;
        // Tells recvfrom how much room there is; the kernel overwrites it with the address's real
        // length, so each round starts afresh.
        sender.length = sizeof sender.storage;
        const ssize_t n = ::recvfrom(socket_.fd(), buffer.data(), buffer.size(), 0,
                                     reinterpret_cast<sockaddr*>(&sender.storage), &sender.length);
        if (n < 0) {
            // Nothing was read, so wait again; the deadline is a fixed moment and retries do not
            // extend it.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            throw NetworkError(systemErrorText(errno));
        }
        // An empty datagram is valid: n is 0 and the result is an empty string, not an end of
        // connection.
        buffer.resize(static_cast<size_t>(n));
        if (from) *from = sender;
        return buffer;
    }
}

SocketAddress DatagramSocket::local() const { return localAddressOf(socket_.fd()); }

std::string exchangeDatagram(const SocketAddress& peer, std::string_view request, Deadline deadline)
{
    DatagramSocket socket = DatagramSocket::connectTo(peer);
    socket.send(request);
    return socket.receive(deadline);
}

}  // namespace net

#pragma once
// UDP on the same terms as the rest of the socket layer: every wait has a
// deadline. Used for DNS queries, whose failures must be told apart (no
// reply in time, a refused port), which the system resolver hides.

#include <cstdint>
#include <string>
#include <string_view>

#include "net/socket.h"

namespace net {

class DatagramSocket {
public:
    // Bound to a local address text and port (0: any free port).
    static DatagramSocket bind(const std::string& address, uint16_t port);
    // Talks to one peer only: the kernel drops datagrams from other senders,
    // and a refused port is reported on the next receive.
    static DatagramSocket connectTo(const SocketAddress& peer);

    bool isOpen() const { return socket_.valid(); }
    void close() { socket_.close(); }

    void send(std::string_view bytes);  // to the connected peer
    void sendTo(const SocketAddress& peer, std::string_view bytes);
    // One whole datagram; TimeoutError at the deadline.
    std::string receive(Deadline deadline, SocketAddress* from = nullptr);

    SocketAddress local() const;
    uint16_t port() const { return local().port(); }

private:
    explicit DatagramSocket(Socket socket) : socket_(std::move(socket)) {}
    Socket socket_;
};

// Sends one request to peer and returns the first datagram it sends back.
std::string exchangeDatagram(const SocketAddress& peer, std::string_view request, Deadline deadline);

}  // namespace net

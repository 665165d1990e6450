#pragma once
// One end of a connection on the guard socket, in whole messages. Nothing
// here blocks: the service polls many of these at once, the monitor reads
// one when its descriptor says something arrived.

#include <deque>
#include <string>

#include "guardlink/messages.h"
#include "net/local_socket.h"

namespace guardlink {

class Connection {
public:
    Connection() = default;
    explicit Connection(net::Socket socket) : socket_(std::move(socket)) {}
    // NetworkError when no service listens at path.
    static Connection connect(const std::string& path) { return Connection(net::connectLocal(path)); }

    bool isOpen() const { return socket_.valid() && !broken_; }
    int fd() const { return socket_.fd(); }
    void close() { socket_.close(); }

    // Queues the message and sends what the socket takes now.
    void send(const Message& message);
    // Sends more of what is queued; false once the peer is gone.
    bool flush();
    bool hasUnsent() const { return !unsent_.empty(); }
    size_t unsentBytes() const { return unsent_.size(); }
    // Takes the messages that have arrived, reading at most maxBytes from
    // the socket this time (what it read is added to *read); false once the
    // peer closed or sent something that is not a message.
    bool receive(std::vector<Message>& messages, size_t maxBytes = static_cast<size_t>(-1), size_t* read = nullptr);
    // Sends everything queued and waits for the next message, up to the
    // deadline; false when none came or the peer is gone.
    bool waitForMessage(Message& message, net::Deadline deadline);

private:
    // Feeds the reader what has arrived, up to maxBytes; how many bytes came.
    size_t readArrived(size_t maxBytes);

    net::Socket socket_;
    std::string unsent_;
    MessageReader reader_;
    bool broken_ = false;
};

}  // namespace guardlink

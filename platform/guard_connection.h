#pragma once
// One end of a connection on the guard socket, in whole messages. Nothing
// here blocks: the service polls many of these at once, the monitor reads
// one when its descriptor says something arrived.

#include <string>
#include <vector>

#include "platform/guard_messages.h"
#include "platform/local_socket.h"

namespace platform {

class GuardConnection {
public:
    GuardConnection() = default;
    explicit GuardConnection(Socket socket) : socket_(std::move(socket)) {}
    // NetworkError when no service listens at path.
    static GuardConnection connect(const std::string& path) { return GuardConnection(connectLocal(path)); }

    bool isOpen() const { return socket_.valid() && !broken_; }
    int fd() const { return socket_.fd(); }
    void close() { socket_.close(); }

    // Queues the message and sends what the socket takes now.
    void send(const GuardMessage& message);
    // Sends more of what is queued; false once the peer is gone.
    bool flush();
    bool hasUnsent() const { return !unsent_.empty(); }
    // Takes the messages that have arrived; false once the peer closed or
    // sent something that is not a message.
    bool receive(std::vector<GuardMessage>& messages);
    // Sends everything queued and waits for the next message, up to the
    // deadline; false when none came or the peer is gone.
    bool waitForMessage(GuardMessage& message, Deadline deadline);

private:
    Socket socket_;
    std::string unsent_;
    std::string received_;
    std::vector<GuardMessage> waiting_;
    bool broken_ = false;
};

}  // namespace platform

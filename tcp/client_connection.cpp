#include "tcp/client_connection.h"

#include "tcp/tcp_server.h"

namespace tcp {

using net::NetworkError;

void ClientConnection::connect()
{
    if (host.empty()) throw NetworkError("A Host is required");
    if (port == 0) throw NetworkError("A Port is required");
    {
        // A connection the server closed is still held: let it go now.
        std::lock_guard lock(mutex_);
        connection_.close();
        open_ = false;
    }
    net::TcpConnection opened =
        net::TcpConnection::connect(host, port, net::Deadline::after(connectTimeLimit),
                                         net::AddressFamily::IPv4);
    {
        std::lock_guard lock(mutex_);
        connection_ = std::move(opened);
        open_ = true;
    }
    if (!onConnected) return;
    try {
        onConnected();
    } catch (...) {
        // A connect that fails after the connection opened leaves it closed.
        std::lock_guard lock(mutex_);
        connection_.close();
        open_ = false;
        throw;
    }
}

bool ClientConnection::connected()
{
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    // Hang-up first: bytes that came before it are queued by then.
    const bool hungUp = connection_.peerHungUp();
    if (connection_.available() > 0) return true;
    if (hungUp) {
        connection_.shutdown();
        open_ = false;
    }
    return open_;
}

size_t ClientConnection::bufferedBytes()
{
    std::lock_guard lock(mutex_);
    return open_ ? connection_.available() : 0;
}

std::string ClientConnection::take(size_t count)
{
    std::lock_guard lock(mutex_);
    return open_ ? connection_.takeArrived(count) : std::string();
}

void ClientConnection::writeLine(std::string_view text)
{
    {
        std::lock_guard lock(mutex_);
        if (!open_) throw NetworkError("Not connected.");
    }
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    // Outside the lock, so the reader goes on taking while a write waits;
    // only this thread ever frees the descriptor.
    connection_.sendAll(line, net::Deadline::after(kWriteTimeLimit));
}

void ClientConnection::disconnect()
{
    {
        std::lock_guard lock(mutex_);
        connection_.close();
        open_ = false;
    }
    if (onDisconnected) onDisconnected();
}

void ClientConnection::waitForInputOr(const net::WakeSignal& stop, net::Deadline deadline)
{
    int fd = -1;
    {
        std::lock_guard lock(mutex_);
        if (open_) fd = connection_.fd();
    }
    net::waitForReadableOr(fd, stop, deadline);
}

}  // namespace tcp


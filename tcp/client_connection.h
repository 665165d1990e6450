#pragma once
// The console's client connection (IdTCPClient1): one plain TCP connection,
// IPv4 only, given up when it does not open in time. The UI thread connects,
// writes and closes; the reader thread checks and takes. Arrived bytes wait
// in the system's receive queue until the reader takes them, so a check from
// the UI thread never takes them away from the reader.
//
// A descriptor is only ever freed on the UI thread and only while no reader
// runs: when the server closes the connection, the check marks it closed and
// shuts it down, and the next connect frees it.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "net/socket.h"

namespace tcp {

// A connect, name lookup included, that has not succeeded in this time fails.
inline constexpr std::chrono::seconds kConnectTimeLimit{10};

class ClientConnection {
public:
    std::string host;
    uint16_t port = 0;
    std::chrono::milliseconds connectTimeLimit = kConnectTimeLimit;
    // Runs inside connect() once the connection is open (UI thread).
    std::function<void()> onConnected;
    // Runs inside disconnect() after the close (UI thread); a close by the
    // server does not run it.
    std::function<void()> onDisconnected;

    // Resolves host to IPv4 and connects; throws NetworkError ("A Host is
    // required", "A Port is required", the resolver's or system's reason),
    // TimeoutError once connectTimeLimit has passed.
    void connect();
    // Never waits: true while the connection is up or arrived bytes wait to
    // be taken. Finding that the server closed it, closes this side too.
    bool connected();
    // Arrived bytes not yet taken, and taking them without waiting.
    size_t bufferedBytes();
    std::string take(size_t count);
    // The text, CR LF, as one piece; throws when not connected or broken.
    void writeLine(std::string_view text);
    // Closes without sending anything, then runs onDisconnected.
    void disconnect();

    // For the reader: waits until bytes or a hang-up arrive, stop is set or
    // the deadline passes; once the connection is closed, for stop or the
    // deadline alone.
    void waitForInputOr(const net::WakeSignal& stop, net::Deadline deadline);

private:
    std::mutex mutex_;
    net::TcpConnection connection_;
    bool open_ = false;
};

}  // namespace tcp

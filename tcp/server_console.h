#pragma once
// The server half of the TCP console: the line server, the ServerRunning
// flag and the three connection events (IdTCPServer1Connect, ...Execute,
// ...Disconnect), which run on each connection's own thread and hand their
// log lines over instead of touching the window. The start and stop actions
// on the form call these steps in their order.

#include <atomic>
#include <chrono>

#include "net/socket.h"
#include "tcp/log_hand_over.h"
#include "tcp/tcp_server.h"

namespace tcp {

// How long the stop lets warned clients go before it closes everything.
inline constexpr std::chrono::milliseconds kShutdownNoticeWait{1000};

class ServerConsole {
public:
    explicit ServerConsole(LogSink log, ServerLimits limits = {});
    ~ServerConsole();

    // ServerRunning: written by the UI thread only, read by every thread.
    bool running() const { return running_; }
    void setRunning(bool running);

    // Listeners on the port (throws, leaving nothing open).
    void activate(uint16_t port) { server_.activate(port); }
    // "Attention! Server going to shutdown!" to every live client in list
    // order, under the list's lock; the first failed send ends the walk.
    void sendShutdownNotice();
    void deactivate() { server_.deactivate(); }
    bool active() const { return server_.active(); }
    uint16_t port() const { return server_.port(); }

private:
    void greetClient(ServerConnection& connection);     // IdTCPServer1Connect
    void serveOneLine(ServerConnection& connection);    // IdTCPServer1Execute
    void noteClientGone(ServerConnection& connection);  // IdTCPServer1Disconnect
    void noteDroppedBytes(ServerConnection& connection, uint64_t count);

    LogSink log_;
    std::atomic<bool> running_{false};
    // Set exactly while running_ is, so a connection waiting for the server
    // to run wakes the moment it does.
    net::WakeSignal runningSignal_;
    TcpServer server_;
};

}  // namespace tcp

#pragma once
// The line server underneath the console: one accepting thread per
// listener (IPv4 any-address and, where the host has it, IPv6), one thread
// per connection for its whole life, and the list of live connections under
// one lock. A connection's thread runs the connect event once, the execute
// event over and over until one of them throws (the peer left, a line was too
// long, no line came for too long, a write failed, the server closed the
// connection), then the disconnect event once. Whatever a client sends, it
// ends at most that client's connection; while the server is full, a new
// client is closed at once.

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "tcp/log_budget.h"

namespace tcp {

// Longest line a client may send, a CR before its LF included.
inline constexpr size_t kMaxLineBytes = 16384;
// A write that cannot finish in this time (the peer stopped reading) fails,
// so no thread, the UI thread included, waits on a stuck client for ever.
inline constexpr std::chrono::seconds kWriteTimeLimit{5};
// Clients served at once; each holds a thread and a descriptor, so a crowd
// of idle clients cannot take the ones the rest of the program needs.
inline constexpr size_t kMaxConnections = 256;
// A client that sends no complete line for this long is closed.
inline constexpr std::chrono::seconds kIdleTimeLimit{60};
// Descriptors the server never takes: an accepted connection that would
// leave fewer free is closed at once, so the store, the mail socket and the
// records always find one.
inline constexpr int kDescriptorReserve = 64;

struct ServerLimits {
    size_t maxConnections = kMaxConnections;
    std::chrono::milliseconds idleTimeLimit = kIdleTimeLimit;
    int descriptorReserve = kDescriptorReserve;
};

// Thrown by a connection whose peer closed it or that the server closed.
class ConnectionClosed : public net::NetworkError {
public:
    using net::NetworkError::NetworkError;
};

class ServerConnection {
public:
    ServerConnection(net::TcpConnection connection, std::chrono::milliseconds idleTimeLimit);

    // The client's address without the port.
    const std::string& peerAddress() const { return peer_; }
    // Waits for a whole line until wakeAt: nothing when wakeAt came first
    // (a partial line stays for the next call). ConnectionClosed when the
    // peer closed first (a partial line is dropped) or sent no whole line
    // within the idle limit, NetworkError when the line is too long or the
    // network fails.
    std::optional<std::string> readLine(net::Deadline wakeAt = net::Deadline::never());
    // The text and CR LF as one piece; lines from different threads never
    // interleave. A failed write leaves a line half sent, so it also ends the
    // connection.
    void writeLine(std::string_view text);
    // Reads nothing: waits until the peer leaves (ConnectionClosed) or the
    // signal is set (returns).
    void waitUntilSignalled(const net::WakeSignal& signal);
    // Wakes this connection's thread; the thread ends it.
    void shutdown() { connection_.shutdown(); }

    // The received bytes this connection may still log; its own thread's.
    LogBudget logBudget;

private:
    friend class TcpServer;
    net::TcpConnection connection_;
    std::string peer_;
    std::chrono::milliseconds idleTimeLimit_;
    net::Deadline idleDeadline_;
    std::mutex writeMutex_;
};

class TcpServer {
public:
    using Event = std::function<void(ServerConnection&)>;
    struct Events {
        Event connect;
        Event execute;
        Event disconnect;
        // A client closed at once because the server is full, with its
        // address; only the first of a burst (until a client is accepted
        // again). Runs on an accepting thread.
        std::function<void(const std::string& peer)> refused;
    };

    explicit TcpServer(Events events, ServerLimits limits = {});
    ~TcpServer();
    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Opens every listener or none: throws NetworkError ("Could not bind
    // socket. Address and port are already in use." for a taken port) and
    // stays inactive. Port 0 lets the system pick one, the same for both.
    void activate(uint16_t port, int backlog = 15);
    // Active turns false first; then the listeners close, every live
    // connection is closed, and it returns once every connection thread has
    // run its disconnect event and ended.
    void deactivate();
    bool active() const { return active_; }
    // The port listened on (0 while inactive).
    uint16_t port() const { return port_; }

    // Calls visit for each live connection in list order, holding the list's
    // lock; an error from visit ends the walk, unlocks and reaches the caller.
    void forEachConnection(const std::function<void(ServerConnection&)>& visit);

private:
    struct Worker {
        std::thread thread;
        bool finished = false;
    };

    void acceptClients(net::TcpListener& listener);
    void acceptOne(net::TcpConnection accepted);
    // Whether an accepted connection would pass a limit; under listMutex_.
    bool full(const net::TcpConnection& accepted) const;
    void serve(const std::shared_ptr<ServerConnection>& connection, Worker* worker);
    void joinFinishedWorkers();

    Events events_;
    ServerLimits limits_;
    std::atomic<bool> active_{false};
    std::atomic<uint16_t> port_{0};
    net::WakeSignal stopAccepting_;
    std::vector<net::TcpListener> listeners_;
    std::vector<std::thread> acceptThreads_;

    std::mutex listMutex_;
    std::list<std::shared_ptr<ServerConnection>> live_;
    std::list<Worker> workers_;  // every connection thread not yet joined
    bool refusing_ = false;      // a burst of refusals is under way
};

}  // namespace tcp

/*
 * Accepts clients on IPv4 and, where the host has it, IPv6, and serves each on a thread of its
 * own. An accept thread per listener passes clients to acceptOne(), which refuses them or starts
 * serve(); that runs the connect event, then execute until something throws, then disconnect.
 * listMutex_ guards live_, the connections that may still be written to or shut down, and
 * workers_, the threads still to be joined. Finished workers are joined at the next accept or by
 * deactivate().
 */
#include "tcp/tcp_server.h"

#include <system_error>
#include <utility>

#include "net/descriptor_limit.h"

namespace tcp {

using net::Deadline;
using net::NetworkError;

// peer_ is read from connection_, not from the moved-from parameter, so connection_ must be
// declared before it.
ServerConnection::ServerConnection(net::TcpConnection connection, std::chrono::milliseconds idleTimeLimit)
    : connection_(std::move(connection)),
      peer_(connection_.peer().text()),
      idleTimeLimit_(idleTimeLimit),
      idleDeadline_(Deadline::after(idleTimeLimit))
{
}

std::optional<std::string> ServerConnection::readLine(Deadline wakeAt)
{
    std::optional<std::string> line;
    try {
        // Either deadline ends the wait with the same TimeoutError; the handler asks idleDeadline_
        // which it was. An empty result therefore means only that wakeAt passed.
        line = connection_.readLine(idleDeadline_.earlierOf(wakeAt), kMaxLineBytes);
    } catch (const net::TimeoutError&) {
        // What arrived of a line stays with the connection for the next call.
        if (idleDeadline_.expired()) throw ConnectionClosed("Idle too long.");
        return std::nullopt;
    }
    if (!line) throw ConnectionClosed("Connection Closed Gracefully.");
    // Only a complete line renews the idle limit; single bytes trickling in do not.
    idleDeadline_ = Deadline::after(idleTimeLimit_);
    return line;
}

void ServerConnection::writeLine(std::string_view text)
{
    // Whoever holds the lock is bounded by its own time limit, so the wait
    // for it is bounded too.
    std::lock_guard lock(writeMutex_);
    // Started once the lock is held, so waiting for another writer takes nothing from this line's
    // time.
    const Deadline deadline = Deadline::after(kWriteTimeLimit);
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    try {
        connection_.sendAll(line, deadline);
    } catch (...) {
        // Part of the line may have gone out, so the connection is ended rather than let another
        // line follow the fragment.
        connection_.shutdown();
        throw;
    }
}

void ServerConnection::waitUntilSignalled(const net::WakeSignal& signal)
{
    if (net::waitForHangUpOr(connection_.fd(), signal) == net::WaitResult::Ready)
        throw ConnectionClosed("Connection Closed Gracefully.");
}

TcpServer::TcpServer(Events events, ServerLimits limits) : events_(std::move(events)), limits_(limits) {}

TcpServer::~TcpServer() { deactivate(); }

void TcpServer::activate(uint16_t port, int backlog)
{
    if (active_) return;
    // Listeners are opened in a local list, so a failure here leaves the server's members
    // untouched.
    std::vector<net::TcpListener> listeners;
    const bool withIPv6 = net::hostHasIPv6();
    for (int attempt = 1;; ++attempt) {
        listeners.clear();
        listeners.push_back(net::TcpListener::listen(net::AddressFamily::IPv4, port, backlog));
        if (!withIPv6) break;
        try {
            // Both listeners on one port, also when the system picks it.
            listeners.push_back(
                net::TcpListener::listen(net::AddressFamily::IPv6, listeners.front().port(), backlog));
            break;
        } catch (const NetworkError&) {
            // A picked port may be taken on IPv6 alone: pick again.
            if (port != 0 || attempt == 3) throw;
        }
    }
    // deactivate() leaves this signal set; without the clear, new accept threads would stop at
    // once.
    stopAccepting_.clear();
    // The accept threads hold references into this vector, so it must not change until they are
    // joined.
    listeners_ = std::move(listeners);
    port_ = listeners_.front().port();
    active_ = true;
    try {
        for (net::TcpListener& listener : listeners_)
            acceptThreads_.emplace_back([this, &listener] { acceptClients(listener); });
    } catch (const std::system_error& error) {
        // One accept thread may already run; this stops and joins it before the listeners go.
        deactivate();
        throw NetworkError(error.what());
    }
}

void TcpServer::deactivate()
{
    // Cleared before connections are shut down, so disconnect events that ask active() can tell a
    // stop from a client leaving. The caller must not be one of the server's own threads, since
    // all of them are joined here.
    active_ = false;
    stopAccepting_.set();
    // Once these are joined, no new connection or worker can appear behind the steps below.
    for (std::thread& thread : acceptThreads_) thread.join();
    acceptThreads_.clear();
    listeners_.clear();
    port_ = 0;
    std::list<Worker> workers;
    {
        std::lock_guard lock(listMutex_);
        for (const auto& connection : live_) connection->shutdown();
        // Joined outside the lock, because serve() needs it to finish. Splicing keeps each Worker
        // at its address, so the pointers held by serve() stay valid.
        workers.splice(workers.end(), workers_);
    }
    for (Worker& worker : workers) worker.thread.join();
}

void TcpServer::forEachConnection(const std::function<void(ServerConnection&)>& visit)
{
    std::lock_guard lock(listMutex_);
    for (const auto& connection : live_) visit(*connection);
}

void TcpServer::acceptClients(net::TcpListener& listener)
{
    for (;;) {
        std::optional<net::TcpConnection> accepted;
        try {
            accepted = listener.accept(stopAccepting_);
        } catch (const NetworkError&) {
            // Out of descriptors or memory for the moment: the client waits
            // in the backlog; look again shortly rather than spin.
            const auto woken = net::waitForReadableOr(-1, stopAccepting_,
                                                           Deadline::after(std::chrono::milliseconds(100)));
            if (woken == net::WaitResult::Signalled) return;
            continue;
        }
        if (!accepted) return;
        joinFinishedWorkers();
        try {
            acceptOne(std::move(*accepted));
        } catch (...) {
            // Whatever a client brings ends at most its own connection
            // (closed by the unwinding), never the server or the process.
        }
    }
}

bool TcpServer::full(const net::TcpConnection& accepted) const
{
    // The descriptor number stands in for how many are in use: with a limit of 1024 and a reserve
    // of 64, a client on descriptor 960 or above is refused.
    return live_.size() >= limits_.maxConnections ||
           accepted.fd() >= net::descriptorLimit() - limits_.descriptorReserve;
}

void TcpServer::acceptOne(net::TcpConnection accepted)
{
    std::unique_lock lock(listMutex_);
    if (full(accepted)) {
        // Only the first refusal in a row is reported; the next admitted client resets this.
        const bool firstOfBurst = !std::exchange(refusing_, true);
        lock.unlock();
        const std::string peer = accepted.peer().text();
        accepted.close();
        if (firstOfBurst && events_.refused) events_.refused(peer);
        return;
    }
    refusing_ = false;
    auto connection = std::make_shared<ServerConnection>(std::move(accepted), limits_.idleTimeLimit);
    // The lock is held until the thread has started, so serve() cannot remove this entry earlier,
    // and on failure it is still the last one to pop.
    live_.push_back(connection);
    try {
        Worker& worker = workers_.emplace_back();
        try {
            worker.thread = std::thread([this, connection, w = &worker] { serve(connection, w); });
        } catch (...) {
            workers_.pop_back();
            throw;
        }
    } catch (...) {
        // No thread to serve it: the client is closed at once.
        live_.pop_back();
    }
}

void TcpServer::serve(const std::shared_ptr<ServerConnection>& connection, Worker* worker)
{
    try {
        events_.connect(*connection);
        // Has no exit but an exception, which is how a closed or idle connection ends.
        for (;;) events_.execute(*connection);
    } catch (...) {
        // Every way out of the events ends this connection and no other.
    }
    {
        std::lock_guard lock(listMutex_);
        live_.remove(connection);
    }
    // Closed only after leaving live_, so no walk over the list can reach a freed descriptor.
    connection->connection_.close();
    try {
        events_.disconnect(*connection);
    } catch (...) {
    }
    std::lock_guard lock(listMutex_);
    // The thread's last step, so whoever joins a finished worker hardly waits.
    worker->finished = true;
}

void TcpServer::joinFinishedWorkers()
{
    std::list<Worker> finished;
    {
        std::lock_guard lock(listMutex_);
        for (auto it = workers_.begin(); it != workers_.end();) {
            const auto next = std::next(it);
            if (it->finished) finished.splice(finished.end(), workers_, it);
            it = next;
        }
    }
    for (Worker& worker : finished) worker.thread.join();
}

}  // namespace tcp

#pragma once
// TReadThread: the client's reader. Each pass takes every byte that has
// arrived since the previous one and hands it over as one log entry; it
// never reads more than has arrived, so it never blocks on the network.
// Between passes it sleeps until bytes arrive, the server closes, or its
// stop request is set, so an idle connection costs no CPU and a stop takes
// effect at once. Of a flood, only the log's budget per second is handed
// over; the rest is taken and dropped, and counted in one entry.

#include <QString>
#include <atomic>
#include <cstdint>
#include <thread>

#include "net/socket.h"
#include "tcp/client_connection.h"
#include "tcp/log_hand_over.h"

namespace tcp {

class TReadThread {
public:
    // The console creates it suspended, sets TcpClient, then starts it.
    explicit TReadThread(bool createSuspended, LogSink handOver);
    // Requests the stop and waits for the loop to end.
    ~TReadThread();
    TReadThread(const TReadThread&) = delete;
    TReadThread& operator=(const TReadThread&) = delete;

    ClientConnection* TcpClient = nullptr;  // read, not owned

    void Start();
    // The stop request (Terminated); the loop ends before its next take.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Waits for the loop to end; immediate after Terminate, as the loop
    // waits for nothing but the connection and the request.
    void WaitFor();

    // Passes made so far: one per wake-up, none while the connection idles.
    uint64_t passes() const { return passes_; }

private:
    void Execute();

    LogSink handOver_;
    std::atomic<bool> terminated_{false};
    std::atomic<uint64_t> passes_{0};
    net::WakeSignal stop_;
    std::thread thread_;
};

}  // namespace tcp

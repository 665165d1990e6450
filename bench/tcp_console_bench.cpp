// The TCP console on loopback: lines answered per second by the line server
// with 1, 10 and 100 clients talking at once, the CPU an idle connected
// client costs over 10 s (goal: under 0.05 s), and what a 5 s flood into the
// client and into the server puts into the log and into memory (goal: at
// most 64 KiB a second per connection logged, resident growth bounded).

#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "net/socket.h"
#include "tcp/client_connection.h"
#include "tcp/read_thread.h"
#include "tcp/server_console.h"

namespace {

using namespace std::chrono_literals;

// Every line logged is counted, not shown: this measures the server alone.
struct RunningServer {
    // Declared before console, so it is still alive while console is being destroyed and its
    // callback may run. Atomic, since lines can be logged from several threads.
    std::atomic<long> logged{0};
    tcp::ServerConsole console{[this](QString) { ++logged; }};
    RunningServer()
    {
        // Port 0 lets the system choose a free port; clients must ask console.port() for it.
        console.activate(0);
        console.setRunning(true);
    }
};

// The greeting is read here also so that the caller's next readLine gets the answer to its own
// first line.
net::TcpConnection greetedClient(uint16_t port)
{
    auto connection = net::TcpConnection::connect("127.0.0.1", port, net::Deadline::after(5s),
                                                       net::AddressFamily::IPv4);
    // Waiting for the greeting keeps the connects within the backlog.
    connection.readLine(net::Deadline::after(10s));
    return connection;
}

void BM_LinesAnswered(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    // Keeps the work per pass the same whatever the number of clients: 20000 lines from one, 2000
    // from each of 10, 200 from each of 100.
    const int linesPerClient = 20000 / clientCount;
    RunningServer server;
    std::vector<net::TcpConnection> clients;
    for (int c = 0; c < clientCount; ++c) clients.push_back(greetedClient(server.console.port()));
    std::string burst;
    for (int l = 0; l < linesPerClient; ++l) burst += "ehlo localhost\r\n";

    long answered = 0;
    for (auto _ : state) {
        std::atomic<long> answers{0};
        std::vector<std::thread> talkers;
        for (auto& client : clients)
            talkers.emplace_back([&] {
                client.sendAll(burst, net::Deadline::after(30s));
                // Reads one line for each line sent, so that no answer is left over for the next
                // pass on the same connections. Only lines really received are counted.
                for (int l = 0; l < linesPerClient; ++l)
                    if (client.readLine(net::Deadline::after(30s))) ++answers;
            });
        for (std::thread& talker : talkers) talker.join();
        answered += answers;
    }
    state.SetItemsProcessed(answered);
    state.counters["clients"] = clientCount;
    server.console.setRunning(false);
    server.console.deactivate();
}
// Real time, because the work is done in other threads; the rate would otherwise be worked out
// from the CPU time of the main thread, which mostly waits in join.
BENCHMARK(BM_LinesAnswered)->Arg(1)->Arg(10)->Arg(100)->UseRealTime()->Unit(benchmark::kMillisecond);

double processCpuSeconds()
{
    timespec spent{};
    // This clock adds up all threads of the process, so server and client are measured together.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

// The whole process: the server's accepting and connection threads and the
// client's reader, all idle on one open connection.
void BM_IdleConnectedClientCpu(benchmark::State& state)
{
    RunningServer server;
    tcp::ClientConnection client;
    client.host = "127.0.0.1";
    client.port = server.console.port();
    client.connect();
    std::atomic<long> pieces{0};
    tcp::TReadThread reader(true, [&](QString) { ++pieces; });
    // Set before Start, so the thread has its connection from its first pass.
    reader.TcpClient = &client;
    reader.Start();
    while (pieces == 0) std::this_thread::sleep_for(1ms);  // the greeting

    double cpu = 0;
    for (auto _ : state) {
        const double before = processCpuSeconds();
        std::this_thread::sleep_for(10s);
        cpu = processCpuSeconds() - before;
    }
    state.counters["cpu_seconds_per_10s"] = cpu;
    state.counters["reader_passes"] = static_cast<double>(reader.passes());
    // The reader works on client through a plain pointer, so it is ended and waited for before the
    // connection is closed.
    reader.Terminate();
    reader.WaitFor();
    client.disconnect();
}
// A single pass, since its length is fixed by the 10 s sleep and more passes would only overwrite
// cpu.
BENCHMARK(BM_IdleConnectedClientCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // A line such as "VmRSS:   5120 kB" is cut to "5120 kB", and its first part gives 5120. A
    // failed read gives 0, which cannot raise the peak taken below.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Runs for the flood's length, sampling the resident size; the growth over
// the size before.
long residentGrowthKiB(std::chrono::seconds length)
{
    const long before = residentKiB();
    // Starting from before keeps the result from going below 0 when memory shrinks. The highest
    // sample counts, not the last, but a rise that comes and goes within 50 ms can be missed.
    long peak = before;
    for (const auto end = std::chrono::steady_clock::now() + length; std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(50ms);
        peak = std::max(peak, residentKiB());
    }
    return peak - before;
}

// Must stay in whole seconds: the counters divide by count(), which is 5 here but would be 5000
// for a value in milliseconds.
constexpr auto kFloodLength = 5s;

void BM_FloodIntoTheClient(benchmark::State& state)
{
    auto listener = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1);
    tcp::ClientConnection client;
    client.host = "127.0.0.1";
    client.port = listener.port();
    // Connecting before accept works on one thread, because the system completes the connection
    // through the listener's backlog.
    client.connect();
    auto peer = listener.accept(net::Deadline::after(5s));
    std::atomic<long long> logged{0};
    tcp::TReadThread reader(true, [&](QString piece) { logged += piece.size(); });
    reader.TcpClient = &client;
    reader.Start();

    long growth = 0;
    // Needs no atomic: only the one flooder writes it, and it is read after join.
    long long sent = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::thread flooder([&] {
            const std::string chunk(64 * 1024, 'f');
            // sendAll waits when the connection's buffers are full, so the rate sent depends on
            // how fast the reader takes the data. The stop flag is looked at only between chunks.
            while (!stop) {
                peer.sendAll(chunk, net::Deadline::after(10s));
                sent += static_cast<long long>(chunk.size());
            }
        });
        growth = residentGrowthKiB(kFloodLength);
        stop = true;
        flooder.join();
    }
    state.counters["sent_MiB_per_s"] = static_cast<double>(sent) / (1 << 20) / kFloodLength.count();
    // The goal of 64 KiB a second allows 327680 logged characters over the 5 s.
    state.counters["logged_KiB_per_s"] = static_cast<double>(logged) / 1024 / kFloodLength.count();
    state.counters["resident_growth_MiB"] = static_cast<double>(growth) / 1024;
    reader.Terminate();
    reader.WaitFor();
    client.disconnect();
}
BENCHMARK(BM_FloodIntoTheClient)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_FloodIntoTheServer(benchmark::State& state)
{
    constexpr int kFlooders = 4;
    // Captured by reference in the console's callback, so it must be declared before console and
    // outlive it.
    std::atomic<long long> logged{0};
    // The 1 stands for the line end, which is not part of line.
    tcp::ServerConsole console{[&](QString line) { logged += line.size() + 1; }};
    console.activate(0);
    console.setRunning(true);
    std::vector<net::TcpConnection> clients;
    for (int c = 0; c < kFlooders; ++c) clients.push_back(greetedClient(console.port()));
    // Grows by 1000 bytes at a time until it reaches 65536, so it holds 66 lines, 66000 bytes.
    std::string burst;
    while (burst.size() < 64 * 1024) burst += std::string(999, 'x') + "\n";

    long growth = 0;
    // Atomic here, as four flooders add to it at once.
    std::atomic<long long> sent{0};
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        // Two threads per connection, one writing and one reading, so eight in all; they refer to
        // the elements of clients, which must not change until they are joined.
        std::vector<std::thread> threads;
        for (auto& client : clients) {
            threads.emplace_back([&] {
                while (!stop) {
                    client.sendAll(burst, net::Deadline::after(10s));
                    sent += static_cast<long long>(burst.size());
                }
            });
            // The answers are read and thrown away, so the server never waits on a write.
            threads.emplace_back([&] {
                char sink[65536];
                // An exception that left the thread's function would end the whole process, so a
                // NetworkError just ends this reader. The deadline of 1 s bounds each wait, so the
                // join does not hang on a silent connection.
                try {
                    while (!stop) client.receiveSome(sink, sizeof sink, net::Deadline::after(1s));
                } catch (const net::NetworkError&) {
                }
            });
        }
        growth = residentGrowthKiB(kFloodLength);
        stop = true;
        for (std::thread& thread : threads) thread.join();
    }
    state.counters["sent_MiB_per_s"] = static_cast<double>(sent) / (1 << 20) / kFloodLength.count();
    // The sum over all four connections, so the goal per connection corresponds to 256 KiB a
    // second here.
    state.counters["logged_KiB_per_s"] = static_cast<double>(logged) / 1024 / kFloodLength.count();
    state.counters["resident_growth_MiB"] = static_cast<double>(growth) / 1024;
    console.setRunning(false);
    console.deactivate();
}
BENCHMARK(BM_FloodIntoTheServer)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// The reader against a scripted server: it takes what arrived, sleeps while
// nothing does, and stops at once.

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "net/socket.h"
#include "tcp/client_connection.h"
#include "tcp/log_budget.h"
#include "tcp/read_thread.h"

using namespace std::chrono_literals;

namespace {

class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client.host = "127.0.0.1";
        client.port = listener.port();
        client.connect();
        peer = listener.accept(net::Deadline::after(10s));
        reader.TcpClient = &client;
        reader.Start();
    }

    QStringList entries()
    {
        std::lock_guard lock(mutex);
        return taken;
    }
    bool waitForEntries(qsizetype count)
    {
        const auto deadline = net::Deadline::after(10s);
        while (entries().size() < count)
            if (deadline.expired()) return false;
            else std::this_thread::sleep_for(2ms);
        return true;
    }
    void send(std::string_view bytes) { peer.sendAll(bytes, net::Deadline::after(5s)); }

    net::TcpListener listener = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 1);
    tcp::ClientConnection client;
    net::TcpConnection peer;
    std::mutex mutex;
    QStringList taken;
    tcp::TReadThread reader{true, [this](QString entry) {
                                std::lock_guard lock(mutex);
                                taken << entry;
                            }};
};

TEST_F(ReaderTest, MakesNoPassWhileNothingArrives)
{
    send("hello\r\n");
    ASSERT_TRUE(waitForEntries(1));
    const uint64_t passes = reader.passes();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader.passes(), passes);
    send("again\r\n");
    ASSERT_TRUE(waitForEntries(2));
    EXPECT_EQ(entries(), (QStringList{"hello\n", "again\n"}));
}

TEST_F(ReaderTest, AStopRequestEndsTheLoopAtOnceWhileIdle)
{
    reader.Terminate();
    reader.WaitFor();  // would hang if the reader waited on the network
    EXPECT_TRUE(reader.Terminated());
    send("after the stop\r\n");
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_TRUE(client.connected());  // the bytes wait, untaken
}

TEST_F(ReaderTest, TakesWhatArrivedBeforeTheServerClosedThenSleeps)
{
    send("last words\r\n");
    peer.close();
    ASSERT_TRUE(waitForEntries(1));
    EXPECT_EQ(entries(), QStringList{"last words\n"});
    // Once it found the connection closed, it waits for its stop alone.
    const auto deadline = net::Deadline::after(10s);
    while (client.bufferedBytes() > 0 || client.connected())
        if (deadline.expired()) break;
        else std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(client.connected());
    // Its last pass may still be under way; then it must stay asleep. A
    // reader that spins never settles, and the comparison below fails.
    uint64_t passes = reader.passes();
    for (int settled = 0; settled < 20; ++settled) {
        std::this_thread::sleep_for(100ms);
        if (reader.passes() == passes) break;
        passes = reader.passes();
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader.passes(), passes);
    EXPECT_THROW(client.writeLine("anyone?"), net::NetworkError);
}

TEST_F(ReaderTest, KeepsEveryCompleteLineOfABurstWithANulInIt)
{
    using namespace std::string_literals;
    send("250-first\0hidden part\r\n250-second\r\n250 third\0\r\n"s);
    const auto all = [this] { return entries().join(QString()); };
    const auto deadline = net::Deadline::after(10s);
    while (all().size() < 27 && !deadline.expired()) std::this_thread::sleep_for(2ms);
    EXPECT_EQ(all(), "250-first\n250-second\n250 third\n");
}

TEST_F(ReaderTest, AFloodReachesTheLogOnlyUpToItsBudgetAndTheRestIsCounted)
{
    // No line ends, so what is logged is exactly what was taken.
    constexpr size_t kFlood = 4 * 1024 * 1024;
    const auto started = std::chrono::steady_clock::now();
    std::thread flooder([&] {
        std::string chunk(64 * 1024, 'f');
        for (size_t sent = 0; sent < kFlood; sent += chunk.size()) peer.sendAll(chunk, net::Deadline::after(10s));
    });
    const QRegularExpression dropped(QStringLiteral("^超過每秒 65536 位元組的紀錄上限，略過 (\\d+) 位元組$"));
    uint64_t logged = 0;
    uint64_t counted = 0;
    int countLines = 0;
    const auto deadline = net::Deadline::after(30s);
    while (logged + counted < kFlood && !deadline.expired()) {
        std::this_thread::sleep_for(20ms);
        logged = counted = 0;
        countLines = 0;
        for (const QString& entry : entries()) {
            const auto match = dropped.match(entry);
            if (match.hasMatch()) {
                counted += match.captured(1).toULongLong();
                ++countLines;
            } else {
                EXPECT_EQ(entry.count(QLatin1Char('f')), entry.size());
                logged += static_cast<uint64_t>(entry.size());
            }
        }
    }
    flooder.join();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
    // Every byte is either in the log or in a count, and the log got at most
    // its budget for each second begun.
    EXPECT_EQ(logged + counted, kFlood);
    EXPECT_GT(counted, 0U);
    EXPECT_LE(logged, tcp::kLogBytesPerSecond * static_cast<uint64_t>(seconds.count() + 2));
    // One count per second of flood, not one per piece.
    EXPECT_LE(countLines, seconds.count() + 2);
}

TEST(ClientConnect, GivesUpOnAPeerThatNeverAnswersAtItsTimeLimit)
{
    // A listener whose one-place queue is full drops every further SYN, as
    // an address that never answers does.
    auto listener = net::TcpListener::listen(net::AddressFamily::IPv4, 0, 0);
    auto queued = net::TcpConnection::connect("127.0.0.1", listener.port(), net::Deadline::after(5s));
    tcp::ClientConnection client;
    client.host = "127.0.0.1";
    client.port = listener.port();
    client.connectTimeLimit = 400ms;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.connect(), net::TimeoutError);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 400ms);
    EXPECT_LT(took, 10s);
    EXPECT_FALSE(client.connected());
}

}  // namespace

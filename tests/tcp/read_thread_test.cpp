// The reader against a scripted server: it takes what arrived, sleeps while
// nothing does, and stops at once.

#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "platform/socket.h"
#include "tcp/client_connection.h"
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
        peer = listener.accept(platform::Deadline::after(10s));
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
        const auto deadline = platform::Deadline::after(10s);
        while (entries().size() < count)
            if (deadline.expired()) return false;
            else std::this_thread::sleep_for(2ms);
        return true;
    }
    void send(std::string_view bytes) { peer.sendAll(bytes, platform::Deadline::after(5s)); }

    platform::TcpListener listener = platform::TcpListener::listen(platform::AddressFamily::IPv4, 0, 1);
    tcp::ClientConnection client;
    platform::TcpConnection peer;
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
    const auto deadline = platform::Deadline::after(10s);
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
    EXPECT_THROW(client.writeLine("anyone?"), platform::NetworkError);
}

}  // namespace

// The server's limits that take too long or too many descriptors to reach
// through the window: made small here, with real clients on loopback.

#include <QStringList>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "console_fixture.h"
#include "tcp/server_console.h"

using namespace tcp_testing;
using namespace std::chrono_literals;

namespace {

const std::string kGreeting = QStringLiteral("chinese中文127.0.0.1連線").toUtf8().toStdString();
const std::string kAnswer = QStringLiteral("Welcome歡迎127.0.0.1 連線").toUtf8().toStdString();

class ServerLimitsTest : public ::testing::Test {
protected:
    ~ServerLimitsTest() override { console.reset(); }

    quint16 start(tcp::ServerLimits limits)
    {
        console = std::make_unique<tcp::ServerConsole>(
            [this](QString line) {
                std::lock_guard lock(mutex);
                logged << line;
            },
            limits);
        console->activate(0);
        console->setRunning(true);
        return console->port();
    }
    qsizetype linesStartingWith(const QString& start)
    {
        std::lock_guard lock(mutex);
        return std::count_if(logged.begin(), logged.end(), [&](const QString& line) { return line.startsWith(start); });
    }
    bool waitForLines(const QString& start, qsizetype count)
    {
        const auto deadline = net::Deadline::after(10s);
        while (linesStartingWith(start) < count)
            if (deadline.expired()) return false;
            else std::this_thread::sleep_for(5ms);
        return true;
    }

    std::mutex mutex;
    QStringList logged;
    std::unique_ptr<tcp::ServerConsole> console;
};

TEST_F(ServerLimitsTest, AClientThatSendsNoWholeLineWithinTheIdleLimitIsClosed)
{
    tcp::ServerLimits limits;
    limits.idleTimeLimit = 1s;
    const quint16 port = start(limits);
    RawClient silent(port);
    RawClient dribbler(port);
    RawClient talker(port);
    for (RawClient* client : {&silent, &dribbler, &talker}) ASSERT_EQ(client->readLine(), kGreeting);

    // Bytes without a line end do not count as a line; whole lines do, and
    // each one starts the idle time afresh.
    for (int i = 0; i < 25; ++i) {
        try {
            dribbler.send("x");
        } catch (const net::NetworkError&) {
            // closed already
        }
        talker.send("tick\r\n");
        ASSERT_EQ(talker.readLine(), kAnswer) << i;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(silent.closedByServer());
    EXPECT_TRUE(dribbler.closedByServer());
    EXPECT_TRUE(waitForLines("127.0.0.1 斷線: ", 2));
    talker.send("still here\r\n");
    EXPECT_EQ(talker.readLine(), kAnswer);
    EXPECT_EQ(linesStartingWith("127.0.0.1 斷線: "), 2);
    EXPECT_EQ(linesStartingWith("x"), 0);
}

// The descriptors this process can still open.
int freeDescriptors()
{
    std::vector<int> opened;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) opened.push_back(fd);
    for (int fd : opened) ::close(fd);
    return static_cast<int>(opened.size());
}

// The lowest free descriptor number, which is how many are in use below it.
int lowestFreeDescriptor()
{
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ::close(fd);
    return fd;
}

TEST_F(ServerLimitsTest, LeavesItsReserveOfDescriptorsToTheRestOfTheProgram)
{
    // This process's own limit, lowered so that the reserve, not the count
    // of connections, is what the clients run into.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int inUse = lowestFreeDescriptor();
    rlimit lowered = saved;
    lowered.rlim_cur = static_cast<rlim_t>(inUse + tcp::kDescriptorReserve + 100);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    const quint16 port = start({});
    std::vector<std::unique_ptr<RawClient>> clients;
    bool refused = false;
    while (!refused && clients.size() < 200) {
        clients.push_back(std::make_unique<RawClient>(port));
        refused = clients.back()->readLine() != kGreeting;
    }
    EXPECT_TRUE(refused);
    EXPECT_GT(clients.size(), 10U);
    EXPECT_TRUE(waitForLines("127.0.0.1 拒絕連線（連線已滿）: ", 1));
    clients.pop_back();
    const int left = freeDescriptors();
    // Those served still are.
    clients.front()->send("served\r\n");
    EXPECT_EQ(clients.front()->readLine(), kAnswer);
    clients.clear();
    console.reset();
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_GE(left, tcp::kDescriptorReserve);
}

}  // namespace
